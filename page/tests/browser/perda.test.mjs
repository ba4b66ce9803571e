// The shell can vanish under an open window (killed, crashed, its watchdog).
// The counter must keep selling, say that the disk was not reached, and hand
// the whole map, with the sale made meanwhile, to the shell once it is back,
// without the page being reloaded.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startRegister, openRegister, eventually as esperar, portOpen as portaAberta, sellOne } from './fixture.mjs';

let r;
before(async () => {
  r = await startRegister();
  await openRegister(r);
});
after(async () => {
  await r?.stop();
});

const vendasNoDisco = async () => {
  if (!(await portaAberta())) return [];
  const docs = await r.estado();
  return Object.keys(docs).filter((k) => k.startsWith('ven-')).flatMap((k) => docs[k].docs.map((d) => d.numero));
};

const vender = async () => (await sellOne(r.page)).numero;

test('a sale made while the shell is gone reaches the disk once it is back, without a reload', async () => {
  const { page } = r;
  const antes = await vender();
  await esperar(async () => (await vendasNoDisco()).includes(antes));

  r.shell.kill('SIGKILL');
  await esperar(async () => !(await portaAberta()));

  const offline = await vender();
  await page.waitForSelector('.toast.bad:has-text("Não foi possível gravar no disco deste computador.")', { timeout: 5000 });
  await page.waitForSelector('#pos-nao-gravada', { state: 'attached' }).catch(() => {});
  // The counter goes on selling: a second sale offline takes the next number.
  const offline2 = await vender();
  assert.notEqual(offline2, offline);

  // The same register again on the same base folder, as the shop would start it.
  await r.restartShell();
  const depois = await vender();
  await esperar(async () => (await vendasNoDisco()).includes(depois));
  const disco = await vendasNoDisco();
  for (const n of [antes, offline, offline2, depois]) assert.ok(disco.includes(n), `${n} on disk: ${disco}`);
  assert.deepEqual(r.errors, []);
});
