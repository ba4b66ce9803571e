// The point-of-sale screen: finding articles, the tiles, the cart and its
// totals, and what the screen puts into markup.
import test from 'node:test';
import assert from 'node:assert/strict';
import { paginaPOS, abrir, scan, em, ecra, ARTIGOS } from './pos-ambiente.mjs';

const carrinho = (p) => JSON.parse(JSON.stringify(em(p, 'POS.cart').map((l) => [l.cod, l.qtd])));

test('scanning finds by barcode or code first, then by code and description', async () => {
  const artigos = [
    // Stands first and holds the second article's barcode in its description.
    { id: 'x', cod: 'X01', desc: 'Pack 5601234000028 promo', tipo: 'P', pv: 10, iva: 14, barras: '' },
    ...ARTIGOS,
  ];
  const p = await paginaPOS({ artigos });
  abrir(p);
  for (let i = 0; i < 3; i++) scan(p, '5601234000028');
  assert.deepEqual(carrinho(p), [['A002', 3]], 'three scans, one line of 3');
  assert.equal(em(p, 'POS.q'), '', 'the box is cleared after each addition');

  scan(p, ' a004 ');
  scan(p, 'arroz');
  assert.deepEqual(carrinho(p).slice(1), [['A004', 1], ['A003', 1]]);

  // The partial match ignores the barcode and the chosen family.
  em(p, 'posFam("Higiene")');
  scan(p, '000035');
  assert.deepEqual({ ...p.__toasts.at(-1) }, { m: 'Artigo não encontrado: 000035', kind: 'bad' });
  scan(p, 'Sumo');
  assert.deepEqual(carrinho(p)[0], ['A002', 4]);

  const antes = p.__toasts.length;
  scan(p, '   ');
  assert.equal(p.__toasts.length, antes, 'a blank Enter does nothing');
});

test('the cart line copies the article as the sale needs it', async () => {
  const p = await paginaPOS({
    artigos: [{ id: 's1', cod: 'S1', desc: 'Serviço', tipo: 'S', pv: 100, iva: 0, isencao: 'Regime simplificado', stock: false }],
  });
  abrir(p);
  scan(p, 'S1');
  assert.deepEqual(JSON.parse(JSON.stringify(em(p, 'POS.cart[0]'))), {
    art: 's1', cod: 'S1', desc: 'Serviço', qtd: 1, un: 'UN', preco: 100, descPct: 0, iva: 0,
    isencao: 'Regime simplificado', conta: '', servico: true, stock: false, custo: 0,
  });
});

test('quantity buttons and typed quantities', async () => {
  const p = await paginaPOS();
  abrir(p);
  scan(p, 'A001');
  scan(p, 'A003');
  em(p, 'posQtd(0, 1)');
  assert.deepEqual(carrinho(p), [['A001', 2], ['A003', 1]]);
  em(p, 'posQtd(1, -1)');
  assert.deepEqual(carrinho(p), [['A001', 2]], 'a line at 0 is removed');
  // Read the Angolan way; what is not a quantity is refused and the line
  // keeps the quantity it had, never 0 or 1.
  const casos = [['2,5', 2.5], ['1.000,5', 1000.5], ['', 1000.5, 'Indique um valor.'], ['abc', 1000.5, 'Valor inválido'],
    ['0', 1000.5, 'maior que zero'], ['-3', 1000.5, 'negativo'], ['1.5', 1000.5, 'vírgula'], ['0,0005', 1000.5, '3 casas'],
    ['10.000', 10000], ['2,125', 2.125]];
  for (const [txt, q, erro] of casos) {
    p.__elements['pos-err'].textContent = '';
    em(p, `posQtdTxt(0, ${JSON.stringify(txt)})`);
    assert.equal(em(p, 'POS.cart[0].qtd'), q, `typed ${JSON.stringify(txt)}`);
    if (erro) assert.match(p.__elements['pos-err'].textContent, new RegExp(erro), `message for ${JSON.stringify(txt)}`);
  }
  em(p, 'posRetirar(0)');
  assert.deepEqual(carrinho(p), []);
  assert.match(ecra(p), /Sem artigos\. Pesquise ou toque num artigo para adicionar\./);
  assert.match(ecra(p), /id="pos-fin"[^>]*disabled/, 'finalise is disabled with an empty cart');
});

