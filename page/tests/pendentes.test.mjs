// Open amounts, balances, the current account and receipt reversal.
process.env.TZ = 'Africa/Luanda';
import test from 'node:test';
import assert from 'node:assert/strict';
import { escritorio, doc, guardar, campos, relogio, cliente, em } from './docs-ambiente.mjs';

const aberto = (p, d) => {
  p.__x = d;
  return em(p, 'pendente(__x, docsTodos("ven"))');
};

function recibo(data, entradas, extra = {}) {
  const valor = entradas.reduce((s, e) => s + e.valor, 0);
  const ret = entradas.reduce((s, e) => s + e.ret, 0);
  return doc('RC', data, valor + ret, { liq: entradas, totais: { base: 0, iva: 0, total: valor + ret, ret, pagar: valor }, ...extra });
}

function estorno(data, rc, extra = {}) {
  return doc('RE', data, rc.totais.total, { ref: [rc.id], liq: rc.liq, ...extra });
}

test('an invoice is settled by its receipt, reopened by the reversal, and a credit note takes from it', async () => {
  const p = await escritorio();
  const [ft] = guardar(p, [doc('FT', '2026-01-05', 1000)]);
  assert.equal(aberto(p, ft), 1000);
  const [rc] = guardar(p, [recibo('2026-01-10', [{ doc: ft.id, valor: 950, ret: 50 }])]);
  assert.equal(aberto(p, ft), 0);
  assert.equal(aberto(p, rc), 0, 'a receipt is never open itself');
  guardar(p, [estorno('2026-01-12', rc)]);
  assert.equal(aberto(p, ft), 1000);
  const [nc] = guardar(p, [doc('NC', '2026-01-15', 200, { ref: [ft.id] })]);
  assert.equal(aberto(p, ft), 800);
  assert.equal(aberto(p, nc), -200);
  // Balance: 1000 − 1000 (receipt) + 1000 (reversal) − 200.
  assert.deepEqual({ ...em(p, 'saldosEntidades("ven")') }, { c1: 800 });
});

test('two receipts, one reversed: the invoice is open by that receipt and its withholding', async () => {
  const p = await escritorio();
  const [ft] = guardar(p, [doc('FT', '2026-01-05', 1000)]);
  const [, rc2] = guardar(p, [
    recibo('2026-01-06', [{ doc: ft.id, valor: 600, ret: 0 }]),
    recibo('2026-01-07', [{ doc: ft.id, valor: 370, ret: 30 }]),
  ]);
  assert.equal(aberto(p, ft), 0);
  guardar(p, [estorno('2026-01-08', rc2)]);
  assert.equal(aberto(p, ft), 400);
});

test('annulled documents, invoice-receipts and credit notes on them, each entity on its own', async () => {
  const p = await escritorio();
  const [ft, fr] = guardar(p, [
    doc('FT', '2026-01-05', 500, { estado: 'A' }),
    doc('FR', '2026-01-06', 300),
    doc('FT', '2026-01-06', 700, { ent: { id: 'c2', nome: 'Cliente c2' } }),
  ]);
  guardar(p, [doc('NC', '2026-01-07', 100, { ref: [fr.id] })]);
  assert.equal(aberto(p, ft), 0);
  assert.equal(aberto(p, fr), 0);
  assert.deepEqual({ ...em(p, 'saldosEntidades("ven")') }, { c1: -100, c2: 700 });
  // A receipt that names an annulled invoice counts for nothing once it is annulled too.
  const [rc] = guardar(p, [recibo('2026-01-08', [{ doc: 'x-inexistente', valor: 10, ret: 0 }], { estado: 'A' })]);
  assert.equal(aberto(p, rc), 0);
  assert.deepEqual({ ...em(p, 'saldosEntidades("ven")') }, { c1: -100, c2: 700 });
});

test('the open amounts follow every change of the store', async () => {
  const p = await escritorio();
  const [ft] = guardar(p, [doc('FT', '2026-01-05', 1000)]);
  // Without a list of its own, pendente reads the module's documents.
  p.__x = ft;
  assert.equal(em(p, 'pendente(__x)'), 1000);
  guardar(p, [recibo('2026-01-10', [{ doc: ft.id, valor: 1000, ret: 0 }])]);
  assert.equal(em(p, 'pendente(__x)'), 0);
});

