import { test, mock, beforeEach, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { caixa, em, js, ecra, venda, pedidosA, settle, emDisco, IDENTIDADE } from './cx-ambiente.mjs';

beforeEach(() => mock.timers.enable({ apis: ['setTimeout', 'setInterval'] }));
afterEach(() => mock.timers.reset());

const DEMO = [
  ['A001', 'Bebidas', 'Água mineral 1,5 L', 307.0175],
  ['A002', 'Bebidas', 'Sumo de laranja 1 L', 1052.6316],
  ['A003', 'Bebidas', 'Refrigerante lata 33 cl', 526.3158],
  ['A004', 'Bebidas', 'Cerveja garrafa 33 cl', 614.0351],
  ['A005', 'Mercearia', 'Arroz 5 kg', 5701.7544],
  ['A006', 'Mercearia', 'Açúcar 1 kg', 1140.3509],
  ['A007', 'Mercearia', 'Óleo alimentar 1 L', 2280.7018],
  ['A008', 'Mercearia', 'Massa esparguete 500 g', 789.4737],
  ['A009', 'Mercearia', 'Feijão 1 kg', 1578.9474],
  ['A010', 'Higiene', 'Sabonete', 394.7368],
  ['A011', 'Higiene', 'Pasta de dentes', 964.9123],
  ['A012', 'Higiene', 'Detergente 1 L', 1929.8246],
];

test('a first start opens the demonstration shop at the counter, with the operator and nothing else', async () => {
  const p = await caixa();
  const docs = js(em(p, 'Store.docs'));
  assert.deepEqual(Object.keys(docs).sort(), ['art-demo', 'cfg', 'cli-demo', 'emp-demo']);
  assert.deepEqual(docs.cfg, {
    users: [{ id: 'cx', nome: 'Operador de caixa', user: 'caixa', perfil: 'admin', empresas: '*', modulos: '*' }], params: {},
  });
  assert.equal(docs['emp-demo'].nome, 'LOJA DEMONSTRAÇÃO');
  assert.equal(docs['emp-demo'].demo, true);
  assert.deepEqual(docs['cli-demo'], { itens: [] });
  assert.deepEqual(docs['art-demo'].itens.map((a) => [a.id, a.cod, a.familia, a.desc, a.pv]),
    DEMO.map(([cod, fam, desc, pv], i) => ['d' + i, cod, fam, desc, pv]));
  assert.ok(docs['art-demo'].itens.every((a) => a.iva === 14 && a.tipo === 'P' && a.un === 'UN' && a.stock === false && a.pc === 0));

  const S = js(em(p, 'S'));
  const hoje = new Date();
  assert.deepEqual([S.user.id, S.emp, S.view, S.side, S.ano, S.mes], ['cx', 'demo', 'ven-pos', false, hoje.getFullYear(), hoje.getMonth() + 1]);
  assert.equal(p.document.title, 'Tavik Caixa');
  assert.ok(p.document.documentElement.classList.contains('tavikcx'));
  assert.match(ecra(p), /^<main id="main"><div class="cxbar demo"><b>MODO DEMONSTRAÇÃO<\/b>/);
  // The new shop reaches the disk as it was made.
  assert.ok(em(p, 'Store.ver') > 0);
  assert.deepEqual(Object.keys(await emDisco(p)).sort(), ['art-demo', 'cfg', 'cli-demo', 'emp-demo']);
  assert.equal(pedidosA(p, '/local/guardar').length, 0);
});

test('a later unlinked start leaves the demonstration shop as the user left it', async () => {
  const art = { itens: [{ id: 'd0', cod: 'A001', desc: 'Água (preço da loja)', pv: 400, stock: true }] };
  const vendas = { docs: [{ id: 'v1', demo: 1 }] };
  const cfg = { users: [{ id: 'u9', nome: 'Consulta', user: 'ana', perfil: 'cliente' }, { id: 'cx', user: 'caixa', perfil: 'admin' }], params: { x: 1 } };
  const p = await caixa({ docs: { cfg, 'emp-demo': { id: 'demo', nome: 'A minha loja' }, 'art-demo': art, 'ven-demo-2025-03': vendas } });
  const docs = js(em(p, 'Store.docs'));
  assert.deepEqual(docs['art-demo'], art);
  assert.deepEqual(docs['ven-demo-2025-03'], vendas);
  assert.equal(docs['emp-demo'].nome, 'A minha loja');
  assert.equal(docs['cli-demo'], undefined);
  // Users already there stay, and the first is the operator whatever it is.
  assert.deepEqual(docs.cfg, cfg);
  assert.equal(em(p, 'S.user.id'), 'u9');
});

test('a linked start without its company record creates it, and no demonstration', async () => {
  const p = await caixa({ caixa: IDENTIDADE });
  const docs = js(em(p, 'Store.docs'));
  assert.deepEqual(Object.keys(docs).sort(), ['cfg', 'emp-loja']);
  assert.deepEqual(docs['emp-loja'], {
    id: 'loja', nome: 'Loja do Kilamba', nif: '', pgc: 'base', efetivos: [], prestadores: [], contas: {}, ccustos: [],
  });
  assert.equal(em(p, 'S.emp'), 'loja');
  const kept = await caixa({ caixa: IDENTIDADE, docs: { 'emp-loja': { id: 'loja', nome: 'Nome do escritório', nif: '5000' } } });
  assert.equal(em(kept, 'EMP().nome'), 'Nome do escritório');
});

test('the counter keeps the shell alive every 30 s, and syncs at 2.5 s and every 3 minutes only when linked', async () => {
  const passar = async (ms) => { mock.timers.tick(ms); await settle(); await settle(); };
  const demo = await caixa();
  const ligado = await caixa({ caixa: IDENTIDADE, rotas: { '/local/sync': () => [200, { recebidos: [] }] } });
  await passar(2499);
  assert.equal(pedidosA(ligado, '/local/sync').length, 0);
  await passar(1);
  assert.equal(pedidosA(ligado, '/local/sync').length, 1);
  await passar(180000 - 2500);
  assert.equal(pedidosA(ligado, '/local/sync').length, 2);
  await passar(180000);
  assert.equal(pedidosA(ligado, '/local/sync').length, 3);
  assert.equal(pedidosA(demo, '/local/sync').length, 0);
  // 362.5 s: twelve pings each.
  assert.equal(pedidosA(demo, '/local/ping').length, 12);
  assert.equal(pedidosA(ligado, '/local/ping').length, 12);
});

test('a failed ping is ignored', async () => {
  const p = await caixa({ rotas: { '/local/ping': () => { throw new TypeError('Failed to fetch'); } } });
  mock.timers.tick(30000);
  await settle();
  assert.equal(pedidosA(p, '/local/ping').length, 1);
});

test('unsent sales: linked sales of this company without a mark, in the order of the map', async () => {
  const p = await caixa({
    caixa: IDENTIDADE,
    docs: {
      'ven-loja-2025-02': { docs: [venda('a'), venda('b', { sync: '2025-02-01T10:00:00.000Z' }), venda('c', { cx: undefined, demo: 1 })] },
      'ven-loja-2-2025-02': { docs: [venda('outra-loja')] },
      'ven-loja-2025-03': { docs: [venda('d'), null] },
      'ven-loja-x': { docs: [venda('chave-estranha')] },
      'ven-lojas-2025-03': { docs: [venda('e')] },
      'ven-loja-2025-04': { itens: 'nada' },
    },
  });
  assert.deepEqual(js(em(p, 'cxPendentes()')).map((d) => d.id), ['a', 'd']);
  em(p, 'S.emp = null');
  assert.deepEqual(js(em(p, 'cxPendentes()')), []);
});

test('times show as day/month and hour:minute, and nothing as a dash', async () => {
  const p = await caixa();
  const iso = '2025-03-04T07:05:00.000Z';
  const d = new Date(iso);
  const dois = (n) => String(n).padStart(2, '0');
  const txt = em(p, `cxHora(${JSON.stringify(iso)})`);
  assert.ok(txt.includes(dois(d.getDate()) + '/' + dois(d.getMonth() + 1)), txt);
  assert.ok(txt.includes(dois(d.getHours()) + ':' + dois(d.getMinutes())), txt);
  for (const v of ['', null, undefined, 'lixo']) assert.equal(em(p, `cxHora(${JSON.stringify(v ?? '')})`), '—');
});

test('the status bar: nothing outside the shell, demonstration, and the linked states', async () => {
  const p = await caixa({ caixa: { ...IDENTIDADE, nome: '<img src=x onerror=alert(1)>', serie: 'CX"1' } });
  const barra = () => em(p, 'cxBarra()');
  const casos = [
    ['a sincronizar', '', /^<div class="cxbar">.* · a sincronizar…<\/span><a onclick="cxSync\(\)">Sincronizar agora<\/a><\/div>$/],
    ['sem internet', '', /^<div class="cxbar off">.* · sem internet<\/span>/],
    ['erro', '2025-03-04T07:05:00.000Z', /^<div class="cxbar">.* · sincronizado <span class="notr">\d\d\/\d\d.*\d\d:\d\d<\/span><\/span>/],
    ['', '', /^<div class="cxbar">.* · sincronizado <span class="notr">—<\/span><\/span>/],
  ];
  for (const [estado, ult, re] of casos) {
    em(p, `CXS.estado = ${JSON.stringify(estado)}; CXS.ult = ${JSON.stringify(ult)}`);
    assert.match(barra(), re, estado);
  }
  assert.ok(barra().includes('<span><span class="notr">&lt;img src=x onerror=alert(1)&gt;</span> · série <span class="notr">CX&quot;1</span> · '));
  assert.ok(!barra().includes('por enviar'));
  em(p, `Store.docs['ven-loja-2025-03'] = { docs: [{ id: 'v1', cx: 'cx-1' }, { id: 'v2', cx: 'cx-1' }] }`);
  assert.ok(barra().includes('<span>· <b>2 venda(s) por enviar</b></span>'));

  const demo = await caixa();
  assert.equal(em(demo, 'cxBarra()'), '<div class="cxbar demo"><b>MODO DEMONSTRAÇÃO</b><span> · as vendas não têm validade fiscal · </span>'
    + '<a onclick="ir(&quot;cx-ligacao&quot;)">Ligar este caixa ao Tavik Software</a></div>');
  em(demo, 'delete window.TAVIK_CAIXA');
  assert.equal(em(demo, 'cxBarra()'), '');
});
