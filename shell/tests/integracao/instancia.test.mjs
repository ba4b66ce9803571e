import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { describe, it } from 'node:test';

import { arrancar, correr, EXECUTAVEL, espera, instalar, lerDados, parar, pastaNova, pedir } from './apoio.mjs';

const rapido = { TAVIK_CAIXA_VIGIA_MS: '100', TAVIK_CAIXA_LIMITE_PING_MS: '1500' };

async function comPasta(fn) {
  const pasta = pastaNova();
  try {
    await fn(pasta);
  } finally {
    pasta.limpar();
  }
}

describe('single instance', () => {
  it('a second start opens a window onto the first and ends; the first keeps its state', () =>
    comPasta(async (pasta) => {
      const primeiro = await arrancar(pasta);
      try {
        await pedir('POST', '/local/guardar', { corpo: '{"venda":1}' });
        assert.equal(pasta.janelas().length, 1);
        const segundo = correr(pasta.instalado, [], pasta.env());
        const { codigo } = await segundo.fim;
        assert.equal(codigo, 0);
        // The window is started without waiting: its record may land just after.
        for (let i = 0; i < 100 && pasta.janelas().length < 2; i++) await espera(20);
        const janelas = pasta.janelas();
        assert.equal(janelas.length, 2);
        // Each window its own one-time code; the rest as the first.
        const semCodigo = (j) => j.replace(/\?c=[0-9a-f]{64} /, '?c=… ');
        assert.notEqual(janelas[1], janelas[0]);
        assert.equal(semCodigo(janelas[1]), semCodigo(janelas[0]));
        assert.equal(
          semCodigo(janelas[0]),
          `--app=http://127.0.0.1:47231/entrar?c=… --user-data-dir=${pasta.base}/janela --start-maximized ` +
            '--no-first-run --no-default-browser-check --disable-features=Translate --kiosk-printing',
        );
        assert.equal(primeiro.exitCode, null);
        const r = await pedir('POST', '/local/ler', { corpo: '{"todas":true}' });
        assert.deepEqual(JSON.parse(r.corpo), { seq: 1, docs: { venda: 1 } });
      } finally {
        await parar(primeiro);
      }
    }));
});

describe('watchdog', () => {
  it('ends with exit code 0 when the pings stop, and not while they come', () =>
    comPasta(async (pasta) => {
      const registo = await arrancar(pasta, rapido);
      const inicio = Date.now();
      while (Date.now() - inicio < 3000) {
        assert.equal((await pedir('GET', '/local/ping')).estado, 200);
        await espera(300);
      }
      assert.equal(registo.exitCode, null, 'alive while pinged');
      const { codigo, sinal } = await registo.fim;
      assert.equal(codigo, 0);
      assert.equal(sinal, null);
      assert.ok(Date.now() - inicio < 3000 + 1500 + 1500);
    }));
});

describe('roles', () => {
  it('a copy outside the installed place installs itself, setting the previous one aside', () =>
    comPasta(async (pasta) => {
      fs.mkdirSync(pasta.base, { recursive: true });
      fs.writeFileSync(pasta.instalado, 'versão anterior');
      fs.writeFileSync(`${pasta.instalado}.novo`, 'restos de uma cópia falhada');
      const { codigo } = await correr(EXECUTAVEL, [], pasta.env(rapido)).fim;
      assert.equal(codigo, 0);
      assert.ok(fs.readFileSync(pasta.instalado).equals(fs.readFileSync(EXECUTAVEL)));
      assert.equal(fs.statSync(pasta.instalado).mode & 0o111, 0o111);
      assert.equal(fs.readFileSync(`${pasta.instalado}.antigo`, 'utf8'), 'versão anterior');
      assert.ok(!fs.existsSync(`${pasta.instalado}.novo`));
      // The installer started the installed copy, which serves and then ends unpinged.
      let servido = false;
      for (let i = 0; i < 100 && !servido; i++) {
        servido = await pedir('GET', '/local/ping').then((r) => r.estado === 200, () => false);
        if (!servido) await espera(50);
      }
      assert.ok(servido, 'the installed copy serves the page');
      await espera(2500);
      await assert.rejects(pedir('GET', '/local/ping'));
    }));

  it('"--desinstalar" first removes the program and keeps the sales; other spellings do not', () =>
    comPasta(async (pasta) => {
      instalar(pasta);
      fs.writeFileSync(`${pasta.instalado}.antigo`, 'x');
      fs.mkdirSync(pasta.dados, { recursive: true });
      fs.writeFileSync(path.join(pasta.dados, 'dados.json'), '{"venda":1}');

      for (const args of [['--DESINSTALAR'], ['x', '--desinstalar']]) {
        const r = correr(pasta.instalado, args, pasta.env({ ...rapido, TAVIK_CAIXA_LIMITE_PING_MS: '1' }));
        assert.equal((await r.fim).codigo, 0);
        assert.ok(fs.existsSync(pasta.instalado), args.join(' '));
      }
      const { codigo } = await correr(pasta.instalado, ['--desinstalar'], pasta.env()).fim;
      assert.equal(codigo, 0);
      // Deleted by a helper that waits for the uninstaller to end.
      const restam = () => fs.existsSync(pasta.instalado) || fs.existsSync(`${pasta.instalado}.antigo`);
      for (let i = 0; i < 100 && restam(); i++) await espera(20);
      assert.ok(!fs.existsSync(pasta.instalado));
      assert.ok(!fs.existsSync(`${pasta.instalado}.antigo`));
      assert.equal(lerDados(pasta).toString(), '{"venda":1}');
    }));
});

