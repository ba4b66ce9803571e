#!/usr/bin/env node
// Starts the cloud service test double from the command line:
//   node tools/cloud-double/server.mjs [--port 8443] [--host 127.0.0.1] [--https] [--info FILE] [--codigo]
// The first line printed is the base address, for TAVIK_CAIXA_SERVIDOR.
import { rename, writeFile } from 'node:fs/promises';
import { parseArgs } from 'node:util';
import { startCloudDouble } from './index.mjs';

const AJUDA = `usage: node tools/cloud-double/server.mjs [options]
  --port N      port to listen on (default 8443; 0 picks a free one)
  --host H      address to listen on (default 127.0.0.1)
  --https       serve HTTPS with a self-signed certificate made at start
  --info FILE   write {url, certificado, pid} as JSON to FILE once listening
  --codigo      print a fresh link code at start
See tools/cloud-double/README.md for the control interface.`;

async function principal() {
  const { values: o } = parseArgs({
    options: {
      port: { type: 'string', default: '8443' },
      host: { type: 'string', default: '127.0.0.1' },
      https: { type: 'boolean', default: false },
      info: { type: 'string' },
      codigo: { type: 'boolean', default: false },
      help: { type: 'boolean', short: 'h', default: false },
    },
  });
  if (o.help) return void console.log(AJUDA);
  const port = Number(o.port);
  if (!Number.isInteger(port) || port < 0 || port > 65535) throw new Error(`invalid --port: ${o.port}`);

  const dupla = await startCloudDouble({ port, host: o.host, https: o.https });
  console.log(dupla.url);
  if (dupla.certificado) console.log(`certificado: ${dupla.certificado}`);
  if (o.codigo) console.log(`código de ligação: ${dupla.criarCodigo().codigo}`);
  if (o.info) {
    // Whole or not at all: a test polls for this file to learn the port.
    const info = JSON.stringify({ url: dupla.url, certificado: dupla.certificado, pid: process.pid });
    await writeFile(`${o.info}.tmp`, `${info}\n`);
    await rename(`${o.info}.tmp`, o.info);
  }
  const parar = () => dupla.close().then(() => process.exit(0));
  process.once('SIGINT', parar);
  process.once('SIGTERM', parar);
}

principal().catch((e) => {
  console.error(e.message);
  process.exit(1);
});
