import test from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { carregarPDF, nome } from './pdf-comum.mjs';

// Files the writer made before its inner workings were last reworked, pinned
// by their SHA-256 together with every width and y the calls returned: the
// files people already hold must keep coming out byte for byte the same.

const JPEG = Buffer.from([0xff, 0xd8, 0xff, 0xe0, 0, 16, 74, 70, 73, 70, 0, 1, 0xff, 0xd9]).toString('base64');
const empresa = { id: 'e1', nome: 'Loja Kianda (Luanda) — “Ngola” \\ Lda.', sigla: 'LK' };
const { page, PDF } = carregarPDF({ EMP: () => empresa, logoDe: (e) => (e === empresa ? { jpg: JPEG, w: 4, h: 3 } : null) });
const [pdfHead, pdfTable, pdfFoot] = ['pdfHead', 'pdfTable', 'pdfFoot'].map((n) => nome(page, n));

const kz = (v) => v.toFixed(2).replace('.', ',').replace(/\B(?=(\d{3})+(?!\d))/g, '\u202F');

function vendas(n) {
  const rows = [];
  for (let i = 0; i < n; i++) {
    const preco = 150 + ((i * 37) % 9000);
    const r = [
      '2025-03-' + String((i % 28) + 1).padStart(2, '0'),
      'FR DEMO-2025/' + (i + 1),
      'Cliente de Luanda número ' + (i % 500) + ' — Comércio Geral, Lda.',
      'Artigo ' + (i % 120) + ' água mineral 1,5 L caixa de 6' + (i % 7 === 0 ? ' (promoção) \\ 50%' : ''),
      String((i % 9) + 1),
      kz(preco),
      '14%',
      kz(preco * ((i % 9) + 1) * 1.14),
    ];
    if (i % 50 === 49) r._s = 'tot';
    else if (i % 50 === 0) r._s = 'grp';
    if (i % 13 === 0) r._b = true;
    r._ind = i % 3;
    rows.push(r);
  }
  return rows;
}

