// A loaded page ready to issue documents: the demonstration company with an
// operator, an empty docs map, and the page's toasts, dialogs and files
// caught for the test to read.
import vm from 'node:vm';
import { loadPage } from './harness.mjs';
import { em, abrirLoja, gravarEcra } from './loja-ambiente.mjs';

export { em };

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
  // The page's own start fills the store from the browser's storage once its
  // probe is answered; the test's map goes in after that.
  for (let i = 0; i < 100 && vm.runInContext('Store.ready === false', ctx); i++) {
    await new Promise((r) => setTimeout(r, 1));
  }
  abrirLoja(ctx, { 'emp-demo': { id: 'demo', nome: 'Loja Demonstração', nif: '5000000000', ...emp }, ...docs });
  gravarEcra(ctx);
  ctx.__ficheiros = [];
  em(ctx, 'guardarFicheiro = (nome, data) => __ficheiros.push({ nome, data });');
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
