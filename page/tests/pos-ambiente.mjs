// A loaded page at the counter: a shop with a few articles, an operator, and
// the page's dialogs, toasts and downloads caught for the test to read.
import vm from 'node:vm';
import { loadPage, fakeShell } from './harness.mjs';

export function em(p, expr) {
  return vm.runInContext(expr, p.__ctx);
}

export const ARTIGOS = [
  { id: 'a1', cod: 'A001', desc: 'Água mineral 1,5 L', tipo: 'P', un: 'UN', familia: 'Bebidas', barras: '5601234000011', pv: 307.0175, pc: 0, iva: 14, isencao: '', stock: false },
  { id: 'a2', cod: 'A002', desc: 'Sumo de laranja 1 L', tipo: 'P', un: 'UN', familia: 'Bebidas', barras: '5601234000028', pv: 1052.6316, pc: 0, iva: 14, isencao: '', stock: true },
  { id: 'a3', cod: 'A003', desc: 'Arroz 5 kg', tipo: 'P', un: 'UN', familia: 'Mercearia', barras: '5601234000035', pv: 5000, pc: 0, iva: 14, isencao: '', stock: true },
  { id: 'a4', cod: 'A004', desc: 'Sabonete', tipo: 'P', un: 'UN', familia: 'Higiene', barras: '', pv: 2000, pc: 0, iva: 14, isencao: '', stock: false },
];

function ecraFalso(p) {
  const el = () => p.document.createElement('div');
  for (const id of ['pos-q', 'pos-err', 'pos-troco', 'pos-grid', 'pos-fin', 'cx-fundo', 'fc-cont', 'fc-obs', 'fc-dif', 'fc-err', 'cx-fundo-err', 'pos-ent']) p.__elements[id] = el();
}

// caixa: the injected object of the shell ({docs, caixa}) for register mode,
// or null for the back office.
export async function paginaPOS({ docs = {}, artigos = ARTIGOS, caixa = null, emp = {} } = {}) {
  const globals = {};
  if (caixa) {
    globals.TAVIK_CAIXA = { versao: '1.0.4', novaVersao: '', docs: {}, ...caixa };
    // The shell keeps what the page saves; the tests read the store itself.
    globals.fetch = fakeShell().fetch;
  }
  const p = loadPage({ globals });
  p.__ctx = p.globalThis;
  for (let i = 0; i < 200 && !em(p, 'Store.ready'); i++) await new Promise((r) => setTimeout(r, 1));
  ecraFalso(p);
  p.__docs = {
    'emp-demo': { id: 'demo', nome: 'LOJA DEMONSTRAÇÃO', sigla: 'DEMO', nif: '999999999', ...emp },
    'art-demo': { itens: JSON.parse(JSON.stringify(artigos)) },
    'cli-demo': { itens: [] },
    ...docs,
  };
  p.__toasts = [];
  p.__modais = [];
  p.__ficheiros = [];
  em(p, `
    Store.docs = __docs;
    S.emp = 'demo';
    S.user = { id: 'cx', user: 'caixa', nome: 'Operador de caixa', perfil: 'admin' };
    S.view = 'ven-pos';
    toast = (m, kind) => { __toasts.push({ m, kind }); };
    modal = (html) => { __modais.push(html); return null; };
    fecharModal = () => {};
    guardarFicheiro = (nome, data) => { __ficheiros.push({ nome, data }); };
  `);
  return p;
}

export function abrir(p, fundo = '0,00') {
  p.__elements['cx-fundo'].value = fundo;
  em(p, 'abrirCaixa()');
  return em(p, 'sessaoAberta()');
}

// Types a code into the search box and presses Enter, as a scanner does.
export function scan(p, txt) {
  p.__elements['pos-q'].value = txt;
  em(p, 'posBusca(' + JSON.stringify(txt) + ')');
  em(p, 'posEnter()');
}

export async function vender(p, { meio, entregue } = {}) {
  if (meio) em(p, 'posMeio(' + JSON.stringify(meio) + ')');
  if (entregue !== undefined) em(p, 'posEntregue(' + JSON.stringify(entregue) + ')');
  await em(p, 'finalizarVenda()');
  const d = em(p, 'acharDoc("ven", POS.ult).d');
  return d ? JSON.parse(JSON.stringify(d)) : d;
}

// The work area as last drawn, without the top bar and the menu.
export function ecra(p) {
  const html = p.__elements.root.innerHTML;
  const i = html.indexOf('<main id="main">');
  return i < 0 ? html : html.slice(i);
}
