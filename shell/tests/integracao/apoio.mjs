// Starts the real executable from its installed place in a fresh base folder
// and talks HTTP to it. A fake "chromium" first on PATH records every window
// the shell opens, so no real browser ever starts.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { after, before } from 'node:test';

export const PORTA = 47231;
export const EXECUTAVEL = process.env.TAVIK_EXECUTAVEL;
if (!EXECUTAVEL) throw new Error('TAVIK_EXECUTAVEL must name the built executable');

// The folder of the register the tests talk to now: `pedir` carries its
// user's secret.
let pastaAtual = null;

export function pastaNova() {
  const raiz = fs.mkdtempSync(path.join(os.tmpdir(), 'tavik-integracao-'));
  const bin = path.join(raiz, 'bin');
  fs.mkdirSync(bin);
  const registo = path.join(raiz, 'janelas.log');
  const mensagens = path.join(raiz, 'mensagens.log');
  fs.writeFileSync(path.join(bin, 'chromium'), `#!/bin/sh\necho "$@" >> '${registo}'\n`, { mode: 0o755 });
  // Every message box is answered with OK, as a person would to go on, and
  // noted, one line each.
  fs.writeFileSync(path.join(bin, 'zenity'), `#!/bin/sh\necho "$@" | tr '\\n' ' ' >> '${mensagens}'\necho >> '${mensagens}'\nexit 0\n`, { mode: 0o755 });
  const base = path.join(raiz, 'app', 'Tavik Caixa');
  const dadosUtilizador = path.join(raiz, 'dados-utilizador');
  pastaAtual = {
    raiz,
    bin,
    segredo: () => {
      try {
        return fs.readFileSync(path.join(dadosUtilizador, 'tavik-caixa', 'chave-acesso'), 'utf8');
      } catch {
        return '';
      }
    },
    mensagens: () => (fs.existsSync(mensagens) ? fs.readFileSync(mensagens, 'utf8').trim().split('\n').filter(Boolean) : []),
    base,
    dados: path.join(base, 'dados'),
    instalado: path.join(base, 'Tavik Caixa'),
    env: (extra = {}) => ({
      ...process.env,
      PATH: `${bin}:${process.env.PATH}`,
      LOCALAPPDATA: path.join(raiz, 'app'),
      TAVIK_CAIXA_SERVIDOR: 'http://127.0.0.1:9',
      // Shortcuts and keys land in the test's folder, never in the user's own.
      DISPLAY: ':tavik-teste',
      XDG_DATA_HOME: dadosUtilizador,
      XDG_CONFIG_HOME: path.join(raiz, 'config-utilizador'),
      ...extra,
    }),
    janelas: () => (fs.existsSync(registo) ? fs.readFileSync(registo, 'utf8').trim().split('\n') : []),
    limpar: () => fs.rmSync(raiz, { recursive: true, force: true }),
  };
  return pastaAtual;
}

// The Cookie header of the user who owns the register in `pasta`.
export const cookieDe = (pasta) => `tavik_caixa=${pasta.segredo()}`;

// The address the register gave its last window.
export function enderecoJanela(pasta) {
  const ultima = pasta.janelas().at(-1) || '';
  return (ultima.match(/--app=(\S+)/) || [])[1] || ultima;
}

// One register for a group of tests: its folder made now, the register
// started before the group's first test, stopped and its folder removed
// after the last.
export function registoPartilhado() {
  const pasta = pastaNova();
  let registo;
  before(async () => {
    registo = await arrancar(pasta);
  });
  after(async () => {
    await parar(registo);
    pasta.limpar();
  });
  return pasta;
}

export function instalar(pasta) {
  fs.mkdirSync(pasta.base, { recursive: true });
  fs.copyFileSync(EXECUTAVEL, pasta.instalado);
  fs.chmodSync(pasta.instalado, 0o755);
}

// Runs a program; resolves with its exit code (and signal) when it ends.
export function correr(programa, args, env) {
  const filho = spawn(programa, args, { env, stdio: ['ignore', 'ignore', 'pipe'] });
  let erros = '';
  filho.stderr.on('data', (d) => (erros += d));
  filho.fim = new Promise((resolve) => filho.on('exit', (codigo, sinal) => resolve({ codigo, sinal, erros })));
  return filho;
}

// Starts the installed register and waits until it answers.
export async function arrancar(pasta, extra = {}) {
  pastaAtual = pasta;
  instalar(pasta);
  const filho = correr(pasta.instalado, [], pasta.env(extra));
  for (let i = 0; i < 200; i++) {
    try {
      const r = await pedir('GET', '/local/ping');
      if (r.estado === 200 && pasta.janelas().length > 0) return filho;
    } catch {
      /* not listening yet */
    }
    await espera(25);
  }
  filho.kill('SIGKILL');
  throw new Error('the register did not start');
}

export function parar(filho) {
  if (filho && filho.exitCode === null) filho.kill('SIGKILL');
  return filho?.fim;
}

export const espera = (ms) => new Promise((r) => setTimeout(r, ms));

// One request; the body goes whole with Content-Length unless `chunked`. It
// carries the secret of the register's user unless `semCookie`.
export function pedir(metodo, caminho, { corpo, cabecalhos = {}, chunked = false, semCookie = false } = {}) {
  return new Promise((resolve, reject) => {
    const cookie = !semCookie && pastaAtual ? { Cookie: cookieDe(pastaAtual) } : {};
    const headers = { Host: `127.0.0.1:${PORTA}`, ...cookie, ...cabecalhos };
    if (corpo !== undefined && !chunked) headers['Content-Length'] = Buffer.byteLength(corpo);
    const req = http.request({ host: '127.0.0.1', port: PORTA, method: metodo, path: caminho, headers, agent: false }, (res) => {
      const partes = [];
      res.on('data', (d) => partes.push(d));
      res.on('end', () => resolve({ estado: res.statusCode, cabecalhos: res.headers, corpo: Buffer.concat(partes) }));
    });
    req.on('error', reject);
    if (corpo !== undefined) {
      if (chunked) {
        const bloco = 1 << 20;
        for (let i = 0; i < corpo.length; i += bloco) req.write(corpo.subarray(i, i + bloco));
      } else {
        req.write(corpo);
      }
    }
    req.end();
  });
}

// Raw bytes over one connection; resolves with everything the server sent
// before closing, or what arrived within `ms`.
export function bruto(bytes, ms = 3000) {
  return new Promise((resolve) => {
    const s = net.connect(PORTA, '127.0.0.1');
    const partes = [];
    const fim = () => {
      clearTimeout(t);
      s.destroy();
      resolve(Buffer.concat(partes).toString('latin1'));
    };
    const t = setTimeout(fim, ms);
    s.on('data', (d) => partes.push(d));
    s.on('close', fim);
    s.on('error', fim);
    s.write(bytes);
  });
}

export function lerDados(pasta) {
  return fs.readFileSync(path.join(pasta.dados, 'dados.json'));
}
