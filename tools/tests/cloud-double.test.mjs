// The cloud service double must be a faithful, strict peer: the shell's
// integration tests trust it to refuse what a real back office refuses.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { request as httpsRequest } from 'node:https';
import { after, before, describe, test } from 'node:test';
import { DOIS_GIB, INICIO_GRANDE, MSG, startCloudDouble, VALIDADE_CODIGO_MS } from '../cloud-double/index.mjs';

const JSON_CT = { 'Content-Type': 'application/json' };

async function pedir(url, { method = 'POST', headers = JSON_CT, body } = {}) {
  const r = await fetch(url, { method, headers, body: typeof body === 'string' || body === undefined ? body : JSON.stringify(body), redirect: 'manual' });
  const text = await r.text();
  let json;
  try {
    json = JSON.parse(text);
  } catch {
    json = undefined;
  }
  return { status: r.status, headers: r.headers, text, json };
}

const bearer = (token) => ({ ...JSON_CT, Authorization: `Bearer ${token}` });

describe('linking', () => {
  let d;
  before(async () => { d = await startCloudDouble(); });
  after(() => d.close());

  test('a code links once, read leniently, and answers a token and the identity', async () => {
    const { codigo } = d.criarCodigo({ nome: 'Balcão 2', serie: 'B2', emp: 'mercado', empresa: 'Mercado Novo', agt: { 2026: 'AGT-B2' } });
    assert.match(codigo, /^[A-Z2-9]{8}$/);
    const typed = `${codigo.slice(0, 4).toLowerCase()}-${codigo.slice(4)}`;
    const r = await pedir(`${d.url}/api/caixa/ligar`, { body: { codigo: typed, maquina: 'PC-LOJA' } });
    assert.equal(r.status, 200);
    assert.ok(typeof r.json.token === 'string' && r.json.token.length >= 32);
    assert.deepEqual(Object.keys(r.json.caixa), ['id', 'nome', 'serie', 'emp', 'empresa', 'agt']);
    assert.equal(r.json.caixa.empresa, 'Mercado Novo');
    assert.deepEqual(r.json.caixa.agt, { 2026: 'AGT-B2' });
    const reg = d.caixas().find((c) => c.caixa.id === r.json.caixa.id);
    assert.equal(reg.maquina, 'PC-LOJA');
    assert.equal(reg.token, r.json.token);
    // The log keeps the code exactly as it arrived.
    assert.equal(JSON.parse(d.pedidos('/api/caixa/ligar').at(-1).corpo).codigo, typed);

    const again = await pedir(`${d.url}/api/caixa/ligar`, { body: { codigo, maquina: 'PC-LOJA' } });
    assert.deepEqual([again.status, again.json], [410, { e: MSG.codigoUsado }]);
  });

  test('refusals carry a status and an e the page can show', async () => {
    const expira = d.criarCodigo().codigo;
    d.avancarRelogio(VALIDADE_CODIGO_MS - 1000);
    const aTempo = d.criarCodigo().codigo;
    d.avancarRelogio(1000);
    const casos = [
      ['expired after 30 minutes', { body: { codigo: expira } }, 410, MSG.codigoExpirado],
      ['unknown code', { body: { codigo: 'ZZZZZZZZ' } }, 404, MSG.codigoInvalido],
      ['empty code', { body: { codigo: '' } }, 400, MSG.semCodigo],
      ['member spelled otherwise', { body: { Codigo: aTempo } }, 400, MSG.semCodigo],
      ['body not JSON', { body: '{codigo' }, 400, MSG.corpoInvalido],
      ['no JSON content type', { headers: { 'Content-Type': 'text/plain' }, body: { codigo: aTempo } }, 415, undefined],
      ['wrong method', { method: 'GET', body: undefined }, 405, undefined],
    ];
    for (const [nome, opcoes, estado, e] of casos) {
      const r = await pedir(`${d.url}/api/caixa/ligar`, opcoes);
      assert.equal(r.status, estado, nome);
      assert.equal(typeof r.json.e, 'string', nome);
      if (e) assert.equal(r.json.e, e, nome);
    }
    // None of the refusals used up the code that is still valid.
    const ok = await pedir(`${d.url}/api/caixa/ligar`, { body: { codigo: aTempo } });
    assert.equal(ok.status, 200);
  });
});

