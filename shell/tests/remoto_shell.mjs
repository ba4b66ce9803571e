// Starts the real shell for the relay's integration tests: installed in a
// base folder of its own, with a browser that opens nothing, pointed at a
// cloud double. Tests that use it take the fixed port one at a time.
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import fs from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';

export const LOCAL = 'http://127.0.0.1:47231';

const EXE = process.env.TAVIK_EXECUTAVEL;

// The Cookie header of the running shell's user: the register answers nobody else.
let cookieAtual = '';
export const cookie = () => cookieAtual;

// A fetch to the shell, as the user's own window makes it.
export function local(caminho, init = {}) {
  return fetch(`${LOCAL}${caminho}`, { ...init, headers: { ...(init.headers || {}), Cookie: cookieAtual } });
}

export async function iniciarShell({ servidor, ambiente = {} }) {
  if (!EXE) throw new Error('TAVIK_EXECUTAVEL must name the built shell');
  const raiz = await fs.mkdtemp(path.join(os.tmpdir(), 'tavik-remoto-'));
  const base = path.join(raiz, 'Tavik Caixa');
  const bin = path.join(raiz, 'bin');
  await fs.mkdir(base, { recursive: true, mode: 0o700 });
  await fs.mkdir(bin);
  const instalado = path.join(base, 'Tavik Caixa');
  await fs.copyFile(EXE, instalado);
  await fs.chmod(instalado, 0o755);
  for (const nome of ['chromium', 'chromium-browser', 'google-chrome', 'microsoft-edge']) {
    await fs.writeFile(path.join(bin, nome), '#!/bin/sh\nexit 0\n', { mode: 0o755 });
  }
  const env = {
    ...process.env,
    PATH: `${bin}:${process.env.PATH}`,
    HOME: raiz,
    XDG_DATA_HOME: path.join(raiz, 'xdg'),
    LOCALAPPDATA: raiz,
    TAVIK_CAIXA_SERVIDOR: servidor,
    ...ambiente,
  };
  const proc = spawn(instalado, [], { env, cwd: raiz, stdio: ['ignore', 'pipe', 'pipe'] });
  let saida = '';
  proc.stdout.on('data', (b) => { saida += b; });
  proc.stderr.on('data', (b) => { saida += b; });
  const saiu = once(proc, 'exit');

  const shell = {
    raiz,
    base,
    config: path.join(base, 'config.json'),
    pid: proc.pid,
    saida: () => saida,
    vivo: () => proc.exitCode === null && proc.signalCode === null,
    async parar() {
      if (shell.vivo()) proc.kill('SIGTERM');
      await saiu;
      await fs.rm(raiz, { recursive: true, force: true });
    },
  };
  const segredo = path.join(env.XDG_DATA_HOME, 'tavik-caixa', 'chave-acesso');
  const limite = Date.now() + 15000;
  for (;;) {
    if (!shell.vivo()) throw new Error(`the shell ended at start:\n${saida}`);
    try {
      cookieAtual = `tavik_caixa=${await fs.readFile(segredo, 'utf8')}`;
      if ((await local('/local/ping')).ok) return shell;
    } catch {
      // not listening yet
    }
    if (Date.now() > limite) {
      await shell.parar();
      throw new Error(`the shell did not answer:\n${saida}`);
    }
    await new Promise((r) => setTimeout(r, 50));
  }
}

// One request to the shell as the page makes it.
export async function pedir(caminho, corpo) {
  const init = corpo === undefined
    ? { method: 'POST' }
    : { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: typeof corpo === 'string' ? corpo : JSON.stringify(corpo) };
  const r = await local(caminho, init);
  const bytes = Buffer.from(await r.arrayBuffer());
  return { estado: r.status, tipo: r.headers.get('content-type'), bytes, texto: bytes.toString('utf8') };
}

export async function lerOuNada(ficheiro) {
  try {
    return await fs.readFile(ficheiro, 'utf8');
  } catch {
    return null;
  }
}

export async function escrever(ficheiro, texto) {
  await fs.writeFile(ficheiro, texto, { mode: 0o600 });
}

export async function pagina() {
  return (await local('/')).text();
}

export function picoDeMemoria(pid) {
  return fs.readFile(`/proc/${pid}/status`, 'utf8').then((s) => Number(/VmHWM:\s+(\d+) kB/.exec(s)[1]) * 1024);
}
