// Generated ledger entries, removal by source, the flat ledger and balances.
import test from 'node:test';
import assert from 'node:assert/strict';
import { pagina, em, js, lanc, ver } from './contab-ambiente.mjs';

function gerar(p, reg) {
  p.__reg = { diario: '52', diarioNome: 'Vendas', desc: 'FR A/1 · Ana', gen: 'ven', ...reg };
  return em(p, 'lancGen(__reg)');
}

const VENDA = [{ conta: '4511', d: 114, c: 0 }, { conta: '6131', d: 0, c: 100 }, { conta: '34531', d: 0, c: 14 }];

test('a generated entry carries its fields, its number and an audit event', () => {
  const p = pagina();
  const l = js(gerar(p, { data: '2025-03-10', ref: 'doc-a', linhas: VENDA }));
  assert.equal(l.num, '1');
  assert.equal(l.per, 3);
  assert.equal(l.diario, '52');
  assert.equal(l.gen, 'ven');
  assert.equal(l.ref, 'doc-a');
  assert.equal(l.autor, 'Operador');
  assert.match(l.quando, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
  assert.deepEqual(l.linhas[0], { conta: '4511', desc: 'FR A/1 · Ana', d: 114, c: 0, cc: '' });
  assert.deepEqual(js(em(p, "Store.get('mov-demo-2025').lancs.map((x) => x.id)")), [l.id]);
  const ev = js(em(p, `Store.get('log-demo-' + new Date().getFullYear()).ev.at(-1)`));
  assert.deepEqual([ev.acao, ev.ref, ev.det], ['Lançamento gerado (ven)', '52/1', 'FR A/1 · Ana']);
});

test('lines are rounded, tiny ones dropped and the last line takes the difference', () => {
  const p = pagina();
  const casos = [
    [[{ conta: '4511', d: 0, c: 100 }, { conta: '6131', d: 33.33, c: 0 }, { conta: '6132', d: 33.33, c: 0 }, { conta: '6211', d: 33.33, c: 0 }],
      [['4511', 0, 100], ['6131', 33.33, 0], ['6132', 33.33, 0], ['6211', 33.34, 0]]],
    [[{ conta: '4511', d: 10.004, c: 0 }, { conta: '6131', d: 0.004, c: 0 }, { conta: '6211', d: 0, c: 10 }],
      [['4511', 10, 0], ['6211', 0, 10]]],
    [[{ conta: '4511', d: 1.005, c: 0 }, { conta: '6131', d: 0, c: 1 }],
      [['4511', 1.01, 0], ['6131', 0, 1.01]]],
  ];
  casos.forEach(([linhas, esperado], i) => {
    assert.deepEqual(ver(gerar(p, { data: '2025-03-10', ref: 'r' + i, linhas })), esperado, 'case ' + i);
  });
});

test('bad input is refused before anything is written', () => {
  const p = pagina({ docs: { 'mov-demo-2024': { lancs: 'danificado' } } });
  const casos = [
    [{ data: '2025-03-10', linhas: [{ conta: '', d: 5, c: 0 }, { conta: '6131', d: 0, c: 5 }] }, /Linha sem conta/],
    [{ data: '', linhas: VENDA }, /Data do lançamento inválida/],
    [{ data: '2024-05-01', linhas: VENDA }, /Os lançamentos de mov-demo-2024 estão danificados\./],
  ];
  for (const [reg, erro] of casos) {
    const ver0 = em(p, 'Store.ver');
    assert.throws(() => gerar(p, { ref: 'x', ...reg }), erro);
    assert.equal(em(p, 'Store.ver'), ver0);
  }
  assert.equal(em(p, "Store.get('mov-demo-2024').lancs"), 'danificado');
});

test('numbers run within year, journal and period', () => {
  const p = pagina();
  const n = (data, diario = '52') => gerar(p, { data, diario, ref: 'r' + Math.random(), linhas: VENDA }).num;
  assert.deepEqual([n('2025-03-01'), n('2025-03-31'), n('2025-03-15')], ['1', '2', '3']);
  assert.equal(n('2025-04-01'), '1');
  assert.equal(n('2025-03-20', '33'), '1');
  assert.equal(n('2026-03-01'), '1');
  assert.equal(n('2025-03-02'), '4');
  assert.ok(em(p, "Store.get('mov-demo-2026').lancs.length === 1"));
});

test('re-posting a source replaces its entry and takes the next free number', () => {
  const p = pagina();
  gerar(p, { data: '2025-03-10', ref: 'doc-a', linhas: VENDA });
  gerar(p, { data: '2025-03-11', ref: 'doc-b', linhas: VENDA });
  assert.equal(gerar(p, { data: '2025-03-12', ref: 'doc-b', linhas: VENDA }).num, '2', 'the old number comes back when it was the highest');
  const a2 = js(gerar(p, { data: '2025-03-12', ref: 'doc-a', linhas: VENDA }));
  assert.equal(a2.num, '3');
  assert.deepEqual(js(em(p, "Store.get('mov-demo-2025').lancs.map((l) => l.ref + ':' + l.num)")), ['doc-b:2', 'doc-a:3']);
  assert.equal(em(p, 'ledger().length'), 6);
  assert.equal(em(p, "lancDeRef('doc-a').id"), a2.id);
});

test('a new journal is added to the company with its name', () => {
  const p = pagina();
  gerar(p, { data: '2025-03-10', diario: '33', diarioNome: 'Tesouraria', ref: 'a', linhas: VENDA });
  gerar(p, { data: '2025-03-10', diario: '90', diarioNome: '', ref: 'b', linhas: VENDA });
  assert.deepEqual(js(em(p, 'EMP().diarios')), { 33: 'Tesouraria', 90: 'Diário 90' });
});

test('a locked period refuses the entry and keeps the entries it holds', () => {
  const p = pagina({ docs: { 'mov-demo-2025': { lancs: [lanc('2025-02-10', '52', 1, [['4511', 5, 0], ['6131', 0, 5]], { ref: 'doc-a' })] } } });
  em(p, "EMP().bloqueios = { '2025-02': true }");
  assert.throws(() => gerar(p, { data: '2025-02-11', ref: 'doc-z', linhas: VENDA }), { message: 'O período 2025-02 está bloqueado. Desbloqueie em Exercícios e bloqueios.' });
  assert.equal(em(p, "apagarLancRef('doc-a')"), 0);
  // Re-posting the source into an open month leaves the locked entry alone.
  gerar(p, { data: '2025-03-01', ref: 'doc-a', linhas: VENDA });
  assert.equal(em(p, "Store.get('mov-demo-2025').lancs.filter((l) => l.ref === 'doc-a').length"), 2);
});

test('apagarLancRef removes every entry of a source across years, and nothing for an empty source', () => {
  const p = pagina({
    docs: {
      'mov-demo-2024': { lancs: [lanc('2024-12-30', '52', 7, [['4511', 5, 0], ['6131', 0, 5]], { ref: 'doc-a' }), lanc('2024-12-31', '52', 8, [['4511', 5, 0], ['6131', 0, 5]], { ref: '' })] },
      'mov-demo-2025': { lancs: [lanc('2025-01-02', '52', 1, [['4511', 5, 0], ['6131', 0, 5]], { ref: 'doc-a' })] },
    },
  });
  assert.equal(em(p, "apagarLancRef('')"), 0);
  assert.equal(em(p, 'ledger().length'), 6);
  assert.equal(em(p, "apagarLancRef('doc-a')"), 2);
  assert.equal(em(p, "lancDeRef('doc-a')"), null);
  assert.deepEqual(js(em(p, 'ledger().map((x) => x.y + "/" + x.num)')), ['2024/8', '2024/8']);
  // Number 7 of December is free again, 8 stays taken.
  assert.equal(gerar(p, { data: '2024-12-31', ref: 'n', linhas: VENDA }).num, '9');
});

test('the ledger follows writes made outside the posting', () => {
  const p = pagina();
  gerar(p, { data: '2025-03-10', ref: 'doc-a', linhas: VENDA });
  assert.equal(em(p, 'ledger().length'), 3);
  // Another year's document put by someone else.
  em(p, `Store.put('mov-demo-2024', { lancs: [${JSON.stringify(lanc('2024-05-01', '52', 4, [['4511', 1, 0], ['6131', 0, 1]]))}] })`);
  assert.equal(em(p, 'ledger().length'), 5);
  // A year's document replaced by a new one.
  em(p, `Store.put('mov-demo-2025', { lancs: [${JSON.stringify(lanc('2025-03-01', '52', 1, [['4311', 1, 0], ['6131', 0, 1]]))}] })`);
  assert.ok(em(p, "ledger().some((x) => x.conta === '4311')"));
  assert.equal(em(p, 'ledger().length'), 4);
  // An entry edited in place, with the cache told.
  em(p, "Store.get('mov-demo-2025').lancs[0].linhas[0].conta = '4312'; ledgerInvalidar()");
  assert.ok(em(p, "ledger().some((x) => x.conta === '4312')"));
  // A bulk replacement of the whole map, as linking does.
  em(p, "Store.docs = { 'emp-demo': Store.docs['emp-demo'] }; Store.ver++");
  assert.equal(em(p, 'ledger().length'), 0);
  assert.equal(gerar(p, { data: '2025-03-10', ref: 'doc-b', linhas: VENDA }).num, '1');
});

test('ledger lines carry year, period, journal, number and their entry', () => {
  const p = pagina({ docs: { 'mov-demo-2025': { lancs: [lanc('2025-12-31', '72', 2, [['81', 7, 0], ['88', 0, 7]], { per: 15 }), { ...lanc('2025-01-01', '71', 1, [['51', 0, 9], ['4511', 9, 0]]), per: undefined }] } } });
  const ls = js(em(p, 'ledger().map(({ lanc, ...x }) => ({ ...x, id: lanc.id }))'));
  assert.deepEqual(ls[0], { y: 2025, p: 15, dia: '72', num: '2', desc: 'x', d: 7, c: 0, conta: '81', cc: '', id: 'l2025-12-31722' });
  assert.equal(ls[2].p, 1, 'without per the period is the month');
});

test('balances per account and by prefix', () => {
  const p = pagina({ docs: { 'mov-demo-2025': { lancs: [
    lanc('2025-03-01', '52', 1, [['311210001', 100, 0], ['6131', 0, 100]]),
    lanc('2025-03-02', '33', 1, [['4511', 40, 0], ['311210001', 0, 40]]),
    lanc('2025-04-02', '52', 1, [['311210002', 10, 0], ['6211', 0, 10]]),
  ] } } });
  const a = em(p, 'agg(CUM(2025, 3))');
  assert.deepEqual(js(a['311210001']), { d: 100, c: 40 });
  assert.equal(a['311210002'], undefined);
  assert.equal(em(p, "sb(agg(CUM(2025, 15)), ['31121'])"), 70);
  assert.equal(em(p, "sb(agg(CUM(2025, 15)), ['4511', '6'])"), -70);
});

test('opening balances: which earlier years count in the cumulative balance', () => {
  const l24 = lanc('2024-06-01', '52', 1, [['4511', 50, 0], ['6131', 0, 50]]);
  const l25 = lanc('2025-02-01', '52', 1, [['4511', 7, 0], ['6131', 0, 7]]);
  const ab25 = lanc('2025-01-01', '71', 1, [['4511', 50, 0], ['81', 0, 50]], { per: 0 });
  const fecho24 = lanc('2024-12-31', '72', 1, [['6131', 50, 0], ['81', 0, 50]], { per: 15 });
  const l23 = lanc('2023-06-01', '52', 1, [['4511', 3, 0], ['6131', 0, 3]]);
  const casos = [
    ['previous year with entries, not closed: this year only', {}, [l24, l25], 7],
    ['previous year closed: cumulative', { fechos: { 2024: { fechado: true } } }, [l24, l25], 57],
    ['previous year without entries', {}, [l25], 7],
    ['start year later: every earlier year counts', { anoInicio: 2026 }, [l24, l25], 57],
    ['start year this year: it is the base year', { anoInicio: 2025, fechos: { 2024: { fechado: true } } }, [l24, l25], 7],
    ['previous year with imported closing lines', {}, [l24, fecho24, l25], 57],
    ['an opening entry makes this year the base year', { fechos: { 2024: { fechado: true } } }, [l24, ab25, l25], 57],
    ['isolated years without an opening entry', { anosIsolados: true, fechos: { 2024: { fechado: true } } }, [l24, l25], 7],
    ['base year: the last year with an opening entry', { fechos: { 2024: { fechado: true } } }, [l23, { ...ab25, data: '2024-01-01', id: 'ab24' }, l24, l25], 107],
  ];
  for (const [nome, emp, lancs, saldo] of casos) {
    const docs = {};
    for (const l of lancs) (docs['mov-demo-' + l.data.slice(0, 4)] ||= { lancs: [] }).lancs.push(l);
    const p = pagina({ emp, docs });
    assert.equal(em(p, "sb(agg(CUM(2025, 15)), ['4511'])"), saldo, nome);
  }
});

test('the ledger kept in step by postings and removals equals one built afresh', () => {
  const p = pagina();
  // A small deterministic generator, so a failure can be replayed.
  em(p, `
    var __s = 7;
    var __r = (n) => { __s = (__s * 1103515245 + 12345) % 2147483648; return __s % n; };
    var __foto = () => JSON.stringify({
      linhas: ledger().map(({ lanc, ...x }) => ({ ...x, id: lanc.id })),
      proximo: ['52', '33'].flatMap((d) => [2024, 2025].flatMap((y) => [1, 2, 3].map((m) => ultimoNum(ledgerCache(), y, d, m)))),
      saldo: sb(agg(CUM(2025, 15)), ['4']),
      codigos: ledgerCodigos().sort(),
    });
  `);
  em(p, 'ledger()');
  for (let i = 0; i < 300; i++) {
    em(p, `
      if (__r(5) === 0) apagarLancRef('doc-' + __r(40));
      else lancGen({
        data: (2024 + __r(2)) + '-0' + (1 + __r(3)) + '-1' + __r(10), diario: __r(3) ? '52' : '33', desc: 'x', gen: 'ven',
        ref: 'doc-' + __r(40), linhas: [{ conta: __r(2) ? '4511' : '4311', d: 1 + __r(100), c: 0 }, { conta: '6131', d: 0, c: 1 + __r(100) }],
      });
      if (__r(4) === 0) Store.put('ven-demo-2025-01', { docs: [] });
    `);
    if (i % 50 === 49) {
      const mantido = em(p, '__foto()');
      const novo = em(p, 'ledgerInvalidar(), __foto()');
      assert.equal(mantido, novo, 'after ' + (i + 1) + ' operations');
    }
  }
});
