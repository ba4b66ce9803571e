// Worked cases where the ledger used to disagree with the documents: stock
// entries and returns in the stock account, delivery notes invoiced later,
// the IVA line, lines on both sides, a stale month, over-settled receipts
// and blank journals.
process.env.TZ = 'Africa/Luanda';
import test from 'node:test';
import assert from 'node:assert/strict';
import { escritorio, artigo, campos, em } from './docs-ambiente.mjs';

const ART = artigo('a', { stock: true, pc: 0, pv: 300 });

async function loja({ metodo = 'CMP', integ = {}, emp = {} } = {}) {
  const p = await escritorio({ artigos: [ART], integ: { auto: true, valorimetria: metodo, ...integ } });
  em(p, `pedirMotivoAnulacao = async () => 'Erro'; setTimeout = () => 0;`);
  p.__emp = emp;
  em(p, 'Object.assign(EMP(), __emp)');
  return p;
}

async function emitir(p, df) {
  p.__df = df;
  return em(p, 'gravarDocumento(__df)');
}

function linha(qtd, preco, extra = {}) {
  return { art: 'a', cod: 'A', desc: 'Artigo a', qtd, un: 'UN', preco, descPct: 0, iva: 14, isencao: '', conta: '', servico: false, stock: true, custo: 0, ...extra };
}

function rascunho(tipo, data, linhas, extra = {}) {
  return {
    tipo, serie: '2026', data, venc: '', ent: { id: 'c1', cod: 'C1', nome: 'Cliente c1', nif: '5c1', conta: '' },
    linhas, reter: false, retPct: 6.5, meio: 'Numerário', obs: '', ref: [], liq: [], arm: 'A1', ...extra,
  };
}

const entrada = (data, qtd, custo) => ({ tipo: 'EI', serie: '2026', data, linhas: [linha(qtd, custo)], obs: '', arm: 'A1', ref: [], liq: [] });

// Balance of an account and its sub-accounts over the whole ledger.
const saldo = (p, conta) => em(p, `Math.round(sb(agg(), [${JSON.stringify(conta)}]) * 100) / 100`);
const valor = (p) => em(p, `Math.round(Object.values(valorizar().st).reduce((t, s) => t + s.v, 0) * 100) / 100`);

test('stock entries and goods returned on a credit note reach the stock account, under each method', async () => {
  for (const metodo of ['CMP', 'FIFO', 'PADRAO']) {
    const p = await loja({ metodo });
    await emitir(p, entrada('2026-01-02', 10, 100));
    const fr = await emitir(p, rascunho('FR', '2026-01-05', [linha(1, 300)]));
    await emitir(p, rascunho('NC', '2026-01-06', [linha(1, 300)], { ref: [fr.id], motivo: 'Devolução' }));
    const l = em(p, `integrarStock('2026-01')`);
    assert.equal(valor(p), 1000, metodo);
    assert.equal(saldo(p, '261'), 1000, `${metodo}: the stock account holds the stock's value`);
    assert.equal(saldo(p, '716'), 0, `${metodo}: nothing left that did not come back`);
    assert.deepEqual(JSON.parse(JSON.stringify(l.linhas.map((x) => [x.conta, x.d, x.c]))), [['261', 1000, 0], ['212', 0, 1000]], metodo);
  }
  // a month where more came back than left turns the cost pair round
  const p = await loja();
  await emitir(p, entrada('2026-01-02', 10, 100));
  const fr = await emitir(p, rascunho('FR', '2026-01-05', [linha(2, 300)]));
  await emitir(p, rascunho('NC', '2026-02-03', [linha(2, 300)], { ref: [fr.id], motivo: 'Devolução' }));
  em(p, `integrarStock('2026-01')`);
  const fev = em(p, `integrarStock('2026-02')`);
  assert.deepEqual(JSON.parse(JSON.stringify(fev.linhas.map((x) => [x.conta, x.d, x.c]))), [['261', 200, 0], ['716', 0, 200]]);
  assert.equal(saldo(p, '261'), 1000);
  assert.equal(saldo(p, '716'), 0);
});

test('an invoice made from a delivery note moves only what the note did not deliver', async () => {
  const p = await loja();
  await emitir(p, entrada('2026-01-02', 10, 100));
  const gr = await emitir(p, rascunho('GR', '2026-01-03', [linha(1, 300)]));
  assert.equal(em(p, 'stockActual().a.q'), 9);
  const ft = await emitir(p, rascunho('FT', '2026-01-04', [linha(1, 300)], { ref: [gr.id] }));
  assert.equal(em(p, 'stockActual().a.q'), 9, 'after the invoice');
  // a second invoice of the same note, billing one more than it delivered
  const gr2 = await emitir(p, rascunho('GR', '2026-01-05', [linha(2, 300)]));
  await emitir(p, rascunho('FT', '2026-01-06', [linha(3, 300)], { ref: [gr2.id] }));
  assert.equal(em(p, 'stockActual().a.q'), 6);
  // the page extends its last replay; a full replay agrees with it
  assert.equal(em(p, `(() => { VAL.cego = true; return valorizar().st.a.q; })()`), 6);
  // annulling the invoice leaves the note's exit where it was
  em(p, `docReferido = () => false`);
  await em(p, `anularDoc('ven', ${JSON.stringify(ft.id)})`);
  assert.equal(em(p, 'stockActual().a.q'), 6);
  em(p, `integrarStock('2026-01')`);
  assert.equal(saldo(p, '261'), valor(p));
  assert.equal(saldo(p, '716'), 400);
});

