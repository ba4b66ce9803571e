// The register's documents through the shell's journal, in Chromium against
// the real shell: one writer among windows, a page closed with changes not
// yet on disk, and sales and figures on a shop whose older months the page
// has not read yet.
//
//   unshare -n bash -c 'ip link set lo up && node --test page/tests/browser/diario.test.mjs'
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startRegister, openRegister, shopDocs, eventually, sellOne } from './fixture.mjs';
import { verificarSerie } from './verificar-serie.mjs';


const ARTIGO = { id: 'a1', cod: 'A001', desc: 'Arroz 5 kg', tipo: 'P', un: 'UN', familia: 'Mercearia', barras: '', pv: 1000, pc: 600, iva: 14, isencao: '', stock: true };
const CLIENTE = { id: 'c1', cod: 'C0002', nome: 'Ana Kiala', nif: '5400000001', morada: '', cidade: 'Luanda', pais: 'AO', prazo: 30, conta: '31.1.2' };

function factura(id, numero, data, total, tipo = 'FT') {
  return {
    id, tipo, serie: data.slice(0, 4), num: Number(numero.split('/')[1]), numero, data, venc: data, criado: data + 'T10:00:00.000Z', estado: 'N',
    ent: { id: CLIENTE.id, cod: CLIENTE.cod, nome: CLIENTE.nome, nif: CLIENTE.nif, conta: CLIENTE.conta }, linhas: [], ref: [], liq: [],
    totais: { base: total, iva: 0, total, ret: 0, pagar: total }, prevHash: '', hash: 'x',
  };
}

// A shop with one stock article bought in 2025 and a customer owing money
// since then.
function loja() {
  return shopDocs({
    'art-demo': { itens: [ARTIGO] },
    'cli-demo': { itens: [{ id: 'cf', cod: 'C0001', nome: 'Consumidor final', nif: '999999999', conta: '31.1.1' }, CLIENTE] },
    'com-demo-2025-03': { docs: [{ id: 'p1', tipo: 'VFT', serie: 'F', num: 1, numero: 'VFT 2025/1', data: '2025-03-02', criado: '2025-03-02T09:00:00.000Z', estado: 'N',
      arm: 'A1', linhas: [{ art: 'a1', qtd: 100, preco: 600, liq: 60000, iva: 14, stock: true }], totais: { base: 60000, iva: 8400, total: 68400 } }] },
    'ven-demo-2025-06': { docs: [factura('f1', 'FT 2025/1', '2025-06-10', 1000)] },
    'ven-demo-2026-02': { docs: [factura('f2', 'FT 2026/1', '2026-02-10', 500)] },
  });
}

test('two windows: the second takes over, the first can no longer sell, and the disk holds one unbroken series', async () => {
  const r = await startRegister({ docs: shopDocs({ 'art-demo': { itens: [ARTIGO] } }) });
  try {
    const a = await openRegister(r);
    const vendidas = [(await sellOne(a)).numero];

    const b = await r.context.newPage();
    await b.goto(r.url);
    await b.waitForSelector('#cx-bloqueio:has-text("Esta caixa está aberta noutra janela.")');
    // The first window still holds the register and sells on.
    vendidas.push((await sellOne(a)).numero);

    await Promise.all([b.waitForEvent('load'), b.click('#cx-tomar')]);
    await b.waitForSelector('#app nav.side', { state: 'attached' });
    await b.waitForFunction(() => Store.completo);
    vendidas.push((await sellOne(b)).numero);

    // The first window tries: refused, and it says why.
    await a.click('.pos-tile >> nth=0');
    await a.click('#pos-fin');
    await a.waitForSelector('#pos-err:has-text("aberta noutra janela")');
    assert.equal(await a.isVisible('#pos-imp'), false, 'no success dialog');
    assert.equal(await a.evaluate(() => Store.deslocado), true);
    await a.waitForSelector('#store-erro:has-text("só pode consultar")');

    vendidas.push((await sellOne(b)).numero);
    const ano = new Date().getFullYear();
    const serie = verificarSerie(await r.estado(), 'FR', 'DEMO-' + ano);
    assert.deepEqual(serie.map((d) => d.numero), vendidas);
    assert.deepEqual(vendidas, [1, 2, 3, 4].map((n) => `FR DEMO-${ano}/${n}`));
    assert.deepEqual(r.errors, []);
  } finally {
    await r.stop();
  }
});

