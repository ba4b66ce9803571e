// The cloud service test double, for node tests (in process) and for the
// command line (server.mjs). One listener serves both the three cloud calls
// and the control interface under /_controle/.
import { createServer } from 'node:http';
import { createServer as createHttpsServer } from 'node:https';
import { responder, ROTAS } from './api.mjs';
import { criarCertificado } from './certificado.mjs';
import { controlar } from './controle.mjs';
import { aplicarFalha } from './falhas.mjs';
import { enviarErro, enviarJson, lerCorpo, lerJson, separarAlvo } from './http.mjs';
import { criarNuvem } from './nuvem.mjs';

export { VALIDADE_CODIGO_MS, MSG } from './nuvem.mjs';
export { corpoGrande, INICIO_GRANDE, DOIS_GIB } from './falhas.mjs';

const LIMITE_CONTROLO = 64 * 1024 * 1024;
const LIMITE_OUTROS = 1 << 20;
// Sync bodies can be large; the log keeps their start, and their size.
const LIMITE_REGISTO = 1 << 20;

/**
 * Starts the double. Options: port (0 picks a free one), host ('127.0.0.1'),
 * https (false: a self-signed certificate is made when true), agora (clock
 * function, ms), versao (the first download record), nuvem (the state of an
 * earlier double to serve again, so a test can stop the office and bring it
 * back on the same port with its registers, tokens and sales).
 * Resolves to { url, porta, certificado, close(), nuvem, …the state's operations }.
 */
export async function startCloudDouble({ port = 0, host = '127.0.0.1', https = false, agora, versao, nuvem: anterior } = {}) {
  const nuvem = anterior ?? criarNuvem({ agora, versao });
  const cert = https ? await criarCertificado(host) : null;
  const espera = new Set(); // wake-ups of answers held back by a delay fault
  const tratar = (req, res) => atender(nuvem, req, res, espera).catch(() => {
    if (!res.headersSent) enviarErro(res, 500, 'Erro interno do serviço de teste.');
    else res.destroy();
  });
  const servidor = cert ? createHttpsServer({ cert: cert.cert, key: cert.key }, tratar) : createServer(tratar);
  if (cert) servidor.on('tlsClientError', (err) => nuvem.registarFalhaTls({ erro: err.code ?? err.message }));
  const ligacoes = new Set();
  servidor.on('connection', (s) => {
    ligacoes.add(s);
    s.on('close', () => ligacoes.delete(s));
  });
  try {
    await new Promise((resolve, reject) => {
      servidor.once('error', reject);
      servidor.listen(port, host, resolve);
    });
  } catch (e) {
    await cert?.apagar();
    throw e;
  }
  const porta = servidor.address().port;
  const url = `${cert ? 'https' : 'http'}://${hostDoUrl(host)}:${porta}`;

  let fechado = null;
  const close = () => {
    fechado ??= (async () => {
      for (const acordar of espera) acordar();
      await new Promise((resolve) => {
        servidor.close(() => resolve());
        for (const s of ligacoes) s.destroy();
      });
      await cert?.apagar();
    })();
    return fechado;
  };
  return { url, porta, certificado: cert?.certificado ?? null, close, nuvem, ...nuvem };
}

function hostDoUrl(host) {
  if (host === '0.0.0.0' || host === '::') return '127.0.0.1';
  return host.includes(':') ? `[${host}]` : host;
}

async function atender(nuvem, req, res, espera) {
  const { caminho, consulta } = separarAlvo(req.url);
  const controlo = caminho === '/_controle' || caminho.startsWith('/_controle/');
  const limite = controlo ? LIMITE_CONTROLO : (ROTAS[caminho]?.limite ?? LIMITE_OUTROS);
  const { corpo, tamanho, excedido, quebrado } = await lerCorpo(req, limite);
  if (quebrado) return res.destroy(); // nobody left to answer, and half a sync is no sync

  if (controlo) {
    if (excedido) return enviarErro(res, 413, 'Pedido demasiado grande.', { Connection: 'close' });
    const r = controlar(nuvem, req.method, caminho, corpo.length ? lerJson(corpo) : {}, consulta);
    return enviarJson(res, r.estado, r.corpo);
  }

  const falha = nuvem.tirarFalha(caminho);
  nuvem.registarPedido({
    metodo: req.method,
    caminho,
    consulta: consulta.toString(),
    cabecalhos: { ...req.headers },
    cabecalhosBrutos: req.rawHeaders.slice(),
    corpo: corpo.subarray(0, LIMITE_REGISTO).toString('utf8'),
    tamanho,
    ...(falha ? { falha: falha.tipo } : {}),
  });
  if (excedido) return enviarErro(res, 413, 'Pedido demasiado grande.', { Connection: 'close' });
  if (falha && falha.tipo !== 'atraso') return aplicarFalha(falha, req, res);

  // Under a delay the call is still carried out at once: the register may
  // give up waiting while the office has already stored its sales.
  const r = responder(nuvem, req.method, caminho, req.headers, corpo);
  if (falha) await esperar(falha.ms, res, espera);
  if (!res.destroyed) enviarJson(res, r.estado, r.corpo, r.cabecalhos);
}

// Until `ms` pass (for ever when undefined), the client leaves, or the double closes.
function esperar(ms, res, espera) {
  return new Promise((resolve) => {
    let t = null;
    const acordar = () => {
      clearTimeout(t);
      espera.delete(acordar);
      resolve();
    };
    if (ms !== undefined) t = setTimeout(acordar, ms);
    espera.add(acordar);
    res.on('close', acordar);
  });
}
