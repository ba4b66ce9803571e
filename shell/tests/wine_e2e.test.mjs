// The shop's Windows executable as a shop runs it, under Wine, with the real
// browser on this side driving the page it serves: a first start in a fresh
// base folder, a sale saved and shown again after a reload, linking to the
// cloud over HTTPS through the system's HTTP client, the token sealed and
// still readable after a restart, a sync that delivers the sale once, a
// cloud that stalls, a failed save worded by a Portuguese system, unlinking.
// Run inside a network namespace of its own:
//   TAVIK_EXE_WINDOWS='build-windows/Tavik Caixa.exe' node --test shell/tests/wine_e2e.test.mjs
/* global acharDoc, POS, Store, ir */
import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { startCloudDouble } from '../../tools/cloud-double/index.mjs';
import { CHROMIUM_ARGS } from '../../page/tests/browser/fixture.mjs';
import { EXE, WINE, ate, caminhoWindows, compilar, instalarDeNovo, prepararPrefixo } from './wine_apoio.mjs';

const AQUI = path.dirname(fileURLToPath(import.meta.url));
const PORTA = 47231;
// Short enough to wait out in a test, long enough for a handshake under Wine
// on a busy machine.
const PRAZO_NUVEM_MS = 20_000;

let w, nuvem, navegador, page, registador, mensagem;
let endereco = ''; // the address the register hands to its app window
const cobertos = [];

// Every request from this side to the register goes through here, so that
// whatever the register comes to require of its callers is added once.
function pedirRegisto(metodo, caminho, { corpo, cabecalhos = {}, ms = 30_000 } = {}) {
  return new Promise((resolve, reject) => {
    const headers = { Host: `127.0.0.1:${PORTA}`, Origin: `http://127.0.0.1:${PORTA}`, ...segredo(), ...cabecalhos };
    if (corpo !== undefined) headers['Content-Length'] = Buffer.byteLength(corpo);
    const req = http.request({ host: '127.0.0.1', port: PORTA, method: metodo, path: caminho, headers, agent: false, timeout: ms }, (res) => {
      const partes = [];
      res.on('data', (d) => partes.push(d));
      res.on('end', () => resolve({ estado: res.statusCode, corpo: Buffer.concat(partes) }));
    });
    req.on('timeout', () => req.destroy(new Error(`no answer to ${caminho} in ${ms} ms`)));
    req.on('error', reject);
    if (corpo !== undefined) req.write(corpo);
    req.end();
  });
}

// The register answers only its own user, who holds the secret it keeps in
// the user's local application data.
function segredo() {
  try {
    return { Cookie: `tavik_caixa=${fs.readFileSync(path.join(w.base, 'chave-acesso'), 'utf8')}` };
  } catch {
    return {}; // not made yet: the register is still starting
  }
}

const responde = () => pedirRegisto('GET', '/local/ping', { ms: 2000 }).then((r) => r.estado === 200, () => false);

// The docs map as the shell holds it on disk (dados.json with its journal).
// Only for waiting until a save has landed; what the shop sees is checked
// through the page after a reload.
async function docsNoDisco() {
  try {
    const r = await pedirRegisto('POST', '/local/ler', { corpo: '{"todas":true}' });
    return r.estado === 200 ? JSON.parse(r.corpo).docs : {};
  } catch {
    return {};
  }
}
const temVenda = (docs, id) => Object.values(docs).some((c) => Array.isArray(c?.docs) && c.docs.some((x) => x.id === id));

async function arrancar(extra = {}) {
  const antes = w.janelas().length;
  registador = w.correr([w.instalado], 600_000, {
    // By name: Wine checks a certificate's DNS names but not its IP addresses.
    TAVIK_CAIXA_SERVIDOR: nuvem.url.replace('127.0.0.1', 'localhost'),
    TAVIK_CAIXA_TESTE_CA: caminhoWindows(nuvem.certificado),
    TAVIK_CAIXA_PRAZO_NUVEM_MS: String(PRAZO_NUVEM_MS),
    // The page pings every 30 s; the smoke test's shorter limit would end
    // the register in the middle of a case.
    TAVIK_CAIXA_LIMITE_PING_MS: '120000',
    ...extra,
  });
  assert.ok(await ate(responde, 60_000), `the register answers: ${registador.erros}`);
  // The app window the register asked for: the address the page is opened at.
  assert.ok(await ate(() => w.janelas().length > antes, 20_000), 'the register opened its window');
  const linha = w.janelas().at(-1);
  const app = /--app=(\S+)/.exec(linha);
  assert.ok(app, linha);
  endereco = app[1];
}

