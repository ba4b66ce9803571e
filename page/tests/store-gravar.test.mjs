// Saves that write only what changed: each key's text is kept from the last
// save, so every body must still be, byte for byte, the whole map's JSON.
import { test, mock, beforeEach, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import vm from 'node:vm';
import { loadPage, fakeShell, scriptPieces } from './harness.mjs';

const SEM_CAIXA = scriptPieces().filter((p) => !p.startsWith('register/'));
const settle = () => new Promise((r) => setImmediate(r));

function advance(ms) {
  for (let i = 0; i < ms; i++) mock.timers.tick(1);
}

beforeEach(() => mock.timers.enable({ apis: ['setTimeout'] }));
afterEach(() => mock.timers.reset());

// Every post lands with the map's own JSON as it stood when it was sent.
async function boot(docs, { guardar = () => 200, blob = true } = {}) {
  const vistos = [];
  let page;
  const shell = fakeShell({
    guardar: (body, n) => {
      vistos.push({ body, mapa: JSON.stringify(page.Store.docs) });
      return guardar(body, n);
    },
  });
  page = loadPage({ pieces: SEM_CAIXA, globals: { fetch: shell.fetch, TAVIK_CAIXA: { versao: '1.0.4', caixa: null, docs } } });
  await settle();
  page.TEXTOS.blob = blob;
  return { page, shell, vistos, em: (expr) => vm.runInContext(expr, page) };
}

async function gravar(page) {
  page.Store.flush();
  advance(500);
  await settle();
  await settle();
}

const venda = (id, extra = {}) => ({ id, tipo: 'FR', num: 1, totais: { total: 114 }, ...extra });

function mapaInicial() {
  return {
    cfg: { users: [{ id: 'u', nome: 'Ana', user: 'ana' }], params: {} },
    'ser-demo': { s: { 'FR|DEMO-2026': { ult: 3 } } },
    'ven-demo-2026-12': { docs: [venda('v1'), venda('v2'), venda('v3')] },
    // Long enough to be written a batch at a time, with the odd values
    // JSON turns into null inside a list.
    'mov-demo-2026': { lancs: Array.from({ length: 1000 }, (_, i) => (i === 7 ? undefined : { id: 'l' + i, d: i / 3, t: 'Água · “x” 😀' })) },
    'log-demo-2026': { ev: [] },
    vazio: {},
  };
}

// Each step changes the map the way some writer of the page does.
const PASSOS = [
  ['a sale: counter, container, ledger and log put', (p) => {
    const ser = p.Store.get('ser-demo');
    ser.s['FR|DEMO-2026'].ult = 4;
    p.Store.put('ser-demo', ser);
    const v = p.Store.get('ven-demo-2026-12');
    v.docs.push(venda('v4', { num: 4 }));
    p.Store.put('ven-demo-2026-12', v);
    const m = p.Store.get('mov-demo-2026');
    m.lancs.push({ id: 'l-v4', d: 114 });
    p.Store.put('mov-demo-2026', m);
    p.audit('Documento emitido', 'FR DEMO-2026/4', '');
  }],
  ['a new key put', (p) => p.Store.put('pos-demo', { sessoes: [{ id: 's1', fundo: 10 }] })],
  ['a document replaced by a new object', (p) => p.Store.put('ser-demo', { s: { 'FR|DEMO-2026': { ult: 9 } } })],
  ['a key deleted', async (p) => { await p.Store.del('vazio'); }],
  ['a sync: records marked in place, the same object assigned back, the version moved', (p, em) => {
    em("Store.docs['ven-demo-2026-12'].docs[0].sync = 'agora'; Store.docs['ven-demo-2026-12'] = Store.docs['ven-demo-2026-12']");
    em("Store.docs['art-demo'] = { itens: [{ id: 'a1', desc: 'Pão' }] }; Store.ver++; Store.saveLocal()");
  }],
  ['a link: the demonstration keys deleted in place and the version moved', (p, em) => {
    em("Object.keys(Store.docs).filter((k) => /-demo(-|$)/.test(k)).forEach((k) => { delete Store.docs[k]; })");
    em("Store.docs['emp-loja'] = { id: 'loja' }; Store.ver++; Store.saveLocal()");
  }],
  ['a register start: a new document assigned without put or version', (p, em) => {
    em("Store.docs.cfg = { users: [{ id: 'op' }], params: {} }");
    p.Store.put('cli-loja', { itens: [] });
  }],
  ['a document whose JSON is nothing', (p, em) => {
    em("Store.docs.nada = undefined; Store.docs.fn = () => 1");
    p.Store.put('x', { lista: [undefined, () => 1, null], nada: undefined });
  }],
];

test('every save posts exactly the JSON of the whole map, whatever changed since the last one', async () => {
  for (const blob of [true, false]) {
    const { page, vistos, em } = await boot(mapaInicial(), { blob });
    page.TEXTOS.lote = 64;
    await gravar(page);
    for (const [nome, passo] of PASSOS) {
      await passo(page, em);
      await gravar(page);
      const ultimo = vistos.at(-1);
      assert.equal(ultimo.body, ultimo.mapa, `${nome} (${blob ? 'Blob' : 'text'})`);
    }
    assert.equal(vistos.length, PASSOS.length + 1);
  }
});

test('a put key goes with its new text; a key not put keeps the text of the last save', async () => {
  const { page, vistos } = await boot(mapaInicial());
  await gravar(page);
  // Changed in place without a put: only a put tells the store to write it.
  page.Store.get('log-demo-2026').ev.push({ acao: 'sem put' });
  const v = page.Store.get('ven-demo-2026-12');
  v.docs.push(venda('v4'));
  page.Store.put('ven-demo-2026-12', v);
  await gravar(page);
  const enviado = JSON.parse(vistos.at(-1).body);
  assert.equal(enviado['ven-demo-2026-12'].docs.length, 4);
  assert.deepEqual(enviado['log-demo-2026'], { ev: [] });
  // Moving the version, as writers around put do, writes everything again.
  page.Store.ver++;
  await gravar(page);
  assert.equal(vistos.at(-1).body, vistos.at(-1).mapa);
  assert.equal(JSON.parse(vistos.at(-1).body)['log-demo-2026'].ev.length, 1);
});

test('a failed save leaves nothing out of the next one', async () => {
  const { page, vistos } = await boot(mapaInicial(), { guardar: (body, n) => (n === 2 ? 500 : 200) });
  await gravar(page);
  page.Store.put('ser-demo', { s: { 'FR|DEMO-2026': { ult: 5 } } });
  await gravar(page);
  page.Store.put('pos-demo', { sessoes: [] });
  await gravar(page);
  const ultimo = JSON.parse(vistos.at(-1).body);
  assert.equal(ultimo['ser-demo'].s['FR|DEMO-2026'].ult, 5);
  assert.deepEqual(ultimo['pos-demo'], { sessoes: [] });
  assert.equal(vistos.at(-1).body, vistos.at(-1).mapa);
});

// A save that yields between batches: the page goes on meanwhile, selling
// and saving; what is posted must still be one moment of the map.
async function gravarAosBocados(page, shell, entre) {
  page.TEXTOS.fatiaMs = 0;
  page.TEXTOS.fatiaMin = 0;
  page.TEXTOS.lote = 50;
  page.Store.flush();
  advance(500);
  assert.ok(page.GUARDA.emCurso && shell.posts.length === 0, 'the save is under way, letting the page run');
  let i = 0;
  while (page.GUARDA.emCurso || page.GUARDA.pendente || page.GUARDA.t) {
    await settle();
    await entre(i++, page);
    advance(1);
    if (i > 5000) throw new Error('the save never ended');
  }
  await settle();
}

test('a save that yields writes again what was put meanwhile and posts one moment of the map', async () => {
  const casos = [
    ['the list being written grows', (i, p) => {
      if (i !== 3) return;
      const m = p.Store.get('mov-demo-2026');
      m.lancs.push({ id: 'novo' });
      p.Store.put('mov-demo-2026', m);
    }],
    ['a record of the list already written changes', (i, p) => {
      if (i !== 6) return;
      const m = p.Store.get('mov-demo-2026');
      m.lancs[0].d = -1;
      p.Store.put('mov-demo-2026', m);
    }],
    ['a key already written is put, and a sale lands after it', (i, p) => {
      if (i === 2) p.Store.put('cfg', { users: [], params: { x: 1 } });
      if (i === 10) {
        p.Store.put('ser-demo', { s: { 'FR|DEMO-2026': { ult: 4 } } });
        const v = p.Store.get('ven-demo-2026-12');
        v.docs.push(venda('v4', { num: 4 }));
        p.Store.put('ven-demo-2026-12', v);
      }
    }],
    ['the version moves under it', (i, p) => {
      if (i !== 5) return;
      p.Store.get('ven-demo-2026-12').docs[1].sync = 'x';
      p.Store.ver++;
    }],
    ['a key is deleted under it', async (i, p) => {
      if (i === 4) await p.Store.del('log-demo-2026');
    }],
  ];
  for (const [nome, entre] of casos) {
    const { page, vistos, shell } = await boot(mapaInicial());
    await gravarAosBocados(page, shell, entre);
    assert.ok(vistos.length >= 1, nome);
    for (const v of vistos) assert.equal(v.body, v.mapa, nome);
    assert.equal(vistos.at(-1).mapa, JSON.stringify(page.Store.docs), `${nome}: the last post is the map as it stands`);
    assert.equal(shell.posts.length, vistos.length);
  }
});

test('while a save is being written no second one starts; the newest map follows once', async () => {
  let pedidos = 0;
  let emVoo = 0;
  let maxEmVoo = 0;
  const { page, vistos, shell } = await boot(mapaInicial(), {
    guardar: async () => {
      pedidos++;
      maxEmVoo = Math.max(maxEmVoo, ++emVoo);
      await settle();
      emVoo--;
      return 200;
    },
  });
  await gravarAosBocados(page, shell, (i, p) => {
    if (i % 7 === 3 && i < 40) p.Store.put('ser-demo', { s: { 'FR|DEMO-2026': { ult: 10 + i } } });
    if (i % 11 === 5 && i < 40) p.Store.flush();
  });
  assert.equal(maxEmVoo, 1);
  assert.ok(pedidos >= 2 && pedidos <= 4, `posts: ${pedidos}`);
  assert.equal(vistos.at(-1).mapa, JSON.stringify(page.Store.docs));
  assert.equal(JSON.parse(vistos.at(-1).body)['ser-demo'].s['FR|DEMO-2026'].ult, 48);
});

test('a hidden page writes its save in one go', async () => {
  const { page, shell } = await boot(mapaInicial());
  page.document.hidden = true;
  page.TEXTOS.fatiaMs = 0;
  page.TEXTOS.fatiaMin = 0;
  page.TEXTOS.lote = 10;
  page.Store.put('pos-demo', { sessoes: [] });
  advance(950);
  assert.equal(shell.posts.length, 1, 'posted in the timer that fired, without yielding');
});
