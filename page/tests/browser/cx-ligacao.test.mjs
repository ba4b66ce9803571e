// Register mode end to end: the real shell relays to the cloud double over
// plain HTTP, and the page in Chromium sells, links, syncs and is revoked.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { startRegister, openRegister, eventually as esperar, sellOne } from './fixture.mjs';
import { startCloudDouble } from '../../../tools/cloud-double/index.mjs';

let nuvem;
let r;
before(async () => {
  nuvem = await startCloudDouble({ https: false });
  r = await startRegister({ env: { TAVIK_CAIXA_SERVIDOR: nuvem.url } });
  await openRegister(r);
});
after(async () => {
  await r?.stop();
  await nuvem?.close();
});

const disco = () => r.estado();
const config = () => JSON.parse(fs.readFileSync(path.join(r.base, 'Tavik Caixa', 'config.json'), 'utf8'));
const barra = () => r.page.textContent('.cxbar');

const vender = () => sellOne(r.page);

test('a fresh register sells in demonstration mode with receipts of no fiscal value', async () => {
  const { page } = r;
  assert.match(await barra(), /^MODO DEMONSTRAÇÃO · as vendas não têm validade fiscal · Ligar este caixa ao Tavik Software$/);
  assert.equal(await page.title(), 'Tavik Caixa');
  if (await page.isVisible('#cx-fundo')) await page.click('button:has-text("Abrir caixa")');
  await page.click('.pos-tile >> nth=0');
  await page.click('#pos-fin');
  const [dl] = await Promise.all([page.waitForEvent('download'), page.click('#pos-imp')]);
  const pdf = fs.readFileSync(await dl.path(), 'latin1');
  // The receipt's strings carry WinAnsi bytes as octal escapes: Ç Ã and the dash.
  assert.ok(pdf.includes('(DEMONSTRA\\307\\303O \\227 SEM VALIDADE FISCAL) Tj'), 'receipt marked');
  const d = await page.evaluate(() => acharDoc('ven', POS.ult).d);
  assert.match(d.numero, /DEMO-\d{4}\//);
  assert.equal(d.cx, undefined);
  if (await page.isVisible('#pos-nova')) await page.click('#pos-nova');
});

test('linking with a typed code brings the company and numbers sales in the register series', async () => {
  const { page } = r;
  const { codigo, caixa } = nuvem.criarCodigo();
  // Something rung up in the demonstration, a customer of its own and cash
  // typed: none of it may follow the register into the company.
  await page.click('.pos-tile >> nth=0');
  await page.fill('#pos-ent', '5.000');
  await page.evaluate(() => { POS.cli = 'alguem'; });
  await page.click('.cxbar a');
  await page.fill('#cx-cod', codigo.slice(0, 4).toLowerCase() + '-' + codigo.slice(4).toLowerCase());
  assert.equal(await page.inputValue('#cx-cod'), codigo.slice(0, 4) + '-' + codigo.slice(4), 'turned to upper case as typed');
  await page.click('#cx-bl');
  await page.waitForSelector(`.toast:has-text("Caixa ligado a ${caixa.empresa}. Série ${caixa.serie}.")`);
  const docs = await page.evaluate(() => Store.docs);
  assert.deepEqual(Object.keys(docs).filter((k) => /-demo(-|$)/.test(k)), []);
  assert.ok(docs[`art-${caixa.emp}`].itens.length > 0, "the double's articles");
  assert.ok(docs[`cli-${caixa.emp}`].itens.length > 0, "the double's customers");
  assert.match(await barra(), new RegExp(`^${caixa.nome} · série ${caixa.serie} · sincronizado `));
  assert.deepEqual(await page.evaluate(() => [POS.cart.length, POS.cli, POS.entregue]), [0, '', '']);
  assert.equal(await page.locator('.pos-linha').count(), 0, 'the counter shows an empty cart');
  await page.evaluate(() => ir('cx-ligacao'));
  assert.equal(await page.textContent('h1'), 'Caixa ligado');
  await page.evaluate(() => ir('ven-pos'));
  const d = await vender();
  assert.match(d.numero, new RegExp(`${caixa.serie}-\\d{4}/1$`));
  assert.equal(d.cx, caixa.id);
  await page.click('.cxbar a:has-text("Sincronizar agora")');
  await page.waitForSelector('.toast:has-text("1 venda(s) enviada(s).")');
});

test('without the cloud the sales wait on disk, survive a restart and go exactly once when it is back', async () => {
  const { page } = r;
  // The office goes away for real: nothing listens on its port until it is
  // started again on the same state, so the register's token still holds.
  const { porta, nuvem: estado } = nuvem;
  await nuvem.close();
  const vendas = [await vender(), await vender(), await vender()];
  await page.click('.cxbar a:has-text("Sincronizar agora")');
  await esperar(async () => /sem internet/.test(await barra()));
  assert.match(await barra(), /3 venda\(s\) por enviar/);
  assert.ok(await page.isVisible('.cxbar.off'));
  await esperar(async () => {
    const d = await disco();
    return vendas.every((v) => Object.values(d).some((c) => c.docs && c.docs.some((x) => x.id === v.id)));
  });

  await r.restartShell();
  await page.reload();
  await page.waitForSelector('.cxbar');
  await page.evaluate(() => Store.carregarTudo());
  await esperar(async () => /3 venda\(s\) por enviar/.test(await barra()));
  const naPagina = await page.evaluate((ids) => ids.map((id) => Object.keys(Store.docs)
    .some((k) => k.startsWith('ven-') && Store.docs[k].docs.some((x) => x.id === id && !x.sync))), vendas.map((v) => v.id));
  assert.deepEqual(naPagina, [true, true, true], 'the sales came back from disk, unsent');

  nuvem = await startCloudDouble({ https: false, port: porta, nuvem: estado });
  await page.click('.cxbar a:has-text("Sincronizar agora")');
  await page.waitForSelector('.toast:has-text("3 venda(s) enviada(s).")');
  const recebidas = nuvem.vendas().filter((x) => vendas.some((v) => v.id === x.venda.id));
  assert.deepEqual(recebidas.map((x) => x.vezes), [1, 1, 1]);
  await esperar(async () => {
    const todos = Object.values(await disco()).flatMap((c) => (c && Array.isArray(c.docs) ? c.docs : []));
    return vendas.every((v) => todos.find((x) => x.id === v.id)?.sync);
  });
});

test('unlinking with unsent sales asks first', async () => {
  const { page } = r;
  nuvem.juntarFalha('/api/caixa/sync', { rota: '/api/caixa/sync', tipo: 'queda', vezes: 100 });
  await vender();
  await page.evaluate(() => ir('cx-ligacao'));
  await page.click('button:has-text("Desligar este caixa")');
  await page.waitForSelector('.md:has-text("Há 1 venda(s) por enviar. Desligar mesmo assim? (ficam neste computador)")');
  await page.click('#cf-n');
  assert.equal(await page.evaluate(() => cxLigado()), true);
  nuvem.limparFalhas();
});

test('a session closed while a sync is under way goes again, closed, with the next one', async () => {
  const { page } = r;
  await page.evaluate(() => ir('ven-pos'));
  const sessao = await page.evaluate(() => sessaoAberta().id);
  const sincronizado = () => esperar(() => page.evaluate(() => !CXS.aSinc && CXS.estado === 'sincronizado'));
  nuvem.juntarFalha('/api/caixa/sync', { rota: '/api/caixa/sync', tipo: 'atraso', ms: 1500 });
  await page.click('.cxbar a:has-text("Sincronizar agora")');
  assert.equal(await page.evaluate(() => CXS.aSinc), true);
  await page.click('button:has-text("Fechar caixa")');
  await page.fill('#fc-cont', '0');
  await Promise.all([page.waitForEvent('download'), page.click('button:has-text("Fechar caixa e emitir relatório")')]);
  await sincronizado();
  const naNuvem = () => nuvem.sessoes().find((x) => x.sessao.id === sessao).sessao;
  assert.ok(!naNuvem().fechada, 'sent while open');
  assert.equal(await page.evaluate((id) => POSD().sessoes.find((x) => x.id === id).sync, sessao), undefined);
  await page.click('.cxbar a:has-text("Sincronizar agora")');
  await sincronizado();
  assert.ok(naNuvem().fechada, 'sent again, closed');
  assert.equal(await page.evaluate((id) => POSD().sessoes.find((x) => x.id === id).sync, sessao), true);
});

test('a register revoked in the office is unlinked at the next sync, on disk too', async () => {
  const { page } = r;
  const id = await page.evaluate(() => CXM().caixa.id);
  nuvem.revogar(id);
  await page.evaluate(() => ir('ven-pos'));
  await page.click('.cxbar a:has-text("Sincronizar agora")');
  await page.waitForSelector('.toast.bad:has-text("Este caixa foi desligado no Tavik Software. Ligue-o de novo.")');
  assert.equal(await page.evaluate(() => cxLigado()), false);
  assert.ok(!config().caixa, 'the link is cleared on disk');
  // Without a reload the counter is already the demonstration shop's: the
  // next sale is a demonstration sale in its books, not the company's.
  await page.waitForSelector('.cxbar.demo');
  const emp = await page.evaluate(() => Object.keys(Store.docs).find((k) => k.startsWith('emp-') && k !== 'emp-demo').slice(4));
  const livro = await page.evaluate((e) => JSON.stringify(Object.keys(Store.docs).filter((k) => k.startsWith('mov-' + e + '-')).map((k) => Store.docs[k])), emp);
  const d = await vender();
  assert.match(d.numero, /^FR DEMO-\d{4}\/\d+$/);
  assert.equal(d.demo, 1);
  assert.equal(d.cx, undefined);
  assert.equal(await page.evaluate((id) => acharDoc('ven', id).k.startsWith('ven-demo-'), d.id), true);
  assert.equal(await page.evaluate((e) => JSON.stringify(Object.keys(Store.docs).filter((k) => k.startsWith('mov-' + e + '-')).map((k) => Store.docs[k])), emp), livro,
    "nothing posted to the company's ledger");
  await page.reload();
  await page.waitForSelector('.cxbar.demo');
  assert.equal(await page.evaluate(() => S.emp), 'demo');
  assert.deepEqual(r.errors, []);
});

test('unlinking without a reload empties the counter and sells in the demonstration shop', async () => {
  const { page } = r;
  const { codigo, caixa } = nuvem.criarCodigo();
  await page.evaluate(() => ir('cx-ligacao'));
  await page.fill('#cx-cod', codigo);
  await page.click('#cx-bl');
  await page.waitForSelector(`.toast:has-text("Caixa ligado a ${caixa.empresa}.")`);
  await vender();
  await page.click('.cxbar a:has-text("Sincronizar agora")');
  await page.waitForSelector('.toast:has-text("venda(s) enviada(s).")');

  // The company's article in the cart, cash typed, a customer chosen.
  await page.click('.pos-tile >> nth=0');
  await page.fill('#pos-ent', '1.000');
  await page.evaluate(() => { POS.cli = (CLI().itens || [])[0]?.id || 'x'; });
  await page.evaluate(() => ir('cx-ligacao'));
  const porEnviar = await page.evaluate(() => cxPendentes().length);
  await page.click('button:has-text("Desligar este caixa")');
  if (porEnviar) await page.click('#cf-s');
  await page.waitForSelector('.toast:has-text("Caixa desligado.")');
  assert.deepEqual(await page.evaluate(() => [cxLigado(), S.emp, POS.cart.length, POS.cli, POS.entregue]), [false, 'demo', 0, '', '']);

  const antes = nuvem.vendas().length;
  await page.evaluate(() => ir('ven-pos'));
  await page.waitForSelector('.cxbar.demo');
  const d = await vender();
  assert.match(d.numero, /^FR DEMO-\d{4}\//);
  assert.equal(await page.evaluate((id) => acharDoc('ven', id).k.startsWith('ven-demo-'), d.id), true);
  assert.equal(await page.evaluate((e) => Object.keys(Store.docs).some((k) => k.startsWith('ven-' + e + '-')
    && Store.docs[k].docs.some((x) => x.demo)), caixa.emp), false, 'no demonstration sale in the company');
  assert.equal(nuvem.vendas().length, antes);
  assert.deepEqual(r.errors, []);
});
