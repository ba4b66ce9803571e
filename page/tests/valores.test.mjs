// Amounts as people type them at the counter, and one rounding rule for
// everything that shows, stores or checks an amount.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loadPage } from './harness.mjs';
import { paginaPOS, abrir, scan, vender, em, ecra } from './pos-ambiente.mjs';

const page = loadPage();
const NB = '\u00a0';
const ler = (...a) => JSON.parse(JSON.stringify(page.lerValor(...a)));

test('typed amounts are read the Angolan way, and what is not a number is refused', () => {
  const dinheiro = [
    ['10.000', 10000], ['13.600', 13600], ['10.000,50', 10000.5], ['10000,5', 10000.5], ['10 000', 10000],
    [`1${NB}234,50`, 1234.5], ['1\u202F000', 1000], ['12.345.678,90', 12345678.9], ['0,05', 0.05], [',5', 0.5],
    ['10,', 10], ['  42 ', 42], ['1 000 Kz', 1000], ['+5', 5], ['0', 0],
  ];
  for (const [txt, v] of dinheiro) assert.deepEqual(ler(txt), { ok: true, valor: v }, txt);

  const recusados = [
    ['dez mil', /^Valor inválido: «dez mil»/], ['quinhentos', /^Valor inválido/], ['12a', /^Valor inválido/],
    ['1e5', /^Valor inválido/], ['--5', /^Valor inválido/], [',', /^Valor inválido/], ['1 0', /^Valor inválido/],
    ['10.5', /A vírgula separa as casas decimais/], ['1.5', /A vírgula separa/], ['1.2345', /A vírgula separa/],
    ['1,2,3', /^Valor inválido/], ['10,005', /^Use no máximo 2 casas decimais\.$/], ['-3', /negativo/],
    ['99999999999999999999', /^Valor acima do máximo permitido \(10 000 000 000\)\.$/], ['', /^Indique um valor\.$/],
    [null, /^Indique um valor\.$/],
  ];
  for (const [txt, re] of recusados) {
    const r = page.lerValor(txt);
    assert.equal(r.ok, false, String(txt));
    assert.match(r.erro.replace(/\u00a0/g, ' '), re, String(txt));
  }

  // Quantities: three decimals, their own ceiling; options for the callers
  // that accept an empty field, a negative or no zero.
  const opcoes = [
    ['2,125', { casas: 3 }, 2.125], ['1.000,5', { casas: 3 }, 1000.5], ['2,1255', { casas: 3 }, null],
    ['', { vazio: 0 }, 0], ['', { vazio: null }, null, true], ['-2,5', { casas: 3, negativo: true }, -2.5],
    ['0', { positivo: true }, null], ['0,000', { casas: 3, positivo: true }, null],
    ['20.000.000', { casas: 3, max: page.QTD_MAX }, null], ['150', { max: 100 }, null], ['100', { max: 100 }, 100],
    // A number already held is taken as it is, to the decimals allowed.
    [2.675, {}, 2.68], [1e20, {}, null], [-1, {}, null], [Number.NaN, {}, null],
  ];
  for (const [txt, o, v, vazioOk] of opcoes) {
    const r = ler(txt, o);
    if (v === null && !vazioOk) assert.equal(r.ok, false, `${txt} ${JSON.stringify(o)}`);
    else assert.deepEqual(r, { ok: true, valor: v }, `${txt} ${JSON.stringify(o)}`);
  }
});

test('every format rounds as stored: ties away from zero on the decimal value', () => {
  const casos = [
    [2.675, '2,68'], [1.005, '1,01'], [0.175, '0,18'], [-2.675, '-2,68'], [0.125, '0,13'], [1.00499, '1,00'],
    [0.004, '0,00'], [-0.005, '-0,01'], [1234567.895, `1${NB}234${NB}567,90`], [10.075, '10,08'], [8.345, '8,35'],
  ];
  for (const [x, txt] of casos) {
    assert.equal(page.fmt(x), txt, `fmt(${x})`);
    assert.equal(page.fmt(page.arred2(x)), txt, `fmt(arred2(${x}))`);
  }
  assert.equal(page.fmt0(2.5), '3');
  assert.equal(page.fmtN_(0.0625, 3), '0,063');
  assert.equal(page.fmtN_(12.3456, 4), '12,3456');
});

// Awkward prices and rates: net 2,50 at 7 % totals 2,675, which the screen
// showed as 2,67 while the sale stored and printed 2,68.
const ESTRANHOS = [
  { id: 'x1', cod: 'X1', desc: 'Pão', tipo: 'P', pv: 2.5, iva: 7 },
  { id: 'x2', cod: 'X2', desc: 'Leite', tipo: 'P', pv: 12.53, iva: 14 },
  { id: 'x3', cod: 'X3', desc: 'Ovo', tipo: 'P', pv: 0.125, iva: 14 },
  { id: 'x4', cod: 'X4', desc: 'Grão', tipo: 'P', pv: 8.345, iva: 5 },
];

test('the counter shows, checks and stores the same cent', async () => {
  for (const a of ESTRANHOS) {
    const p = await paginaPOS({ artigos: [a] });
    abrir(p);
    scan(p, a.cod);
    const mostrado = ecra(p).match(/pos-total"><span>Total<\/span><span>([^<]+) Kz/)[1];
    // The exact total shown is the cash the customer hands over.
    const d = await vender(p, { entregue: mostrado });
    assert.ok(d, `${a.desc}: ${mostrado} accepted (${p.__elements['pos-err'].textContent})`);
    assert.equal(page.fmt(d.totais.total), mostrado, a.desc);
    assert.equal(d.entregue, d.totais.total, a.desc);
    assert.doesNotMatch(p.__modais.at(-1), /Troco/, `${a.desc}: no change when paid exactly`);
    assert.match(p.__modais.at(-1), new RegExp(`<div class="v">${mostrado}</div>`), a.desc);
  }
});

test('change is for cash only: an amount typed before switching to card is dropped', async () => {
  const p = await paginaPOS();
  abrir(p);
  scan(p, 'A003'); // 5 700 with IVA
  em(p, 'posEntregue("10.000")');
  assert.equal(p.__elements['pos-troco'].textContent, `4${NB}300,00`);
  const d = await vender(p, { meio: 'Multicaixa' });
  assert.equal(d.entregue, 5700);
  assert.doesNotMatch(p.__modais.at(-1), /Troco/);

  // Back to cash: the amount typed there is cash, and the change comes from it.
  scan(p, 'A003');
  const c = await vender(p, { meio: 'Numerário', entregue: '10.000' });
  assert.deepEqual([c.meio, c.entregue], ['Numerário', 10000]);
  assert.match(p.__modais.at(-1), new RegExp(`Troco</div><div class="v">4${NB}300,00`));
});

test('an article priced beyond any sale is refused when the sale is issued, with a message', async () => {
  const p = await paginaPOS({ artigos: [{ id: 'g', cod: 'G', desc: 'Erro de preço', tipo: 'P', pv: 1e20, iva: 14 }] });
  abrir(p);
  scan(p, 'G');
  assert.equal(await vender(p), undefined);
  assert.equal(p.__elements['pos-err'].textContent, 'Quantidade ou preço acima do máximo permitido: Erro de preço');
  assert.equal(em(p, 'POS.cart.length'), 1, 'the cart stays');
});
