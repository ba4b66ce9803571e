// A loaded page with one company and an operator, for the accounting tests:
// stand-ins where foundation, sales or customer pieces are not part of the
// page yet.
import fs from 'node:fs';
import path from 'node:path';
import vm from 'node:vm';
import { loadPage, scriptPieces, PAGE_DIR } from './harness.mjs';

const SUBSTITUTOS = fs.readFileSync(path.join(PAGE_DIR, 'tests', 'contab-substitutos.js'), 'utf8');
const PECAS = ['shop/plano-base.js', 'shop/plano.js', 'shop/lancamentos.js', 'shop/integracao.js', 'shop/integracao-pagina.js', 'shop/integrar-doc.js'];

export function em(ctx, expr) {
  return vm.runInContext(expr, ctx);
}

// Values made in the page's realm fail deepStrictEqual against plain ones;
// a JSON round trip brings them over.
export function js(v) {
  return v === undefined ? v : JSON.parse(JSON.stringify(v));
}

export function pagina({ docs = {}, emp = {} } = {}) {
  const todas = scriptPieces();
  const pieces = [...todas, ...PECAS.filter((p) => !todas.includes(p))];
  // Timers off: the store's delayed save has nothing to do in a logic test.
  // The boot's probe never answers, so the start-up never replaces the docs
  // map set below while a test awaits.
  const globals = { setTimeout: () => 0, clearTimeout() {}, fetch: () => new Promise(() => {}) };
  const ctx = loadPage({ pieces, globals }).globalThis;
  vm.runInContext(SUBSTITUTOS, ctx, { filename: 'contab-substitutos.js' });
  // A copy, so that what one test's postings change never leaks into the next.
  ctx.__docs = js({ 'emp-demo': { id: 'demo', nome: 'Loja', pgc: 'base', contas: {}, ...emp }, ...docs });
  em(ctx, `
    Store.docs = __docs;
    Store.ready = true;
    Store.ver++;
    S.emp = 'demo';
    S.ano = 2025;
    S.mes = 3;
    S.user = { id: 'u1', user: 'caixa', nome: 'Operador', perfil: 'admin' };
  `);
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
