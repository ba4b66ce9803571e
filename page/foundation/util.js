// Core utilities and the number and date formats every screen uses.

const $ = (sel) => document.querySelector(sel);
const $$ = (sel) => Array.from(document.querySelectorAll(sel));

// Storage can be refused (private windows, full quota, policies): settings
// are then simply not kept, and nothing else breaks.
const local = {
  get(k) { try { return localStorage.getItem(k); } catch (e) { return null; } },
  set(k, v) { try { localStorage.setItem(k, v); } catch (e) {} },
  sget(k) { try { return sessionStorage.getItem(k); } catch (e) { return null; } },
  sset(k, v) {
    try {
      if (v === null || v === undefined) sessionStorage.removeItem(k);
      else sessionStorage.setItem(k, v);
    } catch (e) {}
  },
};

const MESES = ['Janeiro', 'Fevereiro', 'Março', 'Abril', 'Maio', 'Junho', 'Julho',
  'Agosto', 'Setembro', 'Outubro', 'Novembro', 'Dezembro'];

const NBSP = '\u00A0';

function grp3(digits) {
  return String(digits).replace(/\B(?=(\d{3})+(?!\d))/g, NBSP);
}

// Rounds to d decimals with ties away from zero. The value is read in its
// shortest decimal form, so 2.675 counts as a tie and gives 2.68, as the
// customer expects, whatever its binary rest. Stored amounts are rounded this
// way, and so is everything that shows them: a total must read the same on
// the screen, the receipt and the stored document.
function arredN(x, d) {
  const n = Number(x);
  if (!Number.isFinite(n)) return 0;
  const a = Math.abs(n);
  // Below a tenth of the last decimal the text would turn exponential
  // (1e-7), and the value rounds to zero anyway.
  if (a < Math.pow(10, -d - 1)) return 0;
  if (a >= 1e15 || d > 6) return n;
  const r = Number(Math.round(Number(a + 'e' + d)) + 'e-' + d);
  return n < 0 && r ? -r : r;
}

function arred2(x) {
  return arredN(x, 2);
}

function fmtN_(n, d) {
  let v = Number(n);
  if (!Number.isFinite(v)) v = 0;
  d = d || 0;
  // Below half a unit of the last decimal the value shows as zero, so a
  // rounding residue never prints as "-0,00".
  if (Math.abs(v) < 0.5 * Math.pow(10, -d)) v = 0;
  v = arredN(v, d);
  const txt = Math.abs(v).toFixed(d);
  const [int, dec] = txt.split('.');
  return (v < 0 ? '-' : '') + grp3(int) + (d > 0 ? ',' + dec : '');
}

// Amounts shown in the current view's display currency; kwanza unless a
// back-office view chose another (moedaFactor is set by vPage).
let moedaFactor = 1;

function fmt(n) { return fmtN_(Number(n) / moedaFactor, 2); }
function fmt0(n) { return fmtN_(Number(n) / moedaFactor, 0); }
function fmtD(n) { return Math.abs(Number(n) || 0) < 0.005 ? '' : fmt(n); }

function pct(n, d) {
  if (d === undefined) d = 1;
  if (!Number.isFinite(n)) return '—';
  return (n * 100).toLocaleString('pt-PT', { minimumFractionDigits: d, maximumFractionDigits: d }) + '%';
}

function num(v) {
  if (typeof v === 'number') return Number.isFinite(v) ? v : 0;
  if (v === null || v === undefined || v === '') return 0;
  let s = String(v).replace(/[\s\u00A0\u202F]/g, '');
  if (s.includes(',')) s = s.replace(/\./g, '').replace(',', '.');
  const m = s.match(/^[-+]?(\d+\.?\d*|\.\d+)([eE][-+]?\d+)?/);
  // A typed 1e400 or a run of hundreds of digits overflows to Infinity,
  // which turns every total it touches into Infinity or NaN and is stored
  // as null; it reads as unreadable instead, like a number that is not finite.
  const n = m ? parseFloat(m[0]) : 0;
  return Number.isFinite(n) ? n : 0;
}

// Ceilings of what a person may type, well inside the range where a double
// still holds every cent (and every thousandth of a unit) exactly, so sums
// of many documents stay exact too.
const VALOR_MAX = 1e10;
const QTD_MAX = 1e7;

