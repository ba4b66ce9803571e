// A loaded page ready to issue documents: the demonstration company with an
// operator, an empty docs map, and stand-ins where foundation or accounting
// pieces are not part of the page yet.
import fs from 'node:fs';
import path from 'node:path';
import vm from 'node:vm';
import { loadPage, PAGE_DIR } from './harness.mjs';

const SUBSTITUTOS = fs.readFileSync(path.join(PAGE_DIR, 'tests', 'documentos-substitutos.js'), 'utf8');

export function em(ctx, expr) {
  return vm.runInContext(expr, ctx.__ctx || ctx);
}

// A view of the page in which its top-level const and let names (Store, S,
// TIPOS) read like globals; assignments go to the global object, which is
// how a test puts its own function in place of one of the page's.
function vista(ctx) {
  return new Proxy(ctx, {
    get(t, k) {
      if (k === '__ctx') return t;
      if (k in t || typeof k !== 'string' || !/^[A-Za-z_$][\w$]*$/.test(k)) return t[k];
      return vm.runInContext('typeof ' + k + ' === "undefined" ? undefined : ' + k, t);
    },
  });
}



export async function paginaVendas({ docs = {}, emp = {}, globals = {} } = {}) {
  // The raw context, whether the loader returns it or a view onto it.
  const ctx = loadPage({ globals }).globalThis;
  vm.runInContext(SUBSTITUTOS, ctx, { filename: 'documentos-substitutos.js' });
  // The page's own start fills the store from the browser's storage once its
  // probe is answered; the test's map goes in after that.
  for (let i = 0; i < 100 && vm.runInContext('Store.ready === false', ctx); i++) {
    await new Promise((r) => setTimeout(r, 1));
  }
  ctx.__docs = { 'emp-demo': { id: 'demo', nome: 'Loja Demonstração', nif: '5000000000', ...emp }, ...docs };
  ctx.__ficheiros = [];
  em(ctx, `
    Store.docs = __docs;
    Store.ready = true;
    S.emp = 'demo';
    S.user = { id: 'u1', user: 'caixa', nome: 'Operador', perfil: 'admin' };
    guardarFicheiro = (nome, data) => __ficheiros.push({ nome, data });
    toast = (m, kind) => __toasts.push({ m, kind });
    modal = (html) => __modais.push(html);
    fecharModal = () => { __modais.fechado = true; };
    render = () => {};
  `);
  return vista(ctx);
}

// A sale as the point of sale builds it.
export function rascunhoFR(linhas, extra = {}) {
  return {
    tipo: 'FR',
    serie: 'DEMO-2025',
    data: '2025-03-14',
    venc: '',
    ent: { id: 'c0', cod: '0', nome: 'Consumidor final', nif: '999999999', morada: '', pais: 'AO', conta: '' },
    linhas: linhas.map((l) => ({ art: 'a1', cod: 'A1', desc: 'Artigo', qtd: 1, un: 'UN', preco: 100, descPct: 0, iva: 14, isencao: '', conta: '', servico: false, stock: true, custo: 0, ...l })),
    reter: false,
    retPct: 0,
    meio: 'Numerário',
    obs: '',
    ref: [],
    liq: [],
    arm: 'A1',
    ...extra,
  };
}

export async function emitir(ctx, df) {
  ctx.__df = df;
  return em(ctx, 'gravarDocumento(__df)');
}

// The rejection message of an issue, or null when it was issued.
export async function erroDe(ctx, df) {
  try {
    await emitir(ctx, df);
    return null;
  } catch (e) {
    return e.message;
  }
}
