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

function fmtN_(n, d) {
  let v = Number(n);
  if (!Number.isFinite(v)) v = 0;
  d = d || 0;
  // Below half a unit of the last decimal the value shows as zero, so a
  // rounding residue never prints as "-0,00".
  if (Math.abs(v) < 0.5 * Math.pow(10, -d)) v = 0;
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
