// The Windows spooler path under Wine: Wine's spooler hands its printers to
// CUPS, so a cupsd of the test's own with a raw queue stands in for the
// shop's receipt printer. The register lists it through the spooler and
// sends a RAW job that must arrive byte for byte; a printer that does not
// exist is reported as such. Run inside a network namespace of its own:
//   TAVIK_EXE_WINDOWS='build-windows/Tavik Caixa.exe' node --test shell/tests/wine_impressao.test.mjs
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';

process.env.TAVIK_EXECUTAVEL ??= process.env.TAVIK_EXE_WINDOWS ?? '';
const { espera, pedir: pedirSemSegredo } = await import('./integracao/apoio.mjs');
const { CUPSD, cupsDeTeste } = await import('./integracao/cups-teste.mjs');

const EXE = path.resolve(process.env.TAVIK_EXE_WINDOWS ?? 'build-windows/Tavik Caixa.exe');
const WINE = ['/usr/lib/wine/wine64', '/usr/bin/wine64', '/usr/bin/wine'].find((p) => fs.existsSync(p));
const WINESERVER = path.join(path.dirname(WINE ?? '/'), 'wineserver');
const ORIGEM = { Origin: 'http://127.0.0.1:47231', 'Content-Type': 'application/json' };

let base = '';
// The register answers only its own user, who holds the secret it keeps in
// the user's local application data.
function pedir(metodo, caminho, opcoes = {}) {
  let segredo = '';
  try {
    segredo = fs.readFileSync(path.join(base, 'chave-acesso'), 'utf8');
  } catch {
    // not made yet: the register is still starting
  }
  const cabecalhos = { ...(opcoes.cabecalhos || {}), ...(segredo ? { Cookie: `tavik_caixa=${segredo}` } : {}) };
  return pedirSemSegredo(metodo, caminho, { ...opcoes, cabecalhos, semCookie: true });
}

const raiz = fs.mkdtempSync(path.join(os.tmpdir(), 'tavik-wine-imp-'));
const ambiente = {
  ...process.env,
  WINEPREFIX: path.join(raiz, 'prefixo'),
  WINEDEBUG: '-all',
  WINEDLLOVERRIDES: 'mscoree=;mshtml=',
  DISPLAY: '',
  TAVIK_CAIXA_SERVIDOR: 'http://127.0.0.1:9',
};

function wine(args, ms) {
  const filho = spawn(WINE, args, { env: ambiente, stdio: 'ignore' });
  filho.fim = new Promise((resolve) => filho.on('exit', (codigo) => resolve(codigo)));
  const prazo = setTimeout(() => filho.kill('SIGKILL'), ms);
  filho.fim.finally(() => clearTimeout(prazo));
  return filho;
}

const imprimir = (corpo) => pedir('POST', '/local/imprimir', { corpo: JSON.stringify(corpo), cabecalhos: ORIGEM });

describe('Windows spooler under Wine', { skip: (!WINE && 'wine64 is not installed') || (!CUPSD && 'cupsd is not installed') }, () => {
  let cups, registador;

  before(async () => {
    assert.ok(fs.existsSync(EXE), `build it first: scripts/build-windows.sh (${EXE})`);
    cups = await cupsDeTeste();
    ambiente.CUPS_SERVER = cups.sock;
    assert.equal(await wine(['wineboot', '--init'], 180_000).fim, 0);
    const utilizadores = path.join(ambiente.WINEPREFIX, 'drive_c', 'users');
    const local = fs.readdirSync(utilizadores).map((u) => path.join(utilizadores, u, 'AppData', 'Local'))
      .find((p) => fs.existsSync(p) && !p.includes(`${path.sep}Public${path.sep}`));
    base = path.join(local, 'Tavik Caixa');
    fs.mkdirSync(base, { recursive: true });
    fs.copyFileSync(EXE, path.join(base, 'Tavik Caixa.exe'));
    registador = wine([path.join(base, 'Tavik Caixa.exe')], 180_000);
    for (const fim = Date.now() + 60_000; Date.now() < fim; await espera(200)) {
      if (await pedir('GET', '/local/ping').then((r) => r.estado === 200, () => false)) return;
    }
    assert.fail('the register did not answer /local/ping');
  });

  after(async () => {
    registador?.kill('SIGKILL');
    spawnSync(WINESERVER, ['-k'], { env: ambiente, stdio: 'ignore', timeout: 30_000 });
    await cups?.parar();
    fs.rmSync(raiz, { recursive: true, force: true, maxRetries: 5, retryDelay: 200 });
  });

  it('lists the printer, sends a RAW job byte for byte, and names a missing printer', async () => {
    const lista = JSON.parse((await pedir('GET', '/local/impressoras')).corpo.toString());
    assert.equal(lista.sistema, 'windows');
    assert.ok(lista.impressoras.includes('Talao'), JSON.stringify(lista));
    const bytes = Buffer.from(Array.from({ length: 256 }, (_, i) => i));
    const r = await imprimir({ ligacao: 'fila', destino: 'Talao', dados: bytes.toString('base64') });
    assert.equal(r.estado, 200, r.corpo.toString());
    for (let i = 0; i < 100 && !fs.existsSync(cups.saida); i++) await espera(100);
    assert.deepEqual(fs.readFileSync(cups.saida), bytes);
    const falta = await imprimir({ ligacao: 'fila', destino: 'Nenhuma', dados: 'AAE=' });
    assert.equal(falta.estado, 502);
    assert.match(JSON.parse(falta.corpo.toString()).e, /"Nenhuma" não existe/);
  });
});
