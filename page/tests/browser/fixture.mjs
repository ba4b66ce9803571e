// Starts the real register against a throw-away base folder and opens its
// page in headless Chromium. Builds nothing: the executable comes from
// $TAVIK_EXE or build/tavik-caixa. A fake `chromium` first on PATH stands in
// for the app window, so no real window opens; it notes the address the
// shell hands its window, which is the one the page is opened on.
//
//   const r = await startRegister({ docs: {...} });   // or { docsFile: 'shop.json' }
//   await r.page.goto(r.url); ... await r.restartShell(); ... await r.stop();
//
// The register answers only its user: r.url carries a one-time code that the
// shell exchanges for a cookie, which the browser context then keeps. Node
// talks to the shell with r.pedir(path, init), a fetch carrying that cookie;
// a browser of its own gets in through await r.novaEntrada().
import fs from 'node:fs';
import os from 'node:os';
import net from 'node:net';
import path from 'node:path';
import { spawn } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const REPO = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../..');
export const PORT = 47231;
export const URL_REGISTO = `http://127.0.0.1:${PORT}/`;
const APP = 'Tavik Caixa';

export function executable() {
  const exe = process.env.TAVIK_EXE || path.join(REPO, 'build', 'tavik-caixa');
  if (!fs.existsSync(exe)) throw new Error(`register executable not found: ${exe} (build it, or set TAVIK_EXE)`);
  return exe;
}

function portOpen() {
  return new Promise((resolve) => {
    const s = net.connect({ host: '127.0.0.1', port: PORT });
    s.once('connect', () => { s.destroy(); resolve(true); });
    s.once('error', () => resolve(false));
  });
}

async function waitFor(check, ms, what) {
  const end = Date.now() + ms;
  while (Date.now() < end) {
    if (await check()) return;
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error(`timed out waiting for ${what}`);
}

// Installs the executable where the shell expects to find itself, so it
// takes the register role instead of the installer's.
function install(base, docs, docsFile) {
  const pasta = path.join(base, APP);
  fs.mkdirSync(path.join(pasta, 'dados'), { recursive: true, mode: 0o700 });
  const destino = path.join(pasta, APP);
  fs.copyFileSync(executable(), destino);
  fs.chmodSync(destino, 0o755);
  const dados = path.join(pasta, 'dados', 'dados.json');
  // A shop kept in a file goes in byte for byte: read into node and written
  // again, a shop of a few hundred MiB costs seconds and a text near the
  // longest node can make.
  if (docsFile) fs.copyFileSync(docsFile, dados);
  else if (docs) fs.writeFileSync(dados, JSON.stringify(docs));
  return destino;
}

// Each start of a window noted as one line of its arguments.
function fakeBrowserDir(base, windows) {
  const bin = path.join(base, 'bin');
  fs.mkdirSync(bin);
  for (const name of ['chromium', 'chromium-browser', 'google-chrome', 'microsoft-edge']) {
    fs.writeFileSync(path.join(bin, name), `#!/bin/sh\necho "$@" >> '${windows}'\nexit 0\n`, { mode: 0o755 });
  }
  return bin;
}

function windowAddresses(windows) {
  if (!fs.existsSync(windows)) return [];
  return fs.readFileSync(windows, 'utf8').split('\n').map((l) => (/--app=(\S+)/.exec(l) || [])[1]).filter(Boolean);
}

export const CHROMIUM_ARGS = ['--no-sandbox', '--disable-gpu', '--disable-background-networking',
  '--disable-component-update', '--disable-sync', '--no-first-run'];

// options.docs: a docs map written as dados.json before start.
// options.docsFile: a file copied as it is into dados.json instead.
// options.env: extra environment for the shell.
// options.viewport: the page's size (default 1280 × 800).
export async function startRegister(options = {}) {
  if (await portOpen()) throw new Error(`port ${PORT} is taken; run browser tests in their own network namespace`);
  const base = fs.mkdtempSync(path.join(os.tmpdir(), 'tavik-browser-'));
  let shell = null;
  let browser = null;
  const stderr = [];
  const endShell = async () => {
    if (shell && shell.exitCode === null && shell.signalCode === null) {
      shell.kill('SIGTERM');
      await new Promise((r) => { shell.once('exit', r); setTimeout(r, 3000); });
      if (shell.exitCode === null && shell.signalCode === null) shell.kill('SIGKILL');
    }
  };
  const stop = async () => {
    if (browser) await browser.close().catch(() => {});
    await endShell();
    fs.rmSync(base, { recursive: true, force: true });
  };
  let startShell;
  const windows = path.join(base, 'janelas.log');
  // Where the shell keeps its user's secret, with HOME and XDG_DATA_HOME as given below.
  const env = {
    ...process.env,
    LOCALAPPDATA: base,
    HOME: base,
    XDG_DATA_HOME: path.join(base, '.local', 'share'),
    TAVIK_CAIXA_SERVIDOR: 'http://127.0.0.1:9',
    ...options.env,
  };
  const secretFile = path.join(env.XDG_DATA_HOME, 'tavik-caixa', 'chave-acesso');
  const cookie = () => `tavik_caixa=${fs.readFileSync(secretFile, 'utf8')}`;
  // A fetch to the shell as the user's own window makes it.
  const pedir = (caminho, init = {}) => fetch(`http://127.0.0.1:${PORT}${caminho}`, {
    ...init,
    headers: { ...(init.headers || {}), Cookie: cookie() },
  });
  try {
    const destino = install(base, options.docs, options.docsFile);
    const bin = fakeBrowserDir(base, windows);
    startShell = async () => {
      const before = windowAddresses(windows).length;
      shell = spawn(destino, [], {
        cwd: base,
        env: {
          ...env,
          PATH: `${bin}:${env.PATH}`,
        },
        stdio: ['ignore', 'ignore', 'pipe'],
      });
      const proprio = shell;
      shell.stderr.on('data', (d) => stderr.push(String(d)));
      await waitFor(async () => {
        if (proprio.exitCode !== null) throw new Error(`the shell ended (${proprio.exitCode}): ${stderr.join('')}`);
        return (await portOpen()) && windowAddresses(windows).length > before;
      }, 15000, `the shell on port ${PORT} and its window`);
    };
    await startShell();
    browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: CHROMIUM_ARGS });
    const context = await browser.newContext({ viewport: options.viewport || { width: 1280, height: 800 } });
    const page = await context.newPage();
    const errors = [];
    page.on('pageerror', (e) => errors.push(e));
    return {
      base, browser, context, page, errors, stop, pedir,
      dados: path.join(base, APP, 'dados', 'dados.json'),
      get shell() { return shell; },
      // The state the shell holds (dados.json with its journal applied):
      // dados.json alone may lag behind until the journal is folded in.
      estado: (chaves) => lerEstado(pedir, chaves),
      // The address the shell gave its latest window.
      get url() { return windowAddresses(windows).at(-1); },
      get cookie() { return cookie(); },
      // A start address of its own, for another browser, as a second start
      // of the register gets one.
      async novaEntrada() {
        const res = await pedir('/local/entrada', { method: 'POST' });
        if (res.status !== 200) throw new Error(`no start address: ${res.status}`);
        return `${URL_REGISTO}entrar?c=${(await res.json()).codigo}`;
      },
      // Ends the shell and starts it again on the same base folder, as the
      // shop would after a power cut; the page stays open.
      async restartShell() {
        await endShell();
        await waitFor(async () => !(await portOpen()), 5000, `port ${PORT} to be free`);
        await startShell();
      },
    };
  } catch (e) {
    await stop();
    throw e;
  }
}

