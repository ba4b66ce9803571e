// The document editor: its draft, the entity and its term, settlements,
// credit notes on advances, articles on lines, and the issue.
process.env.TZ = 'Africa/Luanda';
import test from 'node:test';
import assert from 'node:assert/strict';
import { escritorio, doc, guardar, campos, relogio, cliente, artigo, em } from './docs-ambiente.mjs';

const js = (v) => JSON.stringify(v);
const copia = (v) => JSON.parse(JSON.stringify(v));

test('the default date is the local calendar date, or today\'s day in the working month capped at 28', async () => {
  const p = await escritorio();
  const casos = [
    // [instant, working year, month, expected]
    ['2026-12-31T23:30:00Z', 2027, 1, '2027-01-01'], // already New Year in Luanda
    ['2026-03-10T00:30:00Z', 2026, 3, '2026-03-10'],
    ['2026-03-09T23:10:00Z', 2026, 3, '2026-03-10'],
    ['2026-03-31T10:00:00Z', 2026, 2, '2026-02-28'],
    ['2026-03-15T10:00:00Z', 2025, 11, '2025-11-15'],
  ];
  for (const [agora, ano, mes, esperado] of casos) {
    relogio(p, agora);
    em(p, `S.ano = ${ano}; S.mes = ${mes}`);
    assert.equal(em(p, 'hojeNoPer()'), esperado, `${agora} in ${ano}-${mes}`);
  }
});

test('opening the editor builds the draft with one empty line, a preset overlaid, none for receipts', async () => {
  const p = await escritorio({ integ: { armazens: ['A1', 'A2'], retPct: 10 } });
  relogio(p, '2026-01-10T10:00:00Z');
  em(p, 'modalDoc("FT")');
  const df = copia(p.DF);
  assert.deepEqual(
    [df.tipo, df.serie, df.data, df.venc, df.ent, df.reter, df.retPct, df.meio, df.arm, df.arm2, df.linhas.length],
    ['FT', '2026', '2026-01-10', '', null, false, 10, 'Transferência', 'A1', 'A2', 1],
  );
  assert.deepEqual(df.linhas[0], { ...copia(em(p, 'novaLinha()')), liq: 0 });
  assert.match(p.__modais.at(-1), /<h3>Factura <span class="pill">FT<\/span><\/h3>/);
  em(p, 'modalDoc("RC")');
  assert.equal(p.DF.linhas.length, 0);
  assert.ok(!p.__modais.at(-1).includes('id="df-venc"'), 'receipts have no due date');
  em(p, 'modalDoc("AJ", { arm: "A2", linhas: [{ art: "a", qtd: 2 }], obs: "Inventário físico" })');
  assert.deepEqual([p.DF.arm, p.DF.linhas.length, p.DF.obs], ['A2', 1, 'Inventário físico']);
  assert.match(p.__modais.at(-1), />Registar<\/button>/);
  assert.ok(!p.__modais.at(-1).includes('id="df-ent"'), 'stock documents have no entity');
});

test('choosing a customer: snapshot, withholding, and a due date from the term unless the type settles', async () => {
  const p = await escritorio({
    clientes: [cliente('c1', { prazo: 30, ret: true, cidade: 'Luanda', morada: 'Rua 1' }), cliente('c2', { prazo: 0, morada: '', cidade: 'Benguela' })],
  });
  em(p, 'modalDoc("FT"); DF.data = "2026-01-10"');
  campos(p, { 'df-venc': '' });
  em(p, 'dfEnt("c1")');
  assert.deepEqual(copia(p.DF.ent), { id: 'c1', cod: 'C1', nome: 'Cliente c1', nif: '5c1', morada: 'Rua 1, Luanda', pais: 'AO', conta: '' });
  assert.equal(p.DF.reter, true);
  assert.equal(p.DF.venc, '2026-02-09');
  assert.equal(p.__elements['df-venc'].value, '2026-02-09');
  em(p, 'dfEnt("c2")');
  assert.equal(p.DF.venc, '2026-02-09', 'a term of 0 leaves the due date alone');
  assert.equal(p.DF.ent.morada, 'Benguela');
  em(p, 'dfEnt("")');
  assert.equal(p.DF.ent, null);
  em(p, 'modalDoc("RC"); DF.data = "2026-01-10"; dfEnt("c1")');
  assert.equal(p.DF.venc, '');
});

