// Small HTTP helpers shared by the cloud routes and the control routes.

// Reads the whole body up to `limite` bytes. Beyond it the rest is not kept
// and `excedido` is set, so the caller can answer 413 without holding it.
export function lerCorpo(req, limite) {
  return new Promise((resolve) => {
    const partes = [];
    let tamanho = 0;
    let excedido = false;
    req.on('data', (b) => {
      tamanho += b.length;
      if (tamanho > limite) excedido = true;
      else partes.push(b);
    });
    req.on('end', () => resolve({ corpo: Buffer.concat(partes), tamanho, excedido }));
    // A client that leaves half-way must not leave the handler waiting for ever.
    const quebrou = () => resolve({ corpo: Buffer.concat(partes), tamanho, excedido, quebrado: true });
    req.on('error', quebrou);
    req.on('close', quebrou);
  });
}

// The path exactly as sent. `new URL` would read "//api/…" as a host name,
// and a base address with a trailing slash makes exactly such paths.
export function separarAlvo(alvo) {
  const i = alvo.indexOf('?');
  return i < 0 ? { caminho: alvo, consulta: new URLSearchParams() } : {
    caminho: alvo.slice(0, i), consulta: new URLSearchParams(alvo.slice(i + 1)),
  };
}

export function eJson(cabecalhos) {
  const tipo = (cabecalhos['content-type'] ?? '').split(';')[0].trim().toLowerCase();
  return tipo === 'application/json';
}

// undefined for a body that is not JSON, so a JSON `null` stays distinct.
export function lerJson(buf) {
  try {
    return JSON.parse(buf.toString('utf8'));
  } catch {
    return undefined;
  }
}

export function enviarJson(res, estado, valor, extra = {}) {
  const corpo = Buffer.from(JSON.stringify(valor));
  res.writeHead(estado, { 'Content-Type': 'application/json', 'Content-Length': corpo.length, ...extra });
  res.end(corpo);
}

export function enviarErro(res, estado, e, extra) {
  enviarJson(res, estado, { e }, extra);
}