// Reads an amount or a quantity as typed in Angola: a comma marks the
// decimals, a dot or a space groups thousands ("10.000" is ten thousand,
// "10.000,50" and "10000,5" what they look like). Anything else is refused
// with a message rather than read as 0 or 1; a dot that does not group
// thousands ("10.5") is refused too, since guessing would misread one of the
// two ways of writing it.
// opts: casas (decimals allowed, 2), max (VALOR_MAX), negativo (allow a
// minus sign), positivo (refuse 0), vazio (the value of an empty text; when
// absent, an empty text is refused).
// Gives {ok: true, valor} or {ok: false, erro}.
function lerValor(texto, opts) {
  const o = opts || {};
  const casas = o.casas === undefined ? 2 : o.casas;
  const max = o.max === undefined ? VALOR_MAX : o.max;
  // A number already held (not typed) has no notation to misread.
  if (typeof texto === 'number') {
    if (!Number.isFinite(texto) || Math.abs(texto) > max) return { ok: false, erro: 'Valor acima do máximo permitido (' + fmtN_(max, 0) + ').' };
    if (texto < 0 && !o.negativo) return { ok: false, erro: 'O valor não pode ser negativo.' };
    if (o.positivo && !(Math.abs(texto) > 0)) return { ok: false, erro: 'O valor tem de ser maior que zero.' };
    return { ok: true, valor: arredN(texto, casas) };
  }
  const bruto = texto === null || texto === undefined ? '' : String(texto);
  const s = bruto.replace(/[\s\u00A0\u202F]+/g, ' ').trim().replace(/\s*kz$/i, '');
  if (!s) {
    return o.vazio === undefined ? { ok: false, erro: 'Indique um valor.' } : { ok: true, valor: o.vazio };
  }
  const invalido = { ok: false, erro: 'Valor inválido: «' + bruto.trim() + '». Escreva só algarismos, por exemplo 10 000,50.' };
  const m = s.match(/^([-+]?)\s*([\d. ]*)(?:,(\d*))?$/);
  if (!m || !/\d/.test(m[2] + (m[3] || ''))) return invalido;
  const inteira = m[2];
  const dec = m[3] || '';
  if (inteira && !/^\d{1,3}([. ]\d{3})*$/.test(inteira) && !/^\d+$/.test(inteira)) {
    if (/\./.test(inteira) && !m[3]) {
      return { ok: false, erro: 'Valor inválido: «' + bruto.trim() + '». A vírgula separa as casas decimais (10,5); o ponto separa os milhares (10.000).' };
    }
    return invalido;
  }
  if (dec.length > casas) {
    return { ok: false, erro: casas ? 'Use no máximo ' + casas + ' casas decimais.' : 'Escreva um número inteiro.' };
  }
  const valor = Number((inteira.replace(/[. ]/g, '') || '0') + '.' + (dec || '0')) * (m[1] === '-' ? -1 : 1);
  if (valor < 0 && !o.negativo) return { ok: false, erro: 'O valor não pode ser negativo.' };
  if (o.positivo && !(Math.abs(valor) > 0)) return { ok: false, erro: 'O valor tem de ser maior que zero.' };
  if (Math.abs(valor) > max) return { ok: false, erro: 'Valor acima do máximo permitido (' + fmtN_(max, 0) + ').' };
  return { ok: true, valor: valor === 0 ? 0 : valor };
}

// Marks a field whose text was refused, so the operator sees which one; the
// message itself goes to the form's error line.
function marcarCampo(el, erro) {
  if (!el || !el.setAttribute) return;
  if (erro) {
    el.setAttribute('aria-invalid', 'true');
    el.title = erro;
  } else {
    el.removeAttribute('aria-invalid');
    el.removeAttribute('title');
  }
}

const ESC_MAP = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' };

function esc(s) {
  if (s === null || s === undefined) return '';
  return String(s).replace(/[&<>"']/g, (c) => ESC_MAP[c]);
}

// A value for an inline handler: a JavaScript literal, then escaped for the
// attribute. esc alone inside a quoted JS string is not enough, because the
// browser decodes &#39; back into a quote before the handler runs.
function jsArg(v) {
  return esc(JSON.stringify(v === undefined ? null : v));
}

function uid() {
  return Math.random().toString(36).slice(2, 9) + Date.now().toString(36).slice(-4);
}

function perKey(ano, mes) {
  return ano + '-' + String(mes).padStart(2, '0');
}

function perLabel(k) {
  const [a, m] = String(k || '').split('-');
  return (MESES[Number(m) - 1] || '') + ' ' + a;
}

function agoraISO() {
  return new Date().toISOString();
}

// A page function that another area may not have built yet, or null; lets a
// screen draw without it instead of failing.
function opcional(nome) {
  const f = globalThis[nome];
  return typeof f === 'function' ? f : null;
}
