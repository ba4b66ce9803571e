// Anything on this computer can open a connection to the register. Each
// hostile request below must get its answer (or be dropped where nobody is
// owed one) while the page's own pings and loads keep being served, and no
// save of the page may be disturbed by it.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { it } from 'node:test';

import { cookieDe, espera, lerDados, pedir, PORTA, registoPartilhado } from './apoio.mjs';

const MIB = 1024 * 1024;
// With the user's secret: what is tried here is what the server survives
// once a request has got past the guard.
const HOST = () => `Host: 127.0.0.1:${PORTA}\r\nCookie: ${cookieDe(pasta)}\r\n`;

const pasta = registoPartilhado();

// One connection: writes `enviar(socket)` and collects the answer until the
// server closes, `ms` pass, or a whole answer with its body has arrived.
function ligacao(enviar, ms = 60000) {
  return new Promise((resolve) => {
    const s = net.connect(PORTA, '127.0.0.1');
    const partes = [];
    const inicio = Date.now();
    let fechado = false;
    const fim = (motivo) => {
      if (fechado) return;
      fechado = true;
      clearTimeout(t);
      s.destroy();
      resolve({ texto: Buffer.concat(partes).toString('utf8'), motivo, ms: Date.now() - inicio });
    };
    const t = setTimeout(() => fim('tempo'), ms);
    s.on('data', (d) => {
      partes.push(d);
      const bytes = Buffer.concat(partes);
      const m = /\r\nContent-Length: (\d+)\r\n/i.exec(bytes.toString('latin1'));
      const corpo = bytes.indexOf('\r\n\r\n');
      if (m && corpo >= 0 && bytes.length - corpo - 4 >= Number(m[1])) fim('resposta');
    });
    s.on('close', () => fim('fechado'));
    s.on('error', () => fim('erro'));
    s.on('connect', () => enviar(s, () => fechado));
  });
}

const estado = (r) => Number(/^HTTP\/1\.1 (\d{3})/.exec(r.texto)?.[1] || 0);

// Writes a stream of buffers as fast as the server takes them, until it answers.
async function despejar(s, acabou, pedaco, vezes) {
  for (let i = 0; i < vezes && !acabou(); i++) {
    if (!s.write(pedaco)) {
      await new Promise((r) => {
        const seguir = () => {
          s.off('drain', seguir).off('close', seguir);
          r();
        };
        s.on('drain', seguir).on('close', seguir);
      });
    }
  }
}

// The page's own traffic beside the attack: pings and loads, each timed.
function trafegoDaPagina() {
  const medidas = { pedidos: 0, falhas: [], maior: 0 };
  let parar = false;
  const ciclo = (async () => {
    for (let i = 0; !parar; i++) {
      const inicio = Date.now();
      try {
        const r = await pedir('GET', i % 5 === 4 ? '/' : '/local/ping');
        if (r.estado !== 200) medidas.falhas.push(r.estado);
      } catch (e) {
        medidas.falhas.push(e.message);
      }
      medidas.pedidos++;
      medidas.maior = Math.max(medidas.maior, Date.now() - inicio);
      await espera(100);
    }
  })();
  return async () => {
    parar = true;
    await ciclo;
    return medidas;
  };
}