test('the IVA line carries the document IVA; rounding goes to revenue', async () => {
  const p = await loja();
  const casos = [
    // three lines of 0,333: lines of 0,33 each, base 1,00, IVA 0,14
    { linhas: [linha(1, 0.333, { stock: false }), linha(1, 0.333, { stock: false }), linha(1, 0.333, { stock: false })], iva: 0.14, receita: 1 },
    { linhas: [linha(3, 0.333, { stock: false })], iva: 0.14, receita: 1 },
    // two rates: one IVA line with the document's IVA
    { linhas: [linha(1, 0.335, { stock: false }), linha(1, 0.335, { stock: false, iva: 5 })], iva: 0.06, receita: 0.67 },
  ];
  for (const tipo of ['FT', 'FR', 'NC']) {
    for (const c of casos) {
      const extra = tipo === 'NC' ? { ref: [(await emitir(p, rascunho('FT', '2026-01-03', c.linhas))).id], motivo: 'x' } : {};
      const d = await emitir(p, rascunho(tipo, '2026-01-03', c.linhas, extra));
      assert.equal(d.totais.iva, c.iva);
      const l = em(p, `lancDeRef('doc-' + ${JSON.stringify(d.id)})`);
      const lado = (x) => (tipo === 'NC' ? x.d - x.c : x.c - x.d);
      const ivaL = l.linhas.filter((x) => x.conta === '34531').reduce((t, x) => t + lado(x), 0);
      const rec = l.linhas.filter((x) => x.conta === '6131').reduce((t, x) => t + lado(x), 0);
      assert.equal(Math.round(ivaL * 100) / 100, c.iva, `${tipo} IVA`);
      assert.equal(Math.round(rec * 100) / 100, c.receita, `${tipo} revenue`);
    }
  }
});

test('each ledger line carries one side and no amount below zero', async () => {
  const p = await loja();
  const casos = [
    // both sides net to one
    [[['1', 10, 4], ['2', 0, 6]], [['1', 6, 0], ['2', 0, 6]]],
    // below zero goes to the other side
    [[['1', -5, 0], ['2', 5, 0]], [['1', 0, 5], ['2', 5, 0]]],
    // a debit surplus balanced on a last line that is a debit lowers it
    [[['1', 0, 100], ['2', 0, 0.14], ['3', 100.15, 0]], [['1', 0, 100], ['2', 0, 0.14], ['3', 100.14, 0]]],
    // three debits of 33,33 against 100,00: the last debit rises to 33,34
    [[['1', 0, 100], ['2', 33.33, 0], ['3', 33.33, 0], ['4', 33.33, 0]], [['1', 0, 100], ['2', 33.33, 0], ['3', 33.33, 0], ['4', 33.34, 0]]],
    // a line that nets to nothing is dropped
    [[['1', 5, 5], ['2', 7, 0], ['3', 0, 7]], [['2', 7, 0], ['3', 0, 7]]],
  ];
  for (const [dentro, fora] of casos) {
    p.__l = dentro.map(([conta, d, c]) => ({ conta, d, c }));
    assert.deepEqual(JSON.parse(JSON.stringify(em(p, 'linhasLanc({ linhas: __l })').map((x) => [x.conta, x.d, x.c]))), fora);
  }
});

test('a month whose sales were all annulled loses its stale stock entry', async () => {
  const p = await loja();
  await emitir(p, entrada('2025-12-02', 10, 100));
  const fr = await emitir(p, rascunho('FR', '2026-01-05', [linha(2, 300)]));
  em(p, `integrarStock('2026-01')`);
  assert.ok(em(p, `lancDeRef('stk-2026-01')`));
  await em(p, `anularDoc('ven', ${JSON.stringify(fr.id)})`);
  // the month shows no figures but keeps its button while the entry stands
  const linhaJan = () => em(p, 'pgStockInt()').split('Janeiro 2026')[1].split('</tr>')[0];
  assert.match(linhaJan(), /Relançar/);
  em(p, `integrarStock('2026-01')`);
  assert.equal(em(p, `lancDeRef('stk-2026-01')`), null);
  assert.equal(saldo(p, '716'), 0);
  assert.doesNotMatch(linhaJan(), /Lançar|Relançar/);
  // a locked month keeps its entry and says why
  const fr2 = await emitir(p, rascunho('FR', '2026-02-05', [linha(1, 300)]));
  em(p, `integrarStock('2026-02')`);
  em(p, `docReferido = () => false`);
  await em(p, `anularDoc('ven', ${JSON.stringify(fr2.id)})`);
  em(p, `EMP().bloqueios = { '2026-02': true }`);
  em(p, `integrarStock('2026-02')`);
  assert.ok(em(p, `lancDeRef('stk-2026-02')`));
  assert.match(em(p, '__toasts.at(-1).m'), /2026-02 está bloqueado/);
});

