// The control interface under /_controle/: what tests and demos use to set
// the back office up, break it on purpose and read back what it received.
import { validarFalha } from './falhas.mjs';

const AJUDA = {
  'POST /_controle/codigo': '{caixa?: {id?, nome?, serie?, emp?, empresa?, agt?}} → {codigo, expira, caixa}',
  'POST /_controle/revogar': '{caixa: id} → {ok}',
  'POST /_controle/caixa': '{id, caixa: {…}} → {caixa}: replaces the identity whole',
  'POST /_controle/catalogo': '{emp, art?, cli?} → {dados}',
  'POST /_controle/versao': '{versao, disponivel} → {ok}: served as given',
  'POST /_controle/falha': '{rota, tipo, vezes?, …} → {ok}',
  'POST /_controle/falhas/limpar': '→ {ok}',
  'POST /_controle/relogio': '{avancarMs} → {ok}',
  'POST /_controle/pedidos/limpar': '→ {ok}',
  'GET /_controle/pedidos?caminho=': '→ [{n, hora, metodo, caminho, cabecalhos, cabecalhosBrutos, corpo, tamanho, falha?}]',
  'GET /_controle/vendas': '→ [{venda, caixaId, recebida, vezes}]',
  'GET /_controle/sessoes': '→ [{sessao, caixaId, recebida, vezes}]',
  'GET /_controle/caixas': '→ [{caixa, revogado, maquina, token}]',
  'GET /_controle/falhas-tls': '→ [{hora, erro}]',
};

const objeto = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);
const ok = (corpo = { ok: true }) => ({ estado: 200, corpo });
const mau = (e, estado = 400) => ({ estado, corpo: { e } });

const ACOES = {
  'GET /_controle': () => ok(AJUDA),
  'POST /_controle/codigo': (n, b) => {
    if (b.caixa !== undefined && !objeto(b.caixa)) return mau('caixa deve ser um objecto.');
    if (b.caixa?.id !== undefined && (typeof b.caixa.id !== 'string' || b.caixa.id === '')) return mau('caixa.id deve ser um texto.');
    return { estado: 201, corpo: n.criarCodigo(b.caixa ?? {}) };
  },
  'POST /_controle/revogar': (n, b) => (n.revogar(b.caixa) ? ok() : mau('Caixa desconhecido.', 404)),
  'POST /_controle/caixa': (n, b) => {
    if (!objeto(b.caixa)) return mau('caixa deve ser um objecto.');
    const caixa = n.definirCaixa(b.id, b.caixa);
    return caixa ? ok({ caixa }) : mau('Caixa desconhecido.', 404);
  },
  'POST /_controle/catalogo': (n, b) => {
    if (typeof b.emp !== 'string' || b.emp === '') return mau('Indique emp.');
    return ok({ dados: n.definirCatalogo(b.emp, b) });
  },
  'POST /_controle/versao': (n, b) => (n.definirVersao(b), ok()),
  'POST /_controle/falha': (n, b) => {
    const e = validarFalha(b);
    if (e) return mau(e);
    n.juntarFalha(b.rota, b);
    return ok();
  },
  'POST /_controle/falhas/limpar': (n) => (n.limparFalhas(), ok()),
  'POST /_controle/relogio': (n, b) => {
    if (!Number.isSafeInteger(b.avancarMs)) return mau('avancarMs deve ser um inteiro.');
    n.avancarRelogio(b.avancarMs);
    return ok();
  },
  'POST /_controle/pedidos/limpar': (n) => (n.limparPedidos(), ok()),
  'GET /_controle/pedidos': (n, b, q) => ok(n.pedidos(q.get('caminho'))),
  'GET /_controle/vendas': (n) => ok(n.vendas()),
  'GET /_controle/sessoes': (n) => ok(n.sessoes()),
  'GET /_controle/caixas': (n) => ok(n.caixas()),
  'GET /_controle/falhas-tls': (n) => ok(n.falhasTls()),
};

// `corpo` is the parsed body ({} when empty, undefined when not JSON).
export function controlar(nuvem, metodo, caminho, corpo, consulta) {
  const acao = ACOES[`${metodo} ${caminho.replace(/\/$/, '')}`];
  if (!acao) return mau('Controlo inexistente; veja GET /_controle.', 404);
  if (corpo === undefined) return mau('O corpo não é JSON.');
  // The version record is served as given, so a test can hand out a broken one.
  if (metodo === 'POST' && !objeto(corpo) && !caminho.startsWith('/_controle/versao')) {
    return mau('O corpo deve ser um objecto JSON.');
  }
  return acao(nuvem, corpo, consulta);
}
