// A loaded page with one company and an operator, for the accounting tests.
import { loadPage, scriptPieces } from './harness.mjs';
import { em, js, abrirLoja } from './loja-ambiente.mjs';

export { em, js };

const PECAS = ['shop/plano-base.js', 'shop/plano.js', 'shop/lancamentos.js', 'shop/integracao.js', 'shop/integracao-pagina.js', 'shop/integrar-doc.js'];

export function pagina({ docs = {}, emp = {} } = {}) {
  const todas = scriptPieces();
  const pieces = [...todas, ...PECAS.filter((p) => !todas.includes(p))];
  // Timers off: the store's delayed save has nothing to do in a logic test.
  // The boot's probe never answers, so the start-up never replaces the docs
  // map set below while a test awaits.
  const globals = { setTimeout: () => 0, clearTimeout() {}, fetch: () => new Promise(() => {}) };
  const ctx = loadPage({ pieces, globals }).globalThis;
  // A copy, so that what one test's postings change never leaks into the next.
  abrirLoja(ctx, js({ 'emp-demo': { id: 'demo', nome: 'Loja', pgc: 'base', contas: {}, ...emp }, ...docs }), [2025, 3]);
  return ctx;
}

// One ledger entry as stored, lines given as [account, debit, credit].
export function lanc(data, diario, num, linhas, extra = {}) {
  return {
    id: 'l' + data + diario + num, data, per: Number(data.slice(5, 7)), diario, num: String(num), desc: 'x',
    linhas: linhas.map(([conta, d, c]) => ({ conta, desc: 'x', d, c, cc: '' })), gen: 'ven', ref: '', ...extra,
  };
}

// The lines of an entry as [account, debit, credit], for comparisons.
export function ver(l) {
  return js(l.linhas.map((x) => [x.conta, x.d, x.c]));
}
