import test from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { carregarPDF, latin1, verificarXref, gravarTemp, correr, jpegPequeno } from './pdf-comum.mjs';

const { PDF } = carregarPDF();

test('text becomes WinAnsi string literals', () => {
  const casos = [
    ['(a)\\b', '(\\(a\\)\\\\b)'],
    ['Ação', '(A\\347\\343o)'],
    ['→', '(?)'],
    ['1\u202F234\u00A0567\u2009Kz', '(1 234 567 Kz)'],
    ['€ – — “x” ‘y’ • … ™ Œ œ Š ž Ÿ', '(\\200 \\226 \\227 \\223x\\224 \\221y\\222 \\225 \\205 \\231 \\214 \\234 \\212 \\236 \\237)'],
    ['5\u2212 3', '(5- 3)'],
    ['a\tb\nc\u007f\u0085d', '(a?b?c??d)'],
    ['😀', '(?)'],
    [null, '()'],
    [undefined, '()'],
    [42, '(42)'],
  ];
  for (const [s, esperado] of casos) assert.equal(PDF.lit(s), esperado, JSON.stringify(s));
});

test('widths follow the standard metrics of the two fonts', () => {
  const casos = [
    [' ', false, 278],
    ['A', false, 667],
    ['A', true, 722],
    ['a', false, 556],
    ['i', false, 222],
    ['i', true, 278],
    ['€', false, 556],
    ['Ação', false, 667 + 500 + 556 + 556],
    ['→', false, 556], // printed as "?"
  ];
  for (const [s, bold, mil] of casos) assert.equal(PDF.width(s, bold, 1000), mil, `${s} ${bold}`);
  assert.equal(PDF.width('Ação', false, 10), 22.79);
  assert.equal(PDF.width('', true, 12), 0);
});

test('numbers: two decimals, halves up, shortest form, no negative zero', () => {
  const casos = [
    [12.5, '12.5'],
    [3, '3'],
    [0.08, '0.08'],
    [-4.25, '-4.25'],
    [0.125, '0.13'],
    [-0.125, '-0.12'],
    [2.675, '2.68'],
    [-0.001, '0'],
    [-0, '0'],
    [1e-9, '0'],
    [841.89, '841.89'],
    [1 / 3, '0.33'],
  ];
  for (const [v, esperado] of casos) {
    const d = new PDF.Doc();
    d.rect(v, 0, 0, 0);
    assert.equal(d.cur[0].split(' ')[0], esperado, String(v));
  }
});

test('text operators: position, fonts, colours and alignment', () => {
  const d = new PDF.Doc();
  assert.equal(d.text('RELATÓRIO', 96, 50, { size: 12, bold: true }), PDF.width('RELATÓRIO', true, 12));
  assert.equal(d.cur[0], 'BT /F2 12 Tf 0.08 0.1 0.14 rg 96 791.89 Td (RELAT\\323RIO) Tj ET');

  d.text('AA', 100, 10, { align: 'right', color: '#FFFFFF' });
  assert.equal(d.cur[1], 'BT /F1 8 Tf 1 1 1 rg 89.33 831.89 Td (AA) Tj ET');
  d.text('AA', 100, 10, { align: 'center', size: 6.5, color: '#043A49' });
  assert.equal(d.cur[2], 'BT /F1 6.5 Tf 0.02 0.23 0.29 rg 95.66 831.89 Td (AA) Tj ET');
});

test('maxW: figures shrink in steps of 0.2, texts are cut with an ellipsis', () => {
  const d = new PDF.Doc();
  // 12 steps from 8 leave the binary rest of the subtraction in the size.
  const s = '8888888888';
  const alvo = PDF.width(s, false, 5.6) + 0.001;
  const w = d.text(s, 200, 20, { maxW: alvo, fit: true, align: 'right' });
  assert.match(d.cur[0], /^BT \/F1 5\.599999999999998 Tf /);
  assert.equal(w, PDF.width(s, false, 5.599999999999998));

  // Far too wide: stops between 3.4 and 3.6 and draws the whole text anyway.
  d.text('x'.repeat(200), 0, 20, { maxW: 10, fit: true });
  const tam = Number(d.cur[1].split(' ')[2]);
  assert.ok(tam > 3.4 && tam <= 3.6, String(tam));
  assert.ok(d.cur[1].includes('x'.repeat(200)));

  // Cut: the longest start that fits together with "…".
  const w2 = d.text('Descrição muito comprida', 0, 20, { maxW: 40 });
  assert.match(d.cur[2], / Td \(Descri\\347\\343\\205\) Tj ET$/);
  assert.equal(w2, PDF.width('Descriçã…', false, 8));
  assert.ok(w2 <= 40 && PDF.width('Descriçã …', false, 8) > 40);
  // At least one character stays, even when nothing fits.
  d.text('Longo', 0, 20, { maxW: 1 });
  assert.match(d.cur[3], /\(L\\205\) Tj ET$/);
  // Text that fits is left alone; no maxW means no limit.
  d.text('OK', 0, 20, { maxW: 100 });
  d.text('x'.repeat(500), 0, 20);
  assert.match(d.cur[4], /\(OK\) Tj ET$/);
  assert.ok(d.cur[5].includes('x'.repeat(500)));
});

