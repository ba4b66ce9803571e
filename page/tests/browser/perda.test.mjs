// The shell can vanish under an open window (killed, crashed, its watchdog).
// The counter must keep selling, say that the disk was not reached, and hand
// the whole map, with the sale made meanwhile, to the shell once it is back,
// without the page being reloaded.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { spawn } from 'node:child_process';
import net from 'node:net';
import { startRegister, openRegister, PORT } from './fixture.mjs';

let r;
let segundo = null;
before(async () => {
  r = await startRegister();
  await openRegister(r);
});
after(async () => {
  if (segundo && segundo.exitCode === null) segundo.kill('SIGKILL');
  await r?.stop();
});

const esperar = async (f, ms = 15000) => {
  const fim = Date.now() + ms;
  for (;;) {
    const v = await f();
    if (v) return v;
    if (Date.now() > fim) throw new Error('timed out: ' + f);
    await new Promise((res) => setTimeout(res, 100));
  }
};
const portaAberta = () => new Promise((res) => {
  const s = net.connect({ host: '127.0.0.1', port: PORT });
  s.once('connect', () => { s.destroy(); res(true); });
  s.once('error', () => res(false));
});
const vendasNoDisco = () => {
  if (!fs.existsSync(r.dados)) return [];
  const docs = JSON.parse(fs.readFileSync(r.dados, 'utf8'));
  return Object.keys(docs).filter((k) => k.startsWith('ven-')).flatMap((k) => docs[k].docs.map((d) => d.numero));
};

async function vender() {
  const { page } = r;
  if (await page.isVisible('#cx-fundo')) await page.click('button:has-text("Abrir caixa")');
  await page.click('.pos-tile >> nth=0');
  await page.click('#pos-fin');
  await page.waitForSelector('#pos-imp');
  const numero = await page.evaluate(() => acharDoc('ven', POS.ult).d.numero);
  await page.click('#pos-nova');
  return numero;
}

// The same register again on the same base folder, as the shop would start it.
function reiniciarShell() {
  const pasta = path.join(r.base, 'Tavik Caixa');
  return spawn(path.join(pasta, 'Tavik Caixa'), [], {
    cwd: r.base,
    env: { ...process.env, LOCALAPPDATA: r.base, HOME: r.base, PATH: `${path.join(r.base, 'bin')}:${process.env.PATH}`, TAVIK_CAIXA_SERVIDOR: 'http://127.0.0.1:9' },
    stdio: 'ignore',
  });
}

test('a sale made while the shell is gone reaches the disk once it is back, without a reload', async () => {
  const { page } = r;
  const antes = await vender();
  await esperar(() => vendasNoDisco().includes(antes));

  r.shell.kill('SIGKILL');
  await esperar(async () => !(await portaAberta()));

  const offline = await vender();
  await page.waitForSelector('.toast.bad:has-text("Não foi possível gravar no disco deste computador.")', { timeout: 5000 });
  assert.ok(!vendasNoDisco().includes(offline));
  // The counter goes on selling: a second sale offline takes the next number.
  const offline2 = await vender();
  assert.notEqual(offline2, offline);

  segundo = reiniciarShell();
  await esperar(portaAberta);
  const depois = await vender();
  await esperar(() => vendasNoDisco().includes(depois));
  const disco = vendasNoDisco();
  for (const n of [antes, offline, offline2, depois]) assert.ok(disco.includes(n), `${n} on disk: ${disco}`);
  assert.deepEqual(r.errors, []);
});