test('the current account runs over all years with its balance, open amounts and overdue by the local date', async () => {
  const p = await escritorio({ clientes: [cliente('c1', { conta: '311210001' }), cliente('c2')] });
  // 23:30 UTC on New Year's Eve is already 00:30 on 1 January in Luanda.
  relogio(p, '2026-12-31T23:30:00Z');
  const [ft1] = guardar(p, [
    doc('FT', '2025-11-02', 1000, { venc: '2025-12-02' }),
    doc('FT', '2026-12-01', 400, { venc: '2026-12-31' }),
    doc('FT', '2026-12-02', 999, { estado: 'A' }),
    doc('FT', '2026-12-03', 50, { ent: { id: 'c2', nome: 'Outro' } }),
  ]);
  guardar(p, [recibo('2026-01-10', [{ doc: ft1.id, valor: 570, ret: 30 }])]);
  em(p, 'S.ccEnt = "c1"');
  const html = em(p, 'pgCC("ven")');
  const linhas = [...html.matchAll(/<tr><td>(\d{4}-\d{2}-\d{2})<\/td><td class="mono">([^<]*)<\/td>.*?<\/tr>/g)];
  assert.deepEqual(linhas.map((m) => m[1]), ['2025-11-02', '2026-01-10', '2026-12-01']);
  const celulas = (m) => [...m[0].matchAll(/<td class="n">([^<]*)<\/td>/g)].map((c) => c[1]);
  assert.deepEqual(celulas(linhas[0]), ['1\u00A0000,00', '', '1\u00A0000,00', '400,00']);
  assert.deepEqual(celulas(linhas[1]), ['', '600,00', '400,00', '']);
  assert.deepEqual(celulas(linhas[2]), ['400,00', '', '800,00', '400,00']);
  // Both invoices are past due on 1 January; the UTC date would still say 31 December.
  assert.match(html, /Vencido<\/div><div class="v" style="color:var\(--bad\)">800</);
  assert.match(html, /Saldo<\/div><div class="v">800</);
  assert.match(html, /data-sub="Cliente c1 · NIF 5c1"/);
  assert.ok(!html.includes('999,00'), 'annulled documents stay out');
  // An unknown entity falls back to the first of the list.
  em(p, 'S.ccEnt = "nada"');
  assert.match(em(p, 'pgCC("ven")'), /<option value="c1" selected>/);
});

test('without customers the page says so; without movements it shows one row', async () => {
  let p = await escritorio({ clientes: [] });
  assert.match(em(p, 'pgCC("ven")'), /Sem clientes/);
  p = await escritorio();
  assert.match(em(p, 'pgCC("ven")'), /Sem movimentos\./);
});

test('the reversal chooser offers the newest 60 receipts that are neither annulled nor reversed', async () => {
  const p = await escritorio();
  const rcs = [];
  for (let i = 0; i < 65; i++) rcs.push(recibo(`2026-01-${String(1 + (i % 28)).padStart(2, '0')}`, [{ doc: 'z', valor: 10 + i, ret: 0 }]));
  guardar(p, rcs);
  guardar(p, [estorno('2026-01-28', rcs[64])]);
  rcs[63].estado = 'A';
  em(p, 'Store.ver++; escolherRCEstorno()');
  const html = p.__modais.at(-1);
  assert.equal((html.match(/Estornar<\/button>/g) || []).length, 60);
  assert.ok(!html.includes(`>${rcs[64].numero}<`) && !html.includes(`>${rcs[63].numero}<`));
  em(p, 'Store.docs = { "emp-demo": Store.docs["emp-demo"] }; Store.ver++; escolherRCEstorno()');
  assert.match(p.__modais.at(-1), /Não há recibos que possam ser estornados\./);
});

test('a receipt reversed through its dialog: refusals keep the dialog, then the invoice is open again', async () => {
  const p = await escritorio();
  relogio(p, '2026-01-20T10:00:00Z');
  const [ft] = guardar(p, [doc('FT', '2026-01-05', 1000)]);
  const [rc] = guardar(p, [recibo('2026-01-10', [{ doc: ft.id, valor: 950, ret: 50 }], { meio: 'Cheque' })]);
  em(p, `estornarRC(${JSON.stringify(rc.id)})`);
  // The default date is the office's default, later than the receipt's.
  assert.match(p.__modais.at(-1), /id="est-data" value="2026-01-20"/);
  assert.match(p.__modais.at(-1), /value="1\u00A0000,00 Kz"/);
  const emitir = async (data, motivo) => {
    campos(p, { 'est-data': data, 'est-motivo': motivo, 'est-err': '' });
    await em(p, `emitirEstorno(${JSON.stringify(rc.id)})`);
    return p.__elements['est-err'].textContent;
  };
  assert.equal(await emitir('2026-01-09', 'Cheque devolvido'), 'A data do estorno não pode ser anterior à do recibo (2026-01-10).');
  assert.equal(await emitir('2026-01-10', '  '), 'Indique o motivo do estorno.');
  assert.equal(await emitir('2026-01-10', ' Cheque devolvido '), '');
  const re = em(p, 'docsTodos("ven")').find((d) => d.tipo === 'RE');
  assert.deepEqual([re.serie, re.data, re.meio, re.motivo, re.obs], ['2026', '2026-01-10', 'Cheque', 'Cheque devolvido', `Estorno do recibo ${rc.numero} — Cheque devolvido`]);
  assert.deepEqual([...re.ref], [rc.id]);
  assert.equal(aberto(p, ft), 1000);
  assert.equal(em(p, `estornoDe(${JSON.stringify(rc.id)})`).id, re.id);
  assert.equal(p.__toasts.at(-1).m, re.numero + ' emitido');
  // A second reversal is refused by issuing, and the receipt's view says why.
  assert.equal(await emitir('2026-01-11', 'De novo'), `O recibo ${rc.numero} já foi estornado.`);
  em(p, `verDoc('ven', ${JSON.stringify(rc.id)})`);
  assert.match(p.__modais.at(-1), new RegExp('Este recibo foi estornado pelo documento ' + re.numero.replace('/', '\\/')));
  assert.ok(!p.__modais.at(-1).includes('estornarRC('));
});
