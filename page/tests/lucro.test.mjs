// Profit lines, the profit view and the indicator strips.
import test from 'node:test';
import assert from 'node:assert/strict';
import { escritorio, doc, guardar, artigo, em } from './docs-ambiente.mjs';

const linha = (art, qtd, preco, extra = {}) => ({ art, cod: String(art).toUpperCase(), desc: 'Linha ' + art, qtd, preco, liq: qtd * preco, iva: 14, stock: true, ...extra });

// A shop whose stock article a1 came in at 600 a unit.
async function loja() {
  const p = await escritorio({
    artigos: [
      artigo('a1', { stock: true, pc: 0, familia: 'Bebidas' }),
      artigo('a2', { stock: false, pc: 250, familia: 'Mercearia' }),
      artigo('s1', { tipo: 'S', stock: false, pc: 0 }),
    ],
    integ: { valorimetria: 'CMP' },
  });
  guardar(p, [doc('EI', '2026-01-01', 0, { ent: null, linhas: [linha('a1', 10, 600)] })]);
  return p;
}

const resumo = (ls) => JSON.parse(JSON.stringify(ls)).map((x) => [x.art, x.qtd, x.rec, Math.round(x.custo * 100) / 100, x.fonte]);

test('a stock sale costs what left stock, its credit note gives it back, lines share the document\'s cost', async () => {
  const p = await loja();
  const [ft] = guardar(p, [doc('FT', '2026-01-10', 2280, { base: 2000, linhas: [linha('a1', 2, 1000)] })]);
  guardar(p, [doc('NC', '2026-01-12', 2280, { base: 2000, ref: [ft.id], linhas: [linha('a1', 2, 1000)] })]);
  guardar(p, [doc('FR', '2026-02-01', 0, { linhas: [linha('a1', 1, 1000), linha('a1', 3, 900)] })]);
  const cmp = 'custo de stock (custo médio ponderado)';
  assert.deepEqual(resumo(em(p, 'lucroDados(2026, [1, 2])')), [
    ['A1 · Artigo a1', 2, 2000, 1200, cmp],
    ['A1 · Artigo a1', -2, -2000, -1200, cmp],
    // 4 units left at 600: shared 1 : 3.
    ['A1 · Artigo a1', 1, 1000, 600, cmp],
    ['A1 · Artigo a1', 3, 2700, 1800, cmp],
  ]);
  em(p, 'LU.vista = "art"; LU.per = "mes"; S.mes = 1');
  const html = em(p, 'pgLucro()');
  assert.match(html, /<tr class="tot"><td>Total<\/td><td><\/td><td><\/td><td><\/td><td class="n">0,00<\/td>/);
  em(p, 'luVista("doc")');
  assert.match(em(p, 'pgLucro()'), new RegExp(`>${ft.numero.replace('/', '\\/')}</td>.*?<td class="n">800,00</td><td class="n">40,0%</td>`));
  em(p, 'S.mes = 2');
  assert.match(em(p, 'pgLucro()'), /margem 35,1% · markup 54,2%/);
});

test('standard cost, "sem custo" lines and the warning; types that sell nothing stay out', async () => {
  const p = await loja();
  guardar(p, [
    doc('FT', '2026-03-01', 0, { linhas: [linha('a2', 2, 400, { stock: false }), linha('s1', 1, 500, { stock: false }), linha('', 1, 0, { art: '', desc: '' })] }),
    ...['PP', 'GR', 'FAD', 'RC', 'RE'].map((t) => doc(t, '2026-03-02', 100, { linhas: [linha('a2', 1, 100)] })),
    doc('FT', '2026-03-03', 0, { estado: 'A', linhas: [linha('a2', 1, 100)] }),
  ]);
  assert.deepEqual(resumo(em(p, 'lucroDados(2026, [3])')), [
    ['A2 · Artigo a2', 2, 800, 500, 'custo padrão do artigo'],
    ['S1 · Artigo s1', 1, 500, 0, 'sem custo'],
    ['(sem artigo)', 1, 0, 0, 'sem custo'],
  ]);
  em(p, 'S.mes = 3; LU.per = "mes"');
  // The empty line has no revenue, so only the service counts in the warning.
  assert.match(em(p, 'pgLucro()'), /<div class="warnbar">1 linhas sem custo conhecido/);
});