async function parar() {
  registador?.kill('SIGKILL');
  await registador?.fim;
  assert.ok(await ate(async () => !(await responde()), 20_000), 'the register stopped');
}

async function abrirPagina() {
  await page.goto(endereco);
  await page.waitForSelector('#app nav.side', { state: 'attached' });
}

const barra = () => page.textContent('.cxbar');

async function vender() {
  if (await page.isVisible('#cx-fundo')) await page.click('button:has-text("Abrir caixa")');
  await page.click('.pos-tile >> nth=0');
  await page.keyboard.press('F9');
  await page.waitForSelector('.md >> text=Venda concluída');
  const d = await page.evaluate(() => acharDoc('ven', POS.ult).d);
  await page.click('#pos-nova');
  return d;
}

// The sale on disk, then the page loaded again from the register shows it.
async function vendaGuardada(d) {
  assert.ok(await ate(async () => temVenda(await docsNoDisco(), d.id), 15_000), `sale ${d.numero} saved`);
  await abrirPagina();
  const achada = await page.evaluate((id) => {
    for (const c of Object.values(Store.docs)) for (const x of c?.docs ?? []) if (x.id === id) return x.numero;
    return null;
  }, d.id);
  assert.equal(achada, d.numero);
}

describe('the Windows executable end to end under Wine', { skip: !WINE && 'wine64 is not installed' }, () => {
  before(async () => {
    assert.ok(fs.existsSync(EXE), `build it first: scripts/build-windows.sh (${EXE})`);
    w = await prepararPrefixo();
    mensagem = path.join(w.prefixo, 'drive_c', 'mensagem.exe');
    compilar(path.join(AQUI, 'wine_mensagem.c'), mensagem);
    nuvem = await startCloudDouble({ https: true });
    navegador = await chromium.launch({ executablePath: '/usr/bin/chromium', args: CHROMIUM_ARGS });
    page = await (await navegador.newContext({ viewport: { width: 1280, height: 800 } })).newPage();
  });

  after(async () => {
    await navegador?.close().catch(() => {});
    registador?.kill('SIGKILL');
    w?.limpar();
    await nuvem?.close();
    console.log(`# covered under Wine: ${cobertos.join('; ')}`);
  });

  it('starts for the first time in a fresh base folder and opens the page in its app window', async () => {
    instalarDeNovo(w);
    assert.ok(!fs.existsSync(w.dados));
    await arrancar();
    assert.ok(fs.statSync(w.dados).isDirectory(), 'the data folder was made');
    await abrirPagina();
    assert.match(await barra(), /^MODO DEMONSTRAÇÃO/);
    cobertos.push('first start');
  });

  it('saves a sale rung up at the counter, and shows it after a reload', async () => {
    const d = await vender();
    assert.match(d.numero, /DEMO-\d{4}\/1$/);
    await vendaGuardada(d);
    cobertos.push('sale, save, reload');
  });

  it('links over HTTPS, keeps the token sealed across a restart and delivers a sale once', async () => {
    const { codigo, caixa } = nuvem.criarCodigo();
    await page.click('.cxbar a');
    await page.fill('#cx-cod', codigo);
    await page.click('#cx-bl');
    await page.waitForSelector(`.toast:has-text("Caixa ligado a ${caixa.empresa}.")`, { timeout: 60_000 });
    const token = nuvem.caixas().find((c) => c.caixa.id === caixa.id).token;
    assert.ok(token);
    const config = fs.readFileSync(path.join(w.base, 'config.json'));
    assert.ok(config.length > 0);
    assert.ok(!config.includes(token), 'the token is not stored in clear');

    await parar();
    await arrancar();
    await abrirPagina();
    const d = await vender();
    assert.equal(d.cx, caixa.id);
    await page.click('.cxbar a:has-text("Sincronizar agora")');
    await page.waitForSelector('.toast:has-text("1 venda(s) enviada(s).")', { timeout: 60_000 });
    const antes = nuvem.pedidos('/api/caixa/sync').length;
    await page.click('.cxbar a:has-text("Sincronizar agora")');
    assert.ok(await ate(() => nuvem.pedidos('/api/caixa/sync').length > antes, 30_000));
    assert.ok(await ate(async () => !/a sincronizar/.test(await barra()), 30_000));
    assert.match(await barra(), /sincronizado/);
    const recebidas = nuvem.vendas().filter((v) => v.venda.id === d.id);
    assert.deepEqual(recebidas.map((v) => [v.caixaId, v.vezes]), [[caixa.id, 1]]);
    const syncs = nuvem.pedidos('/api/caixa/sync');
    assert.ok(syncs.length >= 2);
    assert.ok(syncs.every((p) => p.cabecalhos.authorization === `Bearer ${token}`), 'the unsealed token went with every sync');
    cobertos.push('link over HTTPS (WinHTTP, test certificate)', 'token sealed and read after a restart', 'sync delivers once');
  });

  it('gives up on a cloud that stalls at the time limit, and the next sync goes through', async () => {
    nuvem.juntarFalha('/api/caixa/sync', { tipo: 'atraso' });
    const d = await vender();
    assert.match(await barra(), /sincronizado/);
    const inicio = Date.now();
    await page.click('.cxbar a:has-text("Sincronizar agora")');
    // Without a limit on the whole request the answer never comes.
    assert.ok(await ate(async () => /sem internet/.test(await barra()), 3 * PRAZO_NUVEM_MS), 'the stalled sync ended');
    const levou = Date.now() - inicio;
    assert.ok(levou >= PRAZO_NUVEM_MS - 1000 && levou < PRAZO_NUVEM_MS + 5000, `ended after ${levou} ms: ${await barra()}`);
    await page.click('.cxbar a:has-text("Sincronizar agora")');
    await page.waitForSelector('.toast:has-text("venda(s) enviada(s).")', { timeout: 30_000 });
    assert.equal(nuvem.vendas().find((v) => v.venda.id === d.id)?.vezes, 2, 'held by the stalled call, acknowledged by the next');
    cobertos.push('stalled cloud ended at the limit');
  });

  it('unlinks: the token is forgotten and the register is back in demonstration mode', async () => {
    await page.evaluate(() => ir('cx-ligacao'));
    await page.click('button:has-text("Desligar este caixa")');
    // Whatever the sync left unsent stays on this computer.
    if (await page.isVisible('.md:has-text("por enviar")')) await page.click('.md button:has-text("Desligar")');
    await page.waitForSelector('.toast:has-text("Caixa desligado.")');
    const config = () => fs.readFileSync(path.join(w.base, 'config.json'), 'utf8');
    assert.ok(await ate(() => config() === '{}', 10_000), `the link is forgotten: ${config()}`);
    await parar();
    await arrancar();
    await abrirPagina();
    assert.match(await barra(), /^MODO DEMONSTRAÇÃO/);
    cobertos.push('unlink');
  });

  it('refuses the cloud when its certificate is not the one trusted', async () => {
    const outra = await startCloudDouble({ https: true });
    try {
      await parar();
      await arrancar({ TAVIK_CAIXA_TESTE_CA: caminhoWindows(outra.certificado) });
      const { codigo } = nuvem.criarCodigo();
      const r = await pedirRegisto('POST', '/local/ligar', { corpo: JSON.stringify({ codigo }) });
      // Wine still sends the request after the check closes it; Windows
      // cancels it there. Either way the answer is refused.
      assert.equal(r.estado, 503);
      assert.ok(!fs.existsSync(path.join(w.base, 'config.json')) || !fs.readFileSync(path.join(w.base, 'config.json'), 'utf8').includes('"token"'), 'not linked');
    } finally {
      await outra.close();
    }
    cobertos.push('an untrusted certificate refused');
  });

  it("tells a failed save's reason as the Portuguese system words it, in UTF-8", async () => {
    const pt = { LANG: 'pt_PT.UTF-8', LC_ALL: 'pt_PT.UTF-8' };
    await parar();
    await arrancar(pt);
    // The data folder gone while the register runs: the path is not found.
    const guardada = `${w.dados}.fora`;
    fs.renameSync(w.dados, guardada);
    try {
      const r = await pedirRegisto('POST', '/local/guardar', { corpo: '{"a":{"n":1}}' });
      assert.equal(r.estado, 500);
      const texto = new TextDecoder('utf-8', { fatal: true }).decode(r.corpo);
      const { codigo, saida } = await w.correr([mensagem, '3'], 60_000, pt).fim;
      assert.equal(codigo, 0);
      const sistema = saida.trim();
      assert.match(sistema, /[\u0080-\uffff]/, `the system's text has accented letters: ${sistema}`);
      assert.equal(JSON.parse(texto).e, sistema);
    } finally {
      fs.rmSync(w.dados, { recursive: true, force: true });
      fs.renameSync(guardada, w.dados);
    }
    cobertos.push('system error text in UTF-8 (pt_PT)');
  });
});
