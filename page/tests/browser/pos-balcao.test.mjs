// The counter as the cashier uses it all day, against the real shell: a
// barcode scanner typing at any moment, screens smaller than the page was
// drawn for, and the small things that go wrong between sales (the account
// picker inside an editor, a double click on the finalise button, a
// customer back for a copy of the receipt).
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import { startRegister, openRegister, eventually } from './fixture.mjs';

const ano = String(new Date().getFullYear());

let aberto = null;
after(async () => { await aberto?.stop(); });

async function registo(docs, viewport) {
  await aberto?.stop();
  aberto = await startRegister({ docs, viewport });
  await openRegister(aberto);
  return aberto;
}

// Twenty-two articles with barcodes, as a synchronisation leaves them.
const BARRAS = Array.from({ length: 22 }, (_, i) => '56012340' + String(10000 + i));
function loja() {
  const art = (b, i) => ({
    id: 'a' + i, cod: 'B' + String(i + 1).padStart(3, '0'), desc: 'Artigo de teste número ' + (i + 1), tipo: 'P', un: 'UN',
    familia: i % 2 ? 'Mercearia' : 'Bebidas', barras: b, pv: 100 * (i + 1), pc: 0, iva: 14, isencao: '', stock: i % 3 === 0,
  });
  return {
    'emp-demo': { id: 'demo', nome: 'LOJA', sigla: 'DEMO', nif: '999999999', pgc: 'base', efetivos: [], prestadores: [], contas: {}, ccustos: [], demo: true },
    'art-demo': { itens: BARRAS.map(art) },
    'cli-demo': { itens: [] },
  };
}

async function abrirCaixa(page) {
  await page.click('button:has-text("Abrir caixa")');
  await page.waitForFunction(() => document.activeElement && document.activeElement.id === 'pos-q');
}

// A scanner: the code and Enter, about 10 ms a character, wherever the
// focus happens to be.
async function scanner(page, codigo) {
  await page.keyboard.type(codigo, { delay: 10 });
  await page.keyboard.press('Enter', { delay: 10 });
}

// Every line sold or still in the cart, as barcode → quantity.
function contados(page) {
  return page.evaluate(() => {
    const barras = new Map(ART().itens.map((a) => [a.id, a.barras]));
    const out = {};
    const juntar = (l) => { const b = barras.get(l.art) || l.cod; out[b] = (out[b] || 0) + Number(l.qtd); };
    docsTodos('ven').forEach((d) => d.linhas.forEach(juntar));
    POS.cart.forEach(juntar);
    return out;
  });
}

// The dialog that follows a sale.
const SUCESSO = '.md:has(#pos-imp)';

const focoNaBusca = (page) => page.waitForFunction(() => document.activeElement && document.activeElement.id === 'pos-q', null, { timeout: 5000 });

