import test from 'node:test';
import assert from 'node:assert/strict';
import { carregarPDF, nome, verificarXref, gravarTemp, correr, jpegPequeno } from './pdf-comum.mjs';

const BRAND = '0.02 0.23 0.29 rg';
const textos = (linhas) => [...linhas].filter((l) => l.startsWith('BT '));
const y = (linha, H = 841.89) => Math.round((H - Number(/ (\S+) Td \(/.exec(linha)[1])) * 100) / 100;

function relatorio(globals = {}) {
  const { page, PDF } = carregarPDF(globals);
  const fn = (n) => nome(page, n);
  return { PDF, pdfHead: fn('pdfHead'), pdfFoot: fn('pdfFoot'), pdfTable: fn('pdfTable') };
}

test('at the default sizes rows 1 to 54 fit the first page and row 55 opens the next under a repeated heading', () => {
  const { PDF, pdfTable } = relatorio();
  const d = new PDF.Doc();
  const cols = [{ h: 'Nome' }, { h: 'Valor', a: 'r' }];
  const rows = Array.from({ length: 60 }, (_, i) => ['Linha ' + (i + 1), String(i + 1)]);
  const fim = pdfTable(d, 82, cols, rows);
  assert.equal(d.pages.length, 2);
  const [p1, p2] = d.pages;
  assert.equal(p1.filter((l) => l.startsWith(BRAND)).length, 1);
  assert.equal(p2.filter((l) => l.startsWith(BRAND)).length, 1, 'heading repeated');
  assert.ok(p1.some((l) => l.includes('(Linha 54)')) && !p1.some((l) => l.includes('(Linha 55)')));
  assert.equal(p2[0], BRAND + ' 28 794.89 539.28 17 re f', 'the heading starts at top = 30');
  // Row 55 sits right under the repeated heading at the top of page 2.
  const r55 = p2.find((l) => l.includes('(Linha 55)'));
  assert.equal(y(r55), 30 + 17 + 13 - 4);
  assert.equal(fim, 30 + 17 + 6 * 13);
});

test('rows: stripes, totals and groups, bold, indentation, shrinking figures and cut texts', () => {
  const { PDF, pdfTable } = relatorio();
  const d = new PDF.Doc();
  const cols = [{ h: 'Conta\nNome', w: 3, ind: true }, { h: 'Saldo', a: 'r' }, { h: 'Nota', fit: true }];
  const longo = 'Uma descrição tão comprida que nunca caberia na coluna, '.repeat(4);
  const rows = [
    ['A', '1,00', ''],
    Object.assign(['B', '99\u202F999'.repeat(8) + ',99', 'x'.repeat(80)], { _ind: 2 }),
    Object.assign(['Grupo', '', null], { _s: 'grp' }),
    Object.assign([longo, '0', ''], { _b: true }),
    Object.assign(['Total', '3,00'], { _s: 'tot' }),
  ];
  const fim = pdfTable(d, 100, cols, rows);
  assert.equal(fim, 100 + 17 + 5 * 13);
  const fundos = [...d.cur].filter((l) => l.endsWith(' re f')).map((l) => l.split(' rg ')[0]);
  // heading, odd row 1, grp, odd row 3 (bold, still striped), tot
  assert.deepEqual(fundos, ['0.02 0.23 0.29', '0.97 0.97 0.96', '0.9 0.93 0.94', '0.97 0.97 0.96', '0.95 0.92 0.85']);

  const t = textos(d.cur);
  // two heading lines, white bold at size - 0.5, 8.5 points apart
  const [h1, h2] = t;
  assert.match(h1, /^BT \/F2 6\.5 Tf 1 1 1 rg 31 \S+ Td \(Conta\)/);
  assert.equal(y(h2) - y(h1), 8.5);
  const celula = (s) => t.find((l) => l.includes(s));
  assert.match(celula('(A)'), /^BT \/F1 7 Tf /);
  assert.match(celula('(B)'), / 43 \S+ Td \(B\)/, 'two levels of indentation: 28 + 3 + 12');
  assert.match(celula('(Grupo)'), /^BT \/F2 7 Tf /);
  assert.match(celula('(Total)'), /^BT \/F2 7 Tf /);
  assert.match(celula('(Uma descri'), /^BT \/F2 7 Tf .*\\205\) Tj ET$/, 'a long text is cut');
  const figura = celula('(99 999');
  assert.ok(Number(figura.split(' ')[2]) < 7, 'a wide figure shrinks');
  assert.ok(celula('x'.repeat(80)), 'a fit column shrinks instead of cutting');
  assert.ok(t.some((l) => l.includes('(0)')), 'zero is drawn; only "" and missing cells are skipped');
  assert.equal(t.length, 4 + 2 + 3 + 1 + 2 + 2);
});

