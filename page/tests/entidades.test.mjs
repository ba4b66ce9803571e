import test from 'node:test';
import assert from 'node:assert/strict';
import { pagina, em, artigo, documento, guardar } from './stock-ambiente.mjs';

const lista = (...cods) => ({ itens: cods.map((cod) => ({ cod })) });

test('the next code is one past the largest number held by any code', () => {
  const ctx = pagina();
  const demo = Array.from({ length: 12 }, (_, i) => 'A' + String(i + 1).padStart(3, '0'));
  const casos = [
    [{ itens: [] }, 'C', 'C0001'],
    [lista(...demo), 'A', 'A0013'],
    [lista('A9999'), 'A', 'A10000'],
    [lista('C-12/3', 'X7'), 'C', 'C0124'],
    [lista('', 'sem', null), 'F', 'F0001'],
    [lista('C12345678901234567890123'), 'C', 'C12345678901234567890124'],
  ];
  for (const [lst, pref, esperado] of casos) {
    ctx.__l = lst;
    assert.equal(em(ctx, `proxCod(__l, ${JSON.stringify(pref)})`), esperado, JSON.stringify(lst));
  }
});

function gravar(ctx, k, id, campos) {
  ctx.__v = { cod: '', nome: '', nif: '', morada: '', cidade: '', pais: '', prazo: '', tel: '', email: '', conta: '', ret: false, ...campos };
  return em(ctx, `guardarEntidade(${JSON.stringify(k)}, ${JSON.stringify(id)}, __v)`);
}

test('saving customers: checks in order, accounts created, fields normalised', () => {
  const ctx = pagina();
  assert.equal(gravar(ctx, 'cli', '', { cod: 'C0001', nome: '   ' }).erro, 'Indique o nome.');
  const a = gravar(ctx, 'cli', '', { cod: ' C0001 ', nome: ' Ana ', pais: 'ao', prazo: 'x' }).reg;
  assert.deepEqual(
    { cod: a.cod, nome: a.nome, pais: a.pais, prazo: a.prazo, conta: a.conta },
    { cod: 'C0001', nome: 'Ana', pais: 'AO', prazo: 0, conta: '311210001' },
  );
  assert.equal(gravar(ctx, 'cli', '', { cod: 'C0001', nome: 'Rui' }).erro, 'Código já usado.');
  // the same record keeps its own code
  assert.equal(gravar(ctx, 'cli', a.id, { cod: 'C0001', nome: 'Ana Maria', conta: a.conta }).reg, a);
  assert.equal(em(ctx, 'CLI().itens.length'), 1);
  // the next free sub-account, skipping codes the company already holds
  em(ctx, `EMP().contas = { ...EMP().contas, 311210002: { nome: 'ocupada', tipo: 'M' } }`);
  assert.equal(gravar(ctx, 'cli', '', { cod: 'C0002', nome: 'Rui' }).reg.conta, '311210003');
  // an account held by a record but missing from the chart is never handed out again
  em(ctx, `CLI().itens.push({ id: 'sinc', cod: 'C0090', nome: 'Da nuvem', conta: '311210004' })`);
  assert.equal(gravar(ctx, 'cli', '', { cod: 'C0004', nome: 'Eva' }).reg.conta, '311210005');
  assert.equal(em(ctx, `plano().map['311210004'].nome`), 'Da nuvem');
  // an account typed that the chart lacks is created, named after the record
  gravar(ctx, 'cli', '', { cod: 'C0003', nome: 'Zé', conta: '3112199' });
  assert.equal(em(ctx, `plano().map['3112199'].nome`), 'Zé');
  // empty codes collide with each other
  gravar(ctx, 'cli', '', { nome: 'Sem código' });
  assert.equal(gravar(ctx, 'cli', '', { nome: 'Outro' }).erro, 'Código já usado.');
  assert.equal(gravar(ctx, 'for', '', { cod: 'F0001', nome: 'Forn' }).reg.conta, '321210001');
  const ev = [...em(ctx, `Store.get('log-demo-' + new Date().getFullYear()).ev`)].map((e) => e.acao);
  assert.ok(ev.includes('Cliente gravado') && ev.includes('Fornecedor gravado'));
});

test('a customer named by any document, even an annulled one, cannot be deleted', async () => {
  const ctx = pagina({
    docs: { 'cli-demo': { itens: [{ id: 'c1', cod: 'C0001', nome: 'Ana' }, { id: 'c2', cod: 'C0002', nome: 'Rui' }] } },
  });
  guardar(ctx, [documento('FT', '2024-05-02', [['a', 1, 10]], { estado: 'A', ent: { id: 'c1', nome: 'Ana' } })]);
  await em(ctx, `apagarEntidade('cli', 'c1')`);
  assert.deepEqual({ ...em(ctx, '__toasts')[0] }, { m: 'Tem documentos emitidos: não pode ser eliminado.', kind: 'bad' });
  await em(ctx, `apagarEntidade('cli', 'c2')`);
  assert.deepEqual([...em(ctx, 'CLI().itens.map((x) => x.id)')], ['c1']);
});