describe('sync', () => {
  let d;
  let token;
  let caixa;
  before(async () => {
    d = await startCloudDouble();
    const { codigo } = d.criarCodigo({ emp: 'loja' });
    ({ token, caixa } = (await pedir(`${d.url}/api/caixa/ligar`, { body: { codigo, maquina: '' } })).json);
  });
  after(() => d.close());

  test('stores a sale once however often it comes, and lists what it holds of what was sent', async () => {
    const v1 = { id: 'v1', numero: 1, cx: caixa.id };
    const v2 = { id: 'v2', numero: 2, cx: caixa.id };
    const s1 = { id: 's1', fundo: 5000 };
    const r1 = await pedir(`${d.url}/api/caixa/sync`, { headers: bearer(token), body: { vendas: [v1, v1, { numero: 3 }], sessoes: [s1] } });
    assert.equal(r1.status, 200);
    assert.deepEqual(r1.json.recebidos, ['v1']);
    assert.deepEqual(Object.keys(r1.json.dados).sort(), ['art-loja', 'cli-loja']);
    assert.deepEqual(r1.json.caixa, caixa);

    const r2 = await pedir(`${d.url}/api/caixa/sync`, {
      headers: bearer(token), body: { vendas: [{ ...v1, numero: 99 }, v2], sessoes: [{ ...s1, fechada: '2026-01-01T10:00:00.000Z' }] },
    });
    assert.deepEqual(r2.json.recebidos, ['v1', 'v2']);
    const vendas = d.vendas();
    assert.deepEqual(vendas.map((v) => [v.venda.id, v.venda.numero, v.vezes, v.caixaId]), [
      ['v1', 1, 3, caixa.id], ['v2', 2, 1, caixa.id],
    ]);
    // Sessions come again until closed: the office keeps the newest copy.
    assert.deepEqual(d.sessoes().map((s) => [s.sessao.id, s.sessao.fechada, s.vezes]), [['s1', '2026-01-01T10:00:00.000Z', 2]]);
  });

  test('hands down the catalogue and the identity as they are now', async () => {
    const art = { itens: [{ id: 'a', cod: 'A1', desc: '<img src=x onerror=alert(1)>', pv: 10 }] };
    d.definirCatalogo('loja', { art, cli: null });
    const novo = d.definirCaixa(caixa.id, { nome: 'Caixa da entrada', serie: 'E1', emp: 'loja', empresa: 'Loja', extra: [1, 2] });
    const r = await pedir(`${d.url}/api/caixa/sync`, { headers: bearer(token), body: { vendas: [], sessoes: [] } });
    assert.deepEqual(r.json.dados, { 'art-loja': art });
    assert.deepEqual(r.json.caixa, novo);
    assert.equal(r.json.caixa.id, caixa.id);
  });

  test('refuses what a real office refuses, and stores nothing then', async () => {
    const antes = d.vendas().length;
    const body = { vendas: [{ id: 'recusada' }], sessoes: [] };
    const casos = [
      ['no Authorization', { headers: JSON_CT, body }, 401, MSG.semAutorizacao],
      ['no token after Bearer', { headers: { ...JSON_CT, Authorization: 'Bearer ' }, body }, 401, MSG.semAutorizacao],
      ['other scheme', { headers: { ...JSON_CT, Authorization: `Basic ${token}` }, body }, 401, MSG.semAutorizacao],
      ['unknown token', { headers: bearer(`${token}x`), body }, 401, MSG.ligacaoInvalida],
      ['no JSON content type', { headers: { Authorization: `Bearer ${token}`, 'Content-Type': 'text/plain' }, body }, 415, undefined],
      ['body not JSON', { headers: bearer(token), body: 'vendas' }, 400, MSG.corpoInvalido],
      ['vendas not a list', { headers: bearer(token), body: { vendas: {}, sessoes: [] } }, 400, MSG.corpoInvalido],
    ];
    for (const [nome, opcoes, estado, e] of casos) {
      const r = await pedir(`${d.url}/api/caixa/sync`, opcoes);
      assert.equal(r.status, estado, nome);
      if (estado === 401) assert.equal(r.headers.get('www-authenticate'), 'Bearer', nome);
      if (e) assert.equal(r.json.e, e, nome);
      else assert.equal(typeof r.json.e, 'string', nome);
    }
    assert.equal(d.vendas().length, antes);
  });

  test('a revoked register, or one linked again elsewhere, is refused with 401', async () => {
    const { codigo } = d.criarCodigo();
    const outro = (await pedir(`${d.url}/api/caixa/ligar`, { body: { codigo } })).json;
    const sync = (t) => pedir(`${d.url}/api/caixa/sync`, { headers: bearer(t), body: { vendas: [], sessoes: [] } });
    assert.equal((await sync(outro.token)).status, 200);
    d.revogar(outro.caixa.id);
    assert.deepEqual([(await sync(outro.token)).status, (await sync(outro.token)).json], [401, { e: MSG.ligacaoInvalida }]);

    // Linking the same register again retires the old token and lifts the revocation.
    const novo = (await pedir(`${d.url}/api/caixa/ligar`, { body: { codigo: d.criarCodigo({ id: outro.caixa.id }).codigo } })).json;
    assert.equal(novo.caixa.id, outro.caixa.id);
    assert.equal((await sync(novo.token)).status, 200);
    assert.equal((await sync(outro.token)).status, 401);
  });
});

