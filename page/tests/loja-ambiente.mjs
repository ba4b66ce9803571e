// What the shop's logic tests share once the page is loaded: code run in the
// page's realm, its values brought over, the demonstration company opened on
// the test's own docs map with an operator, and the page's toasts, dialogs
// and redraws caught for the test to read.
import vm from 'node:vm';

// ctx: the page's context, or a view onto it that names it as __ctx.
export function em(ctx, expr) {
  return vm.runInContext(expr, ctx.__ctx || ctx);
}

// Values made in the page's realm fail deepStrictEqual against plain ones;
// a JSON round trip brings them over.
export function js(v) {
  return v === undefined ? v : JSON.parse(JSON.stringify(v));
}

// docs replaces the store's map as it is, so the page's own start-up must be
// settled or kept from answering first. periodo: [year, month] to work in;
// without it the page's own stands.
export function abrirLoja(ctx, docs, periodo) {
  ctx.__docs = docs;
  em(ctx, `
    Store.docs = __docs;
    Store.ready = true;
    Store.ver++;
    S.emp = 'demo';
    S.user = { id: 'u1', user: 'caixa', nome: 'Operador', perfil: 'admin' };
    __toasts = [];
    __modais = [];
  `);
  if (periodo) em(ctx, `S.ano = ${Number(periodo[0])}; S.mes = ${Number(periodo[1])};`);
}

export function gravarEcra(ctx) {
  em(ctx, `
    __renders = 0;
    toast = (m, kind) => __toasts.push({ m, kind });
    modal = (html) => __modais.push(html);
    fecharModal = () => { __modais.fechado = true; };
    render = () => { __renders++; };
  `);
}