test('totals stay unrounded; the screen shows them rounded', async () => {
  const p = await paginaPOS({
    artigos: [{ id: 'c', cod: 'C', desc: 'Clip', tipo: 'P', pv: 0.333, iva: 14 }],
  });
  abrir(p);
  for (let i = 0; i < 3; i++) scan(p, 'C');
  const t = em(p, 'posTot()');
  assert.ok(Math.abs(t.base - 0.999) < 1e-12 && Math.abs(t.total - 1.13886) < 1e-9);
  assert.match(ecra(p), /Total<\/span><span>1,14 Kz/);
});

test('tiles: family, search, at most 60, price with IVA and the stock badge', async () => {
  const muitos = Array.from({ length: 100 }, (_, i) => ({
    id: 'm' + i, cod: 'M' + String(i).padStart(3, '0'), desc: 'Massa ' + i, tipo: 'P', familia: i % 2 ? 'Zeta' : 'Óleos', pv: 100, iva: 14,
  }));
  const p = await paginaPOS({ artigos: [...ARTIGOS, ...muitos] });
  abrir(p);
  const tiles = () => (em(p, 'posTiles(posFiltrar(), posStock())').match(/class="pos-tile"/g) || []).length;
  assert.equal(tiles(), 60);
  em(p, 'posFam("Zeta")');
  assert.equal(tiles(), 50);
  em(p, 'posBusca("massa 1")');
  assert.equal(tiles(), 6, 'Massa 1, 11, 13, 15, 17, 19 of the odd ones');
  em(p, 'posBusca("nada disto")');
  assert.match(em(p, 'posTiles(posFiltrar(), {})'), /Nenhum artigo encontrado\./);
  em(p, 'posBusca(""); posFam("")');
  // Chips in plain code-unit order: the accented family after z.
  const chips = [...ecra(p).matchAll(/class="pos-chip(?: on)?"[^>]*>([^<]*)</g)].map((m) => m[1]);
  assert.deepEqual(chips, ['Todos', 'Bebidas', 'Higiene', 'Mercearia', 'Zeta', 'Óleos']);

  // 2.5 units of the juice came in; the rice has none.
  p.__docs['stk-demo-2025-01'] = {
    docs: [{ id: 'e1', tipo: 'EI', data: '2025-01-02', criado: '2025-01-02T08:00:00.000Z', estado: 'N', arm: 'A1',
      linhas: [{ art: 'a2', cod: 'A002', desc: 'Sumo', qtd: 2.5, preco: 100, liq: 250, stock: true }] }],
  };
  em(p, 'Store.ver++');
  const html = em(p, 'posTiles(ART().itens.slice(0, 4), posStock())');
  assert.match(html, /<span class="pos-stk">stock 2,5<\/span>/);
  assert.match(html, /<span class="pos-stk zero">stock 0<\/span>/);
  assert.equal((html.match(/pos-stk/g) || []).length, 2, 'only stock-controlled articles carry a badge');
  assert.match(html, /1\u00a0200,00/, 'price with IVA');
});

test('typing redraws only the grid', async () => {
  const p = await paginaPOS();
  abrir(p);
  const antes = ecra(p);
  em(p, 'posBusca("sab")');
  assert.equal(ecra(p), antes, 'the screen itself is not redrawn');
  assert.equal((p.__elements['pos-grid'].innerHTML.match(/pos-tile/g) || []).length, 1);
});

