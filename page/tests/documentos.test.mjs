// Totals, validation and numbering of issued documents.
import test from 'node:test';
import assert from 'node:assert/strict';
import { paginaVendas, rascunhoFR, emitir, erroDe, em } from './documentos-ambiente.mjs';

const copia = (v) => JSON.parse(JSON.stringify(v));

test('three lines of 1 x 0.333 at 14 % total 1.14 on a base of 1.00', async () => {
  const p = await paginaVendas();
  p.__d = rascunhoFR([{ preco: 0.333 }, { preco: 0.333 }, { preco: 0.333 }]);
  const t = copia(em(p, 'calcDoc(__d)'));
  assert.deepEqual([t.base, t.iva, t.total, t.ret, t.pagar], [1, 0.14, 1.14, 0, 1.14]);
  assert.deepEqual(p.__d.linhas.map((l) => l.liq), [0.33, 0.33, 0.33]);
  // The sums per rate stay unrounded.
  assert.ok(Math.abs(t.porTaxa['14'].b - 0.999) < 1e-12);
});

test('money rounds to the cent with ties away from zero', async () => {
  const p = await paginaVendas();
  const casos = [
    [1.005, 1.01],
    [-1.005, -1.01],
    [2.675, 2.68],
    [0.125, 0.13],
    [1.00499, 1],
    [0.999, 1],
    [0.0049, 0],
    [-0.004, 0],
    [1234567.895, 1234567.9],
  ];
  for (const [x, r] of casos) assert.equal(em(p, `arred2(${x})`), r, `arred2(${x})`);
  assert.ok(Object.is(em(p, 'arred2(-0.001)'), 0), 'no negative zero');
});

test('withholding, discounts and the order of the rates', async () => {
  const p = await paginaVendas();
  p.__d = rascunhoFR(
    [
      { preco: 100, iva: 14 },
      { preco: 200, iva: 2.5, descPct: '10' },
      { preco: 50, iva: 0, isencao: 'Regime simplificado', servico: true },
      { preco: 10, iva: 7 },
      { preco: 10, iva: 1.5 },
    ],
    { reter: true, retPct: 0 },
  );
  const t = copia(em(p, 'calcDoc(__d)'));
  // Whole rates ascending first, then the others as the lines brought them.
  assert.deepEqual(Object.keys(t.porTaxa), ['0', '7', '14', '2.5', '1.5']);
  assert.equal(p.__d.linhas[1].liq, 180);
  // 6.5 % of the service lines when no rate is given.
  assert.equal(t.ret, 3.25);
  assert.equal(t.pagar, Math.round((t.total - 3.25) * 100) / 100);
  p.__d.retPct = '10';
  assert.equal(em(p, 'calcDoc(__d)').ret, 5);
});

