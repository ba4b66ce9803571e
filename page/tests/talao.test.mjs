// The 80 mm receipt, read back by real PDF tools.
import test from 'node:test';
import assert from 'node:assert/strict';
import { paginaVendas, rascunhoFR, emitir, em } from './documentos-ambiente.mjs';
import { ler, textos, latin1 } from './talao-leitura.mjs';

async function talao(p, venda) {
  const d = await emitir(p, venda);
  em(p, `talaoPDF(${JSON.stringify(d.id)})`);
  const f = p.__ficheiros.at(-1);
  return { d, f, txt: ler(f.data), pdf: latin1(f.data) };
}

const linhas = (n) => Array.from({ length: n }, (_, i) => ({ desc: 'Artigo ' + (i + 1), preco: 100 + i }));

test('the height follows the number of lines', async () => {
  const p = await paginaVendas();
  for (const [n, h] of [
    [2, 360],
    [4, 396],
    [10, 540],
  ]) {
    const { pdf } = await talao(p, rascunhoFR(linhas(n)));
    assert.match(pdf, new RegExp(`/MediaBox \\[0 0 226\\.77 ${h}\\]`), `${n} lines`);
  }
});

test('a demonstration cash sale prints every row in order', async () => {
  const p = await paginaVendas({ emp: { nome: 'Loja da Ana', nif: '5417000000', saft: { nif: '5417999999' }, morada: 'Rua 1, Luanda' } });
  const venda = rascunhoFR(
    [
      { desc: 'Arroz 1 kg', qtd: '1,5', preco: 1000, iva: 14 },
      { desc: 'Pão', qtd: 2, preco: 50, iva: 0, isencao: 'Regime simplificado' },
    ],
    { demo: 1, entregue: 2000 },
  );
  const { d, f, txt, pdf } = await talao(p, venda);
  assert.equal(f.nome, 'FR_DEMO_2025_1_talao.pdf');
  const hora = new Date(d.criado).toTimeString().slice(0, 5);
  assert.ok(txt.includes('DEMONSTRAÇÃO — SEM VALIDADE FISCAL'), 'a reader finds the demonstration mark');
  const t = textos(pdf);
  assert.deepEqual(t.map((x) => x.t), [
    'Loja da Ana',
    'NIF 5417999999',
    'Rua 1, Luanda',
    'FACTURA-RECIBO',
    'DEMONSTRAÇÃO — SEM VALIDADE FISCAL',
    'FR DEMO-2025/1',
    '2025-03-14 ' + hora,
    'Cliente: Consumidor final · NIF 999999999',
    'Arroz 1 kg',
    '1,5 x 1 000,00  IVA 14%',
    '1 500,00',
    'Pão',
    '2 x 50,00  IVA 0%',
    '100,00',
    'Base',
    '1 600,00',
    'IVA',
    '210,00',
    'TOTAL',
    '1 810,00',
    'Pago: Numerário',
    'Entregue 2 000,00 · Troco 190,00',
    'IVA 0%: base 100,00 · imposto 0,00',
    'IVA 14%: base 1 500,00 · imposto 210,00',
    [0, 10, 20, 30].map((i) => d.hash[i]).join('') + ' - Tavik Software',
    'Documento emitido por programa não certificado',
    'pela AGT — sem validade fiscal',
    'Obrigado pela preferência',
  ]);
  // Sizes, weights and baselines of the rows, from the top of the 360 pt page.
  const linha = (txt) => t.find((x) => x.t === txt);
  const casos = [
    ['Loja da Ana', 8.5, true, 20],
    ['NIF 5417999999', 7.5, false, 31],
    ['Rua 1, Luanda', 6.3, false, 41],
    ['FACTURA-RECIBO', 9, true, 66],
    ['FR DEMO-2025/1', 7.5, true, 88],
    ['Arroz 1 kg', 7, false, 127],
    ['1,5 x 1 000,00  IVA 14%', 6.6, false, 136],
    ['TOTAL', 9, true, 199],
    ['Obrigado pela preferência', 7, false, 273],
  ];
  for (const [txt, size, bold, y] of casos) {
    const x = linha(txt);
    assert.deepEqual([x.size, x.bold, 360 - x.y], [size, bold, y], txt);
  }
  assert.equal(linha('1,5 x 1 000,00  IVA 14%').cor, '0.27 0.27 0.27');
  assert.equal(linha('1,5 x 1 000,00  IVA 14%').x, 12);
  // The grey rule under the company sits at y 54.
  assert.ok(pdf.includes('0.6 0.6 0.6 RG 0.5 w 8 306 m 218.77 306 l S'));
  assert.match(pdf, /0\.7 0\.21 0\.18 rg/, 'the warning is red');
});

test('a certified card sale: certification line, no red lines, no change given', async () => {
  const p = await paginaVendas({ emp: { integ: { certificado: '321' } } });
  const nome = 'Cliente com um nome comprido que não cabe na largura do talão de oitenta milímetros';
  const venda = rascunhoFR(linhas(1), { meio: 'Multicaixa', entregue: 500 });
  venda.ent.nome = nome;
  const { d, txt, pdf } = await talao(p, venda);
  assert.ok(txt.includes([0, 10, 20, 30].map((i) => d.hash[i]).join('') + ' - Processado por programa validado n.º 321/AGT'));
  assert.ok(!txt.includes('não certificado'));
  assert.doesNotMatch(pdf, /0\.7 0\.21 0\.18 rg/);
  assert.ok(!txt.includes('DEMONSTRAÇÃO'));
  assert.ok(txt.includes('Pago: Multicaixa'));
  assert.ok(!txt.includes('Troco'));
  // The customer row is cut to the paper with an ellipsis.
  const linha = txt.split('\n').find((l) => l.startsWith('Cliente: '));
  assert.ok(linha.endsWith('…') && linha.length < ('Cliente: ' + nome).length, linha);
});

test('an annulled sale reprints as before, and an unknown id gives nothing', async () => {
  const p = await paginaVendas();
  const { d, f } = await talao(p, rascunhoFR(linhas(2)));
  em(p, `acharDoc('ven', ${JSON.stringify(d.id)}).d.estado = 'A'`);
  em(p, `talaoPDF(${JSON.stringify(d.id)})`);
  assert.deepEqual(Buffer.from(p.__ficheiros.at(-1).data), Buffer.from(f.data));
  em(p, `talaoPDF('nada')`);
  assert.equal(p.__ficheiros.length, 2);
});
