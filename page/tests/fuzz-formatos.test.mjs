// Random and mutated input thrown at the helpers every screen leans on:
// esc (all stored or typed text on its way into markup), jsArg (a value in
// an inline handler), num (every number a user types) and i18nTxt (every
// visible text in English, Spanish and French). The normal test pass runs a
// fixed seed for a few seconds; a long hunt takes a time budget and a fresh
// seed, and prints how many inputs each target saw:
//
//   TAVIK_FUZZ_SEGUNDOS=600 node --test page/tests/fuzz-formatos.test.mjs
//   TAVIK_FUZZ_SEMENTE=123 node --test page/tests/fuzz-formatos.test.mjs   (replay)
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loadPage } from './harness.mjs';

const SEGUNDOS = Number(process.env.TAVIK_FUZZ_SEGUNDOS) || 0;
const SEMENTE = Number(process.env.TAVIK_FUZZ_SEMENTE) || (SEGUNDOS ? Date.now() % 2147483647 : 20261215);
// Short pass: a fixed number of inputs per target, so a failure repeats.
const CURTA = { esc: 20000, jsArg: 5000, num: 30000, i18n: 6000 };

function aleatorio(semente) {
  let a = semente >>> 0;
  const r = () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  r.int = (n) => Math.floor(r() * n);
  r.de = (xs) => xs[r.int(xs.length)];
  return r;
}

// Characters that have broken text handling somewhere: markup and entity
// starters, quotes, the white space the formats strip, separators the
// translator splits at, lone surrogates, line and paragraph separators that
// older JavaScript refused inside string literals, and accented letters.
const ESPECIAIS = ['<', '>', '&', '"', "'", '`', '/', '\\', '#', '=', ';', ':', '·', '—', ',', '.', '-', '+', 'e', 'E',
  ' ', '  ', '\t', '\n', '\r', '\u00A0', '\u202F', '\u2028', '\u2029', '\u0000', '\uD800', '\uDFFF', '😀',
  'ç', 'ã', 'É', 'ú', 'À', 'Kz', '%', '€', '$', '&amp;', '&#39;', '&lt;', '<script>', '</b>', '"><img src=x onerror=alert(1)>',
  '${x}', '__proto__', 'constructor', 'toString', 'NaN', 'Infinity', '1e400', '0x1F', '-0'];
const MESES = ['Janeiro', 'Fevereiro', 'Março', 'Abril', 'Maio', 'Junho', 'Julho', 'Agosto', 'Setembro', 'Outubro', 'Novembro', 'Dezembro'];

function texto(r, max = 24) {
  let s = '';
  const n = r.int(max);
  for (let i = 0; i < n; i++) {
    const x = r();
    if (x < 0.35) s += r.de(ESPECIAIS);
    else if (x < 0.6) s += String(r.int(10 ** (1 + r.int(6))));
    else if (x < 0.85) s += String.fromCharCode(32 + r.int(95));
    else s += String.fromCharCode(r.int(0x10000));
  }
  return s;
}

function numeroTexto(r) {
  const x = r();
  if (x < 0.2) return texto(r, 8);
  const sinal = r.de(['', '', '-', '+', ' -']);
  const inteiro = r() < 0.1 ? '9'.repeat(300 + r.int(100)) : String(r.int(10 ** (1 + r.int(9))));
  const milhares = r() < 0.4 ? inteiro.replace(/\B(?=(\d{3})+(?!\d))/g, () => r.de(['.', ' ', '\u00A0', '\u202F'])) : inteiro;
  const dec = r() < 0.5 ? r.de([',', '.']) + String(r.int(1000)) : '';
  const exp = r() < 0.15 ? r.de(['e', 'E']) + r.de(['', '-', '+']) + String(r.int(r() < 0.3 ? 1000 : 20)) : '';
  const resto = r() < 0.3 ? r.de([' kg', ' Kz', '%', 'abc', ',5', '.5']) : '';
  return sinal + milhares + dec + exp + resto;
}