test('the groupings and the monthly chart over the year', async () => {
  const p = await loja();
  guardar(p, [
    doc('FT', '2026-01-10', 0, { linhas: [linha('a2', 1, 500, { stock: false })] }),
    doc('FT', '2026-03-10', 0, { ent: { id: 'c2', nome: 'Outro' }, linhas: [linha('s1', 1, 300, { stock: false })] }),
  ]);
  em(p, 'LU.per = "ano"; LU.vista = "mes"');
  let html = em(p, 'pgLucro()');
  assert.equal((html.match(/<tr><td>[A-Z][a-zç]+<\/td>/g) || []).length, 12, 'one row a month, sales or not');
  assert.match(html, /<svg [^>]*>.*<polyline/);
  assert.match(html, />Jan<\/text>.*>Dez<\/text>/);
  em(p, 'luVista("fam")');
  html = em(p, 'pgLucro()');
  assert.deepEqual([...html.matchAll(/<tr><td>([^<]*)<\/td>/g)].map((m) => m[1]), ['—', 'Mercearia']);
  assert.ok(!html.includes('<svg'));
  em(p, 'luVista("cli")');
  assert.match(em(p, 'pgLucro()'), /<tr><td>Cliente c1<\/td><td class="n">500,00<\/td><td class="n">250,00<\/td><td class="n">250,00<\/td><td class="n">50,0%<\/td>/);
  em(p, 'luPer("mes"); S.mes = 2');
  assert.match(em(p, 'pgLucro()'), /Sem vendas no período\./);
});

test('sales indicators: billing without settlements, advances in, open amounts of all years, no sales this month', async () => {
  const p = await loja();
  guardar(p, [
    doc('FT', '2025-06-01', 1140, { base: 1000 }),
    doc('FT', '2026-01-05', 570, { base: 500, linhas: [linha('a2', 2, 250, { stock: false })] }),
    doc('FAD', '2026-01-06', 228, { base: 200 }),
    doc('NC', '2026-01-07', 114, { base: 100, ref: [] }),
    doc('RC', '2026-01-08', 100, { liq: [] }),
    doc('PP', '2026-01-09', 999, { base: 999 }),
  ]);
  const kpis = (mes) => Object.fromEntries(em(p, `kpisModulo('ven', 2026, ${mes})`).map((k) => [k.t, [k.v, k.s]]));
  const jan = kpis(1);
  assert.deepEqual(jan['Facturação do mês'], ['600', '3 documentos']);
  assert.deepEqual(jan['Ticket médio'], ['200', 'por documento no mês']);
  assert.deepEqual(jan['Por receber'], ['1\u00A0596', 'documentos em aberto']);
  assert.deepEqual(jan['Margem bruta do mês'], ['0,0%', 'lucro 0']);
  const fev = kpis(2);
  assert.deepEqual(fev['Facturação do mês'], ['0', '0 documentos']);
  assert.deepEqual(fev['Facturação do ano'], ['600', '3 documentos']);
  assert.deepEqual(fev['Ticket médio'][0], '0');
  assert.deepEqual(fev['Margem bruta do mês'][0], '—');
});

test('stock cover: months of the month\'s exits, none once the stock is gone or sold below zero, a dash without exits', async () => {
  // The shop's 10 units of a1 came in at 600; all sales are in January.
  for (const [vendidas, mes, esperado] of [
    [4, 1, '1,5 meses'],
    [10, 1, '0 meses'],
    // Two units beyond the stock leave it valued at −1 200.
    [12, 1, '0 meses'],
    [12, 2, '—'],
  ]) {
    const p = await loja();
    guardar(p, [doc('FT', '2026-01-10', 0, { linhas: [linha('a1', vendidas, 1000)] })]);
    const cob = em(p, `kpisModulo('stk', 2026, ${mes})`).find((x) => x.t === 'Cobertura');
    assert.equal(cob.v, esperado, `${vendidas} sold, month ${mes}`);
  }
});

test('stock indicators and the strip right under the page header', async () => {
  const p = await loja();
  guardar(p, [doc('FT', '2026-01-10', 0, { linhas: [linha('a1', 4, 1000)] })]);
  const k = Object.fromEntries(em(p, "kpisModulo('stk', 2026, 1)").map((x) => [x.t, [x.v, x.s]]));
  assert.deepEqual(k['Valor do inventário'], ['3\u00A0600', '1 artigos com stock']);
  assert.deepEqual(k['Sem stock'], ['0', 'artigos com quantidade ≤ 0']);
  assert.deepEqual(k['Custo das saídas do mês'], ['2\u00A0400', 'valorimetria custo médio ponderado']);
  assert.deepEqual(k.Cobertura, ['1,5 meses', 'valor do stock ÷ saídas do mês']);
  assert.equal(em(p, "kpisModulo('stk', 2026, 2)").at(-1).v, '—');
  em(p, 'S.ano = 2026; S.mes = 1');
  const html = em(p, "comKpi(ph('T') + '<div>corpo</div>', 'ven')");
  assert.match(html, /<!--\/ph--><div class="kpis mod">.*<\/div><div>corpo<\/div>$/);
  assert.equal(em(p, "comKpi('<p>x</p>', 'conta')"), '<p>x</p>');
});
