import test from 'node:test';
import assert from 'node:assert/strict';
import { pagina, em, artigo, documento, guardar } from './stock-ambiente.mjs';

function comStock() {
  const ctx = pagina({
    docs: { 'art-demo': { itens: [artigo('a', { pc: 40 }), artigo('b', { pc: 5 }), artigo('s', { stock: false })] } },
    emp: { integ: { armazens: ['A1', 'B2'] } },
  });
  guardar(ctx, [
    documento('EI', '2025-03-02', [['a', 10, 100], ['b', 3, 10]], { arm: 'A1' }),
    documento('EI', '2025-03-02', [['a', 5, 100]], { arm: 'B2' }),
  ]);
  return ctx;
}

test('the count turns differences in the chosen warehouse into adjustment lines', () => {
  const ctx = comStock();
  ctx.__c = { a: '8', b: '3', s: '4' };
  const linhas = [...em(ctx, `ajusteLinhas(__c, 'A1')`)];
  assert.equal(linhas.length, 1);
  assert.deepEqual(
    { art: linhas[0].art, cod: linhas[0].cod, qtd: linhas[0].qtd, preco: linhas[0].preco, stock: linhas[0].stock },
    { art: 'a', cod: 'A', qtd: -2, preco: 40, stock: true },
  );
  // blank is not zero; the other warehouse has its own quantities
  ctx.__c = { a: ' ', b: '0,5' };
  assert.deepEqual([...em(ctx, `ajusteLinhas(__c, 'B2')`)].map((l) => [l.art, l.qtd]), [['b', 0.5]]);
  ctx.__c = { a: '10,000' };
  assert.deepEqual([...em(ctx, `ajusteLinhas(__c, 'A1')`)], []);
  ctx.__c = { a: '1.000' };
  assert.deepEqual([...em(ctx, `ajusteLinhas(__c, 'A1')`)].map((l) => l.qtd), [990], 'a dot groups thousands');
  // Words or a fourth decimal would have counted the article as nothing.
  for (const [txt, re] of [['dez', /^Contagem de A · .*: Valor inválido: «dez»/], ['10,0004', /3 casas decimais/], ['-1', /negativo/]]) {
    ctx.__c = { a: txt };
    assert.match(em(ctx, `(() => { try { ajusteLinhas(__c, 'A1'); return ''; } catch (e) { return e.message; } })()`), re, txt);
  }
});

test('without differences the count only says so', async () => {
  const ctx = comStock();
  em(ctx, 'modalInventario()');
  assert.match(em(ctx, '__modais.at(-1)'), /Teórico[\s\S]*>10</);
  em(ctx, `INV.cont = { a: '10' }`);
  await em(ctx, 'gerarAjuste()');
  assert.equal(em(ctx, '__toasts.at(-1).m'), 'Sem diferenças.');
});

test('the count hands its adjustment to the document editor when it is there', async () => {
  const ctx = comStock();
  em(ctx, `__aberto = null; modalDoc = (tipo, preset) => { __aberto = { tipo, preset }; }`);
  em(ctx, `modalInventario(); invArm('B2'); INV.cont = { a: '7' }`);
  await em(ctx, 'gerarAjuste()');
  const a = em(ctx, '__aberto');
  assert.equal(a.tipo, 'AJ');
  assert.equal(a.preset.arm, 'B2');
  assert.equal(a.preset.obs, 'Inventário físico');
  assert.equal(a.preset.linhas[0].qtd, 2);
});

test('the monthly posting takes cost of exits, shortages, surpluses and entries, and replaces its entry', () => {
  const ctx = comStock();
  guardar(ctx, [
    documento('FR', '2025-03-05', [['a', 2, 200]]),
    documento('AJ', '2025-03-06', [['a', -1, 0]], { arm: 'A1' }),
    documento('AJ', '2025-04-06', [['b', 2, 50]], { arm: 'A1' }),
  ]);
  const mar = em(ctx, `stockMesFiguras('2025-03')`);
  // the entries: a 15 at 100 and b 3 at 10
  assert.deepEqual({ ...mar }, { saidas: 200, quebras: 100, sobras: 0, entradas: 1530 });
  const l = em(ctx, `integrarStock('2025-03')`);
  assert.deepEqual(
    [...l.linhas].map((x) => [x.conta, x.d, x.c]),
    [['716', 200, 0], ['261', 0, 200], ['7841', 100, 0], ['261', 0, 100], ['261', 1530, 0], ['212', 0, 1530]],
  );
  assert.equal(l.data, '2025-03-31');
  assert.equal(l.desc, 'Custo das saídas de stock Março 2025');
  assert.equal(l.ref, 'stk-2025-03');
  em(ctx, `integrarStock('2025-03')`);
  assert.equal(em(ctx, `Store.get('mov-demo-2025').lancs.filter((x) => x.ref === 'stk-2025-03').length`), 1);
  // a surplus of 2 at 50 posts 100 to stock against surpluses
  const abr = em(ctx, `integrarStock('2025-04')`);
  assert.deepEqual([...abr.linhas].map((x) => [x.conta, x.d, x.c]), [['261', 100, 0], ['6841', 0, 100]]);
  const html = em(ctx, 'pgStockInt()');
  assert.match(html, /Março 2025.*?Relançar/s);
  assert.doesNotMatch(html.split('Maio 2025')[1].split('</tr>')[0], /Lançar/);
});

test('a locked month is refused with its message and nothing is written', () => {
  const ctx = comStock();
  guardar(ctx, [documento('FR', '2025-03-05', [['a', 2, 200]])]);
  em(ctx, `EMP().bloqueios = { '2025-03': true }`);
  assert.equal(em(ctx, `integrarStock('2025-03')`), null);
  const t = em(ctx, '__toasts.at(-1)');
  assert.equal(t.kind, 'bad');
  assert.match(t.m, /2025-03 está bloqueado/);
  assert.equal(em(ctx, `lancDeRef('stk-2025-03')`), null);
});

test('without the document editor the count issues its adjustment once confirmed', async () => {
  const ctx = comStock();
  em(ctx, `modalDoc = undefined; modalInventario(); INV.cont = { a: '12', b: '3' }`);
  await em(ctx, 'gerarAjuste()');
  assert.equal(em(ctx, '__confirmacoes.length'), 1);
  const aj = em(ctx, `docsTodos('stk').find((d) => d.tipo === 'AJ')`);
  assert.equal(aj.arm, 'A1');
  assert.equal(aj.obs, 'Inventário físico');
  assert.deepEqual([...aj.linhas].map((l) => [l.art, l.qtd, l.preco]), [['a', 2, 40]]);
  // the surplus enters at the standard cost
  assert.equal(em(ctx, 'stockActual().a.v'), 1500 + 80);
});
