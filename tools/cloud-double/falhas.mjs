// Faults a test can put in front of the next requests of a route, to see the
// register survive a cloud that is slow, broken, lying or huge.
import { enviarErro } from './http.mjs';

export const DOIS_GIB = 2 * 1024 * 1024 * 1024;
// The start of an over-sized answer, then 'x' to the end: a test can predict
// every byte the register should have kept.
export const INICIO_GRANDE = '{"recebidos":[],"enchimento":"';

const TIPOS = {
  atraso: (f) => numeroOpcional(f.ms),
  erro: (f) => estadoOpcional(f.estado) && (f.e === undefined || typeof f.e === 'string'),
  naoJson: (f) => estadoOpcional(f.estado) && (f.corpo === undefined || typeof f.corpo === 'string'),
  resposta: (f) => estadoOpcional(f.estado) && (f.tipoConteudo === undefined || typeof f.tipoConteudo === 'string'),
  queda: (f) => numeroOpcional(f.depoisDe),
  grande: (f) => estadoOpcional(f.estado) && numeroOpcional(f.bytes),
  redireccao: (f) => typeof f.destino === 'string' && f.destino !== '' && estadoOpcional(f.estado),
};

function numeroOpcional(v) {
  return v === undefined || (Number.isSafeInteger(v) && v >= 0);
}

function estadoOpcional(v) {
  return v === undefined || (Number.isInteger(v) && v >= 100 && v <= 599);
}

// Returns an error text, or '' when the fault can be used.
export function validarFalha(f) {
  if (!f || typeof f !== 'object') return 'Falha inválida.';
  if (typeof f.rota !== 'string' || !f.rota.startsWith('/')) return 'A rota deve começar por "/".';
  if (!Object.hasOwn(TIPOS, f.tipo)) return `Tipo desconhecido; use ${Object.keys(TIPOS).join(', ')}.`;
  if (f.vezes !== undefined && !(Number.isSafeInteger(f.vezes) && f.vezes > 0)) return 'vezes deve ser um inteiro positivo.';
  return TIPOS[f.tipo](f) ? '' : `Parâmetros inválidos para ${f.tipo}.`;
}

// Answers in place of the route. `atraso` is not handled here: the route
// runs and its answer is held back (see servidor.mjs).
export function aplicarFalha(f, req, res) {
  switch (f.tipo) {
    case 'erro':
      return enviarErro(res, f.estado ?? 500, f.e ?? 'Erro interno do servidor.');
    case 'naoJson':
      return enviarTexto(res, f.estado ?? 200, 'text/html', f.corpo ?? '<html><body>Serviço em manutenção</body></html>');
    case 'resposta': {
      const corpo = typeof f.corpo === 'string' ? f.corpo : JSON.stringify(f.corpo ?? null);
      return enviarTexto(res, f.estado ?? 200, f.tipoConteudo ?? 'application/json', corpo);
    }
    case 'queda':
      return cair(req, res, f.depoisDe);
    case 'grande':
      return enviarGrande(res, f.estado ?? 200, f.bytes ?? DOIS_GIB, f.chunked === true);
    case 'redireccao':
      res.writeHead(f.estado ?? 302, { Location: f.destino, 'Content-Length': 0 });
      return res.end();
  }
}

function enviarTexto(res, estado, tipo, texto) {
  const corpo = Buffer.from(texto);
  res.writeHead(estado, { 'Content-Type': tipo, 'Content-Length': corpo.length });
  res.end(corpo);
}

// Without `depoisDe` the connection closes before any answer; with it, a 200
// promises more than it sends and breaks off after that many bytes.
function cair(req, res, depoisDe) {
  if (depoisDe === undefined) return req.socket.destroy();
  res.writeHead(200, { 'Content-Type': 'application/json', 'Content-Length': depoisDe + 1024 });
  res.write(corpoGrande(0, depoisDe), () => res.destroy());
}

// Streams the answer in blocks and stops as soon as the client goes, so a
// 2 GiB answer costs the double no memory and no time once refused.
function enviarGrande(res, estado, total, chunked) {
  const cab = { 'Content-Type': 'application/json' };
  if (!chunked) cab['Content-Length'] = total;
  res.writeHead(estado, cab);
  const BLOCO = 1 << 16;
  let enviados = 0;
  const escrever = () => {
    while (enviados < total) {
      if (res.destroyed) return;
      const parte = corpoGrande(enviados, Math.min(BLOCO, total - enviados));
      enviados += parte.length;
      if (!res.write(parte)) return void res.once('drain', escrever);
    }
    res.end();
  };
  escrever();
}

const CHEIO = Buffer.alloc(1 << 16, 'x');
const INICIO = Buffer.from(INICIO_GRANDE);

// Bytes [desde, desde+n) of the over-sized answer.
export function corpoGrande(desde, n) {
  if (desde >= INICIO.length) return n <= CHEIO.length ? CHEIO.subarray(0, n) : Buffer.alloc(n, 'x');
  const cab = INICIO.subarray(desde, Math.min(INICIO.length, desde + n));
  return Buffer.concat([cab, Buffer.alloc(n - cab.length, 'x')]);
}
