// A loaded page with the demonstration company and an operator, for the
// customers, articles and stock tests, with recorders for toasts, dialogs,
// redraws and confirmations.
import { loadPage, scriptPieces } from './harness.mjs';
import { em, abrirLoja, gravarEcra } from './loja-ambiente.mjs';

export { em };

const PECAS = ['shop/entidades.js', 'shop/artigos.js', 'shop/stock.js', 'shop/valorizar.js', 'shop/inventario.js', 'shop/integrar-stock.js'];

export function pagina({ docs = {}, emp = {} } = {}) {
  const todas = scriptPieces();
  const pieces = [...todas, ...PECAS.filter((p) => !todas.includes(p))];
  // The store's start-up would replace the docs map once its probe answers:
  // a probe that never answers keeps the map the test sets.
  const ctx = loadPage({ pieces, globals: { fetch: () => new Promise(() => {}) } }).globalThis;
  abrirLoja(ctx, { 'emp-demo': { id: 'demo', nome: 'Loja Demonstração', ...emp }, ...docs }, [2025, 3]);
  gravarEcra(ctx);
  em(ctx, `
    ir = (v) => { S.view = v; };
    __confirmacoes = [];
    confirmar = async (msg, ok, perigo) => { __confirmacoes.push({ msg, ok, perigo }); return true; };
  `);
  return ctx;
}

// Articles as the editor stores them, stock-controlled unless told.
export function artigo(id, extra = {}) {
  return { id, cod: id.toUpperCase(), desc: 'Artigo ' + id, tipo: 'P', un: 'UN', pv: 200, pc: 0, iva: 14, stock: true, ...extra };
}

let seq = 0;
// An issued document with its lines as [article id, quantity, price] triples.
export function documento(tipo, data, linhas, extra = {}) {
  seq++;
  const ls = linhas.map(([art, qtd, preco = 0, stock = true]) => ({
    art, cod: String(art).toUpperCase(), desc: 'x', qtd, preco, liq: Math.round(qtd * preco * 100) / 100, stock,
  }));
  return {
    id: 'd' + seq, tipo, data, criado: `${data}T10:00:00.${String(seq % 1000).padStart(3, '0')}Z`, numero: `${tipo} ${seq}`,
    estado: 'N', linhas: ls, ...extra,
  };
}

export const MODULO = { EI: 'stk', SA: 'stk', AJ: 'stk', TR: 'stk', VFT: 'com', VFR: 'com', VNC: 'com', AF: 'com' };

// Stores documents in their monthly containers through the store, as issuing does.
export function guardar(ctx, docs) {
  for (const d of docs) {
    const m = MODULO[d.tipo] || 'ven';
    const k = `${m}-demo-${d.data.slice(0, 7)}`;
    ctx.__k = k;
    ctx.__d = d;
    em(ctx, 'var __c = Store.get(__k) || { docs: [] }; __c.docs.push(__d); Store.put(__k, __c);');
  }
}