const DOCUMENTOS = {
  'a 200-page table export in landscape': (ret) => {
    const d = new PDF.Doc({ landscape: true });
    const cols = [
      { h: 'Data', w: 1 },
      { h: 'Documento', w: 1.4 },
      { h: 'Cliente\n(nome)', w: 3, ind: true },
      { h: 'Artigo', w: 3, fit: true },
      { h: 'Qtd', a: 'r' },
      { h: 'Preço', a: 'r' },
      { h: 'IVA', a: 'r' },
      { h: 'Total', a: 'r' },
    ];
    ret.push(pdfHead(d, 'Vendas por documento', 'Março 2025'));
    ret.push(pdfTable(d, 86, cols, vendas(7595), { size: 7.5 }));
    pdfFoot(d);
    assert.equal(d.pages.length, 200);
    return d;
  },
  'a receipt on an 80 mm roll': (ret) => {
    const d = new PDF.Doc();
    d.W = 226.77;
    d.H = 420;
    const meio = d.W / 2;
    const maxW = d.W - 16;
    ret.push(d.text('Loja Kianda, Comércio e Serviços de Luanda Sul, Limitada', meio, 20, { size: 8.5, bold: true, maxW, align: 'center' }));
    ret.push(d.text('NIF 5417000000', meio, 31, { size: 7.5, align: 'center' }));
    d.line(8, 45, d.W - 8, 45, { color: '#999999', lw: 0.5 });
    ret.push(d.text('DEMONSTRAÇÃO — SEM VALIDADE FISCAL', meio, 57, { size: 7.5, bold: true, align: 'center', color: '#B3362F' }));
    let y = 70;
    for (let i = 0; i < 9; i++) {
      ret.push(d.text('Água mineral Kianda 1,5 L × ' + (i + 1) + ' embalagem familiar económica', 8, y, { size: 7, maxW }));
      ret.push(d.text((i + 1) + ' × ' + kz(123.45 * i) + ' · IVA 14%', 12, y + 8, { size: 6.6, color: '#444444' }));
      ret.push(d.text(kz(123.45 * i * (i + 1)), d.W - 8, y + 8, { size: 7, align: 'right' }));
      y += 24;
    }
    d.rect(8, y, d.W - 16, 14, { fill: '#F2EBD9', stroke: '#043A49', lw: 0.75 });
    ret.push(d.text('TOTAL', 10, y + 10, { size: 9, bold: true }));
    ret.push(d.text(kz(1234567.891), d.W - 10, y + 10, { size: 9, bold: true, align: 'right', maxW: 60, fit: true }));
    ret.push(d.text('Entregue 2\u00A0000,00 · Troco 765,43', d.W - 8, y + 26, { size: 7, align: 'right' }));
    return d;
  },
  'awkward texts: accents, euro, quotes, escapes, controls, other planes, long runs': (ret) => {
    const d = new PDF.Doc();
    const textos = [
      'Ação, pão, açúcar, ÂÊÎÔÛ ãõ ñ ü ÿ ß Æ Ø å',
      '€ 12 ‚ƒ„…†‡ˆ‰Š‹ŒŽ‘’“”•–—˜™š›œžŸ',
      '(a)\\b ((x)) \\\\ )( \\( \\)',
      '1\u202F234\u00A0567\u2009Kz − 3',
      'tab\there\nnova linha\r\u007f\u0080\u0085\u009f fim',
      '😀 é 𝄞 x \ud800 órfão \udc00 fim\ud83d',
      '→ ← ≤ ≥ ∑ 中文 ア',
      '',
      null,
      undefined,
      0,
      -12.5,
      { toString: () => 'objecto (sim)' },
      'simples só com ASCII e nada para escapar',
      'x'.repeat(5000),
      'y'.repeat(4095) + '(',
      'z(' + 'é'.repeat(4500) + ')',
    ];
    textos.forEach((s, i) => {
      ret.push(d.text(s, 20, 30 + i * 12, { size: 9, bold: i % 2 === 1, color: i % 3 ? '#043A49' : undefined }));
    });
    ret.push(PDF.lit('(a)\\b Ação €'), PDF.width('Ação €', true, 9.5), PDF.width(null, false, 8));
    return d;
  },
  'maxW: cutting and shrinking, every alignment, both fonts': (ret) => {
    const d = new PDF.Doc({ landscape: true });
    const textos = [
      'Descrição muito comprida de um artigo que não cabe',
      'Uma linha ASCII bem comprida que tambem nao cabe na coluna',
      'Parênteses (muitos) e barras \\ numa linha comprida demais',
      'Texto (com) barras \\ mas so ASCII, comprido demais aqui',
      '8888888888',
      '99\u202F999\u202F999\u202F999,99',
      '−1\u202F234,50',
      'Longo',
      'OK',
      'W'.repeat(300),
      'ç'.repeat(300),
    ];
    const larguras = [0, 1, 5, 12.5, 40, 57.3, 100, 1000];
    let y = 20;
    for (const s of textos) {
      for (const maxW of larguras) {
        for (const fit of [false, true]) {
          for (const align of [undefined, 'right', 'center']) {
            const bold = (y * 7) % 3 === 0;
            ret.push(d.text(s, 400, y, { size: 6 + (y % 5) * 0.7, maxW, fit, align, bold }));
            y += 1.37;
          }
        }
      }
    }
    // The shrink's binary rest must be written as it is.
    ret.push(d.text('8888888888', 200, 20, { maxW: PDF.width('8888888888', false, 5.6) + 0.001, fit: true, align: 'right' }));
    return d;
  },
  'images, pages of a custom size, shapes and numbers at their edges': (ret) => {
    const d = new PDF.Doc();
    d.W = 300.005;
    d.H = 500.125;
    const logo = d.addJpeg('data:image/jpeg;base64,' + JPEG, 4, 3);
    const outra = d.addJpeg(JPEG, 40, 30);
    ret.push(pdfHead(d, 'Relatório de fecho', 'Caixa 1 — 15/12/2026'));
    d.image(outra, -0.004, 0.125, 10.555, 1e-9);
    const numeros = [0, -0, 0.005, -0.005, 0.015, 1.005, 2.675, -4.25, 1 / 3, 123456.789, -0.0049, 99999.995];
    for (const v of numeros) {
      d.rect(v, v, v, v, { fill: '#AbCdEf', stroke: '#000000', lw: v });
      d.line(v, -v, v * 2, v / 3);
      ret.push(d.text('n', v, v, { size: 7 }));
    }
    // Coordinates far outside any page still come out as the number rule says.
    ret.push(d.text('x', 1e12, -1e12), d.text('(y)', NaN, 5, { align: 'center' }), d.text('z', 1e300, -1e300, { align: 'right' }));
    ret.push(d.text('w', -123456789.555, 9999999.994, { size: 1e-7 }), d.text('v', 9999999.995, -9999999.995));
    d.addPage();
    d.image(logo, 1, 2, 3, 4);
    d.rect(10, 10, 5, 5);
    d.addPage();
    ret.push(pdfTable(d, 40, [{ h: 'A' }, { h: 'B\nC', a: 'r', w: 0 }], [['x', '1'], ['', null], [undefined, '2']], { size: 6.5, rh: 11, headH: 20, top: 10 }));
    pdfFoot(d);
    return d;
  },
};

const ESPERADO = {
  'a 200-page table export in landscape':
    '979e87286c351236d29af137db51a9c9bad7e21bda1382745a3913e743048cff',
  'a receipt on an 80 mm roll':
    'cd807f4fbe49e198171ce890dfbfd116dde628960845df7060c1a594055af587',
  'awkward texts: accents, euro, quotes, escapes, controls, other planes, long runs':
    '0e80faf77feffa5953052945c64e3ab701386e22c8cca75616913b824f3669ab',
  'maxW: cutting and shrinking, every alignment, both fonts':
    'b2873ce57b606c14e775bd9787bf9713aac99fc7e7b036bfbe0c5c151adbc03e',
  'images, pages of a custom size, shapes and numbers at their edges':
    '36b59752bf3805245896259b272bc13f9f4524b4513c9ce95569e0263abab7c6',
};

function impressao(fazer) {
  const ret = [];
  const d = fazer(ret);
  const bytes = d.output();
  assert.deepEqual(d.output(), bytes, 'a second output gives the same bytes');
  return createHash('sha256').update(bytes).update(JSON.stringify(ret)).digest('hex');
}

test('the writer makes the same bytes as before', () => {
  const obtido = Object.fromEntries(Object.entries(DOCUMENTOS).map(([k, fazer]) => [k, impressao(fazer)]));
  assert.deepEqual(obtido, ESPERADO);
});
