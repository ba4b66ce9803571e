// The customer and article editors and the articles page in the real page
// inside Chromium: errors stay in the dialog with what was typed, figures
// come from the stock, and names from the cloud service stay text.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startShop, shopDocs } from './fixture.mjs';

const HOSTIL = `Arroz <img src=x onerror="window.__pwned=1">'");window.__pwned=2;//`;
const DOCS = shopDocs({
  'art-demo': {
    itens: [
      { id: HOSTIL, cod: 'A001', desc: HOSTIL, tipo: 'P', un: 'KG', pv: 200, pc: 50, iva: 14, stock: true },
      { id: 's1', cod: 'A002', desc: 'Entrega', tipo: 'S', un: 'UN', pv: 100, pc: 0, iva: 14, stock: false },
    ],
  },
  'cli-demo': { itens: [{ id: 'c1', cod: 'C0001', nome: 'Ana', nif: '', conta: '311210001' }] },
  'stk-demo-2025-01': {
    docs: [
      {
        id: 'e1', tipo: 'EI', numero: 'EI 2025/1', data: '2025-01-02', criado: '2025-01-02T09:00:00.000Z', estado: 'N', arm: 'A1',
        linhas: [{ art: HOSTIL, cod: 'A001', desc: 'x', qtd: 4, preco: 150, liq: 600, stock: true }],
      },
    ],
  },
});

let r;
before(async () => {
  r = await startShop(DOCS);
});
after(async () => { await r?.stop(); });

async function gravarComErro(page, preencher, esperado) {
  for (const [sel, v] of Object.entries(preencher)) await page.fill(sel, v);
  await page.click('.md button.primary');
  assert.equal((await page.textContent('.md .err')).trim(), esperado);
}

test('the customer editor keeps its errors in the dialog, and a valid save gets an account', async () => {
  const { page } = r;
  await page.evaluate(() => ir('ven-cli'));
  await page.click('button:has-text("+ Novo cliente")');
  assert.equal(await page.inputValue('#e-cod'), 'C0002');
  await gravarComErro(page, { '#e-nome': '  ' }, 'Indique o nome.');
  await gravarComErro(page, { '#e-nome': 'Rui', '#e-cod': 'C0001' }, 'Código já usado.');
  assert.equal(await page.inputValue('#e-nome'), 'Rui');
  await page.fill('#e-cod', 'C0002');
  await page.click('.md button.primary');
  await page.waitForSelector('.md', { state: 'detached' });
  const linha = await page.textContent('#tbl-cli tbody tr:nth-child(2)');
  assert.match(linha, /C0002.*Rui.*311210002/s);
});

test('the article editor refuses in order and unknown accounts are not created', async () => {
  const { page } = r;
  await page.evaluate(() => ir('ven-art'));
  await page.click('button:has-text("+ Novo artigo")');
  await gravarComErro(page, { '#a-desc': '' }, 'Indique a descrição.');
  await page.selectOption('#a-iva', '0');
  await gravarComErro(page, { '#a-desc': 'Sal' }, 'Com IVA 0% indique o motivo de isenção.');
  await gravarComErro(page, { '#a-isencao': 'Regime de não sujeição', '#a-cod': 'A001' }, 'Código já usado.');
  await gravarComErro(page, { '#a-cod': 'A0003', '#a-cv': '999' }, 'A conta 999 não existe (F4).');
  assert.equal(await page.evaluate(() => !!plano().map['999']), false);
  await page.fill('#a-cv', '');
  await page.fill('#a-pv', '1.234,5');
  await page.click('.md button.primary');
  await page.waitForSelector('.md', { state: 'detached' });
  const a = await page.evaluate(() => ART().itens.find((x) => x.cod === 'A0003'));
  assert.equal(a.pv, 1234.5);
  assert.equal(a.iva, 0);
});

test('the articles page shows unit cost, margin and stock from the replay, and names stay text', async () => {
  const { page } = r;
  await page.evaluate(() => ir('ven-art'));
  const celulas = await page.$$eval('#tbl-art tbody tr:first-child td', (tds) => tds.map((t) => t.textContent.trim()));
  assert.equal(celulas[1], HOSTIL);
  assert.deepEqual(celulas.slice(4, 9), ['200,00', '150,00', '25,0%', '14%', '4']);
  const servico = await page.$$eval('#tbl-art tbody tr:nth-child(2) td', (tds) => tds.map((t) => t.textContent.trim()));
  assert.deepEqual(servico.slice(5, 9), ['—', '—', '14%', '—']);
  // the editor opened through the hostile id, and the stock page's button
  await page.click('#tbl-art tbody tr:first-child button');
  assert.equal(await page.inputValue('#a-desc'), HOSTIL);
  await page.keyboard.press('Escape');
  await page.evaluate(() => ir('stk'));
  await page.click('#tbl-stk button:has-text("Movimentos")');
  assert.equal(await page.evaluate(() => S.view), 'stk-mov');
  assert.match(await page.textContent('#tbl-kdx'), /EI 2025\/1/);
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
  assert.deepEqual(r.errors, []);
});