test('a receipt lists only the customer\'s open invoices and proposes the open amount less withholding', async () => {
  const p = await escritorio();
  const ret = (t, r) => ({ base: t, iva: 0, total: t, ret: r, pagar: t - r });
  const [ft, , , , , pago, nd] = guardar(p, [
    doc('FT', '2026-01-02', 1000, { totais: ret(1000, 50) }),
    doc('NC', '2026-01-03', 100, { ref: [] }),
    doc('FR', '2026-01-03', 300),
    doc('FT', '2026-01-04', 400, { estado: 'A' }),
    doc('FT', '2026-01-04', 400, { ent: { id: 'c2', nome: 'Outro' } }),
    doc('FT', '2026-01-05', 200),
    doc('ND', '2026-01-06', 80),
  ]);
  guardar(p, [doc('RC', '2026-01-07', 200, { liq: [{ doc: pago.id, valor: 200, ret: 0 }] })]);
  em(p, 'modalDoc("RC")');
  assert.match(em(p, 'dfBody()'), /Escolha primeiro a entidade\./);
  em(p, 'dfEnt("c1")');
  const numeros = (html) => [...html.matchAll(/<td class="mono">([^<]*)<\/td>/g)].map((m) => m[1]);
  assert.deepEqual(numeros(em(p, 'dfBody()')), [ft.numero, nd.numero]);
  em(p, `dfLiq(${js(ft.id)}, true, 1000, 50)`);
  assert.deepEqual(copia(p.DF.liq), [{ doc: ft.id, valor: 950, ret: 50 }]);
  em(p, `dfLiqV(${js(ft.id)}, 'valor', '900,50'); dfLiq(${js(nd.id)}, true, 80, 0)`);
  const corpo = em(p, 'dfBody()');
  assert.match(corpo, /Total recebido: 980,50<\/b> · retenções 50,00/);
  em(p, `dfLiq(${js(ft.id)}, false, 1000, 50)`);
  assert.deepEqual(copia(p.DF.liq), [{ doc: nd.id, valor: 80, ret: 0 }]);
  em(p, 'dfEnt("c2")');
  assert.deepEqual(copia(p.DF.liq), [], 'switching the customer drops the previous one\'s settlements');
});

test('a credit note never starts from, nor settles, another customer\'s document', async () => {
  const p = await escritorio();
  const [ft1, ft2] = guardar(p, [doc('FT', '2026-01-02', 500), doc('FT', '2026-01-02', 700, { ent: { id: 'c2', nome: 'Outro' } })]);
  em(p, 'modalDoc("NC"); dfEnt("c1")');
  const corpo = em(p, 'dfBody()');
  assert.ok(corpo.includes(`value="${ft1.id}"`) && !corpo.includes(`value="${ft2.id}"`));
  em(p, `dfRef(${js(ft1.id)})`);
  em(p, 'dfEnt("c2")');
  assert.deepEqual(copia(p.DF.ref), []);
  // Whatever put it there, issuing refuses another entity's origin.
  em(p, `DF.ref = [${js(ft1.id)}]; DF.linhas = [Object.assign(novaLinha(), { desc: 'Devolução', preco: 10 })]`);
  campos(p, { 'df-err': '', 'df-data': '2026-01-05' });
  await em(p, 'emitirDoc()');
  assert.equal(p.__elements['df-err'].textContent, `O documento ${ft1.numero} pertence a outra entidade.`);
  assert.equal(em(p, 'docsTodos("ven")').length, 2);
});

test('a credit note on an advance invoice gets its lines at the share still to deduct', async () => {
  const p = await escritorio();
  const linhas = [
    { desc: 'Obra', qtd: 1, preco: 600, liq: 600, iva: 14, isencao: '' },
    { desc: 'Material', qtd: 2, preco: 200, liq: 400, iva: 14, isencao: '' },
  ];
  const [fad] = guardar(p, [doc('FAD', '2026-01-02', 1140, { base: 1000, linhas })]);
  guardar(p, [doc('NC', '2026-01-03', 570, { base: 500, ref: [fad.id] })]);
  em(p, 'modalDoc("NC"); dfEnt("c1")');
  em(p, `dfRef(${js(fad.id)})`);
  assert.deepEqual(
    copia(p.DF.linhas).map((l) => [l.desc, l.qtd, l.preco, l.iva]),
    [
      [`Dedução do adiantamento ${fad.numero} — Obra`, 1, 300, 14],
      [`Dedução do adiantamento ${fad.numero} — Material`, 1, 200, 14],
    ],
  );
  assert.equal(p.DF.motivo, 'Regularização do adiantamento ' + fad.numero);
  assert.equal(p.__toasts.at(-1).m, 'Linhas preenchidas com o valor por regularizar (570,00 Kz).');
  assert.equal(em(p, `adiantRestante(${js(fad.id)})`).resto, 570);
  // The deducted lines belong to that advance: another customer, or another
  // origin, starts again from an empty line.
  em(p, 'dfEnt("c2")');
  assert.deepEqual([p.DF.ref.length, p.DF.linhas.length, p.DF.linhas[0].desc, p.DF.motivo], [0, 1, '', '']);
  em(p, `dfEnt("c1"); dfRef(${js(fad.id)}); DF.linhas[0].preco = 250; dfRef("")`);
  assert.deepEqual([p.DF.linhas.length, p.DF.linhas[0].desc], [1, '']);
  // Deducted in full: nothing is filled and the user is told.
  guardar(p, [doc('NC', '2026-01-04', 570, { base: 500, ref: [fad.id] })]);
  em(p, 'modalDoc("NC"); dfEnt("c1")');
  em(p, `dfRef(${js(fad.id)})`);
  assert.deepEqual(copia(p.__toasts.at(-1)), { m: 'Este adiantamento já foi todo regularizado.', kind: 'bad' });
  assert.equal(p.DF.linhas[0].desc, '');
});