test('header and footer', () => {
  const { PDF, pdfHead, pdfFoot } = relatorio();
  const d = new PDF.Doc();
  assert.equal(pdfHead(d, 'Clientes', 'Ano 2025'), 82);
  const t = textos(d.cur);
  assert.deepEqual(t, [
    'BT /F2 10 Tf 0.02 0.23 0.29 rg 28 805.89 Td (Morvane Consultores) Tj ET',
    'BT /F2 12 Tf 0.08 0.1 0.14 rg 28 791.89 Td (Clientes) Tj ET',
    'BT /F1 8 Tf 0.35 0.42 0.45 rg 28 779.89 Td (Ano 2025) Tj ET',
  ]);
  assert.equal(d.cur.at(-1), '0.67 0.58 0.4 RG 1 w 28 771.89 m 567.28 771.89 l S');

  d.addPage();
  d.addPage();
  d.cur = d.pages[0];
  pdfFoot(d);
  assert.equal(d.cur, d.pages[2]);
  d.pages.forEach((p, i) => {
    const [a, b] = p.slice(-2);
    assert.equal(a, 'BT /F1 6.5 Tf 0.48 0.53 0.56 rg 28 16 Td (Processado por Tavik Software \\267 Morvane Consultores) Tj ET');
    assert.match(b, new RegExp(`^BT /F1 6\\.5 Tf 0\\.48 0\\.53 0\\.56 rg \\S+ 16 Td \\(P\\\\341gina ${i + 1} de 3\\) Tj ET$`));
  });
});

test('the company and its logo head the report; the logo is stored once per document', () => {
  let jpg;
  const empresa = { id: 'e1', nome: 'Loja Kianda', sigla: 'LK', logo: 'custom' };
  const { PDF, pdfHead, pdfFoot, pdfTable } = relatorio({
    EMP: () => empresa,
    logoDe: (e) => (e === empresa ? { jpg, w: 40, h: 30 } : null),
  });
  jpg = jpegPequeno(PDF).toString('base64');
  const d = new PDF.Doc({ landscape: true });
  pdfHead(d, 'Vendas');
  d.addPage();
  pdfHead(d, 'Vendas (cont.)');
  assert.equal(d.imgs.length, 1);
  assert.ok(d.pages.every((p) => p[0] === 'q 58 0 0 38 28 535.28 cm /Im0 Do Q'));
  assert.ok(textos(d.cur)[0].includes(' 96 559.28 Td (Loja Kianda)'));
  pdfTable(d, 86, [{ h: 'Artigo' }, { h: 'Total', a: 'r' }], [['Água 1,5 L', '1\u202F500,00']]);
  pdfFoot(d);
  const bytes = d.output();
  verificarXref(bytes);
  const { f } = gravarTemp(bytes);
  assert.match(correr('qpdf', ['--check', f]), /No syntax or stream encoding errors found/);
  const txt = correr('pdftotext', ['-enc', 'UTF-8', '-layout', f, '-']);
  for (const s of ['Loja Kianda', 'Vendas (cont.)', 'Água 1,5 L', '1 500,00', 'Página 2 de 2']) assert.ok(txt.includes(s), s);
});

test('a damaged logo leaves the report without it instead of failing', () => {
  const { PDF, pdfHead } = relatorio({ EMP: () => ({ id: 'e1', nome: 'X' }), logoDe: () => ({ jpg: '%%%', w: 1, h: 1 }) });
  const d = new PDF.Doc();
  assert.equal(pdfHead(d, 'T'), 82);
  assert.equal(d.imgs.length, 0);
  assert.ok(textos(d.cur)[0].includes(' 28 805.89 Td (X)'));
});
