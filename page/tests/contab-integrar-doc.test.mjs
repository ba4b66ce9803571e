// The ledger entry of each document shape.
import test from 'node:test';
import assert from 'node:assert/strict';
import { pagina, em, js, ver } from './contab-ambiente.mjs';

const ARTIGOS = {
  itens: [
    { id: 'p1', cod: 'A0001', desc: 'Arroz', tipo: 'P', stock: true },
    { id: 'p2', cod: 'A0002', desc: 'Óleo', tipo: 'P', stock: true },
    { id: 's1', cod: 'A0003', desc: 'Entrega', tipo: 'S' },
    { id: 'p3', cod: 'A0004', desc: 'Gás', tipo: 'P', contaVenda: '6132', contaCompra: '2121' },
  ],
};
const CLIENTES = {
  itens: [
    { id: 'c1', cod: 'C0001', nome: 'Ana', nif: '5000', conta: '311210001' },
    { id: 'cf', cod: 'C0002', nome: 'Consumidor final', nif: '999999999', conta: '' },
  ],
};
const ANA = { id: 'c1', cod: 'C0001', nome: 'Ana', nif: '5000', conta: '311210001' };
const CF = { id: 'cf', cod: 'C0002', nome: 'Consumidor final', nif: '999999999', conta: '' };
const FORN = { id: 'f1', cod: 'F0001', nome: 'Grossista', conta: '321210001' };

function loja(docs = {}) {
  return pagina({
    emp: { contas: { 311210001: { nome: 'Ana', tipo: 'M' }, 321210001: { nome: 'Grossista', tipo: 'M' } } },
    docs: { 'art-demo': ARTIGOS, 'cli-demo': CLIENTES, 'for-demo': { itens: [FORN] }, ...docs },
  });
}

let seq = 0;
function doc(tipo, linhas, totais, extra = {}) {
  seq++;
  return {
    id: 'd' + seq, tipo, numero: tipo + ' A/' + seq, data: '2025-03-14', ent: { ...ANA }, meio: 'Numerário',
    linhas: linhas.map(([art, liq, iva = 14, conta = '']) => ({ art, desc: 'x', liq, iva, conta })), totais, ...extra,
  };
}

function integrar(p, d) {
  p.__d = d;
  return em(p, 'integrarDoc(__d)');
}

const T1000 = { base: 1000, iva: 140, total: 1140, ret: 0, pagar: 1140 };

test('a cash sale of goods: cash, revenue, IVA in the sales journal', () => {
  const p = loja();
  const l = integrar(p, doc('FR', [['p1', 600], ['p2', 400]], T1000));
  assert.deepEqual(ver(l), [['4511', 1140, 0], ['6131', 0, 1000], ['34531', 0, 140]]);
  assert.deepEqual(js([l.diario, l.num, l.desc, l.gen, l.data]), ['52', '1', `FR A/${seq} · Ana`, 'ven', '2025-03-14']);
  assert.equal(l.ref, 'doc-d' + seq);
  assert.equal(em(p, "diariosEmp()['52']"), 'Vendas');
});

test('paid on issue: the means, services, own sales accounts and grouped revenue', () => {
  const p = loja();
  const casos = [
    ['Multicaixa', [['p1', 1000]], [['4311', 1140, 0], ['6131', 0, 1000], ['34531', 0, 140]]],
    ['Transferência', [['s1', 1000]], [['4311', 1140, 0], ['6211', 0, 1000], ['34531', 0, 140]]],
    ['Numerário', [['p3', 1000]], [['4511', 1140, 0], ['6132', 0, 1000], ['34531', 0, 140]]],
    ['Numerário', [['p1', 300], ['s1', 200], ['p2', 500]], [['4511', 1140, 0], ['6131', 0, 800], ['6211', 0, 200], ['34531', 0, 140]]],
    ['Numerário', [['', 1000, 14, '6211']], [['4511', 1140, 0], ['6211', 0, 1000], ['34531', 0, 140]]],
    ['Numerário', [['', 1000]], [['4511', 1140, 0], ['6211', 0, 1000], ['34531', 0, 140]]],
    ['Numerário', [['p1', 1000, 14, '  ']], [['4511', 1140, 0], ['6131', 0, 1000], ['34531', 0, 140]]],
  ];
  for (const [meio, linhas, esperado] of casos) {
    for (const tipo of ['FR', 'AR']) {
      assert.deepEqual(ver(integrar(p, doc(tipo, linhas, T1000, { meio }))), esperado, tipo + ' ' + meio + ' ' + JSON.stringify(linhas));
    }
  }
  const ret = { base: 1000, iva: 140, total: 1140, ret: 65, pagar: 1075 };
  assert.deepEqual(ver(integrar(p, doc('FR', [['s1', 1000]], ret))), [['4511', 1075, 0], ['34131', 65, 0], ['6211', 0, 1000], ['34531', 0, 140]]);
});