// Any value a handler may be handed: texts, numbers of every kind, and small
// nested records of them.
function valor(r, fundo = 0) {
  const x = r();
  if (x < 0.4) return texto(r);
  if (x < 0.55) return r.de([0, -0, 1, -1.5, 1e21, 1e-7, Number.MAX_SAFE_INTEGER, NaN, Infinity, -Infinity, r() * 1e6]);
  if (x < 0.65) return r.de([null, undefined, true, false]);
  if (fundo > 2) return texto(r, 6);
  if (x < 0.8) return Array.from({ length: r.int(4) }, () => valor(r, fundo + 1));
  const o = {};
  for (let i = r.int(4); i > 0; i--) o[texto(r, 6)] = valor(r, fundo + 1);
  return o;
}

function mutar(r, s) {
  const passos = 1 + r.int(3);
  for (let i = 0; i < passos; i++) {
    const p = r.int(s.length + 1);
    const x = r();
    if (x < 0.3) s = s.slice(0, p) + r.de(ESPECIAIS) + s.slice(p);
    else if (x < 0.5) s = s.slice(0, p) + String(r.int(100000)) + s.slice(p);
    else if (x < 0.6) s = s.slice(0, p) + r.de([' · ', ' — ', ': ']) + s.slice(p);
    else if (x < 0.7) s = s.slice(0, p) + r.de(MESES) + r.de(['', ' 2026', ' #']) + s.slice(p);
    else if (x < 0.8) s = s.slice(0, p) + s.slice(p + 1 + r.int(4));
    else if (x < 0.9) s = s.replace(/ /g, () => r.de([' ', '  ', '\n', '\u00A0', '\t']));
    else s = s.replace(/#/g, () => String(r.int(1000)));
  }
  return s;
}

// What a browser makes of esc's output inside text or a quoted attribute:
// only these five entities can appear.
const ENTIDADES = { '&amp;': '&', '&lt;': '<', '&gt;': '>', '&quot;': '"', '&#39;': "'" };
function desfazer(s) {
  return s.replace(/&(amp|lt|gt|quot|#39);/g, (e) => ENTIDADES[e]);
}
const conta = (s, c) => s.split(c).length - 1;

// Runs `caso` on fresh input until its count (short pass) or its share of
// the time budget (long hunt) is spent; a failure names the seed and input.
function cacar(nome, gerar, caso) {
  const r = aleatorio(SEMENTE ^ [...nome].reduce((h, c) => Math.imul(h, 31) + c.charCodeAt(0), 7));
  const fim = SEGUNDOS ? Date.now() + (SEGUNDOS * 1000) / 4 : Infinity;
  let n = 0;
  for (; SEGUNDOS ? Date.now() < fim : n < CURTA[nome]; n++) {
    const entrada = gerar(r, n);
    try {
      caso(entrada);
    } catch (e) {
      e.message = `${nome}, seed ${SEMENTE}, input #${n} ${JSON.stringify(entrada)}: ${e.message}`;
      throw e;
    }
  }
  if (SEGUNDOS) console.log(`# fuzz ${nome}: ${n} inputs in ${Math.round(SEGUNDOS / 4)} s (seed ${SEMENTE})`);
  return n;
}

const page = loadPage();

test('esc leaves no character that markup would read, and decodes back to its input', () => {
  // Texts and the plain values a record's field may hold.
  cacar('esc', (r) => (r() < 0.9 ? texto(r, 40) : r.de([r.int(1e6), -0.5, NaN, Infinity, null, undefined, true, false])), (v) => {
    const out = page.esc(v);
    assert.equal(typeof out, 'string');
    assert.doesNotMatch(out.replace(/&(amp|lt|gt|quot|#39);/g, ''), /[<>&"']/);
    assert.equal(desfazer(out), v === null || v === undefined ? '' : String(v));
  });
});

test('a value given to an inline handler comes back as the same value, whatever it holds', () => {
  cacar('jsArg', (r) => valor(r), (v) => {
    const out = page.jsArg(v);
    assert.doesNotMatch(out.replace(/&(amp|lt|gt|quot|#39);/g, ''), /[<>&"']/);
    // The browser decodes the attribute, then compiles the handler.
    const devolvido = new Function('return (' + desfazer(out) + ');')();
    assert.deepEqual(devolvido, JSON.parse(JSON.stringify(v === undefined ? null : v)));
  });
});

test('num reads any typed text as a finite number, and reads back what the screens write', () => {
  cacar('num', (r) => {
    const x = r();
    if (x < 0.6) return numeroTexto(r);
    if (x < 0.75) return r.de([r() * 10 ** r.int(20) * (r() < 0.5 ? -1 : 1), NaN, Infinity, -Infinity, -0, 1e308 * 10]);
    if (x < 0.85) return r.de([null, undefined, '', ' ', '\u00A0', true, [], {}, [5], '1e400', '-1e999']);
    return r.int(2) ? texto(r) : mutar(r, numeroTexto(r));
  }, (v) => {
    const n = page.num(v);
    assert.equal(typeof n, 'number');
    assert.ok(Number.isFinite(n), `num gave ${n}`);
    if (typeof v === 'number') assert.equal(n, Number.isFinite(v) ? v : 0);
    if (v === null || v === undefined || v === '') assert.equal(n, 0);
    if (typeof v === 'number' && Number.isFinite(v)) {
      // The plain form and the screens' display form both read back.
      assert.equal(page.num(String(v)), v === 0 ? 0 : v);
      if (Math.abs(v) < 1e15) assert.equal(page.num(page.fmtN_(v, 2)), Number(page.fmtN_(v, 2).replace(/\u00A0/g, '').replace(',', '.')));
    }
  });
});

function lingua(l) {
  const m = new Map([['tavik_lang', l]]);
  const storage = { getItem: (k) => (m.has(k) ? m.get(k) : null), setItem: (k, v) => m.set(k, String(v)), removeItem: (k) => m.delete(k) };
  return loadPage({ globals: { localStorage: storage } });
}

test('i18nTxt answers a text or nothing, and never adds markup its input did not hold', () => {
  const pt = lingua('pt');
  const paginas = ['en', 'es', 'fr'].map((l) => [l, lingua(l)]);
  for (const [l, p] of paginas) assert.equal(p.LANG, l);
  const chaves = Object.keys(pt.I18N_DATA.en).concat(Object.keys(pt.I18N_DATA.fr), Object.keys(pt.I18N_DATA.es));
  cacar('i18n', (r) => {
    const x = r();
    if (x < 0.5) return mutar(r, r.de(chaves));
    if (x < 0.7) return r.de(chaves).replace(/#/g, () => String(r.int(100000)));
    if (x < 0.85) return [r.de(chaves), r.de(chaves), r.de(MESES) + ' 2026'].join(r.de([' · ', ' — ', ': ']));
    return texto(r, 30);
  }, (s) => {
    assert.equal(pt.i18nTxt(s), null);
    for (const [l, p] of paginas) {
      const t = p.i18nTxt(s);
      if (t === null) continue;
      assert.equal(typeof t, 'string', l);
      for (const c of ['<', '>', '&', '"']) assert.ok(conta(t, c) <= conta(s, c), `${l}: ${JSON.stringify(t)} has more ${c}`);
      // The memo hands out the same answer the lookup gave.
      assert.equal(p.i18nTxt(s), t, l);
    }
  });
});

test('a typed number too large for a double reads as unreadable, not as Infinity', () => {
  for (const t of ['1e400', '-1e999', '9'.repeat(400), '1.000e309 kg']) assert.equal(page.num(t), 0, t);
  assert.equal(page.num('1e308'), 1e308);
});
