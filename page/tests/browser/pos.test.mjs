// The counter as the operator uses it, against the real shell: a fresh
// register opens on the till, a basket is scanned from the keyboard, paid in
// cash with F9, printed and saved; a card sale follows and the session is
// closed with a count. A second shop, with barcodes and stock, checks what
// the scanner and the tiles must get right.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import { startRegister, openRegister } from './fixture.mjs';

const ano = String(new Date().getFullYear());
const NB = '\u00a0';

// One register at a time: the port is fixed. Each test stops its own, and
// the hook catches one left running by a failure.
let aberto = null;
after(async () => { await aberto?.stop(); });

async function registo(docs) {
  await aberto?.stop();
  aberto = await startRegister(docs ? { docs } : {});
  await openRegister(aberto);
  return aberto;
}

async function descarregar(r, acao) {
  const [d] = await Promise.all([r.page.waitForEvent('download'), acao()]);
  const f = path.join(r.base, d.suggestedFilename());
  await d.saveAs(f);
  return { nome: d.suggestedFilename(), texto: execFileSync('pdftotext', ['-layout', f, '-'], { encoding: 'utf8' }) };
}

// The save reaches the disk about a second after the last change; the test
// allows two and a half.
async function noDisco(r, pred) {
  const fim = Date.now() + 2500;
  for (;;) {
    try {
      const d = await r.estado();
      if (pred(d)) return d;
    } catch { /* not answered yet: look again */ }
    if (Date.now() > fim) throw new Error('the shell did not hold the change in time');
    await new Promise((res) => setTimeout(res, 100));
  }
}

const vendasEm = (d) => Object.entries(d).filter(([k]) => k.startsWith('ven-demo-')).flatMap(([, c]) => c.docs);

async function escanear(page, codigos) {
  for (const c of codigos) {
    await page.keyboard.type(c);
    await page.keyboard.press('Enter');
  }
}

test('a fresh register: a basket sold from the keyboard, printed and saved, a card sale and the closing', async () => {
  const r = await registo();
  const { page } = r;
  // The first start lands on the till, with the opening card.
  await page.waitForSelector('#cx-fundo');
  assert.equal(await page.textContent('.ph h1'), 'Ponto de venda (POS)');
  assert.match(await page.textContent('.cxbar'), /^MODO DEMONSTRAÇÃO/);

  await page.focus('#cx-fundo');
  await page.fill('#cx-fundo', '10 000');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => document.activeElement && document.activeElement.id === 'pos-q');

  // Typing redraws only the grid: the box keeps the focus and the text.
  await page.keyboard.type('sumo');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'pos-q');
  assert.equal(await page.locator('.pos-tile').count(), 1);
  for (let i = 0; i < 4; i++) await page.keyboard.press('Backspace');
  assert.equal(await page.locator('.pos-tile').count(), 12);

  // Water twice, rice, juice: by code, as a scanner types it.
  await escanear(page, ['A001', 'a005', 'A001', 'A002']);
  const linhas = await page.$$eval('.pos-linha', (els) => els.map((e) => [e.querySelector('b').textContent, e.querySelector('.pos-qi').value]));
  assert.deepEqual(linhas, [['Água mineral 1,5 L', '2'], ['Arroz 5 kg', '1'], ['Sumo de laranja 1 L', '1']]);
  assert.match(await page.textContent('.pos-total'), new RegExp(`8${NB}400,00${NB}Kz|8${NB}400,00 Kz`));

  // A cent short is refused; the error line says so and nothing is issued.
  await page.fill('#pos-ent', '8399,99');
  await page.keyboard.press('F9');
  assert.equal(await page.textContent('#pos-err'), 'O valor entregue é inferior ao total.');
  assert.equal(await page.$('.md'), null);

  await page.fill('#pos-ent', '10 000');
  assert.equal(await page.textContent('#pos-troco'), `1${NB}600,00`);
  await page.keyboard.press('F9');
  await page.waitForSelector('.md >> text=Venda concluída');
  assert.equal(await page.textContent('.md .kpi .k'), `FR DEMO-${ano}/1`);
  assert.match(await page.textContent('.md .pos-ktroco'), new RegExp(`1${NB}600,00`));

  // Enter prints: the primary button has the focus.
  const talao = await descarregar(r, () => page.keyboard.press('Enter'));
  assert.equal(talao.nome, `FR_DEMO_${ano}_1_talao.pdf`);
  assert.match(talao.texto, /FACTURA-RECIBO/);
  assert.match(talao.texto, /DEMONSTRAÇÃO — SEM VALIDADE FISCAL/);
  assert.match(talao.texto, new RegExp(`FR DEMO-${ano}/1`));
  assert.equal(await page.$('.md'), null);
  assert.equal(await page.evaluate(() => document.activeElement.id), 'pos-q');

  const disco = await noDisco(r, (d) => vendasEm(d).length === 1);
  const [venda] = vendasEm(disco);
  assert.equal(venda.numero, `FR DEMO-${ano}/1`);
  assert.equal(venda.entregue, 10000);
  assert.equal(venda.demo, 1);
  assert.deepEqual(venda.linhas.map((l) => [l.cod, l.qtd]), [['A001', 2], ['A005', 1], ['A002', 1]]);
  assert.equal(disco['ser-demo'].s[`FR|DEMO-${ano}`].ult, 1);
  const lancs = Object.entries(disco).filter(([k]) => k.startsWith('mov-demo-')).flatMap(([, c]) => c.lancs || []);
  assert.ok(venda.lanc && lancs.some((l) => l.id === venda.lanc), 'the ledger entry is on disk');

  // A card sale: no amount asked, the total taken as paid, no change.
  await escanear(page, ['A010']);
  await page.click('.pos-meios >> text=Multicaixa');
  assert.equal(await page.$('#pos-ent'), null);
  await page.keyboard.press('F9');
  await page.waitForSelector('.md >> text=Venda concluída');
  assert.equal(await page.textContent('.md .kpi .k'), `FR DEMO-${ano}/2`);
  assert.equal(await page.$('.md .pos-ktroco'), null);
  await page.click('#pos-nova');
  assert.match(await page.textContent('.ph .sub'), new RegExp(`2 vendas · 8${NB}850,00 Kz`));

  // Both sales went to one final consumer, created by the first.
  const d2 = await noDisco(r, (d) => vendasEm(d).length === 2);
  const consumidores = d2['cli-demo'].itens.filter((c) => c.nif === '999999999');
  assert.equal(consumidores.length, 1);
  assert.deepEqual(vendasEm(d2).map((v) => [v.ent.id, v.meio, v.entregue]),
    [[consumidores[0].id, 'Numerário', 10000], [consumidores[0].id, 'Multicaixa', 450]]);

  // Closing: 10 000 float + 8 400 cash expected; the drawer holds 50 less.
  await page.click('text=Fechar caixa');
  assert.equal(await page.textContent('#fc-dif'), '—');
  await page.fill('#fc-cont', '18 350');
  assert.equal(await page.textContent('#fc-dif'), '-50,00');
  const z = await descarregar(r, () => page.click('text=Fechar caixa e emitir relatório'));
  assert.match(z.nome, /^DEMO_Fecho_caixa_\d{4}_\d\d_\d\d\.pdf$/);
  assert.match(z.texto, /RELATÓRIO DE FECHO DE CAIXA \(Z\)/);
  assert.match(z.texto, new RegExp(`FR DEMO-${ano}/1`));
  assert.match(z.texto, new RegExp(`Vendas — Numerário +8${NB}?.?400,00`));
  assert.match(z.texto, /Vendas — Multicaixa +450,00/);
  assert.match(z.texto, /Diferença +-50,00/);
  await page.waitForSelector('#cx-fundo');

  const d3 = await noDisco(r, (d) => d['pos-demo']?.sessoes?.[0]?.fechada);
  const s = d3['pos-demo'].sessoes[0];
  assert.deepEqual([s.fundo, s.n, s.total, s.esperado, s.contado], [10000, 2, 8850, 18400, 18350]);
  assert.deepEqual(s.por, { Numerário: 8400, Multicaixa: 450 });
  assert.deepEqual(r.errors, []);
});

