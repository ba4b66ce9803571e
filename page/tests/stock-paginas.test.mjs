import test from 'node:test';
import assert from 'node:assert/strict';
import { pagina, em, artigo, documento, guardar } from './stock-ambiente.mjs';

const celulas = (html, cod) =>
  html
    .split('<tr>')
    .find((l) => l.includes(`>${cod}<`))
    .split('</td>')
    .map((c) => c.replace(/<[^>]*>/g, '').trim());

function loja(metodo) {
  const ctx = pagina({
    docs: { 'art-demo': { itens: [artigo('a', { un: 'KG' }), artigo('b'), artigo('s', { stock: false })] } },
    emp: { integ: { armazens: ['A1', 'B2'], valorimetria: metodo } },
  });
  guardar(ctx, [
    documento('EI', '2025-01-02', [['a', 10.5, 100], ['b', 1, 30]], { arm: 'A1' }),
    documento('TR', '2025-01-03', [['a', 4]], { arm: 'A1', arm2: 'B2' }),
    documento('FR', '2025-01-04', [['a', 0.25, 200], ['b', 3, 50]]),
  ]);
  return ctx;
}

test('the stock page shows the method, quantities per warehouse and the total value', () => {
  const casos = [['CMP', 'custo médio ponderado'], ['FIFO', 'FIFO (primeiro a entrar, primeiro a sair)'], ['PADRAO', 'custo padrão']];
  for (const [metodo, rotulo] of casos) {
    const html = em(loja(metodo), 'pgStock()');
    assert.ok(html.includes(`valorimetria: ${rotulo}`), metodo);
    if (metodo !== 'CMP') continue;
    assert.deepEqual(celulas(html, 'A').slice(0, 7), ['A', 'Artigo a', '6,25', '4', '10,25 KG', '100,00', '1\u00A0025,00']);
    const b = html.split('<tr>').find((l) => l.includes('>B<'));
    assert.match(b, /class="n neg"[^>]*>-2 UN/);
    // the total is in whole kwanza, over the articles with stock
    assert.match(html, /Valor do stock<\/div><div class="v">965</);
    assert.match(html, /Kz · 1 artigos com stock/);
    assert.doesNotMatch(html, />S</);
  }
});

test('the movements page keeps a running balance that transfers leave alone', () => {
  const ctx = loja('CMP');
  em(ctx, `S.kdx = 'a'`);
  const html = em(ctx, 'pgStockMov()');
  const linhas = html.split('<tbody>')[1].split('<tr>').slice(1).map((l) => l.split('</td>').map((c) => c.replace(/<[^>]*>/g, '')));
  assert.deepEqual(
    linhas.map((l) => l.slice(2, 6)),
    [['A1', '10,5', '', '10,5'], ['A1', '', '4', ''], ['B2', '4', '', ''], ['A1', '', '0,25', '10,25']],
  );
  // an article without stock control falls back to the first that has it
  em(ctx, `S.kdx = 's'`);
  assert.match(em(ctx, 'pgStockMov()'), /<option value="a" selected>/);
});
