// The A4 form of a document, read back by real PDF tools.
import test from 'node:test';
import assert from 'node:assert/strict';
import { jpegPequeno } from './pdf-comum.mjs';
import { paginaVendas, rascunhoFR, emitir, em } from './documentos-ambiente.mjs';
import { ler, textos, textosPorPagina, latin1 } from './talao-leitura.mjs';

const excerto = (h) => [0, 10, 20, 30].map((i) => h[i]).join('');

async function a4(p, m, id) {
  em(p, `pdfDoc(${JSON.stringify(m)}, ${JSON.stringify(id)})`);
  const f = p.__ficheiros.at(-1);
  const txt = ler(f.data);
  const pdf = latin1(f.data);
  return { f, txt, pdf, t: textos(pdf) };
}

test('an annulled invoice with withholding: header, customer box, lines, totals and foot', async () => {
  const p = await paginaVendas({ emp: { nome: 'Loja da Ana', nif: '5417000000', saft: { morada: 'Rua Direita 1, Luanda' } } });
  const ft = await emitir(
    p,
    rascunhoFR(
      [
        { cod: 'A1', desc: 'Arroz', qtd: '2,5', un: 'KG', preco: 1000, descPct: '2,5', iva: 14 },
        { cod: 'S1', desc: 'Montagem', preco: 500, iva: 0, isencao: 'Regime simplificado', servico: true },
      ],
      { tipo: 'FT', serie: '', reter: true, retPct: 0, venc: '2025-04-13', obs: 'Entregar de manhã' },
    ),
  );
  ft.ent.nif = '';
  em(p, `acharDoc('ven', ${JSON.stringify(ft.id)}).d.ent.nif = ''`);
  em(p, `acharDoc('ven', ${JSON.stringify(ft.id)}).d.estado = 'A'`);
  const { f, txt, t } = await a4(p, 'ven', ft.id);
  assert.equal(f.nome, 'FT_2025_1.pdf');
  assert.ok(txt.includes('ANULADO'));
  const ordem = [
    'Loja da Ana',
    'NIF 5417000000',
    'Rua Direita 1, Luanda',
    'FACTURA',
    'FT 2025/1',
    'ANULADO',
    'Exmo.(s) Sr.(s)',
    'Consumidor final',
    'NIF 999999999',
    'Data',
    '2025-03-14',
    'Vencimento',
    '2025-04-13',
    'Moeda',
    'AOA',
    'Código',
    'A1',
    'Arroz',
    '2,5',
    'KG',
    '1 000,00',
    '2,5',
    '14%',
    '2 437,50',
    'Montagem (Regime simplificado)',
    'Quadro de IVA',
    '0%  base 500,00  IVA 0,00',
    '14%  base 2 437,50  IVA 341,25',
    'Base tributável',
    '2 937,50',
    'Retenção na fonte 6,5%',
    '-32,50',
    'Total a pagar',
    '3 246,25',
    'Observações: Entregar de manhã',
    'Documento emitido por programa não certificado pela AGT — sem validade fiscal · Tavik Software',
    excerto(ft.hash) + ' · FT 2025/1',
  ];
  let i = -1;
  for (const s of ordem) {
    const j = t.findIndex((x, k) => k > i && x.t === s);
    assert.ok(j > i, `"${s}" in order`);
    i = j;
  }
  const de = (s) => t.find((x) => x.t === s);
  assert.equal(de('ANULADO').cor, '0.7 0.21 0.18');
  assert.deepEqual([de('FACTURA').size, de('FACTURA').bold, 841.89 - de('FACTURA').y], [12, true, 40]);
  assert.equal(841.89 - de(excerto(ft.hash) + ' · FT 2025/1').y, 813.89);
});