it('answers each hostile request while the page keeps being served', { timeout: 180000 }, async () => {
  const guardado = '{"vendas":["antes do ataque"]}';
  assert.equal((await pedir('POST', '/local/guardar', { corpo: guardado })).estado, 200);
  const pararTrafego = trafegoDaPagina();

  const umByte = (texto) => (s, acabou) => (async () => {
    for (const c of texto) {
      if (acabou()) return;
      s.write(c);
      await espera(1000);
    }
  })();

  const casos = {
    // A header block past the 1 MiB limit.
    'header block of 1 MiB': [ligacao((s) => s.end(`GET / HTTP/1.1\r\n${HOST()}X: ${'a'.repeat(MIB)}\r\n\r\n`)), (r) => assert.equal(estado(r), 431)],
    // Many small headers, under the size limit: an ordinary request.
    '10,000 headers': [
      ligacao((s) => s.write(`GET /local/ping HTTP/1.1\r\n${HOST()}${Array.from({ length: 10000 }, (_, i) => `X-${i}: v\r\n`).join('')}Connection: close\r\n\r\n`)),
      (r) => assert.ok([200, 431].includes(estado(r)), r.texto.slice(0, 40)),
    ],
    // A chunked save that never sends its last chunk: cut at 200 MiB and refused.
    'chunked body without end': [
      ligacao(async (s, acabou) => {
        s.write(`POST /local/guardar HTTP/1.1\r\n${HOST()}Transfer-Encoding: chunked\r\n\r\n`);
        const bloco = Buffer.concat([Buffer.from(`${(MIB).toString(16)}\r\n`), Buffer.alloc(MIB, ' '), Buffer.from('\r\n')]);
        await despejar(s, acabou, bloco, 400);
      }),
      (r) => assert.equal(estado(r), 400),
    ],
    'negative chunk size': [
      ligacao((s) => s.write(`POST /local/guardar HTTP/1.1\r\n${HOST()}Transfer-Encoding: chunked\r\n\r\n-5\r\nabc\r\n0\r\n\r\n`)),
      (r) => assert.equal(estado(r), 400),
    ],
    'Host of another site': [
      ligacao((s) => s.write(`POST /local/guardar HTTP/1.1\r\nHost: loja-falsa.example:${PORTA}\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}`)),
      (r) => assert.match(r.texto, /^HTTP\/1\.1 403[^]*\r\n\r\nproibido\n$/),
    ],
    'CR/LF in the path': [
      ligacao((s) => s.write(`GET /local/ping\r\nSet-Cookie: x=1 HTTP/1.1\r\n${HOST()}\r\n`)),
      (r) => {
        assert.equal(estado(r), 400);
        assert.doesNotMatch(r.texto, /Set-Cookie/i);
      },
    ],
    'encoded CR/LF in the path': [
      ligacao((s) => s.write(`GET /local/ping%0d%0aSet-Cookie:%20x=1 HTTP/1.1\r\n${HOST()}Connection: close\r\n\r\n`)),
      (r) => {
        assert.equal(estado(r), 404);
        assert.doesNotMatch(r.texto, /Set-Cookie/i);
      },
    ],
    // Declared whole: read up to 200 MiB, judged there, the rest never read.
    'body of 300 MiB': [
      ligacao(async (s, acabou) => {
        s.write(`POST /local/guardar HTTP/1.1\r\n${HOST()}Content-Length: ${300 * MIB}\r\n\r\n[`);
        await despejar(s, acabou, Buffer.alloc(MIB, ' '), 300);
      }),
      (r) => assert.match(r.texto, /^HTTP\/1\.1 400[^]*\{"e":"dados inválidos"\}\n$/),
    ],
    // One byte a second never finishes its header within the 10 s allowed.
    'slow client, one byte a second in the header': [
      ligacao(umByte(`GET /local/ping HTTP/1.1\r\n${HOST()}\r\n`), 30000),
      (r) => {
        assert.equal(r.motivo, 'fechado');
        assert.equal(r.texto, '');
      },
    ],
    // A slow save body has no time limit: it is stored when it completes.
    'slow client, one byte a second in the body': [
      ligacao((s, acabou) => {
        s.write(`POST /local/guardar HTTP/1.1\r\n${HOST()}Content-Length: 8\r\nConnection: close\r\n\r\n`);
        return umByte('{"l":[]}')(s, acabou);
      }, 30000),
      (r) => assert.match(r.texto, /^HTTP\/1\.1 200[^]*\{"ok":true\}$/),
    ],
  };

  const nomes = Object.keys(casos);
  const respostas = await Promise.all(nomes.map((n) => casos[n][0]));
  const medidas = await pararTrafego();
  for (const [i, nome] of nomes.entries()) {
    try {
      casos[nome][1](respostas[i]);
    } catch (e) {
      e.message = `${nome}: ${e.message}`;
      throw e;
    }
  }
  console.log(`hostile: ${nomes.map((n, i) => `${n} ${respostas[i].ms} ms`).join('; ')}`);
  console.log(`hostile: page requests ${medidas.pedidos}, slowest ${medidas.maior} ms`);
  assert.deepEqual(medidas.falhas, []);
  assert.ok(medidas.pedidos > 50, 'the page kept asking throughout');
  // Served meanwhile means within the page's own patience, not after the attack.
  assert.ok(medidas.maior < 5000, `a page request waited ${medidas.maior} ms`);

  // Only the slow save, which was valid, replaced what the page had saved.
  assert.equal(lerDados(pasta).toString(), '{"l":[]}');
  assert.ok(fs.existsSync(path.join(pasta.dados, 'copias')));
});
