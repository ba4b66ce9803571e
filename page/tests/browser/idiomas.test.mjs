// The interface languages as a person sees them in the register: the
// translated menu and period, what is never translated (codes, amounts,
// printed documents), exports read from the screen, and the change of
// language that keeps the unsaved work.
import { test, before, after, beforeEach, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { startRegister, openRegister } from './fixture.mjs';
import { gerarDados } from '../../../tools/gerar-dados/gerar-dados.mjs';
import { ler } from '../talao-leitura.mjs';

let r;
before(async () => {
  r = await startRegister({ docs: await gerarDados({ artigos: 12, vendas: 10, clientes: 3, dias: 3 }) });
});
after(async () => { await r?.stop(); });
beforeEach(() => { if (r) r.errors.length = 0; });
afterEach(() => { assert.deepEqual(r.errors.map(String), []); });

async function emLingua(l) {
  await openRegister(r);
  await r.page.evaluate((x) => localStorage.setItem('tavik_lang', x), l);
  await openRegister(r);
  await quadros();
}

// The translator runs on the next animation frame.
const quadros = () => r.page.evaluate(() => new Promise((res) => requestAnimationFrame(() => requestAnimationFrame(res))));
// What a person sees: read in the same task as the check that no redraw waits
// for its translation. A redraw from a timer can land between two separate reads.
const visto = (fn, arg) => r.page.evaluate(`new Promise((res) => {
  const ver = () => (I18N_FILA.pedido ? requestAnimationFrame(ver) : res((${fn})(${JSON.stringify(arg ?? null)})));
  ver();
})`);

test('in English the menu, the period and the toasts are in English, month values stay 1 to 12', async () => {
  const { page } = r;
  await emLingua('en');
  assert.equal(await page.evaluate(() => document.documentElement.lang), 'en');
  await page.evaluate(() => { localStorage.setItem('tavik_grp', JSON.stringify({ Vendas: 1 })); S.side = true; render(); });
  await quadros();
  const itens = await visto(() => [...document.querySelectorAll('nav.side a')].map((a) => [a.textContent, a.title]));
  assert.ok(itens.some(([t, title]) => t === 'Point of sale (POS)' && title === 'Point of sale (POS)'), JSON.stringify(itens));
  const meses = await visto(() => [...document.querySelectorAll('.per select option')].map((o) => [o.value, o.textContent]));
  assert.deepEqual(meses.map(([v]) => v), ['1', '2', '3', '4', '5', '6', '7', '8', '9', '10', '11', '12']);
  assert.deepEqual(meses.map(([, t]) => t).slice(0, 3), ['January', 'February', 'March']);
  assert.equal(await visto(() => document.querySelector('.topbar .iconbtn').getAttribute('aria-label')), 'Show or hide the menu');
  // The selector names each language in its own tongue, the current one chosen.
  assert.deepEqual(await page.$$eval('select.langsel option', (os) => os.map((o) => [o.value, o.textContent, o.selected])), [
    ['pt', 'PT · Português', false], ['en', 'EN · English', true], ['es', 'ES · Español', false], ['fr', 'FR · Français', false],
  ]);
  const texto = await page.evaluate(() => toast('Dados actualizados').textContent);
  assert.equal(texto, 'Data refreshed');
});

test('codes in mono, typed values and amounts are left alone; each text is translated once', async () => {
  const { page } = r;
  await emLingua('es');
  const res = await page.evaluate(async () => {
    // A translation that is itself a Portuguese key must not be looked up again.
    i18nDict().set('Desligar', 'Apagar');
    i18nDict().set('Apagar', 'Borrar');
    const caixa = document.createElement('div');
    caixa.innerHTML = '<span class="mono">Vendas</span><span id="t1">Vendas</span><b id="t2">Desligar</b>'
      + '<span id="t3">1\u00a0234,56</span><textarea>Vendas</textarea><input id="t4" value="Vendas" placeholder="Pesquisar">'
      + '<pre>Vendas</pre><i class="notr"><b>Vendas</b></i><div contenteditable>Vendas</div><span class="mono" id="t5" title="Vendas">FR</span>';
    document.getElementById('main').appendChild(caixa);
    const montante = document.getElementById('t3').firstChild;
    let reescrito = false;
    new MutationObserver((ms) => { if (ms.some((m) => m.target === montante)) reescrito = true; })
      .observe(montante, { characterData: true });
    await new Promise((ok) => requestAnimationFrame(() => requestAnimationFrame(ok)));
    // Moved elsewhere, the node is queued again and must keep its text.
    document.getElementById('main').appendChild(document.getElementById('t2'));
    await new Promise((ok) => requestAnimationFrame(() => requestAnimationFrame(ok)));
    return {
      mono: caixa.querySelector('.mono').textContent,
      t1: document.getElementById('t1').textContent,
      t2: document.getElementById('t2').textContent,
      t3: document.getElementById('t3').textContent,
      reescrito,
      area: caixa.querySelector('textarea').value,
      valor: document.getElementById('t4').value,
      ph: document.getElementById('t4').placeholder,
      intocados: [...caixa.querySelectorAll('pre, .notr b, [contenteditable]')].map((e) => e.textContent),
      // Exclusions hold for texts; a code's tooltip is still read by a person.
      titulo: document.getElementById('t5').title,
    };
  });
  assert.deepEqual(res, {
    mono: 'Vendas', t1: 'Ventas', t2: 'Apagar', t3: '1\u00a0234,56', reescrito: false,
    area: 'Vendas', valor: 'Vendas', ph: 'Buscar', intocados: ['Vendas', 'Vendas', 'Vendas'], titulo: 'Ventas',
  });
});

test('a receipt printed in French stays in Portuguese; a table exported from the screen is in French', async () => {
  const { page } = r;
  await emLingua('fr');
  const id = await page.evaluate(() => docsTodos('ven').find((d) => d.tipo === 'FR').id);
  const [dl] = await Promise.all([page.waitForEvent('download'), page.evaluate((x) => talaoPDF(x), id)]);
  const talao = ler(fs.readFileSync(await dl.path()));
  assert.match(talao, /Factura-recibo|FACTURA-RECIBO/);
  assert.doesNotMatch(talao, /Facture|Espèces/);

  // The spreadsheet writer missing, the export falls back to CSV.
  await page.evaluate(() => { window.writeXlsxFile = undefined; S.posHist = true; ir('ven-pos'); });
  await quadros();
  assert.ok(await page.$('#tbl-caixas'), 'the past sessions are listed');
  const [csv] = await Promise.all([page.waitForEvent('download'), visto(() => exportXLS('tbl-caixas', 'Sessões'))]);
  const cab = fs.readFileSync(await csv.path(), 'utf8').split('\n')[0];
  assert.equal(cab, '\uFEFF"Ouverture";"Clôture";"Caissier";"Ventes";"Total";"Écart";""');
});

test('choosing the current language does nothing; another saves the pending change, then reloads', async () => {
  const { page } = r;
  await emLingua('en');
  await page.evaluate(() => { window.__semRecarregar = 1; });
  await page.selectOption('select.langsel', 'en');
  await page.evaluate(() => mudarIdioma('xx'));
  await new Promise((ok) => setTimeout(ok, 300));
  assert.equal(await page.evaluate(() => window.__semRecarregar), 1, 'no reload');

  // A change younger than the save delay, then the language at once.
  await page.evaluate(() => Store.put('nota-idioma', { txt: 'guardada antes de recarregar' }));
  await Promise.all([
    page.waitForEvent('load'),
    page.selectOption('select.langsel', 'fr'),
  ]);
  await page.waitForSelector('#app nav.side', { state: 'attached' });
  assert.equal(await page.evaluate(() => LANG), 'fr');
  assert.equal(await page.evaluate(() => window.__semRecarregar), undefined);
  assert.deepEqual((await r.estado())['nota-idioma'].txt, 'guardada antes de recarregar');
  assert.deepEqual(await page.evaluate(async () => { await Store.carregarTudo(); return Store.get('nota-idioma').txt; }), 'guardada antes de recarregar');
});

test('when the pending change cannot be saved, the language stays and the page does not reload', async () => {
  const { page } = r;
  await emLingua('en');
  await page.route('**/local/alterar', (route) => route.fulfill({ status: 500, contentType: 'application/json', body: '{"e":"disco cheio"}\n' }));
  await page.evaluate(() => { window.__semRecarregar = 1; Store.put('nota-falhada', { txt: 'x' }); });
  await page.evaluate(() => mudarIdioma('es'));
  assert.equal(await page.evaluate(() => window.__semRecarregar), 1);
  assert.equal(await page.evaluate(() => localStorage.getItem('tavik_lang')), 'en');
  assert.equal(await page.textContent('.toast.bad'), "Could not save to this computer's disk.");
  await page.unroute('**/local/alterar');
});