test('importing from the chart takes unused movement accounts of class 31 but never 319, and only once', () => {
  const ctx = pagina({
    emp: {
      contas: {
        311210001: { nome: 'Cliente Um', tipo: 'M' },
        311210002: { nome: 'Cliente Dois', tipo: 'M' },
        3191: { nome: 'Adiantamentos', tipo: 'M' },
      },
    },
    docs: { 'cli-demo': { itens: [{ id: 'c1', cod: 'C0007', nome: 'Já', conta: '311210002' }] } },
  });
  const n = em(ctx, `importarEntidades('cli')`);
  const itens = [...em(ctx, 'CLI().itens')];
  assert.equal(itens.length, 1 + n);
  assert.ok(itens.every((x) => x.conta.startsWith('31') && !x.conta.startsWith('319')));
  assert.equal(itens.filter((x) => x.conta === '311210002').length, 1);
  const novo = itens.find((x) => x.conta === '311210001');
  assert.deepEqual({ ...novo, id: 'x', cod: 'C', _cP: 0, _cE: 0 }, { id: 'x', cod: 'C', nome: 'Cliente Um', nif: '', conta: '311210001', pais: 'AO', prazo: 30, _cP: 0, _cE: 0 });
  // codes continue from the list, one past the other
  assert.deepEqual(itens.slice(1).map((x) => x.cod), Array.from({ length: n }, (_, i) => 'C' + String(8 + i).padStart(4, '0')));
  assert.equal(em(ctx, '__toasts.at(-1).m'), `${n} registos importados`);
  assert.equal(em(ctx, `importarEntidades('cli')`), 0);
  assert.equal(em(ctx, '__toasts.at(-1).m'), '0 registos importados');
});

function gravarArt(ctx, id, campos) {
  ctx.__v = { cod: 'A0001', desc: 'Arroz', tipo: 'P', un: 'UN', familia: '', barras: '', pv: '', pc: '', iva: '14', isencao: '', contaVenda: '', contaCompra: '', stock: false, ...campos };
  return em(ctx, `guardarArtigo(${JSON.stringify(id)}, __v)`);
}

test('saving articles: checks in order and prices read in either notation', () => {
  const ctx = pagina({ docs: { 'art-demo': { itens: [artigo('a1', { cod: 'A0001' })] } } });
  const erros = [
    [{ desc: ' ', iva: '0' }, 'Indique a descrição.'],
    [{ iva: '0', cod: 'A0001' }, 'Com IVA 0% indique o motivo de isenção.'],
    [{ cod: 'A0001', contaVenda: '999' }, 'Código já usado.'],
    [{ cod: 'A0002', contaVenda: '999', contaCompra: '888' }, 'A conta 999 não existe (F4).'],
    [{ cod: 'A0002', contaCompra: '888' }, 'A conta 888 não existe (F4).'],
  ];
  for (const [campos, msg] of erros) assert.equal(gravarArt(ctx, '', campos).erro, msg, JSON.stringify(campos));
  const precos = [['1.234,5', 1234.5], ['1234,5', 1234.5], ['1\u00A0234,50', 1234.5], ['10.000', 10000], ['', 0]];
  for (const [txt, v] of precos) {
    assert.equal(gravarArt(ctx, 'a1', { cod: 'A0001', pv: txt, pc: txt }).reg.pv, v, txt);
  }
  // Never read as something else, never stored: words, a decimal point, a
  // price no till could ring up.
  const recusados = [
    [{ pv: 'quinhentos' }, /^Preço de venda: Valor inválido: «quinhentos»/],
    [{ pv: '1234.5' }, /^Preço de venda: .*A vírgula separa as casas decimais/],
    [{ pv: '12,3456' }, /^Preço de venda: Use no máximo 2 casas decimais\.$/],
    [{ pv: '99999999999999999999' }, /^Preço de venda: Valor acima do máximo permitido/],
    [{ pv: '100', pc: '-5' }, /^Custo padrão: O valor não pode ser negativo\.$/],
  ];
  for (const [campos, re] of recusados) {
    assert.match(gravarArt(ctx, 'a1', { cod: 'A0001', ...campos }).erro, re, JSON.stringify(campos));
  }
  assert.equal(em(ctx, 'ART().itens[0].pv'), 0, 'the last good price stands');
  const r = gravarArt(ctx, '', { cod: 'A0002', iva: '0', isencao: 'Regime de não sujeição', contaVenda: '6131' }).reg;
  assert.deepEqual([r.iva, r.contaVenda, Object.keys(r)[0]], [0, '6131', 'id']);
});

test('the article editor selects the first configured rate when the stored one is not offered', () => {
  const ctx = pagina({ docs: { 'art-demo': { itens: [artigo('a1', { iva: 10, pv: 2.12345 })] } } });
  em(ctx, `modalArtigo('a1')`);
  const html = em(ctx, '__modais.at(-1)');
  assert.match(html, /<option value="14" selected>/);
  assert.doesNotMatch(html, /value="10"/);
  assert.match(html, /id="a-pv" inputmode="decimal" value="2,12"/);
});

test('the articles page shows cost and margin from the stock, and hostile names stay text', () => {
  const ctx = pagina({
    docs: {
      'art-demo': {
        itens: [
          artigo('a', { cod: 'A1', pv: 200, pc: 50 }),
          artigo('s', { cod: 'S1', desc: '<img src=x onerror=alert(1)>', tipo: 'S', pv: 100, pc: 0, stock: false }),
          artigo('b', { cod: 'B1', pv: 0, pc: 30 }),
        ],
      },
    },
  });
  guardar(ctx, [documento('EI', '2025-01-02', [['a', 4, 150]]), documento('FR', '2025-01-03', [['a', 1.5, 200]])]);
  const html = em(ctx, 'pgArtigos()');
  const linha = (cod) => html.split('<tr>').find((l) => l.includes(`>${cod}<`));
  assert.match(linha('A1'), /150,00.*25,0%.*>2,5</);
  assert.match(linha('S1'), /—<\/td><td class="n">—<\/td>.*>—</);
  assert.match(linha('B1'), /30,00<\/td><td class="n">—</);
  assert.ok(html.includes('&lt;img src=x onerror=alert(1)&gt;'));
  assert.ok(!html.includes('<img'));
});