test('on account and credit notes go through the customer account', () => {
  const p = loja();
  for (const tipo of ['FT', 'ND', 'AC', 'FG', 'GF']) {
    assert.deepEqual(ver(integrar(p, doc(tipo, [['p1', 1000]], T1000))), [['311210001', 1140, 0], ['6131', 0, 1000], ['34531', 0, 140]], tipo);
  }
  const nc = integrar(p, doc('NC', [['p1', 1000]], T1000, { ref: ['x'] }));
  assert.deepEqual(ver(nc), [['311210001', 0, 1140], ['6131', 1000, 0], ['34531', 140, 0]]);
  assert.equal(nc.diario, '52');
  const isento = { base: 500, iva: 0, total: 500, ret: 0, pagar: 500 };
  assert.deepEqual(ver(integrar(p, doc('FT', [['s1', 500, 0]], isento))), [['311210001', 500, 0], ['6211', 0, 500]], 'no IVA line at 0');
});

test('receipts and their reversal post in the treasury journal', () => {
  const p = loja();
  const tot = { base: 0, iva: 0, total: 1000, ret: 50, pagar: 950 };
  const rc = integrar(p, doc('RC', [], tot, { meio: 'Transferência', liq: [{ doc: 'x', valor: 950, ret: 50 }] }));
  assert.deepEqual(ver(rc), [['4311', 950, 0], ['34131', 50, 0], ['311210001', 0, 1000]]);
  assert.deepEqual(js([rc.diario, rc.num]), ['33', '1']);
  assert.equal(em(p, "diariosEmp()['33']"), 'Tesouraria');
  const re = integrar(p, doc('RE', [], tot, { meio: 'Transferência', ref: ['x'] }));
  assert.deepEqual(ver(re), [['311210001', 1000, 0], ['4311', 0, 950], ['34131', 0, 50]]);
  assert.deepEqual(js([re.diario, re.num]), ['33', '2']);
  const semRet = { base: 0, iva: 0, total: 300, ret: 0, pagar: 300 };
  assert.deepEqual(ver(integrar(p, doc('RC', [], semRet))), [['4511', 300, 0], ['311210001', 0, 300]]);
});

test('an advance invoice and the credit note that deducts it use the advances account', () => {
  const fad = doc('FAD', [['s1', 1000]], T1000);
  const p = loja({ 'ven-demo-2025-03': { docs: [fad] } });
  assert.deepEqual(ver(integrar(p, fad)), [['4511', 1140, 0], ['3191', 0, 1000], ['34531', 0, 140]]);
  const nc = doc('NC', [['s1', 1000]], T1000, { ref: [fad.id] });
  assert.deepEqual(ver(integrar(p, nc)), [['311210001', 0, 1140], ['3191', 1000, 0], ['34531', 140, 0]]);
});

test('re-posting a document replaces its entry', () => {
  const p = loja();
  const d = doc('FR', [['p1', 1000]], T1000);
  integrar(p, d);
  const l2 = integrar(p, d);
  assert.equal(em(p, "Store.get('mov-demo-2025').lancs.length"), 1);
  assert.equal(l2.num, '1');
});

test('the walk-in customer gets its own account on first need, kept on its record', () => {
  const p = loja();
  // A paid sale needs no customer account: none is created.
  integrar(p, doc('FR', [['p1', 1000]], T1000, { ent: { ...CF } }));
  assert.equal(em(p, "Store.get('cli-demo').itens[1].conta"), '');
  const d = doc('FT', [['p1', 1000]], T1000, { ent: { ...CF } });
  const l = integrar(p, d);
  assert.deepEqual(ver(l), [['311210002', 1140, 0], ['6131', 0, 1000], ['34531', 0, 140]]);
  assert.equal(d.ent.conta, '311210002', 'the document keeps the account it was posted to');
  assert.equal(em(p, "Store.get('cli-demo').itens[1].conta"), '311210002');
  assert.equal(em(p, "plano().map['311210002'].nome"), 'Consumidor final');
  // The next document to the same customer, from an old snapshot, reuses it.
  const rc = integrar(p, doc('RC', [], { base: 0, iva: 0, total: 1140, ret: 0, pagar: 1140 }, { ent: { ...CF } }));
  assert.deepEqual(ver(rc), [['4511', 1140, 0], ['311210002', 0, 1140]]);
  assert.equal(em(p, "Object.keys(EMP().contas).filter((c) => c.startsWith('31121')).length"), 2);
});

test('the walk-in customer never gets an account another customer already holds', () => {
  const p = loja({ 'cli-demo': { itens: [...CLIENTES.itens, { id: 'sinc', nome: 'Da nuvem', conta: '311210002' }] } });
  const l = integrar(p, doc('FT', [['p1', 1000]], T1000, { ent: { ...CF } }));
  assert.equal(l.linhas[0].conta, '311210003');
  assert.equal(em(p, "plano().map['311210002'].nome"), 'Da nuvem');
});

