import { test, mock, beforeEach, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { loadPage, fakeShell, scriptPieces } from './harness.mjs';

// The store on its own: register mode's start would add its operator and
// demonstration shop to the maps these tests count.
const SEM_CAIXA = scriptPieces().filter((p) => !p.startsWith('register/'));

// Lets the promises of a fake request settle between timer ticks.
const settle = () => new Promise((r) => setImmediate(r));

// The mocked clock runs timers set inside a tick from the end of that tick,
// so time moves a millisecond at a time to keep chained timers exact.
function advance(ms) {
  for (let i = 0; i < ms; i++) mock.timers.tick(1);
}

let page;
let shell;

async function boot(opts = {}) {
  shell = fakeShell(opts);
  page = loadPage({ pieces: SEM_CAIXA, globals: { fetch: shell.fetch, TAVIK_CAIXA: { versao: '1.0.4', caixa: null } } });
  for (let i = 0; i < 20 && !page.Store.ready; i++) await settle();
  assert.equal(page.Store.ready, true);
  return page;
}

const saves = () => shell.posts;

// Objects made inside the page come from another realm; compare their data.
const plain = (v) => JSON.parse(JSON.stringify(v));

function toasts() {
  return page.document.body.children.filter((el) => String(el.className).startsWith('toast'));
}

beforeEach(() => mock.timers.enable({ apis: ['setTimeout'] }));
afterEach(() => mock.timers.reset());

test('boot probes the state address, then reads the key list and the documents it needs', async () => {
  const docs = { 'emp-demo': { id: 'demo', nome: 'LOJA' }, 'ven-demo-2019-01': { docs: [] } };
  await boot({ docs });
  assert.deepEqual(shell.calls.slice(0, 4).map((c) => c.url), ['api/state?t=', '/local/escritor', '/local/chaves', '/local/ler']);
  assert.deepEqual(shell.leituras[0], ['emp-demo']);
  assert.equal(page.Store.mode, 'local');
  assert.equal(page.Store.get('emp-demo').nome, 'LOJA');
  assert.equal(page.Store.get('emp-demo'), page.Store.get('emp-demo'), 'get hands out the stored object itself');
  await page.Store.carregarTudo();
  assert.equal(page.Store.completo, true);
  assert.deepEqual(plain(page.Store.get('ven-demo-2019-01')), { docs: [] });
});

test('a shell without documents gives an empty, complete map and reads nothing', async () => {
  await boot();
  assert.deepEqual(Object.keys(page.Store.docs), []);
  assert.equal(page.Store.completo, true);
  assert.deepEqual(shell.leituras, []);
});

test('two puts 100 ms apart give one save 450 ms after the second', async () => {
  await boot();
  page.Store.put('art-demo', { itens: [] });
  advance(100);
  page.Store.put('cli-demo', { itens: [] });
  advance(449);
  assert.equal(saves().length, 0);
  advance(1);
  await settle();
  assert.equal(saves().length, 1);
  assert.deepEqual(Object.keys(saves()[0].put).sort(), ['art-demo', 'cli-demo']);
  assert.equal(saves()[0].escritor, page.Store.escritor);
  advance(5000);
  await settle();
  assert.equal(saves().length, 1);
  assert.equal(toasts().length, 0);
});

test('a burst of 1,000 puts produces exactly one save', async () => {
  await boot();
  for (let i = 0; i < 1000; i++) {
    page.Store.put('k' + (i % 10), { n: i });
    advance(1);
  }
  advance(450);
  await settle();
  advance(5000);
  assert.equal(saves().length, 1);
  assert.equal(saves()[0].put.k9.n, 999);
  assert.equal(page.Store.ver, 1000);
});

test('a flush with nothing changed sends nothing', async () => {
  await boot();
  page.Store.flush();
  advance(500);
  await settle();
  assert.deepEqual(saves(), []);
  assert.equal(await page.Store.gravarJa(), true);
});

test('saves never overlap; what changed meanwhile goes once, as it stands, after the first answered', async () => {
  const held = [];
  await boot({ alterar: () => new Promise((r) => held.push(r)) });
  page.Store.put('a', { v: 1 });
  advance(450);
  await settle();
  assert.equal(saves().length, 1);
  for (const v of [2, 3, 4]) {
    page.Store.put('a', { v });
    page.Store.put('b' + v, { v });
    advance(450);
    await settle();
  }
  assert.equal(saves().length, 1, 'no second save while one is in flight');
  held[0](200);
  await settle();
  await settle();
  assert.equal(saves().length, 2, 'one follow-up save once the first answered');
  assert.deepEqual(saves()[1].put, { a: { v: 4 }, b2: { v: 2 }, b3: { v: 3 }, b4: { v: 4 } });
  held[1](200);
  await settle();
  advance(5000);
  await settle();
  assert.equal(saves().length, 2);
  assert.deepEqual(shell.estado, { a: { v: 4 }, b2: { v: 2 }, b3: { v: 3 }, b4: { v: 4 } });
});

test('a failed save says so once, is tried again with a growing wait, and loses nothing', async () => {
  for (const failure of [500, 400, new TypeError('Failed to fetch')]) {
    await boot({ alterar: (body, n) => (n <= 3 ? failure : 200) });
    page.Store.put('a', { v: 1 });
    advance(450);
    await settle();
    const bad = toasts();
    assert.equal(bad.length, 1, String(failure));
    assert.equal(bad[0].className, 'toast bad');
    assert.equal(bad[0].textContent, 'Não foi possível gravar no disco deste computador.');
    assert.equal(page.Store.porGravar(), 1);
    page.Store.put('b', { v: 2 });
    advance(450);
    await settle();
    // Retried after 1 s, then 2 s: each try carries everything not on disk.
    assert.equal(saves().length, 1);
    advance(550);
    await settle();
    assert.equal(saves().length, 2);
    assert.deepEqual(Object.keys(saves()[1].put).sort(), ['a', 'b']);
    advance(1999);
    await settle();
    assert.equal(saves().length, 2);
    advance(1);
    await settle();
    await settle();
    assert.equal(saves().length, 3);
    assert.deepEqual(shell.estado, {}, String(failure));
    advance(4000);
    await settle();
    await settle();
    assert.deepEqual(shell.estado, { a: { v: 1 }, b: { v: 2 } }, String(failure));
    assert.equal(page.Store.porGravar(), 0);
    assert.equal(toasts().length, 1);
  }
});

test('del removes the key on disk at once, without the flush delay', async () => {
  await boot({ docs: { a: {}, b: {} } });
  const ver = page.Store.ver;
  await page.Store.del('a');
  assert.equal(page.Store.ver, ver + 1);
  await settle();
  assert.deepEqual(saves()[0].del, ['a']);
  assert.deepEqual(shell.estado, { b: {} });
});

test('the consultation profile may not change data', async () => {
  await boot();
  page.S.user = { id: 'u', nome: 'Consulta', user: 'c', perfil: 'cliente' };
  page.Store.put('art-demo', { itens: [] });
  page.Store.put('log-demo-2026', { ev: [] });
  page.Store.put('cfg', { users: [], params: {} });
  assert.equal(page.Store.get('art-demo'), undefined);
  assert.equal(page.Store.get('log-demo-2026'), undefined);
  assert.ok(page.Store.get('cfg'));
  const msgs = toasts().map((t) => t.textContent);
  assert.deepEqual(msgs, ['Perfil de consulta: não é possível alterar dados.']);
});

test('without the injected object the map lives in local storage', async () => {
  shell = fakeShell();
  page = loadPage({ globals: { fetch: shell.fetch } });
  page.localStorage.setItem('tavik_app_v2', '{"x":{"v":1}}');
  await settle();
  assert.deepEqual(plain(page.Store.docs), { x: { v: 1 } });
  page.Store.put('y', { v: 2 });
  advance(450);
  assert.deepEqual(JSON.parse(page.localStorage.getItem('tavik_app_v2')), { x: { v: 1 }, y: { v: 2 } });
  assert.equal(shell.posts.length, 0);
  assert.equal(page.Store.completo, true);
});

test('renderSoon waits while the user types in the work area', async () => {
  await boot();
  let draws = 0;
  const realRender = page.render;
  page.render = () => { draws++; };
  const input = { tagName: 'INPUT', closest: (s) => (s === 'main' ? {} : null) };
  page.document.activeElement = input;
  page.renderSoon();
  advance(1000);
  assert.equal(draws, 0);
  page.document.activeElement = null;
  advance(250);
  assert.equal(draws, 1);
  page.render = realRender;
});

test('carimbar stamps records and documents', async () => {
  await boot();
  const { carimbar } = page;
  page.S.user = { nome: 'Ana', user: 'ana' };

  const doc = { itens: [{ id: 'a' }, { id: 'b', _cP: 'Rui', _cE: '2025-01-01T00:00:00.000Z' }, { semId: 1 }], outro: 5 };
  carimbar('art-x', doc);
  assert.equal(doc.itens[0]._cP, 'Ana');
  assert.match(doc.itens[0]._cE, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
  assert.equal(doc.itens[1]._cP, 'Rui', 'existing creation stamps stay');
  assert.equal(doc.itens[1]._cE, '2025-01-01T00:00:00.000Z');
  assert.equal(doc.itens[2]._cP, undefined);
  assert.equal(doc._uP, 'Ana');
  assert.equal(doc.itens[0]._aE, undefined, 'no previous text, no modification stamps');

  // With a previous text: changed records get modification stamps, unchanged
  // ones keep the previous ones, creation stamps are carried over.
  const old = JSON.stringify({ itens: [
    { id: 'a', v: 1, _cP: 'Rui', _cE: 'T0', _aP: 'Rui', _aE: 'T1' },
    { id: 'b', v: 1, _cP: 'Rui', _cE: 'T0', _aP: 'Eva', _aE: 'T2' },
  ] });
  const now = { itens: [{ id: 'a', v: 2 }, { id: 'b', v: 1 }] };
  carimbar('art-x', now, old);
  assert.deepEqual([now.itens[0]._cP, now.itens[0]._cE, now.itens[0]._aP], ['Rui', 'T0', 'Ana']);
  assert.deepEqual([now.itens[1]._cE, now.itens[1]._aP, now.itens[1]._aE], ['T0', 'Eva', 'T2']);

  const unread = { itens: [{ id: 'a' }] };
  carimbar('art-x', unread, '{not json');
  assert.equal(unread.itens[0]._cP, 'Ana');

  page.S.user = { nome: '', user: 'ana' };
  const byLogin = { itens: [{ id: 'z' }] };
  carimbar('art-x', byLogin);
  assert.equal(byLogin.itens[0]._cP, 'ana', 'the login name stands in for an empty display name');

  for (const k of ['cfg', 'log-demo-2026']) {
    const d = { itens: [{ id: 'a' }] };
    carimbar(k, d);
    assert.deepEqual(d, { itens: [{ id: 'a' }] }, k);
  }
  page.S.user = null;
  const nobody = { itens: [{ id: 'a' }] };
  carimbar('art-x', nobody);
  assert.deepEqual(nobody, { itens: [{ id: 'a' }] });
});

test('put stamps through carimbar but not logs, and never fails on a bad document', async () => {
  await boot();
  page.S.user = { nome: 'Ana', user: 'ana', perfil: 'admin' };
  page.Store.put('log-demo-2026', { ev: [{ id: 'x' }] });
  assert.equal(page.Store.get('log-demo-2026').ev[0]._cP, undefined);
  page.Store.put('art-demo', { itens: [{ id: 'a' }] });
  assert.equal(page.Store.get('art-demo').itens[0]._cP, 'Ana');
  const frozen = Object.freeze({ itens: Object.freeze([Object.freeze({ id: 'a' })]) });
  page.Store.put('art-f', frozen);
  assert.equal(page.Store.get('art-f'), frozen);
});

test('audit keeps 3,000 events per year and 200-character details', async () => {
  await boot();
  const year = new Date().getFullYear();
  page.audit('Ignorado', 'x', 'sem utilizador');
  assert.equal(page.Store.get(`log-geral-${year}`), undefined);

  page.S.user = { nome: 'Ana', user: 'ana', perfil: 'admin' };
  page.audit('Caixa aberta', null, 'd'.repeat(250));
  const geral = page.Store.get(`log-geral-${year}`).ev[0];
  assert.deepEqual([geral.u, geral.acao, geral.ref, geral.det.length], ['ana', 'Caixa aberta', '', 200]);

  page.S.emp = 'demo';
  const k = `log-demo-${year}`;
  page.Store.docs[k] = { ev: Array.from({ length: 3000 }, (_, i) => ({ ref: String(i) })) };
  page.audit('Documento emitido', 'FR DEMO-2026/1', '😀'.repeat(300));
  const ev = page.Store.get(k).ev;
  assert.equal(ev.length, 3000);
  assert.equal(ev[0].ref, '1', 'the oldest event went');
  assert.equal(ev[2999].ref, 'FR DEMO-2026/1');
  assert.equal(Array.from(ev[2999].det).length, 200, 'cut by characters, never inside one');

  page.Store.docs[k] = { ev: 'estragado' };
  page.audit('Cliente gravado', 7);
  assert.deepEqual(plain(page.Store.get(k).ev.map((e) => e.ref)), ['7']);
});
