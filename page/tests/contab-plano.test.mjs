// The chart of accounts, its journals and its period locks.
import test from 'node:test';
import assert from 'node:assert/strict';
import { pagina, em, js, lanc } from './contab-ambiente.mjs';

test('the base chart names every account the postings use', () => {
  const p = pagina();
  const nomes = {
    261: 'Mercadorias em armazém', 31121: 'Nacionais', 3191: 'Adiantamentos', 32121: 'Nacionais',
    34131: 'Retenções na fonte suportadas', 34132: 'Retenções na fonte a entregar', 34521: 'Existências',
    34522: 'Meios fixos e investimentos', 34523: 'Outros bens e serviços', 34531: 'Operações gerais',
    4311: 'Banco', 4511: 'Caixa', 6131: 'Mercado nacional', 6211: 'Mercado nacional', 6841: 'Sobras',
    716: 'Mercadorias', 7522: 'Serviços', 7841: 'Quebras',
  };
  const map = em(p, 'plano().map');
  for (const [c, n] of Object.entries(nomes)) assert.equal(map[c]?.nome, n, c);
  for (const c of ['1', '2', '3', '4', '5', '6', '7', '8']) assert.equal(map[c].lvl, 1, c);
});

test('parents, levels, movement flags and the depth-first order', () => {
  const p = pagina({
    emp: { contas: { 311210001: { nome: 'Cliente A', tipo: 'M' }, 62: { nome: 'Serviços prestados', tipo: 'M' }, '62.1': { nome: 'Locais', tipo: 'M' }, '62.1.5': { nome: 'Lojas', tipo: 'M' }, 6999: { nome: 'Agregadora', tipo: 'A' } } },
  });
  const { map, order } = js(em(p, 'plano()'));
  const a = map['31121'];
  assert.equal(a.parent, '3112');
  assert.equal(a.lvl, 5);
  assert.deepEqual(a.children, ['311210001']);
  assert.equal(a.mov, false, 'a parent is never a movement account');
  assert.equal(map['311210001'].mov, true);
  assert.equal(map['311210001'].custom, true);
  assert.equal(map['62'].nome, 'Serviços prestados', "the company's name overrides the base name");
  assert.equal(map['62.1.5'].parent, '62.1');
  assert.equal(map['62.1'].parent, '62');
  assert.equal(map['6999'].mov, false, 'an aggregating account has no movements');
  const i = (c) => order.indexOf(c);
  assert.ok(i('3112') < i('31121') && i('31121') < i('311210001') && i('311210001') < i('31122'));
  assert.ok(i('1') < i('11') && i('19') < i('2') && i('79') < i('8'));
  assert.equal(order.length, Object.keys(map).length);
});

test('codes used in the ledger but missing from the chart are shown as "Conta <code>"', () => {
  const p = pagina({ docs: { 'mov-demo-2025': { lancs: [lanc('2025-03-02', '52', 1, [['4511', 10, 0], ['99887', 0, 10]])] } } });
  assert.equal(em(p, "plano().map['99887'].nome"), 'Conta 99887');
  assert.equal(em(p, "plano().map['4511'].nome"), 'Caixa');
});

test('a company on another chart gets no base rows', () => {
  const p = pagina({ emp: { pgc: 'outro', contas: { 11: { nome: 'Caixa geral', tipo: 'M' } } } });
  assert.deepEqual(js(em(p, 'plano().order')), ['11']);
});

test('garantirConta keeps existing accounts and stores new ones at once', () => {
  const p = pagina();
  assert.equal(em(p, "garantirConta('6131', 'Outro nome')"), '6131');
  assert.equal(em(p, "plano().map['6131'].nome"), 'Mercado nacional');
  assert.equal(em(p, "EMP().contas['6131']"), undefined);
  assert.equal(em(p, "garantirConta('4512', 'Caixa 2')"), '4512');
  assert.deepEqual(js(em(p, "Store.get('emp-demo').contas['4512']")), { nome: 'Caixa 2', tipo: 'M' });
  assert.equal(em(p, "plano().map['4512'].parent"), '451');
  assert.equal(em(p, "plano().map['451'].mov"), false);
});

test('novaSubconta numbers under the root, skipping codes already held', () => {
  const p = pagina({ emp: { contas: { 311210002: { nome: 'Antigo', tipo: 'M' } } } });
  assert.equal(em(p, "novaSubconta('31121', 4, 'Ana')"), '311210001');
  assert.equal(em(p, "novaSubconta('31121', 4, 'Bento')"), '311210003');
  assert.equal(em(p, "plano().map['311210003'].nome"), 'Bento');
  assert.equal(em(p, "plano().map['31121'].mov"), false);
  // A root the chart lacks is created as an aggregating account first.
  assert.equal(em(p, "novaSubconta('3199', 3, 'Zé')"), '3199001');
  assert.deepEqual(js(em(p, "EMP().contas['3199']")), { nome: 'Conta 3199', tipo: 'A' });
});

test('journals: the defaults overlaid by the company', () => {
  const p = pagina({ emp: { diarios: { 52: 'Vendas loja', 33: 'Tesouraria' } } });
  const d = js(em(p, 'diariosEmp()'));
  assert.equal(d['52'], 'Vendas loja');
  assert.equal(d['33'], 'Tesouraria');
  assert.equal(d['71'], 'Abertura');
  assert.equal(d['72'], 'Apuramento de resultados');
});

test('period locks and their messages', () => {
  const p = pagina({ emp: { fechos: { 2024: { fechado: true } }, bloqueios: { '2025-02': true } } });
  const casos = [
    ['', false, null],
    ['2024-11-30', true, 'O período 2024-11 está num exercício encerrado. Desbloqueie em Exercícios e bloqueios.'],
    ['2025-02-14', true, 'O período 2025-02 está bloqueado. Desbloqueie em Exercícios e bloqueios.'],
    ['2025-03-01', false, null],
  ];
  for (const [data, bloq, msg] of casos) {
    assert.equal(em(p, `periodoBloqueado(${JSON.stringify(data)})`), bloq, data);
    if (msg) assert.equal(em(p, `msgBloqueio(${JSON.stringify(data)})`), msg);
  }
});