test('a customer account that the chart lacks is created with the customer name', () => {
  const p = loja();
  const l = integrar(p, doc('FT', [['p1', 1000]], T1000, { ent: { id: 'nuvem', nome: 'Bela', conta: '311219999' } }));
  assert.equal(l.linhas[0].conta, '311219999');
  assert.equal(em(p, "plano().map['311219999'].nome"), 'Bela');
});

test('purchases: costs by account, deductible IVA by class, then the supplier or the means', () => {
  const p = loja();
  const linhas = [['p1', 500], ['p2', 300], ['s1', 100], ['p3', 100], ['', 50, 14, '1152']];
  // 800 × 14 % on stock (class 2) + 100 × 14 % on gas (2121) = 126; 100 × 14 % services; 50 × 14 % fixed assets.
  const tot = { base: 1050, iva: 147, total: 1197, ret: 0, pagar: 1197 };
  const custos = [['1152', 50, 0], ['2121', 100, 0], ['261', 800, 0], ['7522', 100, 0], ['34521', 126, 0], ['34523', 14, 0], ['34522', 7, 0]];
  const vft = integrar(p, doc('VFT', linhas, tot, { ent: { ...FORN }, docExt: 'FT 77' }));
  assert.deepEqual(ver(vft), [...custos, ['321210001', 0, 1197]]);
  assert.deepEqual(js([vft.diario, vft.gen, vft.desc]), ['41', 'com', `VFT A/${seq} (FT 77) · Grossista`]);
  assert.equal(em(p, "diariosEmp()['41']"), 'Compras');
  const vfr = integrar(p, doc('VFR', linhas, { ...tot, ret: 6.5, pagar: 1190.5 }, { ent: { ...FORN }, meio: 'Cheque' }));
  assert.deepEqual(ver(vfr), [...custos, ['4311', 0, 1190.5], ['34132', 0, 6.5]]);
  assert.equal(vfr.desc, `VFR A/${seq} · Grossista`);
  const vnc = integrar(p, doc('VNC', [['p1', 100]], { base: 100, iva: 14, total: 114, ret: 0, pagar: 114 }, { ent: { ...FORN } }));
  assert.deepEqual(ver(vnc), [['261', 0, 100], ['34521', 0, 14], ['321210001', 114, 0]]);
  const pag = integrar(p, doc('PAG', [], { base: 0, iva: 0, total: 1000, ret: 65, pagar: 935 }, { ent: { ...FORN }, meio: 'Transferência' }));
  assert.deepEqual(ver(pag), [['321210001', 1000, 0], ['4311', 0, 935], ['34132', 0, 65]]);
  assert.equal(pag.diario, '33');
});

test('a supplier without account gets one under the suppliers root', () => {
  const p = loja({ 'for-demo': { itens: [{ id: 'f2', nome: 'Padaria', conta: '' }] } });
  const l = integrar(p, doc('VFT', [['s1', 100]], { base: 100, iva: 14, total: 114, ret: 0, pagar: 114 }, { ent: { id: 'f2', nome: 'Padaria', conta: '' } }));
  assert.equal(l.linhas.at(-1).conta, '321210002');
  assert.equal(em(p, "Store.get('for-demo').itens[0].conta"), '321210002');
});

test('types that are never posted give no entry', () => {
  const p = loja();
  for (const tipo of ['PP', 'GR', 'ECF', 'EI', 'SA', 'AJ', 'TR']) assert.equal(integrar(p, doc(tipo, [['p1', 1]], T1000)), null, tipo);
  assert.equal(em(p, "Store.get('mov-demo-2025')"), undefined);
});

test('a locked period is refused before any account is created', () => {
  const p = loja();
  em(p, "EMP().bloqueios = { '2025-03': true }");
  const antes = em(p, 'Store.ver');
  assert.throws(() => integrar(p, doc('FT', [['p1', 1000]], T1000, { ent: { ...CF } })), /2025-03 está bloqueado/);
  assert.equal(em(p, 'Store.ver'), antes);
});

test('issuing an invoice to the walk-in customer posts it and keeps entry and account on the document', async () => {
  const p = loja();
  p.__df = {
    tipo: 'FT', serie: 'A', data: '2025-03-14', ent: { ...CF }, meio: 'Numerário', reter: false, retPct: 0,
    linhas: [{ art: 'p1', desc: 'Arroz', qtd: 2, un: 'UN', preco: 500, descPct: 0, iva: 14, isencao: '', conta: '' }],
  };
  const rec = js(await em(p, 'gravarDocumento(__df)'));
  const l = js(em(p, `lancDeRef('doc-${rec.id}')`));
  assert.equal(rec.lanc, l.id);
  assert.equal(rec.ent.conta, '311210002');
  assert.deepEqual(ver(l), [['311210002', 1140, 0], ['6131', 0, 1000], ['34531', 0, 140]]);
  assert.equal(l.desc, rec.numero + ' · Consumidor final');
  const guardado = js(em(p, `acharDoc('ven', '${rec.id}').d`));
  assert.deepEqual([guardado.lanc, guardado.ent.conta], [l.id, '311210002']);
});
