// Cash sessions: opening, the summary of a session's sales, closing with a
// count, the list of past sessions and the closing report.
import test from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { paginaPOS, abrir, scan, vender, em } from './pos-ambiente.mjs';

const copia = (v) => JSON.parse(JSON.stringify(v));
const NB = '\u00a0';

function fechar(p, contado, obs = '') {
  p.__elements['fc-cont'].value = contado;
  p.__elements['fc-obs'].value = obs;
  em(p, 'fecharCaixa()');
  return copia(em(p, 'POSD().sessoes.at(-1)'));
}

function pdfTexto(bytes) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tavik-z-'));
  const f = path.join(dir, 'z.pdf');
  fs.writeFileSync(f, Buffer.from(bytes));
  return execFileSync('pdftotext', ['-layout', f, '-'], { encoding: 'utf8' });
}

test('a day at the till: float, cash and card sales, a count short by 50', async () => {
  const p = await paginaPOS();
  const s = abrir(p, '10 000');
  assert.deepEqual(
    { ...copia(s), id: 'x', aberta: 'x' },
    { id: 'x', user: 'caixa', nome: 'Operador de caixa', aberta: 'x', fundo: 10000, _cP: 'Operador de caixa', _cE: s._cE },
  );
  assert.match(s.aberta, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
  em(p, 'abrirCaixa()');
  assert.equal(em(p, 'POSD().sessoes.length'), 1, 'a second press opens nothing more');

  scan(p, 'A003');
  await vender(p, { entregue: '6000' }); // 5 700 in cash
  scan(p, 'A004');
  await vender(p, { meio: 'Multicaixa' }); // 2 280 by card
  const r = copia(em(p, 'resumoSessao(sessaoAberta())'));
  assert.deepEqual([r.V.length, r.por, r.total, r.an], [2, { Numerário: 5700, Multicaixa: 2280 }, 7980, 0]);
  assert.equal(r.iva, 980);

  em(p, 'modalFecharCaixa()');
  const dlg = p.__modais.at(-1);
  assert.match(dlg, /Fecho de caixa/);
  assert.match(dlg, /· 2 vendas<\/p>/);
  assert.match(dlg, /Vendas — Numerário<\/td><td class="n">5\u00a0700,00/);
  assert.match(dlg, /Numerário esperado em caixa<\/b><\/td><td class="n"><b>15\u00a0700,00/);

  const f = fechar(p, '15 650', 'Faltam 50');
  assert.deepEqual([f.contado, f.esperado, f.total, f.n, f.obs], [15650, 15700, 7980, 2, 'Faltam 50']);
  assert.deepEqual(f.por, { Numerário: 5700, Multicaixa: 2280 });
  assert.ok(f.fechada >= f.aberta);
  assert.equal(em(p, 'sessaoAberta()'), null);
  const log = copia(em(p, `Store.get('log-demo-' + new Date().getFullYear()).ev`)).map((e) => [e.acao, e.ref, e.det]);
  assert.deepEqual(log.filter((e) => e[1] === 'POS'), [['Caixa aberta', 'POS', `10${NB}000,00`], ['Caixa fechada', 'POS', `7${NB}980,00`]]);

  // Closing produced the report.
  const z = p.__ficheiros.at(-1);
  assert.equal(z.nome, 'DEMO_Fecho_caixa_' + em(p, 'hojeISO()').replace(/-/g, '_') + '.pdf');
  const txt = pdfTexto(z.data);
  assert.match(txt, /RELATÓRIO DE FECHO DE CAIXA \(Z\)/);
  assert.match(txt, /Operador Operador de caixa · \d{4}-\d\d-\d\d \d\d:\d\d a \d{4}-\d\d-\d\d \d\d:\d\d/);
  assert.match(txt, /FR POS\d{4}\/1 .*Consumidor final .*Numerário .*5 000,00 .*700,00 .*5 700,00/);
  for (const re of [/Numerário esperado +15 700,00/, /Numerário contado +15 650,00/, /Diferença +-50,00/, /Observações: Faltam 50/]) {
    assert.match(txt, re);
  }

  // The list of past sessions, and the view back on the opening card.
  const h = em(p, 'histCaixa()');
  assert.match(h, /<td class="n">2<\/td><td class="n">7\u00a0980,00<\/td><td class="n">-50,00<\/td>/);
  assert.match(h, />PDF</);
  assert.match(p.__elements.root.innerHTML, /Abrir caixa/);
});

test('a session without sales, closed with the count left empty', async () => {
  const p = await paginaPOS({ emp: { sigla: '' } });
  // A float that is not an amount opens nothing; an empty one opens with 0.
  assert.equal(abrir(p, 'abc'), null);
  assert.match(p.__elements['cx-fundo-err'].textContent, /^Fundo de caixa: Valor inválido: «abc»/);
  abrir(p, '');
  const f = fechar(p, '');
  assert.deepEqual([f.fundo, f.total, f.n, f.por, f.esperado, f.contado], [0, 0, 0, {}, 0, 0]);
  assert.match(p.__ficheiros.at(-1).nome, /^Fecho_caixa_\d{4}_\d\d_\d\d\.pdf$/);

  abrir(p, '500');
  const g = fechar(p, '');
  assert.deepEqual([g.esperado, g.contado], [500, 0]);
  assert.match(em(p, 'histCaixa()'), /<td class="n">-500,00<\/td>/);

  // A count that is not an amount keeps the session open; the difference
  // shown and the one stored come from the same reading.
  abrir(p, '13.600');
  assert.equal(em(p, 'sessaoAberta().fundo'), 13600);
  em(p, 'modalFecharCaixa()');
  for (const [txt, dif] of [['13.600', '0,00'], ['13.586,40', '-13,60'], ['treze mil', '—'], ['13600,001', '—']]) {
    p.__elements['fc-cont'].value = txt;
    em(p, 'fcDif()');
    assert.equal(p.__elements['fc-dif'].textContent, dif, `difference for ${txt}`);
  }
  assert.match(p.__elements['fc-err'].textContent, /^Numerário contado: Use no máximo 2 casas decimais\.$/);
  p.__elements['fc-cont'].value = 'treze mil';
  em(p, 'fecharCaixa()');
  assert.ok(em(p, 'sessaoAberta()'), 'still open');
  const h = fechar(p, '13.500');
  assert.deepEqual([h.esperado, h.contado], [13600, 13500]);
  assert.doesNotMatch(em(p, 'histCaixa()'), /undefined|NaN/);
});

test('annulled sales are counted apart and left out of every amount', async () => {
  const p = await paginaPOS();
  const s = abrir(p, '1000');
  scan(p, 'A001');
  const a = await vender(p);
  scan(p, 'A004');
  await vender(p);
  em(p, `acharDoc('ven', ${JSON.stringify(a.id)}).d.estado = 'A'`);
  const r = copia(em(p, 'resumoSessao(sessaoAberta())'));
  assert.deepEqual([r.V.length, r.an, r.total, r.por], [1, 1, 2280, { Numerário: 2280 }]);
  em(p, 'modalFecharCaixa()');
  assert.match(p.__modais.at(-1), /· 1 vendas · 1 anuladas<\/p>/);
  // Sales of another session stay out.
  assert.deepEqual(copia(em(p, `resumoSessao({ id: 'outra' })`)).V, []);
  em(p, 'render()');
  assert.ok(p.__elements.root.innerHTML.includes('· 1 vendas · 2\u00a0280,00 Kz'), 'the header counts what stands');
  assert.equal(s.fundo, 1000);
});

test('past sessions: newest first, at most 30, open ones without difference or PDF', async () => {
  const p = await paginaPOS();
  assert.match(em(p, 'histCaixa()'), /Sem sessões\./);
  const sessoes = Array.from({ length: 35 }, (_, i) => ({
    id: 's' + i, user: 'outro', nome: 'Op ' + i, aberta: new Date(Date.UTC(2025, 0, 1, 8, i)).toISOString(), fundo: 0,
    fechada: new Date(Date.UTC(2025, 0, 1, 9, i)).toISOString(), contado: 10, esperado: 10, total: i, n: 1, por: {},
  }));
  sessoes.push({ id: 'aberta', user: 'outro', nome: '<b>Ana</b>', aberta: new Date().toISOString(), fundo: 5 });
  p.__docs['pos-demo'] = { sessoes };
  const h = em(p, 'histCaixa()');
  const ops = [...h.matchAll(/<tr><td>[^<]*<\/td><td>[^<]*<\/td><td>([^<]*)</g)].map((m) => m[1]);
  assert.equal(ops.length, 30);
  assert.deepEqual([ops[0], ops[1], ops[29]], ['&lt;b&gt;Ana&lt;/b&gt;', 'Op 34', 'Op 6']);
  const aberta = h.split('</tr>').find((l) => l.includes('Ana'));
  // Its sales can be listed (for a receipt again), but it has no report yet.
  assert.match(aberta, /em aberto<\/td><td>[^<]*<\/td><td class="n">0<\/td><td class="n">0,00<\/td><td class="n"><\/td><td class="acts-c"><button[^>]*>Vendas<\/button><\/td>/);
  // The other operator's open session is not this operator's.
  assert.equal(em(p, 'sessaoAberta()'), null);
  em(p, 'posVerSessoes()');
  assert.match(p.__elements.root.innerHTML, /Op 34/);
});

test('the summary never runs into the foot: where it does not fit it starts a page', async () => {
  const p = await paginaPOS();
  const s = { id: 'z', nome: 'Op', aberta: '2025-03-14T08:00:00.000Z', fechada: '2025-03-14T18:00:00.000Z', fundo: 100, contado: 90, obs: 'nota' };
  for (let n = 30; n <= 110; n += 2) {
    const V = Array.from({ length: n }, (_, i) => ({ numero: 'FR X/' + i, criado: s.aberta, ent: { nome: 'C' }, meio: 'Numerário', totais: { base: 1, iva: 0.14, total: 1.14 } }));
    p.__r = { V, por: { Numerário: 1.14 * n }, total: 1.14 * n, iva: 0, an: 0 };
    p.__s = s;
    const doc = em(p, 'relCaixaDesenhar(__s, __r)');
    const H = doc.H;
    const linhasResumo = [];
    doc.pages.forEach((pg, i) => pg.forEach((op) => {
      const m = / ([\d.]+) ([\d.]+) Td \((Fundo inicial|Diferen|Observa)/.exec(op);
      if (m) linhasResumo.push({ pg: i, y: H - Number(m[2]) });
    }));
    assert.equal(linhasResumo.length, 3, `${n} sales`);
    assert.ok(linhasResumo.every((l) => l.pg === linhasResumo[0].pg), `${n} sales: one page`);
    assert.ok(linhasResumo.every((l) => l.y <= H - 34 && l.y > 30), `${n} sales: clear of the foot`);
  }
});