describe('stopped and brought back', () => {
  let d;
  after(() => d?.close());

  test('a double started on the old state and port keeps its tokens and the sales it holds', async () => {
    d = await startCloudDouble();
    const { token } = (await pedir(`${d.url}/api/caixa/ligar`, { body: { codigo: d.criarCodigo().codigo } })).json;
    const sync = (vendas) => pedir(`${d.url}/api/caixa/sync`, { headers: bearer(token), body: { vendas, sessoes: [] } });
    await sync([{ id: 'antes' }]);

    const { url, porta, nuvem } = d;
    await d.close();
    await assert.rejects(fetch(`${url}/api/caixa/sync`, { method: 'POST' }), 'nobody listens while it is stopped');

    d = await startCloudDouble({ port: porta, nuvem });
    assert.equal(d.url, url);
    const r = await sync([{ id: 'antes' }, { id: 'depois' }]);
    assert.equal(r.status, 200, 'the old token still holds');
    assert.deepEqual(r.json.recebidos, ['antes', 'depois']);
    assert.deepEqual(d.vendas().map((v) => [v.venda.id, v.vezes]), [['antes', 2], ['depois', 1]]);
  });
});

describe('requests log, version record and routes', () => {
  let d;
  before(async () => { d = await startCloudDouble(); });
  after(() => d.close());

  test('records every cloud call with its headers and its path exactly as sent', async () => {
    const r = await pedir(`${d.url}//api/caixa/sync`, { headers: { ...bearer('t'), 'User-Agent': 'Tavik-Caixa/1.0.4' }, body: '{}' });
    assert.equal(r.status, 404);
    const [p] = d.pedidos('//api/caixa/sync');
    assert.equal(p.metodo, 'POST');
    assert.equal(p.cabecalhos['user-agent'], 'Tavik-Caixa/1.0.4');
    assert.equal(p.cabecalhos.authorization, 'Bearer t');
    assert.equal(p.corpo, '{}');
    // Control calls are not cloud calls.
    await pedir(`${d.url}/_controle/caixas`, { method: 'GET' });
    assert.equal(d.pedidos().length, 1);
  });

  test('serves the version record it was given', async () => {
    const url = `${d.url}/download/tavik-caixa.json`;
    assert.deepEqual((await pedir(url, { method: 'GET' })).json, { versao: '1.0.4', disponivel: true });
    const c = await pedir(`${d.url}/_controle/versao`, { body: { versao: '1.0.3', disponivel: false } });
    assert.equal(c.status, 200);
    assert.deepEqual((await pedir(url, { method: 'GET' })).json, { versao: '1.0.3', disponivel: false });
  });

  test('the control interface links a register end to end over HTTP', async () => {
    const cod = await pedir(`${d.url}/_controle/codigo`, { body: { caixa: { emp: 'x1', empresa: 'X' } } });
    assert.equal(cod.status, 201);
    await pedir(`${d.url}/_controle/catalogo`, { body: { emp: 'x1', cli: { itens: [] } } });
    const lig = (await pedir(`${d.url}/api/caixa/ligar`, { body: { codigo: cod.json.codigo } })).json;
    const s = await pedir(`${d.url}/api/caixa/sync`, { headers: bearer(lig.token), body: { vendas: [{ id: 'w' }], sessoes: [] } });
    assert.deepEqual(s.json.dados, { 'cli-x1': { itens: [] } });
    const vendas = (await pedir(`${d.url}/_controle/vendas`, { method: 'GET' })).json;
    assert.deepEqual(vendas.map((v) => v.venda.id), ['w']);
    const rev = await pedir(`${d.url}/_controle/revogar`, { body: { caixa: lig.caixa.id } });
    assert.equal(rev.status, 200);
    const mau = await pedir(`${d.url}/_controle/falha`, { body: { rota: '/api/caixa/sync', tipo: 'explodir' } });
    assert.equal(mau.status, 400);
  });
});