test('tiles follow every change of what they show, and a search that shows the same tiles leaves the grid alone', async () => {
  const p = await paginaPOS();
  abrir(p);
  const grelha = p.__elements['pos-grid'];
  const tile = () => /<button type="button" class="pos-tile"[^]*?<\/button>/.exec(grelha.innerHTML)[0];
  em(p, 'posBusca("a002")');
  assert.match(tile(), /Sumo de laranja 1 L[^]*1\u00a0200,00[^]*stock 0</);

  // Changes made in place, with and without a new store version: none may
  // leave an old tile on screen.
  const casos = [
    ['ART().itens[1].pv = 2000', /2\u00a0280,00/],
    ['ART().itens[1].iva = 0', /2\u00a0000,00/],
    ['ART().itens[1].desc = "Sumo de manga"', /<b>Sumo de manga<\/b>/],
    ['ART().itens[1].cod = "B002"; ART().itens[1].barras = "a002"', /<span class="mono small">B002<\/span>/],
    ['ART().itens[1].stock = false', /^(?![^]*pos-stk)/],
    ['ART().itens[1].stock = true; Store.put("stk-demo-2025-01", { docs: [{ id: "e1", tipo: "EI", data: "2025-01-02", '
      + 'criado: "2025-01-02T08:00:00.000Z", estado: "N", arm: "A1", linhas: [{ art: "a2", qtd: 7, preco: 1, liq: 7, stock: true }] }] })',
    /<span class="pos-stk">stock 7<\/span>/],
  ];
  for (const [mudanca, esperado] of casos) {
    em(p, mudanca);
    em(p, 'posBusca("a002")');
    assert.match(tile(), esperado, mudanca);
  }

  // Trailing white space finds the same tiles: the grid keeps what it has.
  grelha.innerHTML = 'intacta';
  em(p, 'posBusca("a002  ")');
  assert.equal(grelha.innerHTML, 'intacta');
  em(p, 'posBusca("arroz")');
  assert.match(grelha.innerHTML, /Arroz 5 kg/);
});

test('hostile article and customer names stay text, and handlers get literals', async () => {
  const mau = `x"');alert(1)//<img src=x onerror=alert(2)>`;
  const p = await paginaPOS({
    artigos: [{ id: mau, cod: mau, desc: mau, familia: mau, tipo: 'P', pv: 1, iva: 14 }],
    docs: { 'cli-demo': { itens: [{ id: mau, cod: 'C1', nome: mau, nif: mau }] } },
  });
  abrir(p);
  em(p, `posAdd(${JSON.stringify(mau)})`);
  const html = ecra(p);
  assert.doesNotMatch(html, /<img src=x/);
  // What the browser hands the handler once the attribute is decoded.
  const dec = (s) => s.replace(/&quot;/g, '"').replace(/&#39;/g, "'").replace(/&lt;/g, '<').replace(/&gt;/g, '>').replace(/&amp;/g, '&');
  const onclick = dec(/class="pos-tile" onclick="([^"]*)"/.exec(html)[1]);
  assert.equal(onclick, `posAdd(${JSON.stringify(mau)})`);
  const chip = dec([...html.matchAll(/class="pos-chip" onclick="([^"]*)"/g)][0][1]);
  assert.equal(chip, `posFam(${JSON.stringify(mau)})`);
});

test('the customer choice lists named customers, never the final consumer', async () => {
  const p = await paginaPOS({
    docs: { 'cli-demo': { itens: [
      { id: 'cf', cod: 'C0001', nome: 'Consumidor final', nif: '999999999' },
      { id: 'k1', cod: 'C0002', nome: 'Kilamba Lda', nif: '5417000001' },
      { id: 'k2', cod: 'C0003', nome: 'Sem NIF', nif: '' },
    ] } },
  });
  abrir(p);
  const opts = [...ecra(p).matchAll(/<option value="([^"]*)"[^>]*>([^<]*)</g)].map((m) => [m[1], m[2]]);
  assert.deepEqual(opts, [['', 'Consumidor final (NIF 999999999)'], ['k1', 'Kilamba Lda · 5417000001'], ['k2', 'Sem NIF']]);
});

test('F9 finalises only on the point of sale, and keeps the browser from acting', async () => {
  const p = await paginaPOS();
  abrir(p);
  scan(p, 'A001');
  const tecla = (key) => {
    const e = { key, prevented: false, preventDefault() { this.prevented = true; } };
    p.__e = e;
    em(p, 'posTeclaGlobal(__e)');
    return e.prevented;
  };
  em(p, 'S.view = "ven-docs"');
  assert.equal(tecla('F9'), false);
  em(p, 'S.view = "ven-pos"');
  assert.equal(tecla('F8'), false);
  assert.equal(tecla('F9'), true);
  for (let i = 0; i < 200 && em(p, 'POS_VENDA.emCurso'); i++) await new Promise((r) => setTimeout(r, 5));
  assert.equal(em(p, 'POS.cart.length'), 0, 'the sale went through');
});