test('rectangles, lines and images', () => {
  const d = new PDF.Doc();
  d.rect(28, 82, 539.28, 17, { fill: '#043A49' });
  d.rect(10, 10, 5, 5, { stroke: '#000000' });
  d.rect(10, 10, 5, 5, { fill: '#FFFFFF', stroke: '#000000', lw: 1 });
  d.rect(10, 10, 5, 5);
  d.line(28, 70, 567.28, 70, { color: '#AA9465', lw: 1 });
  d.line(0, 0, 1, 1);
  d.image(0, 28, 22, 58, 38);
  assert.deepEqual([...d.cur], [
    '0.02 0.23 0.29 rg 28 742.89 539.28 17 re f',
    '0 0 0 RG 0.5 w 10 826.89 5 5 re S',
    '1 1 1 rg 0 0 0 RG 1 w 10 826.89 5 5 re B',
    '10 826.89 5 5 re S',
    '0.67 0.58 0.4 RG 1 w 28 771.89 m 567.28 771.89 l S',
    '0.33 0.33 0.33 RG 0.5 w 0 841.89 m 1 840.89 l S',
    'q 58 0 0 38 28 781.89 cm /Im0 Do Q',
  ]);
  const l = new PDF.Doc({ landscape: true });
  assert.deepEqual([l.W, l.H, l.pages.length, l.addPage(), l.pages.length], [841.89, 595.28, 1, l, 2]);
  assert.equal(l.cur, l.pages[1]);
});

test('a one-page document without images is objects 1 to 6 with the exact layout', () => {
  const d = new PDF.Doc();
  const bytes = d.output();
  const s = latin1(bytes);
  assert.deepEqual([...bytes.slice(0, 18)], [...Buffer.from('%PDF-1.4\n%'), 0xc3, 0xa2, 0xc3, 0xa3, 0xc3, 0x8f, 0xc3, 0x93]);
  assert.equal(bytes[18], 10);
  assert.ok(s.includes('/F2 4 0 R >>  >> /Contents 6 0 R >>'));
  assert.ok(s.includes('2 0 obj\n<< /Type /Pages /Kids [5 0 R] /Count 1 >>\nendobj\n'));
  assert.ok(s.includes('6 0 obj\n<< /Length 0 >>\nstream\n\nendstream\nendobj\n'));
  assert.match(s, /trailer\n<< \/Size 7 \/Root 1 0 R >>\nstartxref\n\d+\n%%EOF$/);
  const { total } = verificarXref(bytes);
  assert.equal(total, 7);
  assert.deepEqual(d.output(), bytes, 'a second output gives the same bytes');
});

test('pages and images are numbered after the fonts, every offset points at its object', () => {
  const d = new PDF.Doc();
  const jpeg = Buffer.from([0xff, 0xd8, 0xff, 0xe0, 1, 2, 3, 0xff, 0xd9]);
  assert.equal(d.addJpeg(jpeg.toString('base64'), 3, 2), 0);
  assert.equal(d.addJpeg('data:image/jpeg;base64,' + jpeg.toString('base64'), 5, 4), 1);
  d.text('página 1', 10, 10);
  d.addPage().text('página 2', 10, 10);
  d.image(1, 0, 0, 10, 10);
  d.addPage();
  const bytes = d.output();
  const s = latin1(bytes);
  const { total } = verificarXref(bytes);
  assert.equal(total, 1 + 4 + 2 + 2 * 3);
  assert.ok(s.includes('<< /Type /Pages /Kids [7 0 R 9 0 R 11 0 R] /Count 3 >>'));
  assert.ok(s.includes('/F2 4 0 R >> /XObject << /Im0 5 0 R /Im1 6 0 R >> >> /Contents 8 0 R >>'));
  const img = '/Width 3 /Height 2 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode /Length 9 >>\nstream\n';
  const at = s.indexOf(img) + img.length;
  assert.equal(s.slice(at, at + 9 + 10), latin1(jpeg) + '\nendstream');
  const linha = 'BT /F1 8 Tf 0.08 0.1 0.14 rg 10 831.89 Td (p\\341gina 2) Tj ET\nq 10 0 0 10 0 831.89 cm /Im1 Do Q';
  assert.ok(s.includes(`10 0 obj\n<< /Length ${linha.length} >>\nstream\n${linha}\nendstream\nendobj\n`));
  assert.throws(() => d.addJpeg('não é base64!', 1, 1));
});

test('real readers accept, render and read the file', () => {
  const d = new PDF.Doc();
  const img = d.addJpeg(jpegPequeno(PDF).toString('base64'), 40, 30);
  d.image(img, 28, 22, 58, 38);
  d.text('Relatório de vendas — Março', 96, 50, { size: 12, bold: true });
  d.text('Total: 1\u202F234,50 Kz (€ 12)', 567, 100, { align: 'right' });
  d.rect(28, 120, 200, 20, { fill: '#F2EBD9', stroke: '#043A49' });
  d.line(28, 150, 567, 150);
  d.addPage().text('Segunda página: Ação', 28, 40);
  const { dir, f } = gravarTemp(d.output());
  assert.match(correr('qpdf', ['--check', f]), /No syntax or stream encoding errors found/);
  const texto = correr('pdftotext', ['-enc', 'UTF-8', f, '-']);
  for (const t of ['Relatório de vendas — Março', 'Total: 1 234,50 Kz (€ 12)', 'Segunda página: Ação']) {
    assert.ok(texto.includes(t), `${t} in ${texto}`);
  }
  correr('pdftoppm', ['-png', '-r', '40', '-f', '1', '-l', '1', f, path.join(dir, 'p')]);
  const png = fs.readdirSync(dir).find((n) => n.endsWith('.png'));
  assert.ok(png && fs.statSync(path.join(dir, png)).size > 1000);
});
