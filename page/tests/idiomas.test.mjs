// The lookup that turns a Portuguese screen text into the chosen language,
// with a small dictionary that shows each rule on its own.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loadPage } from './harness.mjs';

const PECAS = ['foundation/idiomas.js'];
const NB = '\u00A0';

function storage(lang) {
  const m = new Map(lang === undefined ? [] : [['tavik_lang', lang]]);
  return { getItem: (k) => (m.has(k) ? m.get(k) : null), setItem: (k, v) => m.set(k, String(v)), removeItem: (k) => m.delete(k) };
}

function pagina(lang, dic, extra = {}) {
  return loadPage({ pieces: PECAS, globals: { localStorage: storage(lang), I18N_DATA: dic, ...extra } });
}

const EN = {
  en: {
    'Ponto de venda (POS)': 'Point of sale (POS)',
    '# artigos': '# items',
    'Total': 'Total',
    'Troco': 'Change',
    'Sessão aberta': 'Session open',
    'Mesa # de #': 'Table # of #',
    'Vendas': 'Sales',
    'Janeiro': 'January',
    'Março': 'March',
    'Dezembro': 'December',
    'Linha': 'Line',
    'de': 'of',
    'Saldo': 'Balance',
    'constructor': 'builder',
  },
};

test('the language comes from storage once, and anything unknown or unreadable is Portuguese', () => {
  assert.equal(pagina('fr', EN).LANG, 'fr');
  for (const l of [undefined, 'de', '', 'toString', '__proto__']) assert.equal(pagina(l, EN).LANG, 'pt', String(l));
  const quebrado = { getItem() { throw new Error('negado'); } };
  const p = loadPage({ pieces: PECAS, globals: { localStorage: quebrado, I18N_DATA: EN } });
  assert.equal(p.LANG, 'pt');
  assert.equal(p.i18nDict(), null);
  assert.equal(p.i18nTxt('Vendas'), null);
});

test('i18nTxt: whole texts, separators, numbers, templates word by word and months', () => {
  const p = pagina('en', EN);
  const casos = [
    ['Ponto de venda (POS)', 'Point of sale (POS)'],
    ['  Ponto de venda\n   (POS) ', 'Point of sale (POS)'],
    ['12 artigos', '12 items'],
    ['1 234 artigos', '1 234 items'],
    // An amount alone comes back exactly as shown, no-break spaces and all,
    // so the screen has nothing to rewrite.
    [`1${NB}234,56`, `1${NB}234,56`],
    [`-1${NB}234,56 Kz`, null],
    // Every part known or a bare value: translated; one part unknown: not.
    ['Vendas · Sessão aberta', 'Sales · Session open'],
    [`Total: 1${NB}234,50 Kz`, `Total: 1${NB}234,50 Kz`],
    ['Troco — 20,00', 'Change — 20,00'],
    ['Vendas · Sessão fechada', null],
    ['Troco: Mesa', null],
    ['Mesa 3 de 12', 'Table 3 of 12'],
    // No template for this one: the pieces between numbers go one by one,
    // and a trailing colon is carried over.
    ['Linha 4 de 9', 'Line 4 of 9'],
    ['Saldo: 5', 'Balance: 5'],
    ['Linha 4 de 9 pendentes', null],
    ['Março', 'March'],
    ['Março 2026', 'March 2026'],
    ['Vendas · Dezembro 2025', 'Sales · December 2025'],
    ['', null],
    ['   ', null],
    [null, null],
    ['toString', null],
    ['constructor', 'builder'],
  ];
  for (const [pt, esperado] of casos) assert.equal(p.i18nTxt(pt), esperado, JSON.stringify(pt));
});

test('a month that a language writes the same still lets a text with it be translated', () => {
  const p = pagina('es', { es: { 'Vendas': 'Ventas', 'Março': 'Marzo' } });
  assert.equal(p.i18nTxt('Vendas · Abril 2026'), 'Ventas · Abril 2026');
  assert.equal(p.i18nTxt('Vendas · Março 2026'), 'Ventas · Marzo 2026');
  assert.equal(p.i18nTxt('Abril 2026'), 'Abril 2026');
  assert.equal(p.i18nTxt('Vendas · Abrilada'), null);
});

test('a number is only put back when the template holds as many # as the text had numbers', () => {
  const p = pagina('en', { en: { '# de #': 'only #', 'Pág. #': 'Page #' } });
  assert.equal(p.i18nTxt('3 de 4'), null);
  assert.equal(p.i18nTxt('Pág. 7'), 'Page 7');
});

test('Portuguese, or a language without a dictionary, translates nothing', () => {
  assert.equal(pagina('pt', EN).i18nTxt('Vendas'), null);
  assert.equal(pagina('es', EN).i18nTxt('Vendas'), null);
  assert.equal(pagina('en', undefined).i18nTxt('Vendas'), null);
});

test('the selector lists the four languages in order with the current one chosen', () => {
  const p = pagina('es', EN, { esc: (s) => String(s).replace(/"/g, '&quot;') });
  const html = p.seletorIdioma('extra');
  assert.match(html, /^<select class="langsel extra" title="Idioma" aria-label="Idioma" onchange="mudarIdioma\(this.value\)">/);
  const opcoes = [...html.matchAll(/<option value="(\w+)"( selected)?>([^<]*)</g)].map((m) => [m[1], !!m[2], m[3]]);
  assert.deepEqual(opcoes, [
    ['pt', false, 'PT · Português'], ['en', false, 'EN · English'],
    ['es', true, 'ES · Español'], ['fr', false, 'FR · Français'],
  ]);
});

test('the toast shows its translation, or the message itself when there is none', () => {
  const vistos = [];
  const p = loadPage({ globals: { localStorage: storage('en') } });
  const dic = p.i18nDict();
  assert.ok(dic && dic.size > 0, 'the page carries the English dictionary');
  // The wrapper was put in place when the script was evaluated.
  assert.equal(p.toast.name, 'toastTraduzido');
  const [pt, en] = dic.entries().next().value;
  p.document.body.appendChild = (el) => { vistos.push(el.textContent); return el; };
  p.toast(pt);
  p.toast('Mensagem sem tradução nenhuma');
  assert.deepEqual(vistos, [en, 'Mensagem sem tradução nenhuma']);
});

test('a separator at either end of a text, where a name stood before it, still splits', () => {
  const p = pagina('en', { en: { 'caixa aberta por': 'till opened by', 'ano de #': 'year #', 'vendas sem IVA': 'sales excl. VAT', 'Total': 'Sum' } });
  const casos = [
    ['· caixa aberta por', '· till opened by'],
    [' · ano de 2026 · vendas sem IVA', '· year 2026 · sales excl. VAT'],
    ['Total:', 'Sum:'],
  ];
  for (const [pt, esperado] of casos) assert.equal(p.i18nTxt(pt), esperado, JSON.stringify(pt));
});
