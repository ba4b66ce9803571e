// Receipt printing through the system: a raw CUPS queue whose backend writes
// the job to a file, run by a cupsd of the test's own, and printer device
// files. The bytes must reach the queue untouched, and every failure must
// come back as a clear message, never as success.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { describe, it, before, after } from 'node:test';

import { arrancar, espera, parar, pastaNova, pedir, PORTA } from './apoio.mjs';
import { CUPSD, cupsDeTeste } from './cups-teste.mjs';

const ORIGEM = { Origin: `http://127.0.0.1:${PORTA}`, 'Content-Type': 'application/json' };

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
    await cups?.parar();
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
