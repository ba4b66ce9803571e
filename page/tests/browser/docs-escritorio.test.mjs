// The document office in the real page inside Chromium, driven as a person
// would: an invoice, a receipt against it, the receipt's reversal and a
// credit note, each printed as an A4 PDF that qpdf accepts.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { execFileSync } from 'node:child_process';
import { startShop, shopDocs } from './fixture.mjs';

const NOME = 'Bar <b>Kilamba</b> "&" Filhos';
const DOCS = shopDocs({
  'cli-demo': { itens: [
    { id: 'c1', cod: 'C0001', nome: NOME, nif: '5417000001', morada: 'Rua 1', cidade: 'Luanda', pais: 'AO', conta: '', prazo: 30 },
    { id: 'c2', cod: 'C0002', nome: 'Outro cliente', nif: '5417000002', morada: '', cidade: '', pais: 'AO', conta: '', prazo: 0 },
  ] },
  'art-demo': { itens: [{ id: 'a1', cod: 'A1', desc: 'Serviço de montagem', tipo: 'S', un: 'UN', pv: 1000, pc: 0, iva: 14, isencao: '', stock: false }] },
});

let r;
before(async () => {
  r = await startShop(DOCS, 'ven-docs');
});
after(async () => { await r?.stop(); });

async function novo(tipo) {
  const { page } = r;
  await page.evaluate(() => fecharModal());
  await page.click('button:has-text("+ Novo documento")');
  await page.click(`.ddm button:has-text("${tipo} · ")`);
  await page.waitForSelector('.md #df-body');
}

// Issues the open editor and waits for the issued document's view.
async function emitir() {
  const { page } = r;
  // Toasts stay a while; only the one this issue shows counts.
  await page.evaluate(() => document.querySelectorAll('.toast').forEach((t) => t.remove()));
  await page.click('.md #df-emitir');
  const toast = await page.waitForSelector('.toast:has-text("emitido")');
  const numero = (await toast.textContent()).replace(/ emitido$/, '');
  await page.waitForSelector(`.md h3:has-text("${numero}")`);
  return numero;
}

async function pdfDaVista() {
  const { page } = r;
  const [dl] = await Promise.all([page.waitForEvent('download'), page.click('.md .ft button:has-text("PDF")')]);
  execFileSync('qpdf', ['--check', await dl.path()], { stdio: 'pipe' });
  await page.click('.md .ft button:has-text("Fechar")');
  await page.waitForSelector('.md', { state: 'detached' });
  return dl.suggestedFilename();
}

const aberto = (numero) =>
  r.page.evaluate((n) => {
    const d = docsTodos('ven').find((x) => x.numero === n);
    return pendente(d, docsTodos('ven'));
  }, numero);

test('an invoice, a receipt against it, its reversal and a credit note, all from the office', async () => {
  const { page } = r;
  await novo('FT');
  await page.selectOption('#df-ent', 'c1');
  const venc = await page.inputValue('#df-venc');
  const data = await page.inputValue('#df-data');
  assert.equal(venc, new Date(Date.parse(data + 'T00:00:00Z') + 30 * 864e5).toISOString().slice(0, 10));
  await page.fill('#df-body tbody tr:first-child td:first-child input', 'A1');
  await page.press('#df-body tbody tr:first-child td:first-child input', 'Tab');
  await page.waitForSelector('#df-body .tots:has-text("1 140,00")');
  const ft = await emitir();
  assert.match(await page.textContent('.md .grid3'), /Bar <b>Kilamba<\/b> "&" Filhos/);
  assert.match(await pdfDaVista(), /^FT_.*\.pdf$/);
  assert.equal(await aberto(ft), 1140);

  await novo('RC');
  await page.selectOption('#df-ent', 'c1');
  await page.check('#df-body tbody tr:first-child input[type=checkbox]');
  await page.waitForSelector('#df-body b:has-text("Total recebido: 1 140,00")');
  const rc = await emitir();
  assert.match(await pdfDaVista(), /^RC_.*\.pdf$/);
  assert.equal(await aberto(ft), 0);

  await page.evaluate((n) => verDoc('ven', docsTodos('ven').find((x) => x.numero === n).id), rc);
  await page.click('.md .ft button:has-text("Estornar")');
  await page.waitForSelector(`.md h3:has-text("Estornar ${rc}")`);
  await page.click('.md button:has-text("Emitir estorno")');
  assert.equal(await page.textContent('#est-err'), 'Indique o motivo do estorno.');
  await page.fill('#est-motivo', 'Cheque devolvido');
  await page.click('.md button:has-text("Emitir estorno")');
  await page.waitForSelector('.md h3:has-text("Estorno de recibo")');
  assert.match(await page.textContent('.md'), new RegExp(`Estorno do recibo ${rc.replace('/', '\\/')} · motivo: Cheque devolvido`));
  assert.match(await pdfDaVista(), /^RE_.*\.pdf$/);
  assert.equal(await aberto(ft), 1140);

  await novo('NC');
  await page.selectOption('#df-ent', 'c1');
  const origem = await page.evaluate((n) => docsTodos('ven').find((x) => x.numero === n).id, ft);
  await page.selectOption('#df-ref', origem);
  await page.fill('#df-motivo', 'Desconto acordado');
  await page.fill('#df-body tbody tr:first-child td:nth-child(2) input', 'Desconto');
  await page.fill('#df-body tbody tr:first-child td:nth-child(5) input', '200');
  await page.press('#df-body tbody tr:first-child td:nth-child(5) input', 'Tab');
  await page.waitForSelector('#df-body .tots:has-text("228,00")');
  const nc = await emitir();
  assert.match(await pdfDaVista(), /^NC_.*\.pdf$/);
  assert.equal(await aberto(ft), 912);
  assert.equal(await aberto(nc), -228);

  // The list shows them with their states, and the customer's name as text.
  await page.evaluate(() => { S.ano = Number(docsTodos('ven')[0].data.slice(0, 4)); render(); });
  const linha = (n) => page.textContent(`#tbl-docs tr:has(td.mono:text-is("${n}"))`);
  assert.match(await linha(ft), /912,00.*Em aberto.*contab\./);
  assert.match(await linha(nc), /-228,00Liquidado/);
  assert.match(await linha(rc), /Liquidado/);
  assert.equal(await page.evaluate(() => document.querySelectorAll('#tbl-docs b').length), 0);
  assert.deepEqual(r.errors, []);
});