test('a scanner never loses an item: unknown codes, quantity edits, dialogs, a sync redraw, stray clicks and a language change', async () => {
  const r = await registo(loja());
  const { page } = r;
  await abrirCaixa(page);
  const esperado = {};
  const conta = (b, q = 1) => { esperado[b] = (esperado[b] || 0) + q; };
  let n = 0;
  const proximo = async () => {
    const b = BARRAS[n++];
    await scanner(page, b);
    conta(b);
  };

  await proximo();
  await proximo();
  await proximo();

  // An unknown code is read back in a toast and leaves the box empty, so the
  // next scan is not typed after it.
  await scanner(page, 'A999');
  await proximo();
  await page.waitForSelector('.toast:has-text("Artigo não encontrado: A999")');

  // A quantity typed in the cart and confirmed with Enter.
  await page.click('.pos-linha >> nth=1 >> .pos-qi');
  await page.keyboard.press('Control+A');
  await page.keyboard.type('4');
  await page.keyboard.press('Enter');
  conta(BARRAS[1], 3);
  await proximo();

  // A sale with F9, its dialog closed by Escape; the next codes go at once.
  await page.keyboard.press('F9');
  await page.waitForSelector(SUCESSO);
  await page.keyboard.press('Escape');
  await proximo();
  await proximo();

  // Another sale, its dialog closed by a press on the backdrop.
  await page.keyboard.press('F9');
  await page.waitForSelector(SUCESSO);
  await page.mouse.click(6, 6);
  await proximo();

  // The sync: it redraws when it starts and again when the cloud's answer
  // (a fresh article list) is stored, while the scanner types.
  await page.route('**/local/sync', async (route) => {
    await new Promise((res) => setTimeout(res, 40));
    const docs = await page.evaluate(() => JSON.parse(JSON.stringify(Store.docs['art-demo'])));
    await route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify({ recebidos: [], dados: { 'art-demo': docs } }) });
  });
  await page.evaluate(() => { window.TAVIK_CAIXA.caixa = { id: 'cx-1', nome: 'Caixa 1', serie: 'CX1', emp: 'demo' }; });
  const sync = page.evaluate(() => cxSync());
  await proximo();
  await proximo();
  await sync;
  await page.waitForSelector('.toast:has-text("Artigos e clientes actualizados.")');
  await proximo();
  // The sync's periodic redraw, with nothing typed in between.
  await page.evaluate(() => render());
  await proximo();

  // A click on nothing in particular: the page has the focus, the keys
  // still reach the box.
  await page.click('.ph h1');
  await proximo();
  // The amount field is another field in use; F2 brings the box back.
  await page.click('#pos-ent');
  await page.keyboard.press('F2');
  await proximo();
  // A payment means chosen with the mouse: the button keeps no keys.
  await page.click('.pos-meios >> text=Multicaixa');
  await proximo();
  await page.click('.pos-meios >> text=Numerário');

  // The next customer's first scan while the last sale's dialog still shows.
  await page.keyboard.press('F9');
  await page.waitForSelector(SUCESSO);
  await proximo();
  await page.waitForSelector(SUCESSO, { state: 'detached' });
  await proximo();

  // F9 and at once the next customer's code, while the sale is being issued.
  const vendas = await page.evaluate(() => docsTodos('ven').length);
  await page.keyboard.press('F9');
  await proximo();
  await page.waitForFunction((n) => docsTodos('ven').length > n, vendas);
  if (await page.$(SUCESSO)) {
    await page.keyboard.press('Escape');
    await page.waitForSelector(SUCESSO, { state: 'detached' });
  }
  await proximo();

  // A language change reloads the page from the disk: the cart is sold
  // first, and the box has the focus after the reload.
  await page.keyboard.press('F9');
  await page.waitForSelector(SUCESSO);
  await page.click('#pos-nova');
  await page.selectOption('.langsel', 'en');
  await page.waitForFunction(() => typeof LANG !== 'undefined' && LANG === 'en' && document.getElementById('pos-q'));
  await focoNaBusca(page);
  while (n < 20) await proximo();

  assert.deepEqual(await contados(page), esperado);
  assert.equal(await page.inputValue('#pos-q'), '');
  assert.deepEqual(r.errors, []);
});

