import { test, mock, beforeEach, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { caixa, em, js, ecra, venda, pedidosA, settle, emDisco, IDENTIDADE } from './cx-ambiente.mjs';

beforeEach(() => mock.timers.enable({ apis: ['setTimeout', 'setInterval'] }));
afterEach(() => mock.timers.reset());

// The link page's field, error line and button, as the browser keeps them.
function formulario(p, codigo) {
  const el = () => p.document.createElement('div');
  p.__elements['cx-cod'] = Object.assign(el(), { value: codigo });
  p.__elements['cx-e'] = el();
  p.__elements['cx-bl'] = Object.assign(el(), { textContent: 'Ligar este caixa', disabled: false });
  return p.__elements;
}

const ARTIGOS = { itens: [{ id: 'n1', cod: 'B1', desc: 'Pão' }] };

function demoComVendas() {
  return {
    'ven-demo-2025-03': { docs: [{ id: 'x', demo: 1 }] },
    'pos-demo': { sessoes: [{ id: 's' }] },
    'ser-demo': { s: {} },
    'emp-demo2': { id: 'demo2', nome: 'Outra' },
    'art-demo2': { itens: [] },
    'ven-demo2-2025-03': { docs: [{ id: 'y' }] },
    'notas-demonstracao': { t: 1 },
  };
}

test('the code must hold 8 letters or digits, whatever the case and the hyphen; it goes as typed', async () => {
  const casos = [['abcd-1234', true], ['ABCD1234', true], [' k7qm 2xpa ', true], ['abc-1234', false], ['', false], ['@@@@-@@@@-', false]];
  for (const [codigo, passa] of casos) {
    const p = await caixa({ rotas: { '/local/ligar': () => [400, { e: 'Código inválido.' }] } });
    const f = formulario(p, codigo);
    await em(p, 'cxLigar()');
    const pedidos = pedidosA(p, '/local/ligar');
    if (passa) {
      assert.deepEqual(pedidos.map((x) => JSON.parse(x.body)), [{ codigo }], codigo);
      assert.equal(f['cx-e'].textContent, 'Código inválido.');
    } else {
      assert.equal(pedidos.length, 0, codigo);
      assert.equal(f['cx-e'].textContent, 'Escreva o código de 8 caracteres que aparece no Tavik Software.');
    }
  }
});

test('linking replaces the demonstration with the company, syncs first and then every 3 minutes', async () => {
  let botaoDuranteOPedido;
  const p = await caixa({
    docs: demoComVendas(),
    rotas: {
      '/local/ligar': () => {
        botaoDuranteOPedido = [p.__elements['cx-bl'].disabled, p.__elements['cx-bl'].textContent];
        return [200, { caixa: IDENTIDADE }];
      },
      '/local/sync': () => [200, { recebidos: [], dados: { 'art-loja': ARTIGOS, 'cli-loja': { itens: [] } } }],
    },
  });
  formulario(p, 'abcd-1234');
  em(p, "S.view = 'cx-ligacao'");
  await em(p, 'cxLigar()');
  assert.deepEqual(botaoDuranteOPedido, [true, 'A ligar…']);
  assert.deepEqual(Object.keys(js(em(p, 'Store.docs'))).sort(),
    ['art-demo2', 'art-loja', 'cfg', 'cli-loja', 'emp-demo2', 'emp-loja', 'notas-demonstracao', 'ven-demo2-2025-03']);
  assert.deepEqual(js(em(p, "Store.docs['emp-loja']")), {
    id: 'loja', nome: 'Loja do Kilamba', nif: '', pgc: 'base', efetivos: [], prestadores: [], contas: {}, ccustos: [],
  });
  assert.deepEqual(js(em(p, 'TAVIK_CAIXA.caixa')), IDENTIDADE);
  assert.deepEqual([em(p, 'S.emp'), em(p, 'S.view'), em(p, 'CXS.estado')], ['loja', 'ven-pos', 'sincronizado']);
  assert.deepEqual(js(p.__toasts), [{ m: 'Caixa ligado a Loja do Kilamba. Série CX1.', kind: '' }]);
  assert.match(ecra(p), /<div class="cxbar"><span><span class="notr">Caixa 1<\/span> · série <span class="notr">CX1<\/span> · sincronizado <span class="notr">/);
  // The link and the first sync reach the disk.
  const gravado = await emDisco(p);
  assert.equal(gravado['emp-demo'], undefined);
  assert.deepEqual(gravado['art-loja'], ARTIGOS);

  assert.equal(pedidosA(p, '/local/sync').length, 1);
  mock.timers.tick(180000);
  await settle();
  assert.equal(pedidosA(p, '/local/sync').length, 2);
});

test('a refused link keeps the demonstration and gives the button back', async () => {
  const casos = [
    ['no internet', () => [503, { e: 'Sem ligação à internet. Ligue o computador à rede para fazer a ligação.' }], 'Sem ligação à internet. Ligue o computador à rede para fazer a ligação.'],
    ['no token from the cloud', () => [502, { e: 'Resposta inválida do servidor.' }], 'Resposta inválida do servidor.'],
    ['code refused', () => [410, { e: 'Código expirado.' }], 'Código expirado.'],
    ['refused without a message', () => [404, 'not found'], 'Não foi possível ligar.'],
    ['shell gone', () => { throw new TypeError('Failed to fetch'); }, 'Failed to fetch'],
    ['success without identity', () => [200, { caixa: null }], 'Resposta inválida do servidor.'],
    ['identity without a company', () => [200, { caixa: { id: 'x', nome: 'Caixa' } }], 'Resposta inválida do servidor.'],
    ['markup in the message', () => [400, { e: '<b>não</b>' }], '<b>não</b>'],
  ];
  for (const [nome, rota, msg] of casos) {
    const p = await caixa({ rotas: { '/local/ligar': rota } });
    const antes = js(em(p, 'Store.docs'));
    const f = formulario(p, 'ABCD-1234');
    await em(p, 'cxLigar()');
    assert.equal(f['cx-e'].textContent, msg, nome);
    assert.deepEqual([f['cx-bl'].disabled, f['cx-bl'].textContent], [false, 'Ligar este caixa'], nome);
    assert.deepEqual(js(em(p, 'Store.docs')), antes, nome);
    assert.deepEqual([em(p, 'cxLigado()'), em(p, 'S.emp')], [false, 'demo'], nome);
    assert.equal(pedidosA(p, '/local/sync').length, 0, nome);
  }
});

test('unlinking asks first only when sales are waiting, and changes no document', async () => {
  const docs = { 'ven-loja-2025-03': { docs: [venda('v1'), venda('v2', { sync: '2025-03-14T10:00:00.000Z' })] } };
  for (const [nome, vendas, resposta, desliga, perguntas] of [
    ['waiting, cancelled', docs, false, false, 1],
    ['waiting, confirmed', docs, true, true, 1],
    ['nothing waiting', {}, false, true, 0],
  ]) {
    const p = await caixa({ caixa: IDENTIDADE, docs: structuredClone(vendas) });
    p.__resposta = resposta;
    const antes = js(em(p, 'Store.docs'));
    await em(p, 'cxDesligar()');
    assert.equal(p.__confirmacoes.length, perguntas, nome);
    if (perguntas) {
      assert.deepEqual(js(p.__confirmacoes[0]), { msg: 'Há 1 venda(s) por enviar. Desligar mesmo assim? (ficam neste computador)', ok: 'Desligar', perigo: true });
    }
    assert.equal(pedidosA(p, '/local/desligar').length, desliga ? 1 : 0, nome);
    assert.equal(em(p, 'cxLigado()'), !desliga, nome);
    // The company's documents stay as they were; the demonstration shop's
    // files are the only ones added.
    const depois = js(em(p, 'Store.docs'));
    for (const k of ['emp-demo', 'art-demo', 'cli-demo']) if (desliga && !antes[k]) delete depois[k];
    assert.deepEqual(depois, antes, nome);
    if (!desliga) continue;
    assert.deepEqual(js(p.__toasts).at(-1), { m: 'Caixa desligado.', kind: '' });
    // The counter moves to the demonstration shop at once; the timers find
    // nothing to do.
    assert.equal(em(p, 'S.emp'), 'demo');
    assert.equal(em(p, 'ART().itens.length'), 12);
    mock.timers.tick(180000);
    await settle();
    assert.equal(pedidosA(p, '/local/sync').length, 0, nome);
    assert.match(ecra(p), /<div class="cxbar demo">/);
  }
});

test('the link page: outside the shell, to link, and linked', async () => {
  const p = await caixa();
  em(p, "S.view = 'cx-ligacao'");
  let html = ecra(p);
  for (const parte of [
    '<h1>Ligar este caixa</h1><div class="sub">Tavik Caixa 1.0.4</div>',
    `No Tavik Software (${em(p, 'new URL(CX_WEB).hostname')}), abra a empresa`,
    '<input id="cx-cod" class="cxcod" maxlength="9" placeholder="XXXX-XXXX" autocomplete="off"',
    '<div class="err" id="cx-e"></div><button class="btn primary" id="cx-bl" onclick="cxLigar()">Ligar este caixa</button>',
  ]) assert.ok(html.includes(parte), parte);
  assert.ok(!html.includes('warnbar'), 'no warning without a new version');
  // In the register the shops' registers page is this one.
  em(p, "S.view = 'ven-caixas'");
  assert.ok(ecra(p).includes('<h1>Ligar este caixa</h1>'));

  const nova = await caixa({
    novaVersao: '1.0.5',
    caixa: { ...IDENTIDADE, nome: '<script>x</script>', empresa: 'A & B' },
    docs: { 'art-loja': { itens: [{}, {}, {}] }, 'ven-loja-2025-03': { docs: [venda('v1')] } },
  });
  em(nova, "S.view = 'cx-ligacao'; CXS.erro = 'Erro <500>'; CXS.estado = 'erro'");
  html = ecra(nova);
  const web = em(nova, 'CX_WEB');
  for (const parte of [
    '<h1>Caixa ligado</h1><div class="sub">A &amp; B · Tavik Caixa 1.0.4</div>',
    `<div class="warnbar">Há uma nova versão do Tavik Caixa (1.0.5). <a href="${web}/download/Tavik-Caixa-Setup.exe" target="_blank" rel="noopener">Descarregar</a> e instalar por cima.</div>`,
    '<div class="k">Caixa</div><div class="v">&lt;script&gt;x&lt;/script&gt;</div><div class="d">série <span class="notr">CX1</span></div>',
    '<div class="k">Última sincronização</div><div class="v">—</div><div class="d">erro</div>',
    '<div class="k">Vendas por enviar</div><div class="v">1</div><div class="d">seguem quando houver internet</div>',
    '<div class="k">Artigos</div><div class="v">3</div><div class="d">recebidos do Tavik Software</div>',
    '<div class="warnbar">Erro &lt;500&gt;</div>',
    'Documentos de venda (série <span class="notr">CX1</span>) e são',
    '<button class="btn danger" onclick="cxDesligar()">Desligar este caixa</button>',
  ]) assert.ok(html.includes(parte), parte);
  assert.ok(!html.includes('<script>'));

  em(nova, 'delete window.TAVIK_CAIXA');
  assert.equal(em(nova, 'pgCaixaLigacao()'),
    em(nova, "ph('Tavik Caixa')") + '<div class="card"><p>Esta página só existe na aplicação Tavik Caixa para Windows.</p></div>');
});

test('a link lost on this computer is said on the link page until the register is linked again', async () => {
  const p = await caixa({
    ligacaoPerdida: true,
    rotas: {
      '/local/ligar': () => [200, { caixa: IDENTIDADE }],
      '/local/sync': () => [200, { recebidos: [], dados: {} }],
    },
  });
  em(p, "S.view = 'cx-ligacao'");
  assert.match(ecra(p), /<div class="warnbar" id="cx-perdida">A ligação deste caixa perdeu-se neste computador .*Gere um novo código/);
  formulario(p, 'abcd-1234');
  await em(p, 'cxLigar()');
  em(p, "S.view = 'cx-ligacao'");
  assert.doesNotMatch(ecra(p), /perdeu-se/);

  const normal = await caixa();
  em(normal, "S.view = 'cx-ligacao'");
  assert.doesNotMatch(ecra(normal), /perdeu-se/);
});
