// The relay end to end: the real shell, the page's requests, and the cloud
// double behind it, including every way the cloud can fail.
import assert from 'node:assert/strict';
import os from 'node:os';
import { after, afterEach, before, describe, test } from 'node:test';
import { INICIO_GRANDE, MSG, startCloudDouble } from '../../tools/cloud-double/index.mjs';
import { escrever, iniciarShell, lerOuNada, local, pagina, pedir, picoDeMemoria } from './remoto_shell.mjs';

const SEM_LIGACAO_LIGAR = 'Sem ligação à internet. Ligue o computador à rede para fazer a ligação.';
const LIMITE = 104857600;
const erroJson = (e) => `${JSON.stringify({ e })}\n`;
// A link as an older version wrote it, with the token in the clear.
const LIGACAO_ANTIGA = '{\n "token": "token-antigo",\n "caixa": {\n  "id": "cx-antigo"\n }\n}';

async function ligar(d, dados) {
  const { codigo } = d.criarCodigo(dados);
  const r = await pedir('/local/ligar', { codigo });
  assert.equal(r.estado, 200, r.texto);
  const caixa = JSON.parse(r.texto).caixa;
  return { caixa, token: d.caixas().find((c) => c.caixa.id === caixa.id).token };
}

describe('link', () => {
  let d, shell;
  before(async () => { d = await startCloudDouble(); });
  after(() => d.close());
  afterEach(() => shell?.parar());

  test('sends the code as typed, answers the identity and keeps the token sealed', async () => {
    shell = await iniciarShell({ servidor: d.url });
    const escritas = [
      (c) => ({ codigo: `${c.slice(0, 4).toLowerCase()}-${c.slice(4)}` }),
      (c) => ({ Codigo: c }),
    ];
    for (const corpo of escritas) {
      d.limparPedidos();
      const { codigo } = d.criarCodigo({ nome: 'Balcão <1> & Cª', emp: 'loja' });
      const enviado = corpo(codigo);
      const r = await pedir('/local/ligar', enviado);
      assert.equal(r.estado, 200, r.texto);
      assert.equal(r.tipo, 'application/json');
      const [reg] = d.caixas().filter((c) => c.caixa.nome === 'Balcão <1> & Cª').slice(-1);
      const caixaCompacta = JSON.stringify(reg.caixa)
        .replaceAll('<', '\\u003c').replaceAll('>', '\\u003e').replaceAll('&', '\\u0026');
      assert.equal(r.texto, `{"caixa":${caixaCompacta}}\n`);

      const [p] = d.pedidos('/api/caixa/ligar');
      assert.deepEqual(JSON.parse(p.corpo), { codigo: Object.values(enviado)[0], maquina: os.hostname() });
      assert.equal(Object.keys(JSON.parse(p.corpo)).join(), 'codigo,maquina');
      assert.equal(p.cabecalhos['user-agent'], 'Tavik-Caixa/1.0.4');
      assert.equal(p.cabecalhos['content-type'], 'application/json');
      assert.equal(p.cabecalhos.authorization, undefined);

      const config = await lerOuNada(shell.config);
      assert.ok(!config.includes(reg.token), 'the token is stored sealed');
      assert.deepEqual(JSON.parse(config).caixa, reg.caixa);
      assert.ok(!r.texto.includes(reg.token));
    }
    // The sealed token works: a sync carries it.
    assert.equal((await pedir('/local/sync', { vendas: [] })).estado, 200);
    const reg = d.caixas().filter((c) => c.token).at(-1);
    assert.equal(d.pedidos('/api/caixa/sync').at(-1).cabecalhos.authorization, `Bearer ${reg.token}`);
    assert.ok(!shell.saida().includes(reg.token));
  });

  test('failures answer as the page expects and leave an earlier link alone', async () => {
    shell = await iniciarShell({ servidor: d.url });
    const casos = [
      ['200 with an empty token', { tipo: 'resposta', corpo: { token: '', caixa: { id: 'x' } } }, 502, erroJson('Resposta inválida do servidor.')],
      ['200 that is not JSON', { tipo: 'naoJson' }, 502, erroJson('Resposta inválida do servidor.')],
      ['200 whose token is not text', { tipo: 'resposta', corpo: { token: 7, caixa: {} } }, 502, erroJson('Resposta inválida do servidor.')],
      ['cloud refuses', { tipo: 'erro', estado: 410, e: MSG.codigoUsado }, 410, JSON.stringify({ e: MSG.codigoUsado })],
      ['cloud refuses without a JSON body', { tipo: 'resposta', estado: 500, corpo: 'falhou' }, 500, 'falhou'],
    ];
    for (const [nome, falha, estado, corpo] of casos) {
      await escrever(shell.config, LIGACAO_ANTIGA);
      d.juntarFalha('/api/caixa/ligar', falha);
      const r = await pedir('/local/ligar', { codigo: 'ABCD1234' });
      assert.equal(r.estado, estado, nome);
      assert.equal(r.tipo, 'application/json', nome);
      assert.equal(r.texto, corpo, nome);
      assert.equal(await lerOuNada(shell.config), LIGACAO_ANTIGA, nome);
    }
    // An unknown code: the cloud's own status and bytes.
    const r = await pedir('/local/ligar', { codigo: 'zzzz-zzzz' });
    assert.equal(r.estado, 404);
    assert.equal(r.texto, JSON.stringify({ e: MSG.codigoInvalido }));
  });

  test('an identity that is not an object is kept as sent, and the file replaced whole', async () => {
    shell = await iniciarShell({ servidor: d.url });
    await escrever(shell.config, LIGACAO_ANTIGA);
    d.juntarFalha('/api/caixa/ligar', { tipo: 'resposta', corpo: '{"token":"t-novo","caixa":[ "x" , 1 ]}' });
    const r = await pedir('/local/ligar', { codigo: 'ABCD1234' });
    assert.equal(r.estado, 200);
    assert.equal(r.texto, '{"caixa":["x",1]}\n');
    const config = JSON.parse(await lerOuNada(shell.config));
    assert.deepEqual(config.caixa, ['x', 1]);
    assert.notEqual(config.token, 't-novo');
  });

  test('a body that is not JSON still asks the cloud, with an empty code', async () => {
    shell = await iniciarShell({ servidor: d.url });
    d.limparPedidos();
    const r = await pedir('/local/ligar', '{codigo');
    assert.equal(r.estado, 400);
    assert.equal(JSON.parse(d.pedidos('/api/caixa/ligar')[0].corpo).codigo, '');
  });
});