describe('faults', () => {
  let d;
  let token;
  const VERSAO = '/download/tavik-caixa.json';
  before(async () => {
    d = await startCloudDouble();
    token = (await pedir(`${d.url}/api/caixa/ligar`, { body: { codigo: d.criarCodigo().codigo } })).json.token;
  });
  after(() => d.close());

  const get = () => pedir(`${d.url}${VERSAO}`, { method: 'GET' });

  test('answer faults replace the next N answers of their route only', async () => {
    const casos = [
      [{ tipo: 'erro', e: 'Falhou.' }, (r) => assert.deepEqual([r.status, r.json], [500, { e: 'Falhou.' }])],
      [{ tipo: 'erro', estado: 503 }, (r) => assert.equal(r.status, 503)],
      [{ tipo: 'naoJson' }, (r) => assert.deepEqual([r.status, r.json, r.headers.get('content-type')], [200, undefined, 'text/html'])],
      [{ tipo: 'resposta', corpo: { token: '', caixa: 'x' } }, (r) => assert.equal(r.text, '{"token":"","caixa":"x"}')],
      [{ tipo: 'resposta', estado: 401, corpo: '  {"e" : "fora"}  ' }, (r) => assert.deepEqual([r.status, r.text], [401, '  {"e" : "fora"}  '])],
      [{ tipo: 'redireccao', destino: 'http://127.0.0.2:9/x', estado: 307 }, (r) => assert.deepEqual([r.status, r.headers.get('location')], [307, 'http://127.0.0.2:9/x'])],
    ];
    for (const [falha, verificar] of casos) {
      d.juntarFalha(VERSAO, { rota: VERSAO, vezes: 2, ...falha });
      verificar(await get());
      verificar(await get());
      assert.equal((await get()).status, 200, `${falha.tipo} should be spent after 2`);
    }
    assert.deepEqual(d.pedidos(VERSAO).slice(0, 3).map((p) => p.falha), ['erro', 'erro', undefined]);
  });

  test('a dropped connection gives no answer, or a cut one', async () => {
    d.juntarFalha(VERSAO, { rota: VERSAO, tipo: 'queda' });
    await assert.rejects(get());
    d.juntarFalha(VERSAO, { rota: VERSAO, tipo: 'queda', depoisDe: 10 });
    const r = await fetch(`${d.url}${VERSAO}`);
    assert.equal(r.status, 200);
    await assert.rejects(r.text());
  });

  test('a delayed sync is stored at once and answered late, or never', async () => {
    d.juntarFalha('/api/caixa/sync', { rota: '/api/caixa/sync', tipo: 'atraso', ms: 300 });
    const t0 = Date.now();
    const pendente = pedir(`${d.url}/api/caixa/sync`, { headers: bearer(token), body: { vendas: [{ id: 'lenta' }], sessoes: [] } });
    await new Promise((r) => setTimeout(r, 100));
    assert.ok(d.vendas().some((v) => v.venda.id === 'lenta'), 'stored before the answer');
    assert.deepEqual((await pendente).json.recebidos, ['lenta']);
    assert.ok(Date.now() - t0 >= 290);

    d.juntarFalha(VERSAO, { rota: VERSAO, tipo: 'atraso' });
    await assert.rejects(fetch(`${d.url}${VERSAO}`, { signal: AbortSignal.timeout(300) }));
  });

  test('an over-sized answer streams 2 GiB of predictable bytes and stops when the client leaves', async () => {
    d.juntarFalha(VERSAO, { rota: VERSAO, tipo: 'grande' });
    const c = new AbortController();
    const r = await fetch(`${d.url}${VERSAO}`, { signal: c.signal });
    assert.equal(r.headers.get('content-length'), String(DOIS_GIB));
    const leitor = r.body.getReader();
    const partes = [];
    let n = 0;
    while (n < 300_000) {
      const { value } = await leitor.read();
      partes.push(value);
      n += value.length;
    }
    c.abort();
    const inicio = Buffer.concat(partes);
    assert.equal(inicio.subarray(0, INICIO_GRANDE.length).toString(), INICIO_GRANDE);
    assert.ok(inicio.subarray(INICIO_GRANDE.length).every((b) => b === 0x78));
    // The double keeps serving after the client gave up.
    assert.equal((await get()).status, 200);

    d.juntarFalha(VERSAO, { rota: VERSAO, tipo: 'grande', bytes: 1000 });
    const pequeno = await get();
    assert.equal(pequeno.text.length, 1000);
  });
});

