import test from 'node:test';
import assert from 'node:assert/strict';
import { pagina, em, artigo, documento, guardar } from './stock-ambiente.mjs';

const perto = (a, b, msg) => assert.ok(Math.abs(a - b) < 1e-6, `${msg}: ${a} != ${b}`);

function valorizado({ metodo = 'CMP', arts = [artigo('a')], docs, emp = {} }) {
  const ctx = pagina({ docs: { 'art-demo': { itens: arts } }, emp: { integ: { valorimetria: metodo }, ...emp } });
  guardar(ctx, docs);
  return { ctx, r: em(ctx, 'valorizar()') };
}

// in 10 at 100, in 10 at 130, out 5
const BASE = () => [
  documento('EI', '2025-01-02', [['a', 10, 100]]),
  documento('EI', '2025-01-03', [['a', 10, 130]]),
  documento('FR', '2025-01-04', [['a', 5, 200]]),
];

test('the three methods value the same history as the counter expects', () => {
  const casos = [
    { metodo: 'CMP', saida: 575, q: 15, v: 1725 },
    { metodo: 'FIFO', saida: 500, q: 15, v: 1800, lay: [[5, 100], [10, 130]] },
    { metodo: 'PADRAO', pc: 110, saida: 550, q: 15, v: 1750, entradas: 2300 },
    { metodo: 'qualquer', saida: 575, q: 15, v: 1725 },
  ];
  for (const c of casos) {
    const { r } = valorizado({ metodo: c.metodo, arts: [artigo('a', { pc: c.pc || 0 })], docs: BASE() });
    const s = r.st.a;
    assert.equal(r.sai.length, 1, c.metodo);
    perto(-r.sai[0].valor, c.saida, `${c.metodo} exit`);
    perto(s.q, c.q, `${c.metodo} quantity`);
    perto(s.v, c.v, `${c.metodo} value`);
    if (c.lay) assert.deepEqual([...s.lay.map((l) => [l.q, l.c])], c.lay);
    if (c.entradas) perto(r.mov.filter((m) => m.q > 0).reduce((t, m) => t + m.valor, 0), c.entradas, 'entries at own cost');
  }
});

test('sales beyond the stock under each method', () => {
  // in 10 at 100, out 15, out 2, in 4 at 130
  const docs = () => [
    documento('EI', '2025-01-02', [['a', 10, 100]]),
    documento('FR', '2025-01-03', [['a', 15, 200]]),
    documento('FR', '2025-01-04', [['a', 2, 200]]),
    documento('EI', '2025-01-05', [['a', 4, 130]]),
  ];
  // The 10 in stock leave with their whole value; units beyond the stock
  // leave at the last average known while there was stock (under FIFO the
  // standard cost when there is one, under standard cost always that), and
  // never below zero. The entry that covers the shortfall carries in acerto
  // what those units really cost beyond what was charged, so the value is
  // always the sum of what the movements posted.
  const casos = [
    { metodo: 'CMP', pc: 90, saidas: [1500, 200], acerto: 4 * 130 - 4 * 100, q: -3, v: -300 },
    { metodo: 'FIFO', pc: 90, saidas: [1000 + 450, 180], acerto: 4 * 130 - 4 * 90, q: -3, v: -270, lay: [] },
    { metodo: 'FIFO', pc: 0, saidas: [1000 + 500, 200], acerto: 4 * 130 - 4 * 100, q: -3, v: -300 },
    { metodo: 'PADRAO', pc: 90, saidas: [1000 + 450, 180], acerto: 4 * 130 - 4 * 90, q: -3, v: -270 },
  ];
  for (const c of casos) {
    const { r } = valorizado({ metodo: c.metodo, arts: [artigo('a', { pc: c.pc })], docs: docs() });
    const nome = `${c.metodo} pc ${c.pc}`;
    assert.deepEqual([...r.sai.map((m) => Math.round(-m.valor * 100) / 100 + 0)], c.saidas, nome);
    perto(r.mov[3].acerto, c.acerto, `${nome} acerto`);
    perto(r.st.a.q, c.q, `${nome} quantity`);
    perto(r.st.a.v, c.v, `${nome} value`);
    perto(r.mov.reduce((t, m) => t + m.valor - (m.acerto || 0), 0), r.st.a.v, `${nome} value is what was posted`);
    if (c.lay) assert.deepEqual([...r.st.a.lay.map((l) => [l.q, l.c])], c.lay, nome);
  }
});

test('an exit never costs below zero and the last unit out takes what is left', () => {
  // 3 sold with 1 in stock, 1 back at no cost, 2 in at 100, 1 sold: under the
  // old rule the last unit was worth -200 and its sale cost -200.
  const docs = () => [
    documento('EI', '2025-01-01', [['a', 1, 200]]),
    documento('FR', '2025-01-02', [['a', 3, 300]]),
    documento('NC', '2025-01-03', [['a', 1, 300]]),
    documento('EI', '2025-01-04', [['a', 2, 100]]),
    documento('FR', '2025-01-05', [['a', 1, 300]]),
  ];
  for (const metodo of ['CMP', 'FIFO', 'PADRAO']) {
    const { r } = valorizado({ metodo, arts: [artigo('a', { pc: 0 })], docs: docs() });
    assert.ok(r.sai.every((m) => m.valor <= 0), `${metodo}: ${r.sai.map((m) => m.valor)}`);
    assert.equal(r.st.a.q, 0, metodo);
    perto(r.st.a.v, 0, `${metodo} nothing left, no value left`);
    perto(r.mov.reduce((t, m) => t + m.valor - (m.acerto || 0), 0), 0, `${metodo} value is what was posted`);
  }
  // standard cost above the entries' cost: the last unit takes the rest
  const { r } = valorizado({
    metodo: 'PADRAO',
    arts: [artigo('a', { pc: 300 })],
    docs: [documento('EI', '2025-01-01', [['a', 2, 100]]), documento('FR', '2025-01-02', [['a', 1, 300]]), documento('FR', '2025-01-03', [['a', 1, 300]])],
  });
  assert.deepEqual([...r.sai.map((m) => 0 - m.valor)], [200, 0]);
  assert.equal(r.st.a.v, 0);
});