describe('sync', () => {
  let d, shell;
  before(async () => { d = await startCloudDouble(); });
  after(() => d.close());
  afterEach(() => shell?.parar());

  test('relays the body with the token and passes the answer on byte for byte', async () => {
    shell = await iniciarShell({ servidor: d.url });
    const { caixa, token } = await ligar(d);
    d.definirCaixa(caixa.id, { ...caixa, nome: 'Caixa renomeado' });
    const corpo = '{"vendas":[{"id":"v1","total":10}] , "sessoes":[]}';
    const r = await pedir('/local/sync', corpo);
    assert.equal(r.estado, 200);
    assert.equal(r.tipo, 'application/json');
    const p = d.pedidos('/api/caixa/sync').at(-1);
    assert.equal(p.corpo, corpo);
    assert.equal(p.cabecalhos.authorization, `Bearer ${token}`);
    assert.equal(r.texto, JSON.stringify({ recebidos: ['v1'], dados: JSON.parse(r.texto).dados, caixa: { ...caixa, nome: 'Caixa renomeado' } }));
    assert.equal(JSON.parse(await lerOuNada(shell.config)).caixa.nome, 'Caixa renomeado');
    assert.match(await pagina(), /caixa:\{\s*"id":\s*"[^"]+",\s*"nome":\s*"Caixa renomeado"/);
  });

  test('not linked: 401 without asking the cloud', async () => {
    shell = await iniciarShell({ servidor: d.url });
    d.limparPedidos();
    const r = await pedir('/local/sync', { vendas: [] });
    assert.equal(r.estado, 401);
    assert.equal(r.texto, erroJson('Caixa não ligado.'));
    assert.equal(d.pedidos('/api/caixa/sync').length, 0);
  });

  test('cloud answers: 401 clears the link, others leave it as it was', async () => {
    shell = await iniciarShell({ servidor: d.url });
    const casos = [
      ['200 that is not JSON', { tipo: 'naoJson', corpo: '<html>portal</html>' }, 200, '<html>portal</html>', false],
      ['200 whose caixa is missing', { tipo: 'resposta', corpo: { recebidos: [] } }, 200, '{"recebidos":[]}', false],
      ['500 with e', { tipo: 'erro', e: 'Manutenção.' }, 500, JSON.stringify({ e: 'Manutenção.' }), false],
      ['401', { tipo: 'erro', estado: 401, e: MSG.ligacaoInvalida }, 401, JSON.stringify({ e: MSG.ligacaoInvalida }), true],
    ];
    for (const [nome, falha, estado, corpo, limpa] of casos) {
      await ligar(d);
      const antes = await lerOuNada(shell.config);
      d.juntarFalha('/api/caixa/sync', falha);
      const r = await pedir('/local/sync', { vendas: [] });
      assert.equal(r.estado, estado, nome);
      assert.equal(r.tipo, 'application/json', nome);
      assert.equal(r.texto, corpo, nome);
      assert.equal(await lerOuNada(shell.config), limpa ? '{}' : antes, nome);
    }
  });

  test('a register revoked in the office is unlinked at its next sync', async () => {
    shell = await iniciarShell({ servidor: d.url });
    const { caixa } = await ligar(d);
    d.revogar(caixa.id);
    const r = await pedir('/local/sync', { vendas: [] });
    assert.equal(r.estado, 401);
    assert.equal(r.texto, JSON.stringify({ e: MSG.ligacaoInvalida }));
    assert.equal(await lerOuNada(shell.config), '{}');
    assert.match(await pagina(), /caixa:null/);
  });

  test('an answer of 2 GiB reaches the page cut at 104,857,600 bytes, memory bounded', async () => {
    shell = await iniciarShell({ servidor: d.url });
    await ligar(d);
    const antes = await lerOuNada(shell.config);
    d.juntarFalha('/api/caixa/sync', { tipo: 'grande' });
    const r = await pedir('/local/sync', { vendas: [] });
    assert.equal(r.estado, 200);
    assert.equal(r.bytes.length, LIMITE);
    assert.equal(r.bytes.subarray(0, INICIO_GRANDE.length).toString(), INICIO_GRANDE);
    assert.equal(r.bytes.at(-1), 'x'.charCodeAt(0));
    assert.ok(shell.vivo());
    assert.ok(await picoDeMemoria(shell.pid) < 1024 * 1024 * 1024, 'the shell never held the whole answer');
    assert.equal(await lerOuNada(shell.config), antes);
  });

  test('a sync answer that comes after the link changed leaves the new link alone', async () => {
    shell = await iniciarShell({ servidor: d.url });
    const espera = () => new Promise((r) => setTimeout(r, 300));

    // Unlinked while waiting: a late 200 must not bring the link back.
    await ligar(d);
    d.juntarFalha('/api/caixa/sync', { tipo: 'atraso', ms: 1500 });
    const sync = pedir('/local/sync', { vendas: [] });
    await espera();
    assert.equal((await pedir('/local/desligar')).estado, 200);
    assert.equal((await sync).estado, 200);
    assert.equal(await lerOuNada(shell.config), '{}');

    // Linked anew while waiting: a late 401 for the old token must not clear it.
    const { caixa } = await ligar(d);
    d.revogar(caixa.id);
    d.juntarFalha('/api/caixa/sync', { tipo: 'atraso', ms: 1500 });
    const outra = pedir('/local/sync', { vendas: [] });
    await espera();
    await ligar(d, { id: caixa.id });
    const novo = await lerOuNada(shell.config);
    assert.equal((await outra).estado, 401);
    assert.equal(await lerOuNada(shell.config), novo);
  });

  test('a base address with a trailing slash is used as given', async () => {
    shell = await iniciarShell({ servidor: `${d.url}/` });
    d.limparPedidos();
    await escrever(shell.config, LIGACAO_ANTIGA);
    await pedir('/local/ligar', { codigo: 'ABCD1234' });
    await pedir('/local/sync', { vendas: [] });
    assert.deepEqual(d.pedidos().map((p) => p.caminho).filter((c) => c !== '//download/tavik-caixa.json'),
      ['//api/caixa/ligar', '//api/caixa/sync']);
  });
});

describe('no connection', () => {
  let shell;
  afterEach(() => shell?.parar());

  test('nobody listening: 503 for link and sync, nothing changed', async () => {
    const d = await startCloudDouble();
    const morto = d.url;
    await d.close();
    shell = await iniciarShell({ servidor: morto });
    await escrever(shell.config, LIGACAO_ANTIGA);
    assert.deepEqual(await pedir('/local/ligar', { codigo: 'ABCD1234' }).then((r) => [r.estado, r.texto]),
      [503, erroJson(SEM_LIGACAO_LIGAR)]);
    assert.deepEqual(await pedir('/local/sync', { vendas: [] }).then((r) => [r.estado, r.texto]),
      [503, erroJson('Sem ligação à internet.')]);
    assert.equal(await lerOuNada(shell.config), LIGACAO_ANTIGA);
  });

  test('a base address that forms no request counts as no connection', async () => {
    shell = await iniciarShell({ servidor: 'nuvem sem esquema' });
    assert.equal((await pedir('/local/ligar', { codigo: 'ABCD1234' })).estado, 503);
  });

  test('a certificate that cannot be verified counts as no connection', async () => {
    const d = await startCloudDouble({ https: true });
    try {
      shell = await iniciarShell({ servidor: d.url });
      await escrever(shell.config, LIGACAO_ANTIGA);
      assert.equal((await pedir('/local/ligar', { codigo: d.criarCodigo().codigo })).estado, 503);
      assert.deepEqual(await pedir('/local/sync', { vendas: [] }).then((r) => [r.estado, r.texto]),
        [503, erroJson('Sem ligação à internet.')]);
      assert.ok(d.falhasTls().length >= 2);
      assert.equal(d.pedidos().filter((p) => p.caminho !== '/download/tavik-caixa.json').length, 0);
      assert.equal(await lerOuNada(shell.config), LIGACAO_ANTIGA);

      // Trusting the double's certificate on purpose, the same calls go through.
      await shell.parar();
      shell = await iniciarShell({ servidor: d.url, ambiente: { TAVIK_CAIXA_TESTE_CA: d.certificado } });
      await ligar(d);
      assert.equal((await pedir('/local/sync', { vendas: [] })).estado, 200);
    } finally {
      await d.close();
    }
  });

  test('a cloud that never answers gives 503 after the time-out, and the shell keeps serving', async () => {
    const d = await startCloudDouble();
    try {
      shell = await iniciarShell({ servidor: d.url });
      await ligar(d);
      const antes = await lerOuNada(shell.config);
      d.juntarFalha('/api/caixa/sync', { tipo: 'atraso' });
      const inicio = Date.now();
      const sync = pedir('/local/sync', { vendas: [] });
      await new Promise((r) => setTimeout(r, 1000));
      assert.equal((await local('/local/ping')).status, 200);
      const r = await sync;
      const demorou = Date.now() - inicio;
      assert.deepEqual([r.estado, r.texto], [503, erroJson('Sem ligação à internet.')]);
      assert.ok(demorou >= 59000 && demorou < 75000, `${demorou} ms`);
      assert.equal(await lerOuNada(shell.config), antes);
    } finally {
      await d.close();
    }
  });
});

describe('redirects', () => {
  let shell;
  afterEach(() => shell?.parar());

  test('the token never follows a redirect to another host', async () => {
    const d = await startCloudDouble();
    const outra = await startCloudDouble({ host: '127.0.0.2' });
    try {
      shell = await iniciarShell({ servidor: d.url });
      await ligar(d);
      d.juntarFalha('/api/caixa/sync', { tipo: 'redireccao', estado: 307, destino: `${outra.url}/api/caixa/sync` });
      const r = await pedir('/local/sync', '{"vendas":[]}');
      const [p] = outra.pedidos('/api/caixa/sync');
      assert.equal(p.corpo, '{"vendas":[]}');
      assert.equal(p.cabecalhos.authorization, undefined);
      assert.equal(r.estado, 401);  // the other host, without the token, refuses
    } finally {
      await outra.close();
      await d.close();
    }
  });

  test('never from https down to http', async () => {
    const d = await startCloudDouble({ https: true });
    const claro = await startCloudDouble();
    try {
      shell = await iniciarShell({ servidor: d.url, ambiente: { TAVIK_CAIXA_TESTE_CA: d.certificado } });
      await ligar(d);
      const antes = await lerOuNada(shell.config);
      d.juntarFalha('/api/caixa/sync', { tipo: 'redireccao', estado: 307, destino: `${claro.url}/api/caixa/sync` });
      const r = await pedir('/local/sync', { vendas: [] });
      assert.deepEqual([r.estado, r.texto], [503, erroJson('Sem ligação à internet.')]);
      assert.equal(claro.pedidos().length, 0);
      assert.equal(await lerOuNada(shell.config), antes);
    } finally {
      await claro.close();
      await d.close();
    }
  });
});

describe('update check', () => {
  let d, shell;
  before(async () => { d = await startCloudDouble(); });
  after(() => d.close());
  afterEach(() => shell?.parar());

  const casos = [
    ['the same version', { versao: '1.0.4', disponivel: true }, ''],
    ['an older version counts as different', { versao: '1.0.3', disponivel: true }, '1.0.3'],
    ['a newer one', { versao: '1.1.0', disponivel: true }, '1.1.0'],
    ['not available', { versao: '1.1.0', disponivel: false }, ''],
    ['disponivel not a boolean', { versao: '1.1.0', disponivel: 'sim' }, ''],
    ['a version with markup', { versao: '</script><b>', disponivel: true }, '\\u003c/script\\u003e\\u003cb\\u003e'],
    ['no record', null, ''],
  ];
  for (const [nome, registo, esperado] of casos) {
    test(nome, async () => {
      d.limparPedidos();
      d.limparFalhas();
      if (registo) d.definirVersao(registo);
      else d.juntarFalha('/download/tavik-caixa.json', { tipo: 'erro', estado: 404 });
      shell = await iniciarShell({ servidor: d.url });
      const limite = Date.now() + 5000;
      while (!d.pedidos('/download/tavik-caixa.json').length && Date.now() < limite) {
        await new Promise((r) => setTimeout(r, 20));
      }
      const [p] = d.pedidos('/download/tavik-caixa.json');
      assert.equal(p.metodo, 'GET');
      assert.equal(p.cabecalhos.authorization, undefined);
      let texto;
      do {
        await new Promise((r) => setTimeout(r, 100));
        texto = /novaVersao:"([^"]*)"/.exec(await pagina())[1];
      } while (texto !== esperado && Date.now() < limite);
      assert.equal(texto, esperado);
    });
  }
});