test('the sale fits the screen: totals, payment and the finalise button stay in view with a long cart', async (t) => {
  const r = await registo(loja(), { width: 1366, height: 768 });
  const { page } = r;
  await abrirCaixa(page);
  for (const b of BARRAS.slice(0, 12)) await scanner(page, b);
  assert.equal(await page.locator('.pos-linha').count(), 12);
  const pasta = process.env.TAVIK_CAPTURAS || fs.mkdtempSync(path.join(os.tmpdir(), 'tavik-pos-ecra-'));
  fs.mkdirSync(pasta, { recursive: true });
  for (const [width, height] of [[1366, 768], [1280, 720], [1024, 768]]) {
    await page.setViewportSize({ width, height });
    const f = path.join(pasta, `pos-${width}x${height}.png`);
    await page.screenshot({ path: f });
    t.diagnostic(`screenshot: ${f}`);
    const m = await page.evaluate(() => {
      const caixa = (sel) => {
        const r = document.querySelector(sel).getBoundingClientRect();
        return { top: r.top, bottom: r.bottom, left: r.left, right: r.right, height: r.height };
      };
      const cart = document.querySelector('.pos-cart');
      return {
        w: innerWidth,
        h: innerHeight,
        boxes: Object.fromEntries(['.pos-tot', '.pos-total', '.pos-meios', '#pos-ent', '#pos-troco', '#pos-fin'].map((s) => [s, caixa(s)])),
        cartScrolls: cart.scrollHeight > cart.clientHeight + 1,
        cartBottom: cart.getBoundingClientRect().bottom,
        controls: [...document.querySelectorAll('.pos-linha .btn, .pos-meios .btn')].map((b) => b.getBoundingClientRect().height),
        fontes: ['.pos-tile b', '.pos-ld b'].map((s) => parseFloat(getComputedStyle(document.querySelector(s)).fontSize)),
        tilesCortados: [...document.querySelectorAll('.pos-tile')].filter((b) => b.scrollHeight > b.clientHeight + 1).length,
      };
    });
    for (const [sel, b] of Object.entries(m.boxes)) {
      assert.ok(b.top >= 0 && b.bottom <= m.h && b.left >= 0 && b.right <= m.w,
        `${width}×${height}: ${sel} at ${JSON.stringify(b)} is not inside the window`);
    }
    assert.ok(m.cartScrolls, `${width}×${height}: the cart scrolls in its own panel`);
    assert.ok(m.cartBottom <= m.boxes['.pos-tot'].top + 1, `${width}×${height}: the cart stays above the totals`);
    assert.ok(Math.min(...m.controls) >= 40, `${width}×${height}: cart and payment controls are ${Math.min(...m.controls)} px high`);
    assert.ok(Math.min(...m.fontes) >= 15, `${width}×${height}: tile and cart texts are ${m.fontes} px`);
    assert.equal(m.tilesCortados, 0, `${width}×${height}: no tile cuts off its price or stock`);
  }
  // The line just scanned is in view, and a change to a line far down
  // leaves the cart where it was.
  const naVista = (i) => page.evaluate((i) => {
    const c = document.querySelector('.pos-cart').getBoundingClientRect();
    const l = document.querySelectorAll('.pos-linha')[i].getBoundingClientRect();
    return l.top >= c.top - 1 && l.bottom <= c.bottom + 1;
  }, i);
  await scanner(page, BARRAS[12]);
  assert.ok(await naVista(12), 'the new line shows');
  await page.click('.pos-linha >> nth=12 >> [aria-label="Mais"]');
  assert.equal(await page.inputValue('.pos-linha >> nth=12 >> .pos-qi'), '2');
  assert.ok(await naVista(12), 'the changed line still shows');
  await scanner(page, BARRAS[0]);
  assert.equal(await page.inputValue('.pos-linha >> nth=0 >> .pos-qi'), '2');
  assert.ok(await naVista(0), 'a line scanned again is brought into view');
  assert.ok(await page.isVisible('#pos-fin'));
  assert.deepEqual(r.errors, []);
});

async function descarregar(r, acao) {
  const [d] = await Promise.all([r.page.waitForEvent('download'), acao()]);
  const f = path.join(r.base, d.suggestedFilename());
  await d.saveAs(f);
  return { nome: d.suggestedFilename(), texto: execFileSync('pdftotext', ['-layout', f, '-'], { encoding: 'utf8' }) };
}