test('switching the customer drops the receipt\'s ticked documents', async () => {
  const { page } = r;
  await novo('RC');
  await page.selectOption('#df-ent', 'c1');
  await page.check('#df-body tbody tr:first-child input[type=checkbox]');
  await page.selectOption('#df-ent', 'c2');
  await page.waitForSelector('#df-body :text("Sem documentos em aberto.")');
  assert.deepEqual(await page.evaluate(() => DF.liq), []);
  await page.click('.md #df-emitir');
  assert.equal(await page.textContent('#df-err'), 'Seleccione os documentos a liquidar.');
  await page.click('.md button:has-text("Cancelar")');
});

test('a year with more documents than the list draws exports every one of them, headings first', async () => {
  const { page } = r;
  const numeros = await page.evaluate(() => {
    fecharModal();
    const docs = [];
    for (let i = 0; i < 320; i++) {
      const data = '2024-05-' + String(1 + (i % 28)).padStart(2, '0');
      docs.push({
        id: 'b' + i, tipo: 'FR', serie: '2024', numero: 'FR 2024/' + (i + 1), data, criado: data + 'T10:00:00.' + String(i).padStart(3, '0') + 'Z',
        estado: 'N', ent: { id: 'c2', nome: 'Outro cliente' }, linhas: [], liq: [], ref: [],
        totais: { base: 100, iva: 14, total: 114, ret: 0, pagar: 114 },
      });
    }
    Store.put('ven-demo-2024-05', { docs });
    S.ano = 2024;
    ir('ven-docs');
    return docsTodos('ven').filter((d) => d.data.startsWith('2024')).reverse().map((d) => d.numero);
  });
  await page.waitForSelector('#tbl-docs');
  assert.equal(await page.locator('#tbl-docs tbody tr').count(), 300);
  assert.match(await page.textContent('.tblcard'), /Mostrados os 300 documentos mais recentes de 320\./);
  // Without the spreadsheet writer the same table arrives as CSV, which reads plainly here.
  await page.evaluate(() => { window.writeXlsxFile = undefined; });
  const [dl] = await Promise.all([page.waitForEvent('download'), page.click('.tblcard .acts button:has-text("Excel")')]);
  assert.match(dl.suggestedFilename(), /^Documentos_de_venda\.csv$/);
  const linhas = fs.readFileSync(await dl.path(), 'utf8').replace(/^\uFEFF/, '').split('\n');
  assert.equal(linhas[0].split(';')[0], '"Número"');
  assert.deepEqual(linhas.slice(1).map((l) => JSON.parse(l.split(';')[0])), numeros);
  const [pdf] = await Promise.all([page.waitForEvent('download'), page.click('.tblcard .acts button:has-text("PDF")')]);
  execFileSync('qpdf', ['--check', await pdf.path()], { stdio: 'pipe' });
  assert.ok(fs.readFileSync(await pdf.path(), 'latin1').includes(`(${numeros.at(-1)}) Tj`), 'the oldest document is in the PDF');
  assert.equal(await page.locator('#tbl-docs-todos').count(), 0);
  assert.deepEqual(r.errors, []);
});