test('a credit note brings goods back at the average, also under FIFO; at pc under standard cost', () => {
  const docs = () => [
    documento('EI', '2025-01-02', [['a', 10, 100]]),
    documento('EI', '2025-01-03', [['a', 10, 130]]),
    documento('FR', '2025-01-04', [['a', 5, 200]]),
    documento('NC', '2025-01-05', [['a', 1, 200]]),
  ];
  const casos = [
    { metodo: 'CMP', pc: 50, volta: 115 },
    { metodo: 'FIFO', pc: 50, volta: 1800 / 15 },
    { metodo: 'PADRAO', pc: 50, volta: 50 },
  ];
  for (const c of casos) {
    const { r } = valorizado({ metodo: c.metodo, arts: [artigo('a', { pc: c.pc })], docs: docs() });
    const nc = r.mov.find((m) => m.tipo === 'NC');
    perto(nc.valor, c.volta, c.metodo);
    assert.equal(r.st.a.q, 16);
  }
  // with nothing in stock the return enters at pc
  const { r } = valorizado({ arts: [artigo('a', { pc: 70 })], docs: [documento('NC', '2025-01-05', [['a', 2, 200]])] });
  perto(r.st.a.v, 140, 'empty stock');
});

test('a transfer moves quantity between warehouses, never the total or the value', () => {
  const docs = [
    documento('EI', '2025-01-02', [['a', 10, 100]], { arm: 'A1' }),
    documento('TR', '2025-01-03', [['a', 4]], { arm: 'A1', arm2: 'B2' }),
    documento('TR', '2025-01-04', [['a', 1]], { arm: 'A1', arm2: '' }),
  ];
  const { r } = valorizado({ emp: { integ: { armazens: ['A1', 'B2'] } }, docs });
  assert.deepEqual({ ...r.st.a.porArm }, { A1: 6, B2: 4 });
  assert.equal(r.st.a.q, 10);
  assert.equal(r.st.a.v, 1000);
  assert.equal(r.sai.length, 0);
  assert.ok(r.mov.filter((m) => m.tipo === 'TR').every((m) => m.valor === undefined));
});

test('annulled documents, free lines, unknown articles and lines chosen without stock control move nothing', () => {
  const venda = documento('FR', '2025-01-03', [['a', 4, 200]]);
  const docs = [
    documento('EI', '2025-01-02', [['a', 10, 100]]),
    venda,
    documento('FR', '2025-01-03', [['a', 3, 200, false], ['', 1, 50]]),
    documento('FR', '2025-01-04', [['fantasma', 2, 10]]),
    documento('PP', '2025-01-04', [['a', 9, 200]]),
    documento('FR', '2025-01-05', [['a', 1, 200]]),
  ];
  const { ctx, r } = valorizado({ docs });
  assert.equal(r.st.a.q, 5);
  assert.equal(r.st.fantasma, undefined);
  assert.equal(r.mov.find((m) => m.art === 'fantasma').valor, undefined);
  // annulling the first sale revalues every later exit at the next replay
  venda.estado = 'A';
  em(ctx, `Store.put('ven-demo-2025-01', Store.get('ven-demo-2025-01'))`);
  const r2 = em(ctx, 'valorizar()');
  assert.equal(r2.st.a.q, 9);
  assert.equal(r2.mov.some((m) => m.dId === venda.id), false);
});

test('movements follow date and instant, and on equal instants sales before purchases before stock documents', () => {
  const e = documento('EI', '2025-01-02', [['a', 1, 100]]);
  const c = documento('VFT', '2025-01-02', [['a', 1, 100]]);
  const v = documento('FR', '2025-01-02', [['a', 1, 100]]);
  const antes = documento('FR', '2025-01-01', [['a', 1, 100]]);
  for (const d of [e, c, v]) d.criado = '2025-01-02T09:00:00.000Z';
  const ctx = pagina({ docs: { 'art-demo': { itens: [artigo('a')] } } });
  guardar(ctx, [e, c, v, antes]);
  assert.deepEqual([...em(ctx, 'movimentosStock()')].map((m) => m.dId), [antes.id, v.id, c.id, e.id]);
});

test('an adjustment carries its price as cost only on surpluses', () => {
  const docs = [
    documento('EI', '2025-01-02', [['a', 10, 100]]),
    documento('AJ', '2025-01-03', [['a', 2, 50]]),
    documento('AJ', '2025-01-04', [['a', 2, 0]]),
    documento('AJ', '2025-01-05', [['a', -3, 999]]),
  ];
  const { r } = valorizado({ docs });
  const aj = r.mov.filter((m) => m.tipo === 'AJ');
  assert.deepEqual([...aj.map((m) => m.custo)], [50, null, null]);
  perto(aj[1].valor, 2 * (1100 / 12), 'surplus without price enters at the average');
  perto(-aj[2].valor, 3 * ((1100 + 2 * (1100 / 12)) / 14), 'shortage leaves at the average');
});
