import { test, mock, beforeEach, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { caixa, em, js, venda, pedidosA, settle, emDisco, IDENTIDADE } from './cx-ambiente.mjs';

beforeEach(() => mock.timers.enable({ apis: ['setTimeout', 'setInterval'] }));
afterEach(() => mock.timers.reset());

const MARCA_ANTIGA = '2025-03-01T09:00:00.000Z';

// A linked shop with three unsent sales (one already known to the cloud by
// an earlier answer that was lost), one sent sale, a closed and an open
// cash session and one already sent.
function loja() {
  return {
    'emp-loja': { id: 'loja', nome: 'Loja do Kilamba' },
    'art-loja': { itens: [{ id: 'a1', desc: 'Antigo' }] },
    'cli-loja': { itens: [] },
    'ser-loja': { s: { 'FR|CX1-2025': 3 } },
    'ven-loja-2025-03': { docs: [venda('v1'), venda('v2'), venda('v0', { sync: MARCA_ANTIGA })] },
    'ven-loja-2025-04': { docs: [venda('v3')] },
    'pos-loja': {
      sessoes: [
        { id: 's1', aberta: '2025-03-14T08:00:00.000Z', fechada: '2025-03-14T18:00:00.000Z' },
        { id: 's2', aberta: '2025-04-01T08:00:00.000Z' },
        { id: 's0', fechada: '2025-03-01T18:00:00.000Z', sync: true },
      ],
    },
  };
}

async function ligada(rotaSync, docs = loja()) {
  return caixa({ caixa: IDENTIDADE, docs, rotas: { '/local/sync': rotaSync } });
}

const marcas = (p) => js(em(p, `[...Object.keys(Store.docs)].filter((k) => k.startsWith('ven-')).sort()
  .flatMap((k) => Store.docs[k].docs.map((d) => [d.id, d.sync || null]))`));
const sessoes = (p) => js(em(p, "Store.docs['pos-loja'].sessoes.map((s) => [s.id, s.sync || null])"));

test('a sync sends the unsent sales and sessions, and marks only what the cloud names', async () => {
  let enviado;
  const novosArtigos = { itens: [{ id: 'n1', desc: 'Novo' }, { id: 'n2', desc: 'Outro' }] };
  const p = await ligada((corpo) => {
    enviado = corpo;
    return [200, { recebidos: ['v1', 'v3', 'v0', 'v1', 'desconhecida'], dados: { 'art-loja': novosArtigos, 'cli-loja': null, 'logo-loja': { png: 'x' } }, caixa: { nome: 'Caixa 1 (balcão)' } }];
  });
  await em(p, 'cxSync()');
  assert.deepEqual(enviado.vendas.map((v) => v.id), ['v1', 'v2', 'v3']);
  assert.deepEqual(enviado.vendas[0], venda('v1'), 'whole records');
  assert.deepEqual(enviado.sessoes.map((s) => s.id), ['s1', 's2']);
  const m = marcas(p);
  assert.deepEqual(m.map(([id, s]) => [id, s === null ? null : s === MARCA_ANTIGA ? 'antiga' : 'nova']),
    [['v1', 'nova'], ['v2', null], ['v0', 'antiga'], ['v3', 'nova']]);
  assert.ok(!Number.isNaN(Date.parse(m[0][1])));
  assert.deepEqual(sessoes(p), [['s1', true], ['s2', null], ['s0', true]]);
  assert.deepEqual(js(em(p, "Store.docs['art-loja']")), novosArtigos);
  assert.deepEqual(js(em(p, "Store.docs['cli-loja']")), { itens: [] }, 'an empty value replaces nothing');
  assert.deepEqual(js(em(p, "Store.docs['logo-loja']")), { png: 'x' });
  assert.deepEqual(js(em(p, 'TAVIK_CAIXA.caixa')), { ...IDENTIDADE, nome: 'Caixa 1 (balcão)' });
  assert.deepEqual(js(em(p, 'CXS')), { estado: 'sincronizado', ult: js(em(p, 'CXS.ult')), erro: '', aSinc: false });
  assert.ok(em(p, 'CXS.ult'));
  assert.deepEqual(js(p.__toasts), [{ m: '4 venda(s) enviada(s). Artigos e clientes actualizados.', kind: '' }]);

  // The marks reach the disk with the save that follows.
  const gravado = await emDisco(p);
  assert.equal(gravado['ven-loja-2025-03'].docs[0].sync, m[0][1]);
  assert.equal(gravado['pos-loja'].sessoes[0].sync, true);
});

test('closed sessions are marked only by an answer that acknowledges what it received', async () => {
  for (const [nome, resposta, marcada] of [
    ['with recebidos', { recebidos: [] }, true],
    ['without recebidos', { dados: {} }, false],
    ['not JSON', '<html>portal</html>', false],
  ]) {
    const p = await ligada(() => [200, resposta]);
    await em(p, 'cxSync(true)');
    assert.deepEqual(sessoes(p)[0], ['s1', marcada || null], nome);
  }
});

test('a silent sync shows no toast, and one that received nothing only says the data was updated', async () => {
  const p = await ligada(() => [200, { recebidos: [] }]);
  await em(p, 'cxSync(true)');
  assert.deepEqual(js(p.__toasts), []);
  await em(p, 'cxSync()');
  assert.deepEqual(js(p.__toasts), [{ m: 'Artigos e clientes actualizados.', kind: '' }]);
});

test('every failed sync keeps every document as it was', async () => {
  const SEM_REDE = 'Sem ligação à internet: as vendas ficam guardadas neste computador e seguem quando houver rede.';
  const casos = [
    ['shell unreachable', () => { throw new TypeError('Failed to fetch'); }, 'sem internet', SEM_REDE, true],
    ['no internet at the shell', () => [503, { e: 'Sem ligação à internet.' }], 'sem internet', 'Sem ligação à internet.', true],
    ['revoked', () => [401, { e: 'Caixa revogado.' }], 'erro', 'Caixa revogado.', false],
    ['not linked at the shell, no message', () => [401, 'nada'], 'erro', 'Erro 401', false],
    ['cloud error', () => [500, { e: 'Manutenção.' }], 'erro', 'Manutenção.', true],
    ['guard', () => [403, 'acesso recusado\n'], 'erro', 'Erro 403', true],
  ];
  for (const [nome, rota, estado, erro, continuaLigado] of casos) {
    const p = await ligada(rota);
    const antes = js(em(p, 'Store.docs'));
    await em(p, 'cxSync()');
    // Unlinked by the answer, the counter moves to the demonstration shop,
    // whose files are the only ones added.
    const depois = js(em(p, 'Store.docs'));
    if (!continuaLigado) for (const k of ['emp-demo', 'art-demo', 'cli-demo']) if (!antes[k]) delete depois[k];
    assert.deepEqual(depois, antes, nome);
    assert.deepEqual([em(p, 'CXS.estado'), em(p, 'CXS.erro'), em(p, 'CXS.aSinc'), em(p, 'CXS.ult')], [estado, erro, false, ''], nome);
    assert.equal(em(p, 'cxLigado()'), continuaLigado, nome);
    assert.equal(em(p, 'S.emp'), continuaLigado ? 'loja' : 'demo', nome);
    assert.deepEqual(js(p.__toasts), continuaLigado ? [] : [{ m: 'Este caixa foi desligado no Tavik Software. Ligue-o de novo.', kind: 'bad' }], nome);
  }
});

test('junk answers never lose a sale or a mark', async () => {
  const casos = [
    // A page from a proxy on the way says nothing about what the cloud got.
    ['not JSON', () => [200, '<html>ok</html>'], 'sem internet'],
    ['JSON but not an object', () => [200, ['v1', 'v2']], 'sem internet'],
    ['no recebidos', () => [200, { dados: {} }]],
    ['recebidos not a list', () => [200, { recebidos: 'v1' }]],
    ['dados overwriting sales, sessions and counters', () => [200, {
      recebidos: [], dados: { 'ven-loja-2025-03': { docs: [] }, 'pos-loja': { sessoes: [] }, 'ser-loja': { s: {} } },
    }]],
    ['dados of the wrong shape', () => [200, { recebidos: [], dados: { 'art-loja': 'x', 'cli-loja': { itens: 'x' }, 'emp-loja': [1] } }]],
    ['dados not an object', () => [200, { recebidos: [], dados: 'lixo' }]],
    ['identity not an object', () => [200, { recebidos: [], caixa: 'x' }]],
  ];
  for (const [nome, rota, estado = 'sincronizado'] of casos) {
    // Only an open session: one that the answer could rightly mark would
    // hide a change that should not be there.
    const docs = loja();
    docs['pos-loja'].sessoes = [{ id: 's2', aberta: '2025-04-01T08:00:00.000Z' }];
    const p = await ligada(rota, docs);
    const antes = js(em(p, 'Store.docs'));
    await em(p, 'cxSync(true)');
    assert.equal(em(p, 'CXS.estado'), estado, nome);
    assert.deepEqual(js(em(p, 'Store.docs')), antes, nome);
    assert.deepEqual(js(em(p, 'TAVIK_CAIXA.caixa')), IDENTIDADE, nome);
  }
});

test('one sync at a time; what changes during the wait goes with the next one', async () => {
  const respostas = [];
  const enviados = [];
  const p = await ligada((corpo) => {
    enviados.push(corpo);
    return new Promise((r) => respostas.push(r));
  });
  const primeira = em(p, 'cxSync(true)');
  await settle();
  assert.equal(em(p, 'CXS.aSinc'), true);
  assert.equal(em(p, 'CXS.estado'), 'a sincronizar');
  await em(p, 'cxSync()');
  assert.equal(enviados.length, 1, 'a click during the wait does nothing');
  // Meanwhile the open session is closed and one more sale is made.
  em(p, `Store.docs['pos-loja'].sessoes[1].fechada = '2025-04-01T18:00:00.000Z';
    Store.docs['ven-loja-2025-04'].docs.push({ id: 'v4', cx: 'cx-1' })`);
  respostas[0]([200, { recebidos: ['v1', 'v2', 'v3'] }]);
  await primeira;
  assert.deepEqual(sessoes(p), [['s1', true], ['s2', null], ['s0', true]]);
  assert.deepEqual(js(em(p, 'cxPendentes()')).map((v) => v.id), ['v4']);

  const segunda = em(p, 'cxSync(true)');
  await settle();
  assert.deepEqual(enviados[1].sessoes.map((s) => [s.id, !!s.fechada]), [['s2', true]]);
  assert.deepEqual(enviados[1].vendas.map((v) => v.id), ['v4']);
  respostas[1]([200, { recebidos: ['v4'] }]);
  await segunda;
  assert.deepEqual(sessoes(p), [['s1', true], ['s2', true], ['s0', true]]);
  assert.deepEqual(js(em(p, 'cxPendentes()')), []);
});

test('an unlinked register does not sync, and an unlink during the wait is not undone by the answer', async () => {
  let responder;
  const p = await ligada(() => new Promise((r) => { responder = r; }));
  const s = em(p, 'cxSync(true)');
  await settle();
  em(p, 'TAVIK_CAIXA.caixa = null');
  responder([200, { recebidos: ['v1'], caixa: { nome: 'Caixa novo' } }]);
  await s;
  assert.equal(em(p, 'TAVIK_CAIXA.caixa'), null);
  assert.deepEqual(marcas(p).find(([id]) => id === 'v1')[1] !== null, true, 'the cloud has it: the mark stays');
  await em(p, 'cxSync()');
  assert.equal(pedidosA(p, '/local/sync').length, 1);
});
