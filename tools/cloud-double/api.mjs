// The three calls the register makes to the cloud service, answered the way
// the back office would, strict where a real service would be strict.
import { eJson, lerJson } from './http.mjs';

export const ROTAS = {
  '/api/caixa/ligar': { metodo: 'POST', limite: 1 << 20 },
  '/api/caixa/sync': { metodo: 'POST', limite: 128 * 1024 * 1024 },
  '/download/tavik-caixa.json': { metodo: 'GET', limite: 1 << 20 },
};

const NAO_JSON = 'O pedido deve ser enviado como application/json.';

// → { estado, corpo (a JSON value), cabecalhos? }
export function responder(nuvem, metodo, caminho, cabecalhos, corpo) {
  const rota = ROTAS[caminho];
  if (!rota) return { estado: 404, corpo: { e: 'Recurso inexistente.' } };
  if (metodo !== rota.metodo) {
    return { estado: 405, corpo: { e: 'Método não permitido.' }, cabecalhos: { Allow: rota.metodo } };
  }
  if (caminho === '/download/tavik-caixa.json') return { estado: 200, corpo: nuvem.versao() };
  if (caminho === '/api/caixa/ligar') {
    if (!eJson(cabecalhos)) return { estado: 415, corpo: { e: NAO_JSON } };
    return nuvem.ligar(lerJson(corpo));
  }
  const { reg, falha } = nuvem.autenticar(cabecalhos.authorization);
  if (falha) return { ...falha, cabecalhos: { 'WWW-Authenticate': 'Bearer' } };
  if (!eJson(cabecalhos)) return { estado: 415, corpo: { e: NAO_JSON } };
  return nuvem.sincronizar(reg, lerJson(corpo));
}