test('between sales: F4 inside an editor, a double click on the finalise button, a receipt again from the lists', async () => {
  const r = await registo(loja());
  const { page } = r;

  // The account picker fills the editor's field and leaves the editor with
  // what was typed in it.
  for (const [abrir, nome, conta] of [['modalArtigo()', '#a-desc', '#a-cv'], ['modalEntidade("cli")', '#e-nome', '#e-conta']]) {
    await page.evaluate(abrir);
    await page.fill(nome, 'Escrito antes do F4');
    await page.focus(conta);
    await page.keyboard.press('F4');
    await page.waitForSelector('#f4 .f4i');
    await page.keyboard.press('ArrowDown');
    const escolhida = await page.getAttribute('#f4 .f4i.on', 'data-cod');
    await page.keyboard.press('Enter');
    await page.waitForSelector('#f4', { state: 'detached' });
    assert.equal(await page.inputValue(nome), 'Escrito antes do F4', `${abrir} keeps what was typed`);
    assert.equal(await page.inputValue(conta), escolhida);
    assert.equal(await page.evaluate(() => document.activeElement.id), conta.slice(1));
    // F4 again, then F4 or Escape closes only the picker.
    for (const fecha of ['F4', 'Escape']) {
      await page.keyboard.press('F4');
      await page.waitForSelector('#f4');
      await page.keyboard.press(fecha);
      await page.waitForSelector('#f4', { state: 'detached' });
      assert.equal(await page.inputValue(nome), 'Escrito antes do F4');
    }
    await page.keyboard.press('Escape');
    assert.equal(await page.$('.mb'), null);
  }

  // A double click on "Finalizar venda": the second press lands where the
  // button was, on the new dialog's backdrop, and must not close it.
  await page.evaluate(() => ir('ven-pos'));
  await abrirCaixa(page);
  // A tile tapped and at once the amount given: the search box taking its
  // focus back a moment after the tile must not take the digits typed there.
  await page.evaluate(() => { posAdd(ART().itens[1].id); document.getElementById('pos-ent').focus(); });
  await page.keyboard.type('500');
  await page.waitForTimeout(150);
  assert.deepEqual(await page.evaluate(() => [document.activeElement.id, POS.q]), ['pos-ent', '']);
  assert.equal(await page.inputValue('#pos-ent'), '500');
  await page.keyboard.press('F2');
  await scanner(page, BARRAS[0]);
  await page.fill('#pos-ent', '1000');
  await page.keyboard.press('F2');
  const fin = await page.locator('#pos-fin').boundingBox();
  const x = fin.x + fin.width / 2;
  const y = fin.y + fin.height / 2;
  await page.mouse.click(x, y);
  await page.waitForSelector(SUCESSO);
  await page.mouse.down({ clickCount: 2 });
  await page.mouse.up({ clickCount: 2 });
  await page.waitForTimeout(100);
  assert.ok(await page.isVisible(SUCESSO + ' .pos-ktroco'), 'the change is still on screen');
  // A press of its own on the backdrop still closes it.
  await page.waitForTimeout(600);
  await page.mouse.click(x, y);
  await page.waitForSelector('.mb', { state: 'detached' });

  // Two more sales; the first one's receipt is asked for again.
  await scanner(page, BARRAS[1]);
  await page.keyboard.press('F9');
  await page.waitForSelector(SUCESSO);
  await page.keyboard.press('Escape');
  await scanner(page, BARRAS[2]);
  await page.keyboard.press('F9');
  await page.waitForSelector(SUCESSO);
  await page.keyboard.press('Escape');
  const primeira = `FR DEMO-${ano}/1`;
  const nomePdf = `FR_DEMO_${ano}_1_talao.pdf`;

  // After a reload the counter still offers the last receipt (once the
  // sale has reached the disk: the save follows the sale by about a second).
  await eventually(async () => JSON.stringify(await r.estado()).includes(`FR DEMO-${ano}/3`));
  await page.reload();
  await page.waitForSelector('#pos-q');
  const ultimo = await descarregar(r, () => page.click('text=Reimprimir último talão'));
  assert.equal(ultimo.nome, `FR_DEMO_${ano}_3_talao.pdf`);

  // From the session's list of sales.
  await page.click('text=Vendas da sessão');
  await page.waitForSelector('#tbl-vendas-sessao');
  const linhas = await page.$$eval('#tbl-vendas-sessao tbody tr', (trs) => trs.map((tr) => tr.cells[0].textContent));
  assert.deepEqual(linhas, [`FR DEMO-${ano}/3`, `FR DEMO-${ano}/2`, primeira]);
  const daSessao = await descarregar(r, () => page.click(`#tbl-vendas-sessao tr:has-text("${primeira}") >> text=Talão`));
  assert.equal(daSessao.nome, nomePdf);
  assert.match(daSessao.texto, /FACTURA-RECIBO/);
  assert.match(daSessao.texto, new RegExp(primeira));
  await page.keyboard.press('Escape');
  await focoNaBusca(page);

  // From the document office's list.
  await page.evaluate(() => ir('ven-docs'));
  const daLista = await descarregar(r, () => page.click(`tr:has-text("${primeira}") >> button:has-text("Talão")`));
  assert.equal(daLista.nome, nomePdf);
  assert.match(daLista.texto, new RegExp(primeira));
  assert.deepEqual(r.errors, []);
});

