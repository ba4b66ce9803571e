// The register's store against the shell's journaled routes: the working set
// read at start, deltas and their merging, the history read later, and the
// one window that may write.
import { test, mock, beforeEach, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { caixa, em, js, settle, emDisco, pedidosA, IDENTIDADE } from './cx-ambiente.mjs';
import { fakeShell, loadPage } from './harness.mjs';

beforeEach(() => mock.timers.enable({ apis: ['setTimeout', 'setInterval'] }));
afterEach(() => mock.timers.reset());

// A clock the page reads instead of the real one.
function relogio(iso) {
  const R = { agora: new Date(iso).getTime() };
  class DataFalsa extends Date {
    constructor(...a) {
      if (a.length) super(...a);
      else super(R.agora);
    }
    static now() {
      return R.agora;
    }
  }
  return { R, Date: DataFalsa };
}

const CF = { id: 'cf', cod: 'C0001', nome: 'Consumidor final', nif: '999999999', conta: '31.1.1' };

function loja(extra = {}) {
  return {
    cfg: { users: [{ id: 'cx', nome: 'Operador', user: 'caixa', perfil: 'admin', empresas: '*', modulos: '*' }], params: {} },
    'emp-loja': { id: 'loja', nome: 'Loja do Kilamba', pgc: 'base', contas: {} },
    'art-loja': { itens: [{ id: 'a1', cod: 'A001', desc: 'Água', tipo: 'P', pv: 100, iva: 14, stock: true }] },
    'cli-loja': { itens: [CF] },
    ...extra,
  };
}

function venda(p, data, serie) {
  p.__df = {
    tipo: 'FR', serie, data, venc: '', ent: { ...CF }, reter: false, retPct: 0, meio: 'Numerário', obs: '', ref: [], liq: [], arm: 'A1',
    linhas: [{ art: 'a1', cod: 'A001', desc: 'Água', qtd: 1, un: 'UN', preco: 100, descPct: 0, iva: 14, isencao: '', conta: '', servico: false, stock: true }],
  };
  return em(p, 'gravarDocumento(__df)');
}

const lidas = (shell) => shell.leituras.flat();

test('the working set: settings, catalogues, this and last month, this year', () => {
  const p = loadPage();
  const ks = ['cfg', 'cambios', 'agt-loja', 'agtst-loja', 'emp-loja', 'logo-loja', 'art-loja', 'cli-loja', 'for-loja', 'ser-loja', 'pos-loja',
    'ven-loja-2027-01', 'ven-loja-2026-12', 'ven-loja-2026-11', 'com-loja-2026-12', 'stk-loja-2027-02', 'stk-a-b-2025-01',
    'mov-loja-2027', 'mov-loja-2026', 'log-loja-2027', 'log-geral-2026', 'ag-tar-2027', 'ag-tar-2026', 'sal-loja-2027-01', 'doc-x'];
  p.__ks = ks;
  const ws = js(em(p, 'cxChavesDeTrabalho(__ks, new Date(2027, 0, 5))'));
  assert.deepEqual(ws, ['cfg', 'cambios', 'agt-loja', 'agtst-loja', 'emp-loja', 'logo-loja', 'art-loja', 'cli-loja', 'for-loja', 'ser-loja', 'pos-loja',
    'ven-loja-2027-01', 'ven-loja-2026-12', 'com-loja-2026-12', 'stk-loja-2027-02', 'log-loja-2027', 'ag-tar-2027']);
  assert.deepEqual(js(em(p, 'cxPrimeiras(__ks, new Date(2027, 0, 5))')), ['mov-loja-2027']);
  assert.deepEqual(js(em(p, "['mov-a-2025', 'x', 'ven-a-2026-01', 'ven-a-2027-03', 'cfg'].sort(cxOrdemCarga)")),
    ['ven-a-2027-03', 'ven-a-2026-01', 'mov-a-2025', 'cfg', 'x']);
});

// Every sequence of writes leaves on disk exactly the map in memory.
test('deltas: records by id, whole documents, removals, merged while one save is in flight', async () => {
  const held = [];
  const shell = fakeShell({ docs: { 'ven-loja-2026-01': { docs: [{ id: 'a', v: 1 }, { id: 'b', v: 1 }] }, 'x': { n: 1 } } });
  const p = await caixa({ shell, caixa: IDENTIDADE, docs: {} });
  em(p, 'S.user = null');
  const c = (s) => em(p, s);
  await c('Store.gravarJa()');
  c("Store.docs['ven-loja-2026-01'].docs.push({ id: 'c', v: 1 }); Store.put('ven-loja-2026-01', Store.docs['ven-loja-2026-01'], { m: 'docs', ids: ['c'] })");
  await c('Store.gravarJa()');
  assert.deepEqual(shell.posts.at(-1).rec, { 'ven-loja-2026-01': { m: 'docs', put: [{ id: 'c', v: 1 }], del: [] } });
  assert.equal(shell.posts.at(-1).put, undefined);

  // Held in flight: later changes wait and merge.
  const antes = shell.posts.length;
  const fetch0 = p.fetch;
  p.fetch = async (url, o) => {
    if (String(url).includes('alterar') && held.length < 1) await new Promise((r) => held.push(r));
    return fetch0(url, o);
  };
  em(p, 'fetch = globalThis.fetch');
  c("Store.docs['ven-loja-2026-01'].docs[0].v = 2; Store.put('ven-loja-2026-01', Store.docs['ven-loja-2026-01'], { m: 'docs', ids: ['a'] }); Store.flush()");
  await settle();
  c("Store.docs['ven-loja-2026-01'].docs[1].v = 3; Store.put('ven-loja-2026-01', Store.docs['ven-loja-2026-01'], { m: 'docs', ids: ['b'] })");
  c("Store.docs['ven-loja-2026-01'].docs = Store.docs['ven-loja-2026-01'].docs.filter((d) => d.id !== 'c'); Store.put('ven-loja-2026-01', Store.docs['ven-loja-2026-01'], { m: 'docs', ids: ['c'] })");
  c("Store.put('novo', { itens: [{ id: 'n' }] }, { m: 'itens', ids: ['n'] })");
  c("Store.put('y', { docs: [] }, { m: 'docs', ids: [] }); Store.put('y', { outra: [{ id: 1 }] }, { m: 'outra', ids: [1] })");
  c("Store.del('x')");
  c('Store.flush()');
  await settle();
  assert.equal(em(p, 'Store.porGravar()') > 0, true);
  held[0]();
  await c('Store.gravarJa()');
  const seguinte = shell.posts.slice(antes + 1);
  assert.equal(seguinte.length, 1, 'one save carries everything made meanwhile');
  assert.deepEqual(seguinte[0].rec['ven-loja-2026-01'], { m: 'docs', put: [{ id: 'b', v: 3 }], del: ['c'] });
  assert.deepEqual(Object.keys(seguinte[0].put).sort(), ['novo', 'y'], 'a new key or another member goes whole');
  assert.deepEqual(seguinte[0].del, ['x']);
  assert.deepEqual(shell.estado, js(em(p, 'Store.docs')));
  assert.equal(em(p, 'Store.porGravar()'), 0);
});

test("a document's stamps reach the disk with the records a save carries", async () => {
  const shell = fakeShell({ docs: { 'ven-loja-2026-01': { docs: [{ id: 'a', v: 1 }], mes: 1 } } });
  const p = await caixa({ shell, caixa: IDENTIDADE, docs: {} });
  assert.ok(em(p, 'S.user'), 'someone is logged in');
  for (const id of ['b', 'c']) {
    em(p, `Store.docs['ven-loja-2026-01'].docs.push({ id: '${id}' }); Store.put('ven-loja-2026-01', Store.docs['ven-loja-2026-01'], { m: 'docs', ids: ['${id}'] })`);
    await em(p, 'Store.gravarJa()');
    const doc = js(em(p, "Store.docs['ven-loja-2026-01']"));
    const r = shell.posts.at(-1).rec['ven-loja-2026-01'];
    assert.deepEqual(r.put.map((x) => x.id), [id], 'still only the new record');
    assert.ok(doc._uP && doc._uE);
    assert.deepEqual(r.campos, { _uP: doc._uP, _uE: doc._uE });
    assert.deepEqual(shell.estado['ven-loja-2026-01'], doc);
  }
  // The audit log carries no stamps: nothing beside its events.
  const log = shell.posts.flatMap((b) => Object.entries(b.rec || {})).filter(([k]) => k.startsWith('log-'));
  for (const [, r] of log) assert.equal(r.campos, undefined);
});

test('a failed save goes again under the changes made since, and the ping retries it', async () => {
  let falhar = true;
  const shell = fakeShell({ docs: { 'pos-loja': { sessoes: [{ id: 's1' }] } }, alterar: () => (falhar ? 500 : 200) });
  const p = await caixa({ shell, caixa: IDENTIDADE, docs: {} });
  em(p, "Store.docs['pos-loja'].sessoes.push({ id: 's2' }); Store.put('pos-loja', Store.docs['pos-loja'], { m: 'sessoes', ids: ['s2'] }); Store.flush()");
  await settle();
  await settle();
  assert.equal(em(p, 'GRAVA.falhas'), 1);
  em(p, "Store.docs['pos-loja'].sessoes[0].fechada = 'x'; Store.put('pos-loja', Store.docs['pos-loja'], { m: 'sessoes', ids: ['s1'] })");
  falhar = false;
  em(p, 'cxPing()');
  for (let i = 0; i < 6; i++) await settle();
  assert.deepEqual(shell.posts.at(-1).rec['pos-loja'].put.map((s) => s.id), ['s1', 's2']);
  assert.deepEqual(shell.estado['pos-loja'].sessoes.map((s) => [s.id, s.fechada]), [['s1', 'x'], ['s2', undefined]]);
  assert.equal(em(p, 'Store.porGravar()'), 0);
  assert.match(em(p, 'cxBarra()'), /MODO DEMONSTRAÇÃO|Caixa 1/);
  assert.ok(!em(p, 'cxBarra()').includes('por gravar'));
});

test('nothing counts over part of the history: views wait, computations refuse, and unread keys are never overwritten', async () => {
  const { Date: D } = relogio('2026-06-10T10:00:00');
  const docs = loja({
    'ven-loja-2025-03': { docs: [{ id: 'v1', tipo: 'FR', serie: 'X', num: 1, data: '2025-03-01', estado: 'N', linhas: [{ art: 'a1', qtd: 5, stock: true }], ent: { id: 'cf' }, totais: { total: 570 } }] },
    'com-loja-2024-01': { docs: [{ id: 'c1', tipo: 'VFT', data: '2024-01-01', estado: 'N', linhas: [{ art: 'a1', qtd: 20, liq: 1000, stock: true }], totais: { total: 1140 } }] },
  });
  const p = await caixa({ caixa: IDENTIDADE, docs, historico: false, globals: { Date: D } });
  assert.equal(em(p, 'Store.completo'), false);
  assert.equal(em(p, "Store.get('ven-loja-2025-03')"), undefined);
  for (const expr of ["docsTodos('ven')", 'valorizar()', "acharDoc('ven', 'v1')", "pendIndice('ven')"]) {
    assert.throws(() => em(p, expr), /A carregar o histórico/, expr);
  }
  assert.throws(() => em(p, "Store.put('ven-loja-2025-03', { docs: [] })"), /ainda não foram lidos/);
  em(p, "S.view = 'ven-cc'");
  assert.match(em(p, 'vPage()'), /A carregar o histórico… <span id="carga-pct">\d+%<\/span>/);
  em(p, "S.view = 'ven-pos'");
  assert.match(em(p, "posTile(ART().itens[0], posStock())"), /stock …/);

  await em(p, 'Store.carregarTudo()');
  assert.equal(em(p, 'Store.completo'), true);
  assert.equal(em(p, "acharDoc('ven', 'v1').d.id"), 'v1');
  assert.equal(em(p, "valorizar().st.a1.q"), 15);
  assert.match(em(p, "posTile(ART().itens[0], posStock())"), /stock 15/);
  em(p, "S.view = 'ven-cc'");
  assert.doesNotMatch(em(p, 'vPage()'), /A carregar/);
  assert.deepEqual(p.__shell.estado['ven-loja-2025-03'], docs['ven-loja-2025-03']);
});

// Sales on a shop whose older months are not read: the number and the digest
// chain follow the last document of the series, wherever it sits.
test('first sales of a new month and of a new year continue the series without reading what they do not need', async () => {
  const { R, Date: D } = relogio('2026-01-20T10:00:00');
  const a = await caixa({ caixa: IDENTIDADE, docs: loja(), globals: { Date: D } });
  const v1 = js(await venda(a, '2026-01-20', 'CX1-2026'));
  R.agora = new Date('2026-01-21T10:00:00').getTime();
  const v2 = js(await venda(a, '2026-01-21', 'CX1-2026'));
  assert.equal(v2.prevHash, v1.hash);
  const disco1 = await emDisco(a);

  // February: January is last month, read at start; nothing more is read.
  R.agora = new Date('2026-02-03T09:00:00').getTime();
  const b = await caixa({ caixa: IDENTIDADE, docs: disco1, historico: false, globals: { Date: D } });
  const lidasAntes = lidas(b.__shell).length;
  const v3 = js(await venda(b, '2026-02-03', 'CX1-2026'));
  assert.deepEqual([v3.num, v3.prevHash], [3, v2.hash]);
  assert.deepEqual(lidas(b.__shell).slice(lidasAntes), ['mov-loja-2026'], 'the tail was in the working set; the ledger is read for the posting');
  const disco2 = await emDisco(b);
  assert.equal(disco2['ven-loja-2026-01'].docs.length, 2);

  // June: the last sale is in February, not read at start. February is read,
  // January (older than the tail) is not.
  R.agora = new Date('2026-06-10T09:00:00').getTime();
  const c = await caixa({ caixa: IDENTIDADE, docs: disco2, historico: false, globals: { Date: D } });
  assert.equal(em(c, "Store.get('ven-loja-2026-02')"), undefined);
  const v4 = js(await venda(c, '2026-06-10', 'CX1-2026'));
  assert.deepEqual([v4.num, v4.prevHash], [4, v3.hash]);
  assert.ok(lidas(c.__shell).includes('ven-loja-2026-02'));
  assert.ok(!lidas(c.__shell).includes('ven-loja-2026-01'));
  const disco3 = await emDisco(c);
  assert.deepEqual(disco3['ven-loja-2026-06'].docs.map((d) => d.numero), ['FR CX1-2026/4']);
  assert.deepEqual(disco3['ven-loja-2026-02'].docs.map((d) => d.numero), ['FR CX1-2026/3']);

  // A new year's series was never numbered: its counters say so, and no
  // old month is read for it.
  R.agora = new Date('2027-01-02T09:00:00').getTime();
  const d = await caixa({ caixa: IDENTIDADE, docs: disco3, historico: false, globals: { Date: D } });
  const v5 = js(await venda(d, '2027-01-02', 'CX1-2027'));
  assert.deepEqual([v5.num, v5.prevHash], [1, '']);
  assert.ok(!lidas(d.__shell).some((k) => k.startsWith('ven-loja-2026-0')));
  // The same series again in the old year: its tail must be found first.
  const v6 = js(await venda(d, '2027-01-02', 'CX1-2026'));
  assert.deepEqual([v6.num, v6.prevHash], [5, v4.hash]);
  const disco4 = await emDisco(d);
  assert.equal(disco4['ser-loja'].s['FR|CX1-2027'].ult, 1);
  assert.equal(disco4['mov-loja-2026'].lancs.length, 4);
  assert.equal(disco4['mov-loja-2027'].lancs.length, 2);
});

// A list a sale adds to that the start did not name would cost the first
// sale a whole parse of a large document in the shell.
test('the start names to the shell every document and list a sale adds records to', async () => {
  const { Date: D } = relogio('2026-03-09T10:00:00');
  const p = await caixa({ caixa: IDENTIDADE, docs: loja(), globals: { Date: D } });
  const pedidos = pedidosA(p, '/local/preparar');
  assert.equal(pedidos.length, 1);
  const nomeadas = JSON.parse(pedidos[0].body);
  assert.equal(nomeadas['ven-loja-2026-03'], 'docs');
  assert.equal(nomeadas['mov-loja-2026'], 'lancs');
  em(p, 'abrirCaixa()');
  assert.ok(em(p, 'sessaoAberta()'));
  await venda(p, '2026-03-09', 'CX1-2026');
  await em(p, 'Store.gravarJa()');
  // A document new to the disk goes whole; records follow once it is there.
  const antes = p.__shell.posts.length;
  await venda(p, '2026-03-09', 'CX1-2026');
  await em(p, 'Store.gravarJa()');
  const listas = p.__shell.posts.slice(antes).flatMap((b) => Object.entries(b.rec || {}).map(([k, r]) => [k, r.m]));
  assert.ok(listas.length >= 3, JSON.stringify(listas));
  for (const [k, m] of listas) assert.equal(nomeadas[k], m, k);
});

test('one writer: another window holds the register until this one takes over', async () => {
  const shell = fakeShell({ docs: loja(), escritor: 'outra-janela' });
  let recarregou = 0;
  const p = await caixa({ shell, caixa: IDENTIDADE, docs: {} });
  p.location.reload = () => { recarregou++; };
  assert.equal(em(p, 'Store.bloqueio'), 'outra');
  assert.deepEqual(shell.leituras, [], 'nothing is read before the register is ours');
  em(p, 'render()');
  assert.match(p.__elements.root.innerHTML, /Esta caixa está aberta noutra janela\./);
  assert.match(p.__elements.root.innerHTML, /onclick="cxTomarCaixa\(\)"/);
  await em(p, 'cxTomarCaixa()');
  assert.equal(shell.escritor, em(p, 'Store.escritor'));
  assert.equal(recarregou, 1);
});

test('a window that lost the register turns read-only: no save, no document, and it says so', async () => {
  for (const como of ['ping', 'alterar']) {
    const { Date: D } = relogio('2026-03-05T10:00:00');
    const shell = fakeShell({ docs: loja() });
    const p = await caixa({ shell, caixa: IDENTIDADE, docs: {}, globals: { Date: D } });
    shell.escritor = 'nova-janela';
    if (como === 'ping') {
      em(p, 'cxPing()');
      for (let i = 0; i < 5; i++) await settle();
    } else {
      em(p, "Store.put('cli-loja', CLI())");
      await em(p, 'Store.gravarJa()').catch(() => {});
    }
    assert.equal(em(p, 'Store.deslocado'), true, como);
    assert.ok(js(p.__toasts).some((t) => t.m === 'Esta caixa está aberta noutra janela: esta janela só pode consultar.'), como);
    const n = shell.posts.length;
    em(p, "Store.put('art-loja', { itens: [] })");
    await assert.rejects(venda(p, '2026-03-05', 'CX1-2026'), /aberta noutra janela/);
    await settle();
    assert.equal(shell.posts.length, n, como);
    assert.equal(shell.estado['art-loja'].itens.length, 1);
    assert.match(em(p, 'vApp()'), /só pode consultar\. <button[^>]*onclick="cxTomarCaixa\(\)"/);
  }
});

test('closing the page: what is not on disk leaves with a request that outlives it; else the lease is given up', async () => {
  const shell = fakeShell({ docs: loja() });
  const p = await caixa({ shell, caixa: IDENTIDADE, docs: {} });
  em(p, "CLI().itens.push({ id: 'k2', nome: 'Ana' }); Store.put('cli-loja', CLI(), { m: 'itens', ids: ['k2'] })");
  em(p, 'cxAoSair()');
  const ultimo = shell.calls.at(-1);
  assert.equal(ultimo.url, '/local/alterar');
  assert.equal(ultimo.keepalive, true);
  assert.deepEqual(JSON.parse(ultimo.body).rec['cli-loja'].put.map((c) => c.id), ['k2']);
  await settle();
  assert.deepEqual(shell.estado['cli-loja'].itens.map((c) => c.id), ['cf', 'k2']);
  assert.ok(em(p, "sessionStorage.getItem('tavik_por_gravar')"), 'a copy for a reload of this tab');

  const q = await caixa({ shell: fakeShell({ docs: loja() }), caixa: IDENTIDADE, docs: {} });
  em(q, 'cxAoSair()');
  const fim = q.__shell.calls.at(-1);
  assert.deepEqual([fim.url, fim.keepalive, JSON.parse(fim.body).libertar], ['/local/escritor', true, true]);
  assert.equal(q.__shell.escritor, null);
});

test('a reload of the tab keeps its writer id and first sends what the closing page left', async () => {
  const shell = fakeShell({ docs: loja(), escritor: 'id-da-aba' });
  const sessao = new Map([
    ['tavik_escritor', 'id-da-aba'],
    ['tavik_por_gravar', JSON.stringify({ t: Date.now(), corpo: JSON.stringify({ escritor: 'id-da-aba', put: { 'x-loja': { v: 1 } } }) })],
  ]);
  const sessionStorage = {
    getItem: (k) => (sessao.has(k) ? sessao.get(k) : null), setItem: (k, v) => sessao.set(k, String(v)), removeItem: (k) => sessao.delete(k),
  };
  const p = await caixa({ shell, caixa: IDENTIDADE, docs: {}, globals: { sessionStorage } });
  assert.equal(em(p, 'Store.escritor'), 'id-da-aba');
  assert.equal(em(p, 'Store.bloqueio'), '');
  assert.deepEqual(shell.calls.slice(0, 3).map((c) => c.url), ['/local/escritor', '/local/alterar', '/local/chaves']);
  assert.deepEqual(js(em(p, "Store.get('x-loja')")), { v: 1 });
  assert.equal(sessao.has('tavik_por_gravar'), false);

  // A duplicate of a live tab copies its storage, flag included: new id.
  const q = await caixa({ shell, caixa: IDENTIDADE, docs: {}, globals: { sessionStorage } });
  assert.notEqual(em(q, 'Store.escritor'), 'id-da-aba');
  assert.equal(em(q, 'Store.bloqueio'), 'outra');
});

test('deleting keys not read yet leaves nothing to read: the history is then complete', async () => {
  const { Date: D } = relogio('2026-06-10T10:00:00');
  const p = await caixa({ docs: loja({ 'ven-demo-2024-01': { docs: [] }, 'log-demo-2024': { ev: [] } }), historico: false, globals: { Date: D } });
  assert.equal(em(p, 'Store.completo'), false);
  em(p, "Store.del('ven-demo-2024-01'); Store.del('log-demo-2024')");
  assert.equal(em(p, 'Store.completo'), true);
  await em(p, 'Store.carregarTudo()');
  const disco = await emDisco(p);
  assert.equal(disco['ven-demo-2024-01'], undefined);
  assert.equal(disco['log-demo-2024'], undefined);
});
