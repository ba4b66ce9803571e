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
        assert.equal(janelas[1], janelas[0]);
        assert.equal(
          janelas[0],
          `--app=http://127.0.0.1:47231/ --user-data-dir=${pasta.base}/janela --window-size=1366,800 ` +
            '--no-first-run --no-default-browser-check --disable-features=Translate --kiosk-printing',
        );
        assert.equal(primeiro.exitCode, null);
        const r = await pedir('GET', '/');
        assert.match(r.corpo.toString(), /docs:\{"venda":1\}/);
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