test('a receipt prints its settlements and means; a certified foot is grey', async () => {
  const p = await paginaVendas({ emp: { integ: { certificado: '321' } } });
  const ft = await emitir(p, rascunhoFR([{ preco: 1000 }], { tipo: 'FT', serie: '', ent: { nome: 'Cliente A', nif: '5000', conta: '31121001' } }));
  const rc = await emitir(p, rascunhoFR([], { tipo: 'RC', serie: '', meio: 'Cheque', ent: ft.ent, liq: [{ doc: ft.id, valor: 1140, ret: 0 }] }));
  const { t, txt } = await a4(p, 'ven', rc.id);
  const textosA4 = t.map((x) => x.t);
  for (const s of ['RECIBO', 'RC 2025/1', 'Original', 'Documento', 'Retenção', 'FT 2025/1', '2025-03-14', '1 140,00', 'Meio de pagamento: Cheque']) {
    assert.ok(textosA4.includes(s), s);
  }
  assert.ok(!textosA4.includes('Quadro de IVA') && !textosA4.includes('Base tributável'), 'a settlement has no totals block');
  assert.ok(txt.includes('Processado por programa validado n.º 321/AGT · Tavik Software · Morvane Consultores'));
  assert.ok(!txt.includes('não certificado'));
});

test('a long document breaks onto further pages and carries its foot on the last only', async () => {
  const p = await paginaVendas();
  const linhas = Array.from({ length: 90 }, (_, i) => ({ desc: 'Artigo ' + (i + 1) }));
  const ft = await emitir(p, rascunhoFR(linhas, { tipo: 'FT', serie: '' }));
  const { pdf } = await a4(p, 'ven', ft.id);
  const paginas = textosPorPagina(pdf);
  assert.ok(paginas.length >= 2);
  const pe = 'Documento emitido por programa não certificado pela AGT — sem validade fiscal · Tavik Software';
  paginas.forEach((pg, i) => {
    const ultima = i === paginas.length - 1;
    assert.equal(pg.some((x) => x.t === pe), ultima, 'foot on page ' + (i + 1));
    assert.ok(pg.some((x) => x.t === 'Descrição'), 'heading repeated on page ' + (i + 1));
    // Nothing runs into the foot's band of the last page.
    if (ultima) for (const x of pg) if (x.t !== pe && !x.t.endsWith('· ' + ft.numero)) assert.ok(x.y > 48, `"${x.t}" above the foot`);
  });
  const todas = paginas.flat().map((x) => x.t);
  assert.ok(todas.includes('Artigo 90') && todas.includes('Total'));
});

test('stock documents and notes: no digest excerpt; the advance invoice explains itself', async () => {
  const p = await paginaVendas();
  const ei = await emitir(p, rascunhoFR([{ stock: true }], { tipo: 'EI', ent: null, serie: '' }));
  const { t } = await a4(p, 'stk', ei.id);
  assert.ok(!t.some((x) => x.t.endsWith('· EI 2025/1')));
  const fad = await emitir(p, rascunhoFR([{}], { tipo: 'FAD', serie: '' }));
  const r = await a4(p, 'ven', fad.id);
  assert.ok(r.t.some((x) => x.t === 'Factura de adiantamento: o valor será deduzido na factura final da operação.'));
  em(p, `pdfDoc('ven', 'nada')`);
  assert.equal(p.__ficheiros.length, 2);
});

test('the logo goes top left; a damaged one leaves the document without it', async () => {
  const p = await paginaVendas();
  const ft = await emitir(p, rascunhoFR([{}], { tipo: 'FT', serie: '' }));
  const jpeg = jpegPequeno(p.PDF);
  p.logoDe = () => ({ jpg: jpeg.toString('base64'), w: 20, h: 15 });
  const com = await a4(p, 'ven', ft.id);
  assert.match(com.pdf, /q 70 0 0 46 28 767\.89 cm \/Im0 Do Q/);
  p.logoDe = () => ({ jpg: '%%% não é base64 %%%', w: 8, h: 6 });
  const sem = await a4(p, 'ven', ft.id);
  assert.doesNotMatch(sem.pdf, /\/Im0/);
  assert.ok(sem.txt.includes('FT 2025/1'));
});