test('a locked month creates no settings account; blank journals post to the default ones', async () => {
  const p = await loja({ integ: { cmv: '71699', diarioV: ' ', diarioS: '', diarioT: '' } });
  await emitir(p, entrada('2026-01-02', 10, 100));
  const fr = await emitir(p, rascunho('FR', '2026-01-05', [linha(1, 300)]));
  em(p, `EMP().bloqueios = { '2026-01': true }`);
  assert.equal(em(p, `integrarStock('2026-01')`), null);
  assert.equal(em(p, `plano().map['71699'] === undefined && !(EMP().contas || {})['71699']`), true);
  em(p, `EMP().bloqueios = {}`);
  assert.equal(em(p, `integrarStock('2026-01').diario`), '65');
  assert.equal(em(p, `lancDeRef('doc-' + ${JSON.stringify(fr.id)}).diario`), '52');
  assert.equal(em(p, `diariosEmp()['']`), undefined);
});

test('a receipt never settles more than a document owes', async () => {
  const p = await loja();
  const ft = await emitir(p, rascunho('FT', '2026-01-05', [linha(1, 78000, { stock: false, iva: 0, isencao: 'Isento' })]));
  const rc = (liq) => rascunho('RC', '2026-01-06', [], { liq });
  const recusa = async (liq) => {
    try {
      await emitir(p, rc(liq));
      return null;
    } catch (e) {
      return e.message;
    }
  };
  const casos = [
    [[{ doc: ft.id, valor: 78000, ret: 50 }], /O valor liquidado de FT 2026\/1 \(78.050,00\) excede o valor em aberto \(78.000,00\)/],
    [[{ doc: ft.id, valor: 40000, ret: 0 }, { doc: ft.id, valor: 38000, ret: 0.01 }], /excede o valor em aberto/],
    [[{ doc: ft.id, valor: -10, ret: 0 }], /não podem ser negativos/],
    [[{ doc: 'nenhum', valor: 10, ret: 0 }], /excede o valor em aberto \(0,00\)/],
  ];
  for (const [liq, msg] of casos) assert.match(await recusa(liq) || '', msg);
  // exactly what is owed, in two receipts, is accepted; a third is refused
  assert.equal(await recusa([{ doc: ft.id, valor: 70000, ret: 0 }]), null);
  assert.equal(await recusa([{ doc: ft.id, valor: 7950, ret: 50 }]), null);
  assert.match(await recusa([{ doc: ft.id, valor: 1, ret: 0 }]), /excede o valor em aberto \(0,00\)/);
  assert.equal(em(p, `pendente(acharDoc('ven', ${JSON.stringify(ft.id)}).d)`), 0);
  // the editor refuses before issuing
  const ft2 = await emitir(p, rascunho('FT', '2026-01-07', [linha(1, 1000, { stock: false, iva: 0, isencao: 'Isento' })]));
  em(p, `modalDoc('RC'); dfEnt('c1'); dfLiq(${JSON.stringify(ft2.id)}, true, 1000, 0); dfLiqV(${JSON.stringify(ft2.id)}, 'ret', '50')`);
  campos(p, { 'df-err': '', 'df-data': '2026-01-08' });
  const antes = em(p, `docsTodos('ven').length`);
  await em(p, 'emitirDoc()');
  assert.match(p.__elements['df-err'].textContent, /excede o valor em aberto \(1.000,00\)/);
  assert.equal(em(p, `docsTodos('ven').length`), antes);
});

test('a delivery note is invoiced from its view, once', async () => {
  const p = await loja();
  await emitir(p, entrada('2026-01-02', 10, 100));
  const gr = await emitir(p, rascunho('GR', '2026-01-03', [linha(2, 300)]));
  const vista = () => {
    em(p, `__modais.length = 0; verDoc('ven', ${JSON.stringify(gr.id)})`);
    return em(p, '__modais.at(-1)');
  };
  assert.match(vista(), /facturarGuia/);
  em(p, `facturarGuia(${JSON.stringify(gr.id)})`);
  assert.deepEqual(JSON.parse(JSON.stringify([em(p, 'DF.tipo'), em(p, 'DF.ref'), em(p, 'DF.ent.id'), em(p, 'DF.linhas[0].qtd')])), ['FT', [gr.id], 'c1', 2]);
  assert.match(em(p, 'dfCorpo()'), /saiu com a guia/);
  campos(p, { 'df-err': '', 'df-data': '2026-01-04' });
  await em(p, 'emitirDoc()');
  assert.equal(p.__elements['df-err'].textContent, '');
  assert.equal(em(p, 'stockActual().a.q'), 8);
  assert.doesNotMatch(vista(), /facturarGuia/);
});