test('a page closed with changes not yet on disk hands them to the shell as it goes', async () => {
  const r = await startRegister({ docs: shopDocs({ 'art-demo': { itens: [ARTIGO] } }) });
  try {
    const page = await openRegister(r);
    await sellOne(page);
    // A sale whose save never gets to the shell (the window closes while it
    // is on its way), and a customer saved a moment before the window goes,
    // within the save's delay.
    await page.evaluate(() => {
      const f = window.fetch;
      window.fetch = (u, o) => (u === '/local/alterar' && !(o && o.keepalive) ? new Promise(() => {}) : f(u, o));
    });
    await page.click('.pos-tile >> nth=0');
    await page.keyboard.press('F9');
    await page.waitForFunction(() => Store.porGravar() > 0);
    const id = await page.evaluate(() => {
      const c = CLI();
      c.itens.push({ id: 'novo', cod: 'C9', nome: 'Cliente de última hora', nif: '' });
      Store.put('cli-demo', c, { m: 'itens', ids: ['novo'] });
      const k = Object.keys(Store.docs).filter((x) => x.startsWith('ven-demo-')).sort().pop();
      return Store.docs[k].docs.at(-1).id;
    });
    await page.close({ runBeforeUnload: false });
    const docs = await eventually(async () => {
      const d = await r.estado();
      const vendas = Object.keys(d).filter((k) => k.startsWith('ven-')).flatMap((k) => d[k].docs);
      return vendas.some((v) => v.id === id) && d['cli-demo'].itens.some((c) => c.id === 'novo') && d;
    });
    verificarSerie(docs, 'FR', 'DEMO-' + new Date().getFullYear());
  } finally {
    await r.stop();
  }
});

// The page's clock moves; the shell keeps the same disk between the steps.
test('a new month and a new year on a shop whose older months are not read: the series goes on, figures wait for the history', async () => {
  const r = await startRegister({ docs: loja() });
  try {
    const { page } = r;
    const em = async (iso, historico = false) => {
      await page.clock.setFixedTime(new Date(iso));
      await openRegister(r, { historico });
    };
    await em('2026-05-20T10:00:00', true);
    const v1 = await sellOne(page);
    const v2 = await sellOne(page);
    assert.deepEqual([v1.numero, v2.numero], ['FR DEMO-2026/1', 'FR DEMO-2026/2']);

    // Holds back every read of older documents until released: the working
    // set and this year's ledger (which a sale posts to) go through.
    const reter = async () => {
      let soltar;
      const solto = new Promise((res) => { soltar = res; });
      let leituras = 0;
      await page.route('**/local/ler', async (route) => {
        const ks = JSON.parse(route.request().postData() || '{}').chaves || [];
        if (leituras++ > 0 && !ks.every((k) => k.startsWith('mov-'))) await solto;
        await route.continue();
      });
      return async () => {
        soltar();
        await page.waitForFunction(() => Store.completo);
        await page.unroute('**/local/ler');
      };
    };

    // The first sale of June: May is last month, read at start; nothing
    // older is needed.
    let soltar = await reter();
    await em('2026-06-01T09:00:00');
    const v3 = await sellOne(page);
    assert.deepEqual([v3.numero, v3.prevHash], ['FR DEMO-2026/3', v2.hash]);
    assert.equal(await page.evaluate(() => Store.get('ven-demo-2026-02')), undefined, 'older months wait');
    await soltar();

    // November: the last sale is in June, which the page reads for it.
    await em('2026-11-03T09:00:00');
    const v4 = await sellOne(page);
    assert.deepEqual([v4.numero, v4.prevHash], ['FR DEMO-2026/4', v3.hash]);

    // A new year, with the history held back: the new series starts without
    // it, and nothing that counts the history shows a figure before it is in.
    soltar = await reter();
    await em('2027-01-02T09:00:00');
    const v5 = await sellOne(page);
    assert.deepEqual([v5.numero, v5.prevHash], ['FR DEMO-2027/1', '']);
    assert.match(await page.textContent('.pos-tile >> nth=0'), /stock …/);
    for (const v of ['stk', 'ven-cc']) {
      await page.evaluate((x) => ir(x), v);
      await page.waitForSelector('#a-carregar:has-text("A carregar o histórico…")');
    }
    assert.equal(await page.evaluate(() => { try { return ccDados('ven', CLI().itens[1], hojeISO()).saldo; } catch (e) { return e.message; } }),
      'A carregar o histórico…');
    await soltar();
    await page.waitForSelector('#tbl-cc2, .tblcard');
    const saldo = await page.evaluate(() => ccDados('ven', CLI().itens.find((c) => c.id === 'c1'), hojeISO()).saldo);
    assert.equal(saldo, 1500, 'both years of invoices');
    assert.equal(await page.evaluate(() => stockActual().a1.q), 95);
    await page.evaluate(() => ir('ven-pos'));
    assert.match(await page.textContent('.pos-tile >> nth=0'), /stock 95/);

    const docs = await r.estado();
    assert.deepEqual(verificarSerie(docs, 'FR', 'DEMO-2026').map((d) => d.id), [v1, v2, v3, v4].map((d) => d.id));
    assert.deepEqual(verificarSerie(docs, 'FR', 'DEMO-2027').map((d) => d.id), [v5.id]);
    assert.equal(docs['ven-demo-2025-06'].docs.length, 1, 'older months untouched');
    assert.deepEqual(r.errors, []);
  } finally {
    await r.stop();
  }
});