describe('HTTPS and the command line', () => {
  test('a self-signed certificate is refused unless trusted on purpose', async () => {
    const d = await startCloudDouble({ https: true });
    try {
      assert.match(d.url, /^https:\/\/127\.0\.0\.1:\d+$/);
      await assert.rejects(fetch(`${d.url}/download/tavik-caixa.json`));
      assert.equal(d.pedidos().length, 0);
      // The client's alert reaches the double a moment after the client gave up.
      for (let i = 0; i < 50 && d.falhasTls().length === 0; i++) await new Promise((r) => setTimeout(r, 20));
      assert.equal(d.falhasTls().length, 1);
      const { readFile } = await import('node:fs/promises');
      const ca = await readFile(d.certificado);
      const corpo = await new Promise((resolve, reject) => {
        httpsRequest(`${d.url}/download/tavik-caixa.json`, { ca }, (res) => {
          let s = '';
          res.on('data', (b) => { s += b; }).on('end', () => resolve(s));
        }).on('error', reject).end();
      });
      assert.deepEqual(JSON.parse(corpo), { versao: '1.0.4', disponivel: true });
    } finally {
      await d.close();
    }
    const { access } = await import('node:fs/promises');
    await assert.rejects(access(d.certificado), 'the certificate folder goes with the double');
  });

  test('one command starts it, prints the base address first and ends on SIGTERM', async () => {
    const script = new URL('../cloud-double/server.mjs', import.meta.url).pathname;
    const p = spawn(process.execPath, [script, '--port', '0', '--codigo'], { stdio: ['ignore', 'pipe', 'inherit'] });
    const linhas = await new Promise((resolve) => {
      let s = '';
      p.stdout.on('data', (b) => {
        s += b;
        if (s.split('\n').length > 2) resolve(s.split('\n'));
      });
    });
    try {
      assert.match(linhas[0], /^http:\/\/127\.0\.0\.1:\d+$/);
      const codigo = linhas[1].split(': ')[1];
      const r = await pedir(`${linhas[0]}/api/caixa/ligar`, { body: { codigo } });
      assert.equal(r.status, 200);
    } finally {
      p.kill('SIGTERM');
    }
    const [code] = await new Promise((resolve) => p.on('exit', (...a) => resolve(a)));
    assert.equal(code, 0);
  });
});