test('the first of a series is number 1 with no previous digest; the next chains to it', async () => {
  const p = await paginaVendas();
  const a = await emitir(p, rascunhoFR([{ qtd: 2 }]));
  const b = await emitir(p, rascunhoFR([{ qtd: 1 }]));
  assert.equal(a.num, 1);
  assert.equal(a.numero, 'FR DEMO-2025/1');
  assert.equal(a.prevHash, '');
  assert.match(a.hash, /^[0-9a-f]{64}$/);
  assert.equal(b.numero, 'FR DEMO-2025/2');
  assert.equal(b.prevHash, a.hash);
  assert.equal(a.estado, 'N');
  assert.equal(a.user, 'caixa');
  assert.match(a.criado, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
  const cont = p.Store.docs['ven-demo-2025-03'];
  assert.deepEqual(copia(cont.docs.map((d) => d.id)), [a.id, b.id]);
  assert.equal(p.Store.docs['ser-demo'].s['FR|DEMO-2025'].ult, 2);
  // The stored record is a copy: changing the draft afterwards changes nothing.
  assert.equal(cont.docs[0].lanc, a.lanc);
  assert.ok(!('cx' in a) && !('demo' in a), 'absent fields are left out');
  const log = p.Store.docs['log-demo-' + new Date().getFullYear()].ev.filter((e) => e.acao === 'Documento emitido');
  assert.deepEqual(
    copia(log.map((e) => [e.ref, e.det])),
    [
      ['FR DEMO-2025/1', 'Consumidor final · 228,00'],
      ['FR DEMO-2025/2', 'Consumidor final · 114,00'],
    ],
  );
});

test('an empty series takes the year; other series and types count on their own', async () => {
  const p = await paginaVendas();
  const a = await emitir(p, rascunhoFR([{}], { serie: '' }));
  const b = await emitir(p, rascunhoFR([{}], { tipo: 'FT', serie: '' }));
  const c = await emitir(p, rascunhoFR([{}], { serie: '' }));
  assert.deepEqual([a.numero, b.numero, c.numero], ['FR 2025/1', 'FT 2025/1', 'FR 2025/2']);
  assert.equal(b.prevHash, '');
  assert.equal(c.prevHash, a.hash);
});

test('a document dated before the last of its series is refused; the same date is not', async () => {
  const p = await paginaVendas();
  await emitir(p, rascunhoFR([{}], { data: '2025-03-14' }));
  assert.equal(
    await erroDe(p, rascunhoFR([{}], { data: '2025-03-13' })),
    'A data não pode ser anterior à do último FR da série (2025-03-14).',
  );
  assert.equal(p.Store.docs['ser-demo'].s['FR|DEMO-2025'].ult, 1, 'the refusal takes no number');
  assert.equal((await emitir(p, rascunhoFR([{}], { data: '2025-03-14' }))).num, 2);
  assert.equal((await emitir(p, rascunhoFR([{}], { data: '2025-04-02' }))).num, 3);
  assert.equal(p.Store.docs['ven-demo-2025-04'].docs.length, 1);
});

test('a counter above every stored number leaves a gap', async () => {
  const p = await paginaVendas({ docs: { 'ser-demo': { s: { 'FR|DEMO-2025': { ult: 7 } } } } });
  assert.equal((await emitir(p, rascunhoFR([{}]))).numero, 'FR DEMO-2025/8');
  // A stored number above the counter wins as well.
  p.Store.docs['ser-demo'].s['FR|DEMO-2025'].ult = 3;
  assert.equal((await emitir(p, rascunhoFR([{}]))).num, 9);
});

test('a failed hand-off to the accounts stores nothing but keeps the number taken', async () => {
  const p = await paginaVendas();
  p.integrarDoc = () => {
    throw new Error('conta em falta');
  };
  assert.equal(await erroDe(p, rascunhoFR([{}])), 'Integração contabilística: conta em falta');
  assert.equal(p.Store.docs['ven-demo-2025-03'], undefined);
  assert.equal(p.Store.docs['ser-demo'].s['FR|DEMO-2025'].ult, 1);
  p.integrarDoc = (d) => ({ id: 'L-' + d.id });
  const b = await emitir(p, rascunhoFR([{}]));
  assert.equal(b.num, 2);
  assert.equal(b.prevHash, '');
  assert.equal(b.lanc, 'L-' + b.id);
});

test('with automatic posting off no entry is made', async () => {
  const p = await paginaVendas({ emp: { integ: { auto: false } } });
  let chamado = false;
  p.integrarDoc = () => {
    chamado = true;
    return { id: 'x' };
  };
  const a = await emitir(p, rascunhoFR([{}]));
  assert.equal(chamado, false);
  assert.ok(!('lanc' in a));
});

test('drafts are refused with the text of the first failing check, and nothing is stored', async () => {
  const fad = {
    id: 'fad1', tipo: 'FAD', serie: '2025', num: 1, numero: 'FAD 2025/1', data: '2025-03-01', criado: '2025-03-01T10:00:00.000Z',
    estado: 'N', ent: { nome: 'Cliente A' }, linhas: [], totais: { base: 100, iva: 14, total: 114, ret: 0, pagar: 114 },
  };
  const rc = {
    id: 'rc1', tipo: 'RC', serie: '2025', num: 1, numero: 'RC 2025/1', data: '2025-03-10', criado: '2025-03-10T10:00:00.000Z',
    estado: 'N', ent: { nome: 'Cliente A' }, meio: 'Cheque', linhas: [], liq: [{ doc: 'fad1', valor: 114, ret: 0 }],
  };
  const rcAnulado = { ...rc, id: 'rc2', numero: 'RC 2025/2', estado: 'A' };
  const rcEstornado = { ...rc, id: 'rc3', numero: 'RC 2025/3' };
  const re = { ...rc, id: 're1', tipo: 'RE', numero: 'RE 2025/1', ref: ['rc3'] };
  const base = {
    'ven-demo-2025-03': { docs: [fad, rc, rcAnulado, rcEstornado, re] },
  };
  const stk = (l) => rascunhoFR([{ stock: false, ...l }], { tipo: 'EI', ent: null, serie: '' });
  const casos = [
    ['no date', rascunhoFR([{}], { data: '' }), 'Indique a data.'],
    ['locked month', rascunhoFR([{}], { data: '2025-01-10' }), 'O período 2025-01 está bloqueado. Desbloqueie em Exercícios e bloqueios.'],
    ['no customer', rascunhoFR([{}], { ent: null }), 'Escolha o cliente.'],
    ['no supplier', rascunhoFR([{ conta: '6131' }], { tipo: 'VFT', ent: null }), 'Escolha o fornecedor.'],
    ['only empty lines', rascunhoFR([{ desc: '', art: '' }]), 'Acrescente pelo menos uma linha.'],
    ['quantity zero', rascunhoFR([{ art: '', desc: 'Serviço avulso', qtd: 0 }]), 'Quantidade em falta: Serviço avulso'],
    ['quantity unreadable', rascunhoFR([{ desc: 'Pão', qtd: 'abc' }]), 'Quantidade em falta: Pão'],
    ['IVA 0 without reason', rascunhoFR([{ desc: 'Pão', iva: 0 }]), 'IVA 0% exige motivo de isenção: Pão'],
    ['IVA 0 purchase', rascunhoFR([{ desc: 'Pão', iva: '0', conta: '6131' }], { tipo: 'VFT' }), 'IVA 0% exige motivo de isenção: Pão'],
    ['unknown account', rascunhoFR([{ conta: '999' }]), 'Conta 999 inexistente.'],
    ['purchase line without account', rascunhoFR([{ art: '', desc: 'Renda' }], { tipo: 'VFT' }), 'Linha sem artigo: indique a conta de custo (F4).'],
    ['stock line not controlled', stk({}), 'Use artigos com controlo de stock.'],
    ['credit note without origin', rascunhoFR([{}], { tipo: 'NC', ref: [] }), 'Indique o documento de origem.'],
    ['supplier credit note without origin', rascunhoFR([{ conta: '6131' }], { tipo: 'VNC' }), 'Indique o documento de origem.'],
    [
      'credit note above the advance',
      rascunhoFR([{ preco: 100.02 }], { tipo: 'NC', ref: ['fad1'] }),
      'A nota de crédito (114,02) excede o valor do adiantamento ainda por regularizar (114,00).',
    ],
    ['settlement with nothing settled', rascunhoFR([{}], { tipo: 'RC', liq: [] }), 'Seleccione os documentos a liquidar.'],
    ['reversal of no receipt', rascunhoFR([], { tipo: 'RE', ent: null, ref: ['fad1'], motivo: 'x' }), 'Indique um recibo válido a estornar.'],
    ['reversal of an annulled receipt', rascunhoFR([], { tipo: 'RE', ref: ['rc2'], motivo: 'x' }), 'Indique um recibo válido a estornar.'],
    ['second reversal', rascunhoFR([], { tipo: 'RE', ref: ['rc3'], motivo: 'x' }), 'O recibo RC 2025/3 já foi estornado.'],
    [
      'reversal before the receipt',
      rascunhoFR([], { tipo: 'RE', ref: ['rc1'], motivo: 'x', data: '2025-03-09' }),
      'A data do estorno não pode ser anterior à do recibo (2025-03-10).',
    ],
    ['reversal without reason', rascunhoFR([], { tipo: 'RE', ref: ['rc1'], motivo: '  ' }), 'Indique o motivo do estorno.'],
  ];
  for (const [nome, df, msg] of casos) {
    const p = await paginaVendas({ docs: copia(base), emp: { bloqueios: { '2025-01': true } } });
    const antes = JSON.stringify(p.Store.docs);
    assert.equal(await erroDe(p, df), msg, nome);
    assert.equal(JSON.stringify(p.Store.docs), antes, nome + ': nothing stored');
  }
});

test('lines without description or article are dropped; a credit note within the advance passes', async () => {
  const p = await paginaVendas({
    docs: {
      'ven-demo-2025-03': {
        docs: [{ id: 'fad1', tipo: 'FAD', serie: '2025', num: 1, numero: 'FAD 2025/1', data: '2025-03-01', estado: 'N', totais: { total: 300 } }],
      },
    },
  });
  const df = rascunhoFR([{ desc: 'Pão' }, { desc: ' ', art: '' }, { desc: '', art: 'a9' }], { tipo: 'NC', ref: ['fad1'] });
  const nc = await emitir(p, df);
  assert.deepEqual(copia(nc.linhas.map((l) => l.desc)), ['Pão', '']);
  assert.equal(nc.totais.total, 228, 'two lines of 100 at 14 %');
  assert.equal(df.numero, nc.numero, 'the draft carries what issuing wrote');
});

test('settlements and reversals keep no lines and total their entries', async () => {
  const p = await paginaVendas({
    docs: {
      'ven-demo-2025-03': {
        docs: [{ id: 'ft1', tipo: 'FT', serie: '2025', num: 1, numero: 'FT 2025/1', data: '2025-03-01', estado: 'N', totais: { total: 1000 } }],
      },
    },
  });
  const rc = await emitir(
    p,
    rascunhoFR([{ desc: 'resto de um rascunho' }], { tipo: 'RC', serie: '', meio: 'Cheque', liq: [{ doc: 'ft1', valor: '950', ret: 50 }] }),
  );
  assert.equal(rc.linhas.length, 0);
  assert.deepEqual(copia(rc.totais), { base: 0, iva: 0, total: 1000, ret: 50, pagar: 950 });
  const re = await emitir(p, { tipo: 'RE', serie: '2025', data: '2025-03-20', ref: [rc.id], motivo: 'Cheque devolvido', linhas: [{ desc: 'x' }] });
  assert.equal(re.numero, 'RE 2025/1');
  assert.equal(re.linhas.length, 0);
  assert.equal(re.meio, 'Cheque');
  assert.equal(re.ent.nome, 'Consumidor final');
  assert.deepEqual(copia(re.liq), [{ doc: 'ft1', valor: '950', ret: 50 }]);
  assert.notEqual(re.liq, p.Store.docs['ven-demo-2025-03'].docs.find((d) => d.id === rc.id).liq, 'a copy of the entries');
});

test('purchases and stock documents are counted per type and year, without series or digest', async () => {
  const p = await paginaVendas();
  const ei = (data) => rascunhoFR([{ stock: true }], { tipo: 'EI', ent: null, serie: '', data });
  const a = await emitir(p, ei('2025-03-14'));
  const b = await emitir(p, ei('2025-02-01'));
  const c = await emitir(p, ei('2026-01-05'));
  assert.deepEqual([a.numero, b.numero, c.numero], ['EI 2025/1', 'EI 2025/2', 'EI 2026/1']);
  assert.ok(!a.hash && !a.prevHash);
  assert.equal(p.Store.docs['stk-demo-2025-02'].docs[0].id, b.id);
  assert.equal(p.Store.docs['ser-demo'], undefined);
  // Self-billing is chained like a sale; the supplier's invoice is not.
  const af = await emitir(p, rascunhoFR([{}], { tipo: 'AF', serie: '' }));
  const vft = await emitir(p, rascunhoFR([{}], { tipo: 'VFT' }));
  assert.equal(af.numero, 'AF 2025/1');
  assert.match(af.hash, /^[0-9a-f]{64}$/);
  assert.equal(vft.numero, 'VFT 2025/1');
  assert.ok(!vft.hash);
  assert.ok(p.Store.docs['com-demo-2025-03']);
});

test('the consultation profile issues nothing', async () => {
  const p = await paginaVendas();
  p.S.user.perfil = 'cliente';
  assert.equal(await erroDe(p, rascunhoFR([{}])), 'Perfil de consulta: não é possível alterar dados.');
  assert.equal(p.Store.docs['ven-demo-2025-03'], undefined);
});

test('the document tables', async () => {
  const p = await paginaVendas();
  const T = copia(p.TIPOS);
  assert.equal(Object.keys(T).length, 24);
  const m = (mod) => Object.keys(T).filter((k) => T[k].m === mod);
  assert.equal(m('ven').length, 13);
  assert.equal(m('com').length, 7);
  assert.deepEqual(m('stk'), ['EI', 'SA', 'AJ', 'TR']);
  assert.deepEqual(Object.keys(T).filter((k) => T[k].paga), ['FR', 'AR', 'FAD', 'VFR', 'AF']);
  assert.deepEqual(Object.keys(T).filter((k) => !T[k].lanc), ['PP', 'GR', 'ECF', 'EI', 'SA', 'AJ', 'TR']);
  assert.deepEqual(copia(p.MEIOS), ['Transferência', 'Numerário', 'Multicaixa', 'Cheque']);
  assert.equal(p.ISENCOES.length, 5);
});

test('a month whose documents cannot be read is never written over', async () => {
  const p = await paginaVendas({ docs: { 'ven-demo-2025-03': { docs: { 0: { id: 'antigo' } } } } });
  assert.equal(await erroDe(p, rascunhoFR([{}])), 'Os documentos de ven-demo-2025-03 estão danificados.');
  assert.equal(p.Store.docs['ven-demo-2025-03'].docs[0].id, 'antigo');
  assert.equal(p.Store.docs['ser-demo'], undefined, 'no number taken');
});
