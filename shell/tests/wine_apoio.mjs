// What the tests of the Windows executable share: one Wine prefix per run
// (its first start takes most of a minute), the installed place inside it,
// and the stand-in browser that records the address the register opens.
//
// TAVIK_WINE_PREFIXO names a prefix to use and keep, so several test files
// of one run boot it once; without it each file makes and removes its own.
import { execFileSync, spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const AQUI = path.dirname(fileURLToPath(import.meta.url));
export const EXE = path.resolve(process.env.TAVIK_EXE_WINDOWS ?? 'build-windows/Tavik Caixa.exe');
export const WINE = ['/usr/lib/wine/wine64', '/usr/bin/wine64', '/usr/bin/wine'].find((p) => fs.existsSync(p));
const WINESERVER = path.join(path.dirname(WINE ?? '/'), 'wineserver');

export const espera = (ms) => new Promise((r) => setTimeout(r, ms));

export async function ate(cond, ms) {
  for (const fim = Date.now() + ms; Date.now() < fim; await espera(100)) if (await cond()) return true;
  return false;
}

// A file of this machine as the Windows program names it (drive Z: is /).
export const caminhoWindows = (p) => 'Z:' + path.resolve(p).replaceAll('/', '\\');

export async function prepararPrefixo() {
  const proprio = !process.env.TAVIK_WINE_PREFIXO;
  const raiz = proprio ? fs.mkdtempSync(path.join(os.tmpdir(), 'tavik-wine-')) : null;
  const prefixo = path.resolve(process.env.TAVIK_WINE_PREFIXO ?? path.join(raiz, 'prefixo'));
  const ambiente = {
    ...process.env,
    WINEPREFIX: prefixo,
    WINEDEBUG: '-all',
    WINEDLLOVERRIDES: 'mscoree=;mshtml=', // no offer to install .NET or a browser engine
    DISPLAY: '',
    TAVIK_CAIXA_SERVIDOR: 'http://127.0.0.1:9',
    TAVIK_CAIXA_VIGIA_MS: '200',
    TAVIK_CAIXA_LIMITE_PING_MS: '15000',
  };
  const w = {
    prefixo,
    ambiente,
    // A Windows program of this prefix, with extra environment on top.
    correr(args, ms, extra = {}) {
      const filho = spawn(WINE, args, { env: { ...ambiente, ...extra }, stdio: ['ignore', 'pipe', 'pipe'] });
      filho.erros = '';
      filho.saida = '';
      filho.stderr.on('data', (d) => (filho.erros += d));
      filho.stdout.on('data', (d) => (filho.saida += d));
      filho.fim = new Promise((resolve) => filho.on('exit', (codigo) => resolve({ codigo, erros: filho.erros, saida: filho.saida })));
      const prazo = setTimeout(() => filho.kill('SIGKILL'), ms);
      filho.fim.finally(() => clearTimeout(prazo));
      return filho;
    },
    // Ends every program of the prefix; the prefix stays on disk.
    parar() {
      spawnSync(WINESERVER, ['-k'], { env: ambiente, stdio: 'ignore', timeout: 30_000 });
    },
    limpar() {
      w.parar();
      if (proprio) fs.rmSync(raiz, { recursive: true, force: true, maxRetries: 5, retryDelay: 200 });
    },
  };
  fs.mkdirSync(path.dirname(prefixo), { recursive: true });
  // The prefix's first start is slow; everything after it is quick.
  if (!fs.existsSync(path.join(prefixo, 'system.reg'))) {
    const { codigo, erros } = await w.correr(['wineboot', '--init'], 180_000).fim;
    if (codigo !== 0) throw new Error(`wineboot failed (${codigo}): ${erros}`);
  }
  const utilizadores = path.join(prefixo, 'drive_c', 'users');
  w.local = fs
    .readdirSync(utilizadores)
    .map((u) => path.join(utilizadores, u, 'AppData', 'Local'))
    .find((p) => fs.existsSync(p) && !p.includes(`${path.sep}Public${path.sep}`));
  w.base = path.join(w.local, 'Tavik Caixa');
  w.instalado = path.join(w.base, 'Tavik Caixa.exe');
  w.dados = path.join(w.base, 'dados');
  // The browser the register looks for first, standing in for the app window.
  const edge = path.join(prefixo, 'drive_c', 'Program Files (x86)', 'Microsoft', 'Edge', 'Application');
  fs.mkdirSync(edge, { recursive: true });
  w.registoJanelas = path.join(edge, 'iniciados.log');
  w.janelas = () => (fs.existsSync(w.registoJanelas) ? fs.readFileSync(w.registoJanelas, 'utf8').trim().split('\n') : []);
  compilar(path.join(AQUI, 'wine_navegador.c'), path.join(edge, 'msedge.exe'));
  return w;
}

// A small Windows program of this folder, built for the prefix.
export function compilar(fonte, destino) {
  execFileSync('x86_64-w64-mingw32-gcc-posix', ['-O1', '-static', '-o', destino, fonte]);
}

// The register's base folder as on a computer that never ran it, with the
// executable in its installed place; the window log starts empty.
export function instalarDeNovo(w) {
  fs.rmSync(w.base, { recursive: true, force: true });
  fs.rmSync(w.registoJanelas, { force: true });
  fs.mkdirSync(w.base, { recursive: true });
  fs.copyFileSync(EXE, w.instalado);
}

// A headless X display of the test's own, so that the message boxes a person
// answers are really shown, and answered by keys as a person would: Return
// for the default button (OK), Escape for Cancel. Xvfb picks a free number.
export async function telaVirtual() {
  const x = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1280x800x24', '-nolisten', 'tcp'], {
    stdio: ['ignore', 'ignore', 'pipe', 'pipe'],
  });
  x.erros = '';
  x.stderr.on('data', (d) => (x.erros += d));
  const numero = await new Promise((resolve, reject) => {
    let lido = '';
    x.stdio[3].on('data', (d) => {
      lido += d;
      if (lido.includes('\n')) resolve(lido.trim());
    });
    x.on('exit', (codigo) => reject(new Error(`Xvfb ended (${codigo}): ${x.erros}`)));
  });
  const display = `:${numero}`;
  const xdotool = (args) =>
    spawnSync('xdotool', args, { env: { ...process.env, DISPLAY: display }, encoding: 'utf8', timeout: 10_000 });
  const t = {
    display,
    // The shown windows whose title is exactly `titulo`.
    janelas(titulo) {
      const ids = xdotool(['search', '--onlyvisible', '--name', 'Tavik']).stdout.split('\n').filter(Boolean);
      return ids.filter((id) => xdotool(['getwindowname', id]).stdout.replace(/\n$/, '') === titulo);
    },
    // Waits for the dialog titled `titulo`, presses `tecla` in it and waits
    // until it has gone.
    async responder(titulo, tecla, ms = 60_000) {
      let ids = [];
      if (!(await ate(() => (ids = t.janelas(titulo)).length > 0, ms))) throw new Error(`no dialog "${titulo}" within ${ms} ms`);
      const [id] = ids;
      xdotool(['windowfocus', '--sync', id]);
      xdotool(['key', '--clearmodifiers', tecla]);
      if (!(await ate(() => !t.janelas(titulo).includes(id), 10_000))) throw new Error(`dialog "${titulo}" stayed after ${tecla}`);
    },
    fechar() {
      x.kill();
    },
  };
  return t;
}