// A shop with barcodes and stock-controlled articles, as a synchronisation
// would leave it.
function lojaComStock() {
  const art = (i, desc, barras, stock) => ({
    id: 'a' + i, cod: 'A' + String(i).padStart(3, '0'), desc, tipo: 'P', un: 'UN', familia: 'Mercearia', barras,
    pv: 1000, pc: 0, iva: 14, isencao: '', contaVenda: '', contaCompra: '', stock,
  });
  return {
    'emp-demo': { id: 'demo', nome: 'LOJA', sigla: 'DEMO', nif: '999999999', pgc: 'base', efetivos: [], prestadores: [], contas: {}, ccustos: [], demo: true },
    // The first article's description holds the second one's barcode.
    'art-demo': { itens: [art(1, 'Caixa de 5601234567890 fósforos', '', false), art(2, 'Arroz 1 kg', '5601234567890', true), art(3, 'Feijão 1 kg', '5609999999999', true)] },
    'cli-demo': { itens: [] },
    'stk-demo-2025-01': { docs: [{ id: 'e1', tipo: 'EI', data: '2025-01-02', criado: '2025-01-02T08:00:00.000Z', estado: 'N', arm: 'A1',
      linhas: [{ art: 'a2', cod: 'A002', desc: 'Arroz 1 kg', qtd: 2.5, preco: 100, liq: 250, stock: true }] }] },
  };
}

test('a scanned barcode beats a description that holds it; stock badges warn at none', async () => {
  const r = await registo(lojaComStock());
  const { page } = r;
  await page.click('button:has-text("Abrir caixa")');
  await page.waitForFunction(() => document.activeElement && document.activeElement.id === 'pos-q');

  const badges = await page.$$eval('.pos-stk', (els) => els.map((e) => [e.textContent, getComputedStyle(e).color]));
  assert.deepEqual(badges.map((b) => b[0]), ['stock 2,5', 'stock 0']);
  assert.notEqual(badges[0][1], badges[1][1], 'none in stock stands out');
  const aviso = await page.evaluate(() => {
    const el = document.createElement('span');
    el.style.color = 'var(--warn)';
    document.body.appendChild(el);
    const c = getComputedStyle(el).color;
    el.remove();
    return c;
  });
  assert.equal(badges[1][1], aviso);

  await escanear(page, ['5601234567890', '5601234567890', '5601234567890']);
  const linhas = await page.$$eval('.pos-linha', (els) => els.map((e) => [e.querySelector('b').textContent, e.querySelector('.pos-qi').value]));
  assert.deepEqual(linhas, [['Arroz 1 kg', '3']]);

  await escanear(page, ['7777']);
  await page.waitForSelector('.toast:has-text("Artigo não encontrado: 7777")');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'pos-q');
  assert.deepEqual(r.errors, []);
});
