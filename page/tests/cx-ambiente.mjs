// A register page in the shell, for the register-mode tests: the injected
// object, a scripted stand-in for the shell's local API, and the toasts and
// confirmations caught for the test to read.
import vm from 'node:vm';
import { loadPage, fakeShell } from './harness.mjs';

export const settle = () => new Promise((r) => setImmediate(r));

export function em(p, expr) {
  return vm.runInContext(expr, p);
}

// Values made in the page's realm; a JSON round trip brings them over.
export const js = (v) => (v === undefined ? v : JSON.parse(JSON.stringify(v)));

export const IDENTIDADE = { id: 'cx-1', nome: 'Caixa 1', serie: 'CX1', emp: 'loja', empresa: 'Loja do Kilamba' };

function resposta(status, corpo) {
  const texto = typeof corpo === 'string' ? corpo : JSON.stringify(corpo);
  return { ok: status >= 200 && status < 300, status, json: async () => JSON.parse(texto), text: async () => texto,
    arrayBuffer: async () => new TextEncoder().encode(texto).buffer };
}

// rotas: { '/local/sync': (body) => [status, body] | Promise | throws, ... }.
// Every request lands in p.__pedidos as { url, method, body }; the routes
// not scripted are the shell's stand-in (harness fakeShell), which holds
// the docs map on "disk" in p.__shell.estado.
export function shellFalso(rotas = {}, docs = {}, partilhado = null) {
  const pedidos = [];
  // Two pages may share one shell (two windows of one register).
  const base = partilhado || fakeShell({ docs });
  const fetch = async (url, opts = {}) => {
    const u = String(url);
    pedidos.push({ url: u, method: opts.method || 'GET', body: opts.body });
    const rota = Object.keys(rotas).find((r) => u.split('?')[0] === r);
    if (rota) {
      const [status, corpo] = await rotas[rota](opts.body ? JSON.parse(opts.body) : undefined);
      return resposta(status, corpo);
    }
    if (/^\/local\/(chaves|ler|alterar|escritor|ping|guardar)/.test(u)) return base.fetch(url, opts);
    if (u.startsWith('/local/')) return resposta(200, { ok: true });
    return resposta(404, '404 page not found\n');
  };
  return { fetch, pedidos, base };
}

// Boots the page as the shell serves it. The timers are whatever the test
// runs under (mock.timers or real ones).
// historico: false leaves the months outside the counter's working set unread.
export async function caixa({ docs = {}, caixa: ident = null, novaVersao = '', rotas = {}, historico = true, globals = {}, shell: base = null, ligacaoPerdida } = {}) {
  const shell = shellFalso(rotas, docs, base);
  const TAVIK_CAIXA = { versao: '1.0.4', caixa: ident ? { ...ident } : null, novaVersao };
  if (ligacaoPerdida) TAVIK_CAIXA.ligacaoPerdida = true;
  const p = loadPage({ globals: { fetch: shell.fetch, TAVIK_CAIXA, ...globals } });
  for (let i = 0; i < 40 && !em(p, 'Store.ready'); i++) await settle();
  await settle();
  if (historico) await em(p, 'Store.carregarTudo()');
  p.__pedidos = shell.pedidos;
  p.__shell = shell.base;
  p.__toasts = [];
  p.__confirmacoes = [];
  p.__resposta = true;
  em(p, `
    toast = (m, kind) => { __toasts.push({ m, kind: kind || '' }); };
    confirmar = async (msg, ok, perigo) => { __confirmacoes.push({ msg, ok, perigo }); return __resposta; };
  `);
  return p;
}

// What the shell has on disk once the page's pending changes are written.
export async function emDisco(p) {
  await em(p, 'Store.gravarJa()');
  return p.__shell.estado;
}

export const pedidosA = (p, url) => p.__pedidos.filter((x) => x.url.split('?')[0] === url);

// A stored sale as the counter leaves it.
export function venda(id, extra = {}) {
  return { id, tipo: 'FR', serie: 'CX1-2025', numero: 'FR CX1-2025/' + id, data: '2025-03-14', cx: 'cx-1', ...extra };
}

// The work area as last drawn, without the top bar and the menu.
export function ecra(p) {
  em(p, 'render()');
  const html = p.__elements.root.innerHTML;
  const i = html.indexOf('<main id="main">');
  return i < 0 ? html : html.slice(i);
}
