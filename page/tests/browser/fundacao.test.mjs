// The page foundation as a person sees it: boot, menu, dialogs, toasts,
// scroll keeping and hostile names, against the real shell.
import { test, before, after, beforeEach, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { startRegister, openRegister } from './fixture.mjs';

const EVIL = `Loja "O'Neil" </script><img src=x onerror="window.__pwned=1"> \\'); window.__pwned=2;//`;

let r;
before(async () => { r = await startRegister(); });
after(async () => { await r?.stop(); });
// No test may leave an uncaught error in the page.
beforeEach(() => { if (r) r.errors.length = 0; });
afterEach(() => { assert.deepEqual(r.errors.map(String), []); });

test('the window gets in by its start address alone; the secret stays out of scripts and the address bar', async () => {
  const { page } = r;
  const fresco = await r.browser.newContext();
  try {
    // Without the start address, or with one already used, the page is not served.
    const outra = await fresco.newPage();
    const recusa = await outra.goto('http://127.0.0.1:47231/');
    assert.equal(recusa.status(), 401);
    assert.match(await outra.textContent('body'), /atalho/);
    assert.equal(await outra.evaluate(() => typeof window.TAVIK_CAIXA), 'undefined');
    const inicio = r.url;
    await page.goto(inicio);
    await page.waitForSelector('#app nav.side', { state: 'attached' });
    assert.equal(page.url(), 'http://127.0.0.1:47231/');
    assert.equal(await page.evaluate(() => document.cookie), '');
    assert.equal(await page.evaluate(async () => (await fetch('/local/ping')).status), 200);
    assert.equal((await outra.goto(inicio)).status(), 401);
    // A start address of its own, as a second start of the register gets.
    assert.equal((await outra.goto(await r.novaEntrada())).status(), 200);
    assert.equal(await outra.evaluate(() => typeof window.TAVIK_CAIXA), 'object');
  } finally {
    await fresco.close();
  }
  // Node's own requests carry the cookie through the fixture.
  assert.equal((await r.pedir('/local/ping')).status, 200);
  assert.equal((await fetch('http://127.0.0.1:47231/local/ping')).status, 401);
});

test('boot shows the boot screen first, then the register shell with its three groups', async () => {
  const { page } = r;
  let release;
  const gate = new Promise((res) => { release = res; });
  await page.route('**/api/state*', async (route) => { await gate; await route.continue(); });
  await page.goto(r.url);
  await page.waitForSelector('.boot .bootname');
  assert.equal(await page.textContent('.boot .bootname'), 'TAVIK SOFTWARE');
  assert.equal(await page.$('#app'), null);
  release();
  await page.waitForSelector('#app nav.side', { state: 'attached' });
  await page.unroute('**/api/state*');

  assert.equal(await page.evaluate(() => document.documentElement.classList.contains('tavikcx')), true);
  const groups = await page.$$eval('nav.side .grp span:first-child', (els) => els.map((e) => e.textContent));
  assert.deepEqual(groups, ['Tavik Caixa', 'Vendas', 'Inventário']);
  // Closed groups draw no items; open them all to see every entry.
  await page.evaluate(() => { localStorage.setItem('tavik_grp', JSON.stringify({ 'Tavik Caixa': 1, Vendas: 1, 'Inventário': 1 })); render(); });
  const items = await page.$$eval('nav.side a[title]', (els) => els.map((e) => e.title));
  assert.equal(items.filter((t) => t === 'Caixa (vender)' || t === 'Ponto de venda (POS)').length, 2);
  assert.ok(!items.includes('Apuramento do lucro'));
  assert.ok(items.includes('Impressora'), 'the printer screen, for the administrator');
  assert.ok(items.includes('Cópias de segurança'), 'the backups screen, for the administrator');
  assert.equal(items.length, 14);
  // Back-office controls are hidden in register mode.
  assert.equal(await page.isVisible('text=Trocar empresa'), false);
  assert.equal(await page.isVisible('.sidefoot .instsm'), false);
});

test('the work area takes the width beside the sidebar, whether the sidebar is open or collapsed', async () => {
  const { page } = r;
  await openRegister(r);
  for (const side of [false, true]) {
    await page.evaluate((open) => { S.side = open; render(); }, side);
    const { main, nav, width } = await page.evaluate(() => ({
      main: document.querySelector('main').getBoundingClientRect().width,
      nav: document.querySelector('nav.side').getBoundingClientRect().width,
      width: window.innerWidth,
    }));
    assert.ok(main >= width - nav - 2, `main is ${main} px of ${width} (sidebar ${nav} px)`);
  }
});

test('dialogs close on Escape and on a press on the backdrop, not on a drag out of the dialog', async () => {
  const { page } = r;
  await openRegister(r);
  await page.evaluate(() => modal('<h3>Teste</h3><input id="campo">'));
  await page.waitForFunction(() => document.activeElement && document.activeElement.id === 'campo');
  await page.keyboard.press('Escape');
  assert.equal(await page.$('.mb'), null);

  // A field of the dialog chosen at once keeps the focus: the first field
  // taking it a moment after opening sent the keys typed meanwhile there.
  await page.evaluate(() => { modal('<input id="primeiro"><input id="segundo">'); document.getElementById('segundo').focus(); });
  await page.keyboard.type('abc');
  await page.waitForTimeout(100);
  await page.keyboard.type('def');
  assert.deepEqual(await page.evaluate(() => [document.activeElement.id, $('#primeiro').value, $('#segundo').value]), ['segundo', '', 'abcdef']);
  await page.keyboard.press('Escape');

  await page.evaluate(() => modal('<h3>Teste</h3><input id="campo">', 'wide'));
  assert.ok(await page.$('.md.wide[role="dialog"]'));
  const box = await page.locator('.md').boundingBox();
  await page.mouse.move(box.x + 20, box.y + 20);
  await page.mouse.down();
  await page.mouse.move(5, 5);
  await page.mouse.up();
  assert.ok(await page.$('.mb'), 'a drag that ends on the backdrop keeps the dialog');
  await page.mouse.click(5, 5);
  assert.equal(await page.$('.mb'), null);
});

test('confirmar settles true or false by its buttons and not at all by Escape', async () => {
  const { page } = r;
  await openRegister(r);
  const ask = (how) => page.evaluate(async (how) => {
    let answer = 'pendente';
    confirmar('Apagar <b>isto</b>?', 'Apagar', true).then((v) => { answer = v; });
    const ok = document.getElementById('cf-s');
    const klass = ok.className;
    if (how === 'sim') ok.click();
    else if (how === 'nao') document.getElementById('cf-n').click();
    else document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
    await new Promise((res) => setTimeout(res, 20));
    return { answer, klass, open: !!document.querySelector('.mb') };
  }, how);
  assert.deepEqual(await ask('sim'), { answer: true, klass: 'btn danger-fill', open: false });
  assert.deepEqual(await ask('nao'), { answer: false, klass: 'btn danger-fill', open: false });
  assert.deepEqual(await ask('esc'), { answer: 'pendente', klass: 'btn danger-fill', open: false });
});

test('drop-down menus: the toggle opens, a click outside or on an entry closes, Escape closes', async () => {
  const { page } = r;
  await openRegister(r);
  await page.evaluate(() => {
    window.pgStockMov = () => ph('Menus') + '<div class="dd"><button id="dd-t" class="btn" onclick="this.nextElementSibling.hidden=!this.nextElementSibling.hidden">Mais</button>'
      + '<div class="ddm" hidden><button id="dd-e" onclick="window.__escolhido=1">Entrada</button><span id="dd-in">texto</span></div></div><p id="fora">fora</p>';
    S.side = true;
    ir('stk-mov');
  });
  const open = () => page.evaluate(() => !document.querySelector('.ddm').hidden);
  await page.click('#dd-t');
  assert.equal(await open(), true);
  await page.click('#dd-in');
  assert.equal(await open(), true, 'a click inside the menu that is not an entry keeps it');
  await page.click('#fora');
  assert.equal(await open(), false);
  await page.click('#dd-t');
  await page.click('#dd-e');
  assert.equal(await open(), false);
  assert.equal(await page.evaluate(() => window.__escolhido), 1, 'the entry still ran');
  await page.click('#dd-t');
  await page.keyboard.press('Escape');
  assert.equal(await open(), false);
  await page.click('#dd-t');
  await page.click('#dd-t');
  assert.equal(await open(), false, 'the toggle closes its own menu');
});

test('the consultation profile sees data but cannot act on it', async () => {
  const { page } = r;
  await openRegister(r);
  const state = await page.evaluate(() => {
    window.pgStockMov = () => ph('Consulta', '', '<button class="btn primary" id="novo">Novo</button>')
      + '<div class="filters"><input id="filtro"></div><input id="campo"><button class="btn" id="ver">Ver</button>';
    S.user = { id: 'c', nome: 'Consulta', user: 'consulta', perfil: 'cliente', modulos: '*' };
    S.side = true;
    ir('stk-mov');
    const shown = (id) => getComputedStyle(document.getElementById(id)).display !== 'none';
    return {
      ro: document.getElementById('app').classList.contains('ro'),
      novo: shown('novo'), ver: shown('ver'),
      filtro: document.getElementById('filtro').disabled, campo: document.getElementById('campo').disabled,
      sistema: [...document.querySelectorAll('nav.side .grp')].some((g) => g.textContent.includes('Sistema')),
    };
  });
  assert.deepEqual(state, { ro: true, novo: false, ver: true, filtro: false, campo: true, sistema: false });
});

test('returning to a view and F5 keep the scroll; another view opens at the top', async () => {
  const { page } = r;
  await openRegister(r);
  await page.evaluate(() => {
    window.pgStockMov = () => ph('Longa') + '<div style="height:5000px">x</div>';
    window.pgStockInt = () => ph('Outra') + '<div style="height:5000px">y</div>';
    window.__semRecarregar = true;
    ir('stk-mov');
    document.getElementById('main').scrollTop = 1200;
  });
  const top = () => page.evaluate(() => document.getElementById('main').scrollTop);
  await page.evaluate(() => ir('stk-mov'));
  assert.equal(await top(), 1200);
  await page.keyboard.press('F5');
  await page.waitForSelector('.toast >> text=Dados actualizados');
  assert.equal(await top(), 1200);
  assert.equal(await page.evaluate(() => window.__semRecarregar), true, 'F5 did not reload the page');
  await page.evaluate(() => ir('stk-int'));
  assert.equal(await top(), 0);
});

test('in a narrow window choosing a view closes the sidebar', async () => {
  const { page } = r;
  await page.setViewportSize({ width: 800, height: 700 });
  try {
    await openRegister(r);
    await page.evaluate(() => { S.side = true; render(); });
    assert.equal(await page.isVisible('nav.side'), true);
    await page.click('nav.side a[title="Documentos de venda"]');
    assert.equal(await page.evaluate(() => S.side), false);
    assert.equal(await page.isVisible('nav.side'), false);
  } finally {
    await page.setViewportSize({ width: 1280, height: 800 });
  }
});

test('the stored theme is on the root element before the first screen', async () => {
  const { page } = r;
  await openRegister(r);
  await page.evaluate(() => localStorage.setItem('tavik_theme', 'dark'));
  await page.reload();
  await page.waitForSelector('#app');
  assert.equal(await page.getAttribute('html', 'data-theme'), 'dark');
  assert.equal(await page.evaluate(() => getComputedStyle(document.body).backgroundColor), 'rgb(11, 29, 35)');
  await page.click('button[title="Tema claro / escuro"]');
  assert.equal(await page.getAttribute('html', 'data-theme'), 'light');
  assert.equal(await page.evaluate(() => localStorage.getItem('tavik_theme')), 'light');
});

test('hostile names run nothing and every screen still draws', async () => {
  const { page } = r;
  const dialogs = [];
  page.on('dialog', (d) => { dialogs.push(d.message()); d.dismiss(); });
  await openRegister(r);
  const drawn = await page.evaluate((evil) => {
    Store.docs['emp-x'] = { id: 'x', nome: evil };
    S.user = { id: 'u', nome: evil, user: evil, perfil: 'admin', modulos: '*' };
    S.emp = 'x';
    MENU.find(([g]) => g === 'Vendas')[1].push([evil, evil, evil]);
    window.plano = () => ({ map: { [evil]: { nome: evil, lvl: 1, mov: true } }, order: [evil] });
    const out = {};
    localStorage.setItem('tavik_grp', JSON.stringify({ 'Tavik Caixa': 1, Vendas: 1, 'Inventário': 1 }));
    for (const v of ['cx-ligacao', 'ven-pos', 'ven-docs', 'ven-agt', 'ven-caixas', 'ven-cli', 'ven-art', 'ven-cc', 'stk', 'stk-mov', 'stk-int', 'nao-existe', evil]) {
      S.view = v;
      render();
      out[v] = !!document.querySelector('#app main .ph h1');
    }
    out.empname = document.querySelector('.empname').textContent;
    out.who = document.querySelector('.who').textContent;
    toast(evil, 'bad');
    confirmar(esc(evil));
    out.confirm = !!document.getElementById('cf-s');
    fecharModal();
    const f = document.createElement('input');
    f.className = 'acc-in';
    f.value = evil;
    document.body.appendChild(f);
    f.focus();
    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'F4', bubbles: true }));
    out.f4 = document.querySelector('#f4-l .f4i .mono')?.textContent;
    document.getElementById('f4-q').dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
    out.taken = f.value;
    return out;
  }, EVIL);
  await page.evaluate((evil) => {
    const el = document.createElement('span');
    el.setAttribute('data-tip', evil);
    el.textContent = 'dica';
    el.style.cssText = 'position:fixed;left:300px;top:300px';
    document.body.appendChild(el);
  }, EVIL);
  await page.mouse.move(305, 305);
  await page.mouse.move(306, 306);
  await page.waitForSelector('#tip');
  assert.equal(await page.textContent('#tip'), EVIL);
  await page.waitForTimeout(200);
  for (const [k, v] of Object.entries(drawn)) {
    if (typeof v === 'boolean') assert.equal(v, true, `screen ${k} drew`);
  }
  assert.equal(drawn.empname, EVIL);
  assert.equal(drawn.who, EVIL);
  assert.equal(drawn.f4, EVIL);
  assert.equal(drawn.taken, EVIL);
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
  assert.deepEqual(dialogs, []);
  // The hostile menu entry's handler still gets its key back as plain data.
  await page.evaluate(() => { S.view = 'painel'; S.side = true; render(); });
  await page.click(`nav.side a[title="${EVIL.replace(/["\\]/g, '\\$&')}"]`);
  assert.equal(await page.evaluate(() => S.view), EVIL);
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
});

test('with the shell gone the next change shows the failure toast', async () => {
  const { page } = r;
  await openRegister(r);
  r.shell.kill('SIGKILL');
  await new Promise((res) => r.shell.once('exit', res));
  await page.evaluate(() => Store.put('art-demo', { itens: [] }));
  const t = await page.waitForSelector('.toast.bad', { timeout: 5000 });
  assert.equal(await t.textContent(), 'Não foi possível gravar no disco deste computador.');
});