test('what the counter says: where the data is, the series it sells on, legible in the dark, translated', async () => {
  const r = await registo(loja());
  const { page } = r;
  await abrirCaixa(page);
  assert.equal(await page.textContent('.sidefoot > div'), 'Dados guardados no disco deste computador');
  assert.match(await page.textContent('.pos-nota'), new RegExp(`da série DEMO-${ano}, com numeração`));
  await page.evaluate(() => { window.TAVIK_CAIXA.caixa = { id: 'cx-1', nome: 'Caixa 1', serie: 'CX7', emp: 'demo' }; render(); });
  assert.match(await page.textContent('.pos-nota'), new RegExp(`da série CX7-${ano}, com numeração`));
  await page.evaluate(() => { window.TAVIK_CAIXA.caixa = null; render(); });

  // Dark theme: the demonstration bar's link and the change in the sale's
  // dialog stand out from what is behind them.
  await page.evaluate(() => { document.documentElement.setAttribute('data-theme', 'dark'); render(); });
  await scanner(page, BARRAS[0]);
  await page.fill('#pos-ent', '1000');
  await page.keyboard.press('F9');
  await page.waitForSelector(SUCESSO);
  const contrastes = await page.evaluate(() => {
    const rgb = (c) => c.match(/[\d.]+/g).slice(0, 3).map(Number);
    const lum = (c) => {
      const [r, g, b] = rgb(c).map((v) => { const s = v / 255; return s <= 0.03928 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4; });
      return 0.2126 * r + 0.7152 * g + 0.0722 * b;
    };
    const ratio = (a, b) => { const [x, y] = [lum(a), lum(b)].sort((p, q) => q - p); return (x + 0.05) / (y + 0.05); };
    const fundo = (el) => {
      for (let e = el; e; e = e.parentElement) {
        const c = getComputedStyle(e).backgroundColor;
        if (!/rgba\(.*, 0\)$/.test(c) && c !== 'transparent') return c;
      }
      return getComputedStyle(document.body).backgroundColor;
    };
    const de = (sel) => { const el = document.querySelector(sel); return ratio(getComputedStyle(el).color, fundo(el)); };
    return { link: de('.cxbar a'), troco: de('.md .pos-ktroco .v') };
  });
  assert.ok(contrastes.link >= 4.5, `the bar's link: contrast ${contrastes.link.toFixed(2)}`);
  assert.ok(contrastes.troco >= 4.5, `the change: contrast ${contrastes.troco.toFixed(2)}`);
  await page.keyboard.press('Escape');

  // A card sale, then the closing dialog in English.
  await scanner(page, BARRAS[1]);
  await page.click('.pos-meios >> text=Multicaixa');
  await page.keyboard.press('F9');
  await page.waitForSelector(SUCESSO);
  await page.keyboard.press('Escape');
  await page.selectOption('.langsel', 'en');
  await page.waitForFunction(() => typeof LANG !== 'undefined' && LANG === 'en' && document.getElementById('pos-q'));
  await page.evaluate(() => modalFecharCaixa());
  await eventually(async () => /Sales — Multicaixa/.test(await page.textContent('.md')));
  const md = await page.textContent('.md');
  assert.doesNotMatch(md, /Vendas — /);
  assert.equal(await page.textContent('.sidefoot > div'), "Data kept on this computer's disk");
  assert.deepEqual(r.errors, []);
});
