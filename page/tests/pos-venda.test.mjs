// Finalising a sale: the series, the draft, the cash check, the customer and
// the guard against issuing the same cart twice.
import test from 'node:test';
import assert from 'node:assert/strict';
import { paginaPOS, abrir, scan, vender, em } from './pos-ambiente.mjs';

const copia = (v) => JSON.parse(JSON.stringify(v));
const ano = String(new Date().getFullYear());
const docsVen = (p) => copia(em(p, 'docsTodos("ven")'));

test('the series follows the register: back office, demonstration, linked, tax-authority series', async () => {
  const caixa = { id: 'cx-7', nome: 'Caixa 1', serie: 'CX1', emp: 'demo', empresa: 'Loja' };
  const casos = [
    [null, 'POS' + ano, {}],
    [{ caixa: null }, 'DEMO-' + ano, { demo: 1 }],
    [{ caixa }, 'CX1-' + ano, { cx: 'cx-7' }],
    [{ caixa: { ...caixa, agt: { 1999: 'OLD', [ano]: 'AGT' + ano + 'X' } } }, 'AGT' + ano + 'X', { cx: 'cx-7' }],
    [{ caixa: { ...caixa, agt: { [ano]: '' } } }, 'CX1-' + ano, { cx: 'cx-7' }],
  ];
  for (const [cx, serie, marca] of casos) {
    const p = await paginaPOS({ caixa: cx });
    abrir(p);
    scan(p, 'A001');
    const d = await vender(p);
    assert.equal(d.numero, 'FR ' + serie + '/1', serie);
    assert.deepEqual({ cx: d.cx, demo: d.demo }, { cx: undefined, demo: undefined, ...marca }, serie);
    assert.equal('cx' in d, 'cx' in marca, 'cx only where linked');
  }
});

test('the draft: customer snapshot, lines, warehouse, session and amount given', async () => {
  const p = await paginaPOS({
    caixa: { caixa: null },
    docs: { 'cli-demo': { itens: [{ id: 'k1', cod: 'C0007', nome: 'Kilamba Lda', nif: '5417000001', morada: 'Rua 1', cidade: 'Luanda', pais: '', conta: '311210007' }] } },
    emp: { integ: { armazens: ['LOJA', 'A2'] } },
  });
  const s = abrir(p, '10 000');
  scan(p, 'A003');
  scan(p, 'A001');
  em(p, 'posQtd(1, 1)');
  em(p, 'posCli("k1")');
  const carrinho = copia(em(p, 'POS.cart'));
  const d = await vender(p, { entregue: '10.000,00' });
  assert.deepEqual(d.ent, { id: 'k1', cod: 'C0007', nome: 'Kilamba Lda', nif: '5417000001', morada: 'Rua 1, Luanda', pais: 'AO', conta: '311210007' });
  assert.deepEqual(d.linhas.map((l) => [l.cod, l.qtd, l.preco]), carrinho.map((l) => [l.cod, l.qtd, l.preco]));
  assert.equal(d.arm, 'LOJA');
  assert.equal(d.pos, s.id);
  assert.equal(d.entregue, 10000);
  assert.equal(d.data, em(p, 'hojeISO()'));
  assert.deepEqual([d.tipo, d.venc, d.reter, d.retPct, d.obs, d.meio], ['FR', '', false, 0, '', 'Numerário']);
  assert.equal(d.totais.total, 6400);
  // Success clears the cart, the amount and the customer; the means stays.
  assert.deepEqual(copia(em(p, '[POS.cart.length, POS.entregue, POS.cli, POS.meio, POS.ult]')), [0, '', '', 'Numerário', d.id]);
  const dlg = p.__modais.at(-1);
  assert.match(dlg, /Venda concluída/);
  assert.match(dlg, new RegExp('FR DEMO-' + ano + '/1'));
  assert.match(dlg, /<div class="k">Troco<\/div><div class="v">3\u00a0600,00<\/div>/);

  // A card sale stores the total as given, and shows no change.
  em(p, 'posMeio("Numerário")');
  scan(p, 'A001');
  const c = await vender(p, { meio: 'Multicaixa' });
  assert.equal(c.entregue, 350);
  assert.doesNotMatch(p.__modais.at(-1), /Troco/);
});

test('cash given: read in cents against the total as shown; a short or unreadable amount is refused', async () => {
  // A total of 350 exactly.
  const casos = [['349,99', 'O valor entregue é inferior ao total.'], ['349,997', 'Valor entregue: Use no máximo 2 casas decimais.'],
    ['', ''], ['abc', 'Valor entregue: Valor inválido: «abc». Escreva só algarismos, por exemplo 10 000,50.'], ['350', ''], ['350,00', ''],
    ['1.000', '']];
  for (const [dado, erro] of casos) {
    const aceite = !erro;
    const p = await paginaPOS();
    abrir(p);
    scan(p, 'A001');
    const d = await vender(p, { entregue: dado });
    assert.equal(!!d, aceite, `given ${JSON.stringify(dado)}`);
    if (aceite) assert.equal(d.entregue, dado === '1.000' ? 1000 : 350);
    if (!aceite) {
      assert.equal(p.__elements['pos-err'].textContent, erro);
      assert.equal(em(p, 'POS.cart.length'), 1, 'the cart stays');
      assert.deepEqual(docsVen(p), []);
    }
  }
});

