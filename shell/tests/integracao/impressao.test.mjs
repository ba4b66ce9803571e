// Receipt printing through the system: a raw CUPS queue whose backend writes
// the job to a file, run by a cupsd of the test's own, and printer device
// files. The bytes must reach the queue untouched, and every failure must
// come back as a clear message, never as success.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { spawn, execFileSync } from 'node:child_process';
import { describe, it, before, after } from 'node:test';

import { arrancar, espera, parar, pastaNova, pedir, PORTA } from './apoio.mjs';

const CUPSD = ['/usr/sbin/cupsd', '/usr/bin/cupsd'].find((p) => fs.existsSync(p));
const ORIGEM = { Origin: `http://127.0.0.1:${PORTA}`, 'Content-Type': 'application/json' };

// A cupsd with its files in a folder of its own, answering on a socket there,
// with one raw queue, "Talao", that writes each job to saida.bin.
async function cupsDeTeste() {
  const raiz = fs.mkdtempSync(path.join(os.tmpdir(), 'tavik-cups-'));
  fs.chmodSync(raiz, 0o755);
  for (const d of ['spool', 'cache', 'state', 'log', 'run', 'ppd', 'bin/backend', 'saida']) fs.mkdirSync(path.join(raiz, d), { recursive: true });
  // Backends run as the printing system's own user: the output folder is open to it.
  fs.chmodSync(path.join(raiz, 'saida'), 0o777);
  for (const d of ['bin', 'bin/backend']) fs.chmodSync(path.join(raiz, d), 0o755);
  for (const n of fs.readdirSync('/usr/lib/cups')) {
    if (n !== 'backend') fs.symlinkSync(path.join('/usr/lib/cups', n), path.join(raiz, 'bin', n));
  }
  fs.writeFileSync(path.join(raiz, 'bin/backend/captura'),
    '#!/bin/sh\n[ $# -eq 0 ] && { echo \'direct captura "Unknown" "Captura"\'; exit 0; }\n'
    + 'f="${DEVICE_URI#captura:}"\nif [ -n "$6" ]; then cat "$6" > "$f.tmp"; else cat > "$f.tmp"; fi\nmv "$f.tmp" "$f"\n', { mode: 0o755 });
  const sock = path.join(raiz, 'run', 'cups.sock');
  fs.writeFileSync(path.join(raiz, 'cupsd.conf'), `Listen ${sock}\nLogLevel warn\n<Location />\n  Order allow,deny\n  Allow all\n</Location>\n`);
  fs.writeFileSync(path.join(raiz, 'cups-files.conf'), ['RequestRoot spool', 'CacheDir cache', 'StateDir state', 'ServerBin bin',
    'ErrorLog log/error_log', 'AccessLog log/access_log', 'PageLog log/page_log', 'TempDir spool']
    .map((l) => l.replace(/ (\w.*)$/, ` ${raiz}/$1`)).join('\n') + `\nServerRoot ${raiz}\n`);
  const cupsd = spawn(CUPSD, ['-f', '-c', path.join(raiz, 'cupsd.conf'), '-s', path.join(raiz, 'cups-files.conf')], { stdio: 'ignore' });
  for (let i = 0; i < 100 && !fs.existsSync(sock); i++) await espera(50);
  const env = { ...process.env, CUPS_SERVER: sock };
  execFileSync('lpadmin', ['-p', 'Talao', '-E', '-v', `captura:${raiz}/saida/saida.bin`], { env });
  return {
    sock,
    saida: path.join(raiz, 'saida', 'saida.bin'),
    parar: () => { cupsd.kill(); fs.rmSync(raiz, { recursive: true, force: true }); },
  };
}

const imprimir = (corpo) => pedir('POST', '/local/imprimir', { corpo: JSON.stringify(corpo), cabecalhos: ORIGEM });
const erro = (r) => JSON.parse(r.corpo.toString()).e;
// Every byte value, the receipt's commands and the code page's letters among them.
const BYTES = Buffer.from(Array.from({ length: 256 }, (_, i) => i));

describe('printing through a system queue', { skip: !CUPSD && 'cupsd is not installed' }, () => {
  const pasta = pastaNova();
  let cups;
  let registo;
  before(async () => {
    cups = await cupsDeTeste();
    registo = await arrancar(pasta, { CUPS_SERVER: cups.sock });
  });
  after(async () => {
    await parar(registo);
    cups?.parar();
    pasta.limpar();
  });

  it('lists the queues and hands a raw job through unchanged', async () => {
    const lista = JSON.parse((await pedir('GET', '/local/impressoras')).corpo.toString());
    assert.deepEqual(lista, { sistema: 'linux', impressoras: ['Talao'] });
    const r = await imprimir({ ligacao: 'fila', destino: 'Talao', dados: BYTES.toString('base64') });
    assert.equal(r.estado, 200, r.corpo.toString());
    for (let i = 0; i < 100 && !fs.existsSync(cups.saida); i++) await espera(100);
    assert.deepEqual(fs.readFileSync(cups.saida), BYTES);
  });

  it('says what went wrong: a missing queue, a name that reads as an option, bad data', async () => {
    const casos = [
      [{ ligacao: 'fila', destino: 'Nenhuma', dados: 'AAE=' }, 502, /A fila "Nenhuma" recusou o talão/],
      [{ ligacao: 'fila', destino: '-o', dados: 'AAE=' }, 502, /inválido/],
      [{ ligacao: 'fila', destino: 'Talao', dados: 'não é base64' }, 400, /Nada para imprimir/],
      [{ ligacao: 'pombo', destino: 'Talao', dados: 'AAE=' }, 400, /desconhecida/],
      [{ ligacao: 'rede', destino: '127.0.0.1', porta: '70000', dados: 'AAE=' }, 400, /Porta/],
    ];
    for (const [corpo, estado, msg] of casos) {
      const r = await imprimir(corpo);
      assert.equal(r.estado, estado, JSON.stringify(corpo));
      assert.match(erro(r), msg);
    }
  });
});

describe('printing to a device file', () => {
  const pasta = pastaNova();
  let registo;
  before(async () => { registo = await arrancar(pasta); });
  after(async () => {
    await parar(registo);
    pasta.limpar();
  });

  it('writes only to an existing device, and never creates a file', async () => {
    const fora = path.join(pasta.raiz, 'nao-criar.bin');
    const casos = [
      ['/dev/usb/lp9', /não foi encontrada em \/dev\/usb\/lp9/],
      [fora, /deve ser um ficheiro em \/dev/],
      ['/dev/../' + fora, /deve ser um ficheiro em \/dev/],
    ];
    for (const [destino, msg] of casos) {
      const r = await imprimir({ ligacao: 'dispositivo', destino, dados: 'AAE=' });
      assert.equal(r.estado, 502, destino);
      assert.match(erro(r), msg);
    }
    assert.equal(fs.existsSync(fora), false);
    const r = await imprimir({ ligacao: 'dispositivo', destino: '/dev/null', dados: BYTES.toString('base64') });
    assert.equal(r.estado, 200);
  });
});