// Every document as the shell has it now, read as the page reads it.
export async function lerEstado(pedir, chaves = null) {
  const res = await pedir('/local/ler', {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify(chaves ? { chaves } : { todas: true }),
  });
  if (!res.ok) throw new Error(`/local/ler answered ${res.status}`);
  return (await res.json()).docs;
}

// Waits until the page has drawn its application shell after boot and, unless
// historico is false, read the shop's whole history in the background.
export async function openRegister(r, { historico = true, page = r.page } = {}) {
  await page.goto(r.url);
  await page.waitForSelector('#app nav.side', { state: 'attached' });
  if (historico) await page.waitForFunction(() => Store.completo, null, { polling: 50 });
  return page;
}

// The docs map of a shop that a test starts the register on: the operator
// (also in the map's users) and the demonstration company, with the test's
// own documents beside them.
export const OPERATOR = { id: 'u1', nome: 'Operador', user: 'caixa', perfil: 'admin', empresas: '*', modulos: '*' };
export function shopDocs(docs = {}) {
  return {
    cfg: { users: [OPERATOR], params: {} },
    'emp-demo': { id: 'demo', nome: 'Loja Demonstração', nif: '5000000000', demo: 1 },
    ...docs,
  };
}

// Starts the register on docs and opens the page with the first user signed
// into the demonstration company, on view when one is given.
export async function startShop(docs, view = '') {
  const r = await startRegister({ docs });
  try {
    await openRegister(r);
    await r.page.evaluate((v) => {
      S.user = CFGDOC().users[0];
      S.emp = 'demo';
      if (v) {
        S.view = v;
        render();
      }
    }, view);
    return r;
  } catch (e) {
    await r.stop();
    throw e;
  }
}

// Polls f (which may be async) until it gives something truthy, and gives that.
export async function eventually(f, ms = 15000) {
  const end = Date.now() + ms;
  for (;;) {
    const v = await f();
    if (v) return v;
    if (Date.now() > end) throw new Error('timed out: ' + f);
    await new Promise((res) => setTimeout(res, 100));
  }
}

export { portOpen };

// One sale at the counter, as the operator makes it: a cash session if none
// is open, the first tile, "Finalizar venda"; gives the sale as stored and
// leaves the counter ready for the next.
export async function sellOne(page) {
  if (await page.isVisible('#cx-fundo')) await page.click('button:has-text("Abrir caixa")');
  // A redraw between the press and the release of a tap (the history
  // arriving, a sync) takes the tap with the old tile: tap again, as a
  // cashier would, until one more unit is in the cart.
  const unidades = () => POS.cart.reduce((s, l) => s + num(l.qtd), 0);
  const antes = await page.evaluate(`(${unidades})()`);
  for (let i = 0; ; i++) {
    await page.click('.pos-tile >> nth=0');
    const entrou = await page.waitForFunction(`(${unidades})() > ${antes}`, null, { timeout: 3000 }).then(() => true, () => false);
    if (entrou) break;
    if (i === 3) throw new Error('four taps on the first tile put nothing in the cart');
  }
  await page.click('#pos-fin');
  await page.waitForSelector('#pos-imp').catch(async (e) => {
    const estado = await page.evaluate(() => ({
      carrinho: POS.cart.length,
      avisos: [...document.querySelectorAll('.toast')].map((t) => t.textContent),
      erro: (document.getElementById('pos-err') || {}).textContent,
    })).catch(() => ({}));
    throw new Error(`${e.message}\nthe counter then: ${JSON.stringify(estado)}`);
  });
  const d = await page.evaluate(() => acharDoc('ven', POS.ult).d);
  await page.click('#pos-nova');
  return d;
}
