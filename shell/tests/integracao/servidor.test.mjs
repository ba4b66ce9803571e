import assert from 'node:assert/strict';
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { describe, it } from 'node:test';
import vm from 'node:vm';

import { arrancar, bruto, cookieDe, espera, lerDados, parar, pastaNova, pedir, PORTA, registoPartilhado } from './apoio.mjs';

const MIB = 1024 * 1024;

// The injected object as the page sees it once its script has run.
function objetoInjetado(html) {
  const m = /<head><script>([\s\S]*?)<\/script>/.exec(html);
  assert.ok(m, 'the script follows <head>');
  const ctx = { window: {} };
  vm.runInNewContext(m[1], ctx);
  return JSON.parse(JSON.stringify(ctx.window.TAVIK_CAIXA)); // out of the other realm

}

describe('register server', () => {
  const pasta = registoPartilhado();

  it('serves the page without the docs, which the page reads from /local/chaves and /local/ler', async () => {
    let r = await pedir('GET', '/');
    assert.equal(r.estado, 200);
    assert.equal(r.cabecalhos['content-type'], 'text/html; charset=utf-8');
    assert.equal(r.cabecalhos['cache-control'], 'no-store');
    let html = r.corpo.toString();
    assert.match(html, /<title>Tavik Caixa<\/title>/);
    assert.deepEqual(objetoInjetado(html), { versao: '1.0.4', caixa: null, novaVersao: '' });

    const docs = { 'cli-1': { nome: 'Loja </script><script>alert(1)</script> & <b>' }, n: 1.5 };
    const corpo = JSON.stringify(docs);
    r = await pedir('POST', '/local/guardar', { corpo, cabecalhos: { Origin: `http://127.0.0.1:${PORTA}` } });
    assert.equal(r.estado, 200);
    assert.equal(r.corpo.toString(), '{"ok":true}');
    assert.equal(lerDados(pasta).toString(), corpo);

    html = (await pedir('GET', '/index.html?x=1')).corpo.toString();
    assert.equal(html.includes('alert(1)'), false);
    assert.deepEqual(objetoInjetado(html), { versao: '1.0.4', caixa: null, novaVersao: '' });

    const json = { Origin: `http://127.0.0.1:${PORTA}`, 'Content-Type': 'application/json' };
    r = await pedir('GET', '/local/chaves');
    assert.equal(r.estado, 200);
    assert.deepEqual(JSON.parse(r.corpo), { seq: 1, chaves: { 'cli-1': JSON.stringify(docs['cli-1']).length, n: 3 } });
    r = await pedir('POST', '/local/escritor', { corpo: '{"escritor":"t1","tomar":true}', cabecalhos: json });
    assert.equal(r.corpo.toString(), '{"ok":true}');
    const mudanca = { escritor: 't1', rec: { 'cli-1': { m: 'l', put: [{ id: 'a', x: '</script>' }] } } };
    r = await pedir('POST', '/local/alterar', { corpo: JSON.stringify(mudanca), cabecalhos: json });
    assert.equal(r.estado, 200);
    assert.deepEqual(JSON.parse(r.corpo), { ok: true, seq: 2 });
    // Read back over the wire, the stored bytes streamed with their length announced.
    r = await pedir('POST', '/local/ler', { corpo: '{"todas":true}', cabecalhos: json });
    assert.equal(r.estado, 200);
    assert.equal(Number(r.cabecalhos['content-length']), r.corpo.length);
    assert.deepEqual(JSON.parse(r.corpo), { seq: 2, docs: { 'cli-1': { ...docs['cli-1'], l: [{ id: 'a', x: '</script>' }] }, n: 1.5 } });
    r = await pedir('GET', '/local/ping?escritor=t1');
    assert.deepEqual(JSON.parse(r.corpo), { ok: true, escritor: true });
    r = await pedir('GET', '/local/ping?escritor=outra');
    assert.deepEqual(JSON.parse(r.corpo), { ok: true, escritor: false });
    r = await pedir('POST', '/local/escritor', { corpo: '{"escritor":"t1","libertar":true}', cabecalhos: json });
    assert.equal(r.corpo.toString(), '{"ok":true}');
  });

  it('gives the page null for a half link', async () => {
    for (const config of ['{"token":"t"}', '{"caixa":{"id":1}}', 'estragado']) {
      fs.writeFileSync(path.join(pasta.base, 'config.json'), config);
      const o = objetoInjetado((await pedir('GET', '/')).corpo.toString());
      assert.equal(o.caixa, null);
    }
    fs.writeFileSync(path.join(pasta.base, 'config.json'), '{"Token":"t","CAIXA":{"id":"c1","nome":"<Loja>"}}');
    assert.deepEqual(objetoInjetado((await pedir('GET', '/')).corpo.toString()).caixa, { id: 'c1', nome: '<Loja>' });

    const r = await pedir('POST', '/local/desligar');
    assert.equal(r.corpo.toString(), '{"ok":true}');
    assert.equal(fs.readFileSync(path.join(pasta.base, 'config.json'), 'utf8'), '{}');
  });

  it('answers each route and refusal in its exact form', async () => {
    const casos = [
      ['GET', '/local/ping', {}, 200, '{"ok":true}'],
      ['GET', '/local/ping', { Origin: 'https://outro.example' }, 200, '{"ok":true}'],
      ['GET', '/index.htm', {}, 404, '404 page not found\n'],
      ['GET', '/api/state', {}, 404, '404 page not found\n'],
      ['POST', '/local/guardar/', {}, 404, '404 page not found\n'],
      ['GET', '/local/guardar', {}, 405, ''],
      ['PUT', '/local/desligar', {}, 405, ''],
      ['POST', '/local/desligar', { Origin: `http://localhost:${PORTA}` }, 403, 'origem\n'],
      ['GET', '/', { Host: `loja-falsa.example:${PORTA}` }, 403, 'proibido\n'],
      ['POST', '/local/guardar', {}, 400, '{"e":"dados inválidos"}\n'],
    ];
    for (const [metodo, caminho, cabecalhos, estado, corpo] of casos) {
      const r = await pedir(metodo, caminho, { cabecalhos, corpo: metodo === 'POST' ? 'não é json' : undefined });
      assert.equal(r.estado, estado, `${metodo} ${caminho}`);
      assert.equal(r.corpo.toString(), corpo, `${metodo} ${caminho}`);
    }
  });

  it('refuses bodies that are not JSON and keeps the last good save', async () => {
    await pedir('POST', '/local/guardar', { corpo: '{"bom":true}' });
    for (const corpo of ['', '{"a":', '{"a":1} lixo', '\u0000']) {
      const r = await pedir('POST', '/local/guardar', { corpo });
      assert.equal(r.estado, 400);
      assert.equal(r.cabecalhos['content-type'], 'application/json');
    }
    assert.equal(lerDados(pasta).toString(), '{"bom":true}');

    // A save whose client goes away half way: its first half was already on
    // its way to the disk, and none of it may stay there.
    const s = net.connect(PORTA, '127.0.0.1');
    await new Promise((r) => s.on('connect', r));
    s.write(`POST /local/guardar HTTP/1.1\r\nHost: 127.0.0.1:${PORTA}\r\nCookie: ${cookieDe(pasta)}\r\nContent-Length: ${2 * MIB}\r\n\r\n{"a":"`);
    s.write(Buffer.alloc(MIB, 'x'));
    await espera(300);
    s.destroy();
    const temporarios = () => fs.readdirSync(pasta.dados).filter((n) => n.endsWith('.tmp'));
    for (let i = 0; i < 100 && temporarios().length > 0; i++) await espera(50);
    assert.deepEqual(temporarios(), []);
    assert.equal(lerDados(pasta).toString(), '{"bom":true}');
    assert.equal((await pedir('POST', '/local/guardar', { corpo: '{"depois":1}' })).estado, 200);
    assert.deepEqual(temporarios(), []);
  });

  it('stores a body of exactly 200 MiB and judges a longer one on its first 200 MiB', async () => {
    const limite = 200 * MIB;
    const corpo = Buffer.alloc(limite + 5, 'a');
    corpo[0] = 0x22; // '"'
    corpo[limite - 1] = 0x22;
    corpo.write('lixo!', limite);
    let r = await pedir('POST', '/local/guardar', { corpo, chunked: true });
    assert.equal(r.estado, 200);
    const gravado = lerDados(pasta);
    assert.equal(gravado.length, limite);
    assert.ok(gravado.equals(corpo.subarray(0, limite)));

    corpo[limite - 1] = 0x61; // the first 200 MiB no longer close the string
    r = await pedir('POST', '/local/guardar', { corpo });
    assert.equal(r.estado, 400);
    assert.equal(lerDados(pasta).length, limite);
  });

  it('keeps dados.json whole while saves race', async () => {
    const corpos = Array.from({ length: 8 }, (_, i) => JSON.stringify({ v: i, x: 'y'.repeat(200000 * (i + 1)) }));
    const rs = await Promise.all(corpos.map((corpo) => pedir('POST', '/local/guardar', { corpo })));
    assert.ok(rs.every((r) => r.estado === 200));
    assert.ok(corpos.includes(lerDados(pasta).toString()));
    const hoje = fs.readdirSync(path.join(pasta.dados, 'copias'));
    assert.equal(hoje.length, 1);
    assert.equal(fs.readFileSync(path.join(pasta.dados, 'copias', hoje[0])).toString(), lerDados(pasta).toString());
  });

  it('answers requests sent back to back on one connection, a save body between them', async () => {
    const H = `Host: 127.0.0.1:${PORTA}\r\nCookie: ${cookieDe(pasta)}\r\n`;
    const corpo = JSON.stringify({ seguidos: 'z'.repeat(300000) });
    const texto = await bruto(
      `POST /local/guardar HTTP/1.1\r\n${H}Content-Length: ${corpo.length}\r\n\r\n${corpo}` +
        `GET /local/ping HTTP/1.1\r\n${H}\r\nPOST /local/guardar HTTP/1.1\r\n${H}Content-Length: 2\r\nConnection: close\r\n\r\n{}`,
    );
    const respostas = texto.split(/(?=HTTP\/1\.1 )/);
    assert.equal(respostas.length, 3, texto);
    for (const r of respostas) assert.match(r, /^HTTP\/1\.1 200 OK\r\n[^]*\r\n\r\n\{"ok":true\}$/);
    assert.equal(lerDados(pasta).toString(), '{}');
  });

  it('takes a recovery file piece by piece: its length must be announced, a refusal waits for the body and the connection goes on', async () => {
    const antes = lerDados(pasta).toString();
    // Refused (no writer's lease) before the file is looked at: the body is
    // still read, so the client gets the answer instead of a reset, and the
    // next request on the same connection is answered too.
    const H = `Host: 127.0.0.1:${PORTA}\r\nCookie: ${cookieDe(pasta)}\r\n`;
    const grande = 'x'.repeat(40 * MIB);
    const texto = await bruto(
      `POST /local/importar HTTP/1.1\r\n${H}Content-Length: ${grande.length}\r\n\r\n${grande}` +
        `GET /local/ping HTTP/1.1\r\n${H}Connection: close\r\n\r\n`,
      20000,
    );
    const respostas = texto.split(/(?=HTTP\/1\.1 )/);
    assert.equal(respostas.length, 2, texto.slice(0, 500));
    assert.match(respostas[0], /^HTTP\/1\.1 409 [^]*"escritor":false/);
    assert.match(respostas[1], /^HTTP\/1\.1 200 /);
    // Chunked, it could not be written away as it comes; past 4 GiB it is refused unread.
    assert.equal((await pedir('POST', '/local/importar?escritor=t', { corpo: Buffer.from('{}'), chunked: true })).estado, 411);
    assert.match(await bruto(`POST /local/importar?escritor=t HTTP/1.1\r\n${H}Content-Length: ${2 ** 32 + 1}\r\n\r\n{`), /^HTTP\/1\.1 413/);
    assert.equal(lerDados(pasta).toString(), antes);
    assert.ok(!fs.existsSync(path.join(pasta.dados, 'importar.tmp')));
  });

  it('answers malformed requests and oversized headers and keeps serving', async () => {
    assert.match(await bruto('GARBAGE\r\n\r\n'), /^HTTP\/1\.1 400/);
    assert.match(await bruto(`GET / HTTP/1.1\r\nHost: 127.0.0.1:${PORTA}\r\nX: ${'a'.repeat(2 * 1024 * 1024)}\r\n\r\n`), /^HTTP\/1\.1 431/);
    const chunkNegativo = `POST /local/guardar HTTP/1.1\r\nHost: 127.0.0.1:${PORTA}\r\nTransfer-Encoding: chunked\r\n\r\n-5\r\nabc\r\n0\r\n\r\n`;
    assert.match(await bruto(chunkNegativo), /^HTTP\/1\.1 400/);
    assert.equal((await pedir('GET', '/local/ping')).estado, 200);
  });

  it('serves the page while slow clients hold connections, and drops a stalled header after 10 s', async () => {
    const lentos = Array.from({ length: 20 }, () => {
      const s = net.connect(PORTA, '127.0.0.1');
      s.on('error', () => {});
      s.write('GET / HTTP/1.1\r\nHost: 127.0');
      return s;
    });
    const fechados = lentos.map((s) => new Promise((r) => s.on('close', r)));
    const inicio = Date.now();
    const r = await pedir('GET', '/');
    assert.equal(r.estado, 200);
    assert.ok(Date.now() - inicio < 5000);
    await Promise.all(fechados);
    const duracao = Date.now() - inicio;
    assert.ok(duracao >= 8000 && duracao < 20000, `closed after ${duracao} ms`);
  });
});

describe('save failure', () => {
  it('answers 500 with the system error and leaves the old dados.json', async () => {
    const pasta = pastaNova();
    const registo = await arrancar(pasta);
    try {
      await pedir('POST', '/local/guardar', { corpo: '{"v":1}' });
      fs.mkdirSync(path.join(pasta.dados, 'dados.json.tmp'));
      const r = await pedir('POST', '/local/guardar', { corpo: '{"v":2}' });
      assert.equal(r.estado, 500);
      assert.ok(JSON.parse(r.corpo.toString()).e.length > 0);
      assert.equal(lerDados(pasta).toString(), '{"v":1}');
      await espera(10);
    } finally {
      await parar(registo);
      pasta.limpar();
    }
  });
});
