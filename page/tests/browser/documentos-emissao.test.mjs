// Issuing, printing and annulling in the real page inside Chromium: the
// digest is the browser's own SHA-256, the receipt arrives as a download,
// and the sale reaches dados.json.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { createHash } from 'node:crypto';
import { execFileSync } from 'node:child_process';
import { startShop, shopDocs } from './fixture.mjs';

const SERIE = 'DEMO-<img src=x onerror="window.__pwned=1">';

let r;
before(async () => {
  r = await startShop(shopDocs());
});
after(async () => { await r?.stop(); });

const venda = (n) => ({
  tipo: 'FR', serie: SERIE, data: '2025-03-14', venc: '', demo: 1,
  ent: { id: 'c0', cod: '0', nome: 'Consumidor final', nif: '999999999', morada: '', pais: 'AO', conta: '' },
  linhas: Array.from({ length: n }, (_, i) => ({ art: 'a' + i, cod: 'A' + i, desc: 'Artigo ' + i, qtd: 1, un: 'UN', preco: 100, descPct: 0, iva: 14, isencao: '', conta: '', servico: false, stock: true, custo: 0 })),
  reter: false, retPct: 0, meio: 'Numerário', obs: '', ref: [], liq: [], arm: 'A1', entregue: 500,
});

test('a sale is chained with SHA-256 and its receipt downloads at the right height', async () => {
  const { page } = r;
  const a = await page.evaluate((d) => gravarDocumento(d), venda(2));
  const b = await page.evaluate((d) => gravarDocumento(d), venda(4));
  const prefixo = await page.evaluate(() => HASH_PREFIXO);
  for (const d of [a, b]) {
    const txt = prefixo + [d.data, d.criado, d.numero, d.totais.total.toFixed(2), d.prevHash].join(';');
    assert.equal(d.hash, createHash('sha256').update(txt, 'utf8').digest('hex'));
  }
  assert.equal(b.prevHash, a.hash);

  for (const [d, h] of [[a, 360], [b, 396]]) {
    const [dl] = await Promise.all([page.waitForEvent('download'), page.evaluate((id) => talaoPDF(id), d.id)]);
    assert.match(dl.suggestedFilename(), /^FR_DEMO_img_src_x_onerror_window_pwned_1_\d_talao\.pdf$/);
    const f = await dl.path();
    execFileSync('qpdf', ['--check', f], { stdio: 'pipe' });
    assert.match(fs.readFileSync(f, 'latin1'), new RegExp(`/MediaBox \\[0 0 226\\.77 ${h}\\]`));
  }

  // About a second later the sale is on disk.
  let disco = null;
  for (let i = 0; i < 60 && !disco; i++) {
    await new Promise((res) => setTimeout(res, 100));
    disco = (await r.estado())['ven-demo-2025-03'];
    if (disco && disco.docs.length < 2) disco = null;
  }
  assert.deepEqual(disco.docs.map((d) => d.hash), [a.hash, b.hash]);
});

test('the annulment dialog asks for a reason and shows the number as text', async () => {
  const { page } = r;
  const d = await page.evaluate((v) => gravarDocumento(v), venda(1));
  await page.evaluate((id) => { anularDoc('ven', id); }, d.id);
  await page.waitForSelector('.md');
  assert.equal(await page.textContent('.md h3'), 'Anular ' + d.numero);
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
  await page.click('.md button:has-text("Anular")');
  await page.waitForSelector('.toast.bad:has-text("Indique o motivo.")');
  assert.ok(await page.isVisible('.md'), 'the dialog stays open');
  await page.fill('#anul-motivo', 'Cliente desistiu');
  await page.click('.md button:has-text("Anular")');
  await page.waitForSelector('.md', { state: 'detached' });
  const rec = await page.evaluate((id) => acharDoc('ven', id).d, d.id);
  assert.deepEqual([rec.estado, rec.motivoAnul, rec.anuladoPor, rec.lanc], ['A', 'Cliente desistiu', 'caixa', null]);
  assert.deepEqual(r.errors, []);
});