test('the same cart is never issued twice, whatever is pressed meanwhile', async () => {
  const p = await paginaPOS();
  abrir(p);
  scan(p, 'A001');
  scan(p, 'A003');
  // F9 held down, the button clicked, F9 again: all before the first issue ends.
  const vezes = [em(p, 'finalizarVenda()'), em(p, 'finalizarVenda()'), em(p, 'finalizarVenda()')];
  scan(p, 'A004');
  em(p, 'posLimpar()');
  await Promise.all(vezes);
  const docs = docsVen(p);
  assert.equal(docs.length, 1);
  assert.deepEqual(docs[0].linhas.map((l) => l.cod), ['A001', 'A003']);
  assert.ok(p.__toasts.some((t) => t.m === 'Aguarde: a venda está a ser emitida.'), 'changes meanwhile are refused aloud');
  // The code scanned meanwhile is the next customer's: it waited for the
  // issue and starts the next cart.
  assert.equal(em(p, 'JSON.stringify(POS.cart.map((l) => [l.cod, l.qtd]))'), '[["A004",1]]');
  // The next cart sells normally.
  scan(p, 'A004');
  const d = await vender(p);
  assert.equal(d.num, 2);
  assert.deepEqual(d.linhas.map((l) => [l.cod, l.qtd]), [['A004', 2]]);
});

test('the final consumer is created once and reused', async () => {
  const p = await paginaPOS({ docs: { 'cli-demo': { itens: [{ id: 'k', cod: 'C0041', nome: 'Outro', nif: '1' }] } } });
  abrir(p);
  for (let i = 0; i < 2; i++) {
    scan(p, 'A001');
    await vender(p);
  }
  const cf = copia(em(p, 'CLI().itens')).filter((c) => c.nif === '999999999');
  assert.equal(cf.length, 1);
  const semCarimbos = { ...cf[0] };
  delete semCarimbos._cP;
  delete semCarimbos._cE;
  assert.deepEqual(semCarimbos, { id: cf[0].id, cod: 'C0042', nome: 'Consumidor final', nif: '999999999', morada: '', cidade: '', pais: 'AO', prazo: 0, conta: '' });
  assert.deepEqual(docsVen(p).map((d) => d.ent.id), [cf[0].id, cf[0].id]);
});

test('a customer that vanished in a sync falls back to the final consumer, with a note', async () => {
  const p = await paginaPOS({ docs: { 'cli-demo': { itens: [{ id: 'k1', cod: 'C1', nome: 'Kilamba', nif: '5' }] } } });
  abrir(p);
  scan(p, 'A001');
  em(p, 'posCli("k1")');
  p.__docs['cli-demo'] = { itens: [{ id: 'k2', cod: 'C2', nome: 'Outro', nif: '6' }] };
  em(p, 'render()');
  assert.match(p.__elements.root.innerHTML, /O cliente escolhido já não existe na lista/);
  const d = await vender(p);
  assert.equal(d.ent.nif, '999999999');
  assert.equal(d.ent.nome, 'Consumidor final');
  assert.match(p.__modais.at(-1), /a venda foi emitida para o consumidor final/);
});

test('a refused issue shows its text and keeps the cart', async () => {
  const p = await paginaPOS({ artigos: [{ id: 'z', cod: 'Z1', desc: 'Isento', tipo: 'P', pv: 100, iva: 0, isencao: '' }] });
  abrir(p);
  scan(p, 'Z1');
  assert.equal(await vender(p), undefined);
  assert.equal(p.__elements['pos-err'].textContent, 'IVA 0% exige motivo de isenção: Isento');
  assert.equal(em(p, 'POS.cart.length'), 1);
  assert.equal(em(p, 'POS_VENDA.emCurso'), false, 'the guard is released');
});

test('without an open session or with an empty cart nothing is issued', async () => {
  const p = await paginaPOS();
  em(p, 'POS.cart.push(posLinhaNova(ART().itens[0]))');
  await em(p, 'finalizarVenda()');
  assert.deepEqual(docsVen(p), []);
  abrir(p);
  em(p, 'POS.cart = []');
  await em(p, 'finalizarVenda()');
  assert.deepEqual(docsVen(p), []);
});

test('printing from the dialog downloads the receipt of the sale', async () => {
  const p = await paginaPOS({ caixa: { caixa: null } });
  abrir(p);
  scan(p, 'A001');
  const d = await vender(p);
  em(p, `posImprimir(${JSON.stringify(d.id)})`);
  assert.equal(p.__ficheiros.at(-1).nome, 'FR_DEMO_' + ano + '_1_talao.pdf');
  assert.match(p.__elements.root.innerHTML, /Reimprimir último talão/);
});