// Within `ms`, the process's end; null when it still runs.
function fimAte(filho, ms) {
  return Promise.race([filho.fim, espera(ms).then(() => null)]);
}

async function servido() {
  for (let i = 0; i < 200; i++) {
    if (await pedir('GET', '/local/ping').then((r) => r.estado === 200, () => false)) return true;
    await espera(50);
  }
  return false;
}

describe('installed place', () => {
  it('a base folder reached through a link counts as installed: it serves and asks nothing', () =>
    comPasta(async (pasta) => {
      // LOCALAPPDATA names a link; the executable's own path comes resolved.
      fs.mkdirSync(path.join(pasta.raiz, 'real'));
      fs.symlinkSync(path.join(pasta.raiz, 'real'), path.join(pasta.raiz, 'app'));
      const registo = await arrancar(pasta);
      try {
        assert.deepEqual(pasta.mensagens(), []);
        assert.equal(pasta.janelas().length, 1);
        assert.ok(!fs.existsSync(`${pasta.instalado}.antigo`), 'never installed over itself');
      } finally {
        await parar(registo);
      }
    }));
});

describe('the window it starts', () => {
  it('inherits no socket: once the register ends the port is free, while the browser lives on', () =>
    comPasta(async (pasta) => {
      const fds = path.join(pasta.raiz, 'fds.txt');
      const pid = path.join(pasta.raiz, 'navegador.pid');
      fs.writeFileSync(path.join(pasta.bin, 'chromium'),
        `#!/bin/sh\necho $$ > '${pid}'\nls -l /proc/$$/fd > '${fds}'\necho "$@" >> '${path.join(pasta.raiz, 'janelas.log')}'\nexec sleep 60\n`,
        { mode: 0o755 });
      const registo = await arrancar(pasta);
      const navegador = Number(fs.readFileSync(pid, 'utf8'));
      try {
        const herdados = fs.readFileSync(fds, 'utf8').split('\n')
          .map((l) => /\s(\d+) -> (.*)$/.exec(l)).filter((m) => m && Number(m[1]) > 2 && /socket:|pipe:/.test(m[2]));
        assert.deepEqual(herdados.map((m) => m[0]), []);
        registo.kill('SIGKILL');
        await registo.fim;
        process.kill(navegador, 0); // still running
        await assert.rejects(pedir('GET', '/local/ping'), 'nobody holds the port');
      } finally {
        try { process.kill(navegador, 'SIGKILL'); } catch { /* gone */ }
      }
    }));
});

describe('updating and uninstalling while the register runs', () => {
  it('a new version ends the running register, takes its place and starts', () =>
    comPasta(async (pasta) => {
      const antigo = await arrancar(pasta);
      let terminado = null;
      try {
        const transferido = path.join(pasta.raiz, 'Transferências', 'Tavik Caixa');
        fs.mkdirSync(path.dirname(transferido));
        fs.copyFileSync(EXECUTAVEL, transferido);
        fs.chmodSync(transferido, 0o755);
        const { codigo } = await correr(transferido, [], pasta.env()).fim;
        assert.equal(codigo, 0);
        terminado = await fimAte(antigo, 5000);
        assert.deepEqual(terminado && terminado.codigo, 0, 'the old register ended');
        assert.ok(await servido(), 'the new one serves');
        for (let i = 0; i < 100 && pasta.janelas().length < 2; i++) await espera(20);
        assert.equal(pasta.janelas().length, 2, 'and opened its window');
        const msgs = pasta.mensagens();
        assert.equal(msgs.length, 2, msgs.join('\n'));
        assert.match(msgs[1], /--info .*Tavik Caixa instalado/);
      } finally {
        if (!terminado) await parar(antigo);
        await pedir('POST', '/local/terminar').catch(() => {});
      }
    }));

  it('uninstalling ends the running register, so the program is really removed', () =>
    comPasta(async (pasta) => {
      const registo = await arrancar(pasta);
      let terminado = null;
      try {
        const { codigo } = await correr(pasta.instalado, ['--desinstalar'], pasta.env()).fim;
        assert.equal(codigo, 0);
        terminado = await fimAte(registo, 5000);
        assert.deepEqual(terminado && terminado.codigo, 0, 'the register ended');
        for (let i = 0; i < 100 && fs.existsSync(pasta.instalado); i++) await espera(20);
        assert.ok(!fs.existsSync(pasta.instalado));
        await assert.rejects(pedir('GET', '/local/ping'));
      } finally {
        if (!terminado) await parar(registo);
      }
    }));

  it('asked to end without the user secret, the register stays', () =>
    comPasta(async (pasta) => {
      const registo = await arrancar(pasta);
      try {
        const r = await pedir('POST', '/local/terminar', { semCookie: true });
        assert.equal(r.estado, 401);
        assert.equal(await fimAte(registo, 300), null);
      } finally {
        await parar(registo);
      }
    }));
});