test('an article code fills the line; an unknown code keeps what was typed and is not stock-controlled', async () => {
  const p = await escritorio({
    artigos: [artigo('a1', { pv: 1500, pc: 900, stock: true, un: 'CX' }), artigo('s1', { tipo: 'S', pv: 800, pc: 0, iva: 0, isencao: 'Regime simplificado' })],
  });
  em(p, 'modalDoc("FT"); DF.linhas[0].conta = "6211"; dfArt(0, " A1 ")');
  const l = copia(p.DF.linhas[0]);
  assert.deepEqual([l.art, l.cod, l.desc, l.un, l.preco, l.iva, l.stock, l.servico, l.conta], ['a1', 'A1', 'Artigo a1', 'CX', 1500, 14, true, false, '']);
  em(p, 'DF.linhas[0].desc = "Caixa especial"; dfArt(0, "ZZ9")');
  assert.deepEqual(
    [p.DF.linhas[0].art, p.DF.linhas[0].cod, p.DF.linhas[0].desc, p.DF.linhas[0].stock],
    ['', 'ZZ9', 'Caixa especial', false],
  );
  em(p, 'dfMaisLinha(); dfArt(1, "S1")');
  assert.deepEqual([p.DF.linhas[1].servico, p.DF.linhas[1].isencao], [true, 'Regime simplificado']);
  // Stock documents take the cost, or the price when there is none.
  em(p, 'modalDoc("EI"); dfArt(0, "A1"); dfMaisLinha(); dfArt(1, "S1")');
  assert.deepEqual([p.DF.linhas[0].preco, p.DF.linhas[1].preco], [900, 800]);
});

test('issuing from the office: the document is stored without a register id, its view follows', async () => {
  const p = await escritorio({ artigos: [artigo('a1')] });
  relogio(p, '2026-01-10T10:00:00Z');
  em(p, 'modalDoc("FT"); dfEnt("c1"); dfArt(0, "A1"); dfLinha(0, "qtd", "2")');
  campos(p, { 'df-err': '', 'df-data': '' });
  await em(p, 'emitirDoc()');
  assert.equal(p.__elements['df-err'].textContent, 'Indique a data.');
  assert.equal(p.DF.linhas.length, 1, 'the draft stays for another try');
  campos(p, { 'df-err': '', 'df-data': '2026-01-10' });
  // A second press while the first issue is under way issues nothing more.
  await Promise.all([em(p, 'emitirDoc()'), em(p, 'emitirDoc()')]);
  assert.equal(p.__elements['df-err'].textContent, '');
  assert.equal(em(p, 'docsTodos("ven")').length, 1);
  const [d] = em(p, 'docsTodos("ven")');
  assert.deepEqual([d.numero, d.totais.total, 'cx' in d], ['FT 2026/1', 2280, false]);
  assert.equal(p.__toasts.at(-1).m, 'FT 2026/1 emitido');
  await new Promise((r) => setTimeout(r, 150));
  assert.match(p.__modais.at(-1), /<h3>Factura <span class="notr">FT 2026\/1<\/span><\/h3>/);
});

test('an account chosen with F4 comes back into the editor, which F4 had replaced', async () => {
  const p = await escritorio();
  em(p, 'modalDoc("FT"); dfEnt("c1"); DF.linhas[0].desc = "Montagem"');
  const antes = p.__modais.length;
  // No editor body in the document: the picker has taken the dialog's place.
  em(p, 'dfLinha(0, "conta", " 6211 ")');
  assert.equal(p.__modais.length, antes + 1);
  assert.match(p.__modais.at(-1), /value="6211"/);
  assert.deepEqual([p.DF.linhas[0].conta, p.DF.linhas[0].desc, p.DF.ent.id], ['6211', 'Montagem', 'c1']);
});

test('line figures and settled amounts are read the Angolan way; what is not one is refused in place', async () => {
  const p = await escritorio({ artigos: [artigo('a1')] });
  em(p, 'modalDoc("FT"); dfEnt("c1"); dfArt(0, "A1")');
  const casos = [
    ['qtd', '1.000', 1000], ['qtd', '2,5', 2.5], ['qtd', 'duas', 2.5, /^Quantidade \(linha 1\): Valor inválido: «duas»/],
    ['preco', '10.000,50', 10000.5], ['preco', '1.5', 10000.5, /^Preço \(linha 1\): .*vírgula/],
    ['preco', '99999999999999999999', 10000.5, /^Preço \(linha 1\): Valor acima do máximo/],
    ['descPct', '12,5', 12.5], ['descPct', '150', 12.5, /^Desconto \(linha 1\): Valor acima do máximo permitido \(100\)\.$/],
  ];
  for (const [k, txt, v, re] of casos) {
    campos(p, { 'df-err': '' });
    em(p, `dfLinha(0, ${js(k)}, ${js(txt)})`);
    assert.equal(p.DF.linhas[0][k], v, `${k} ${txt}`);
    if (re) assert.match(p.__elements['df-err'].textContent, re, `${k} ${txt}`);
    else assert.equal(p.__elements['df-err'].textContent, '', `${k} ${txt}`);
  }
});
