// The installer and the uninstaller of the real executable on Linux, with a
// stand-in for zenity that records every message box and answers from a
// script of replies, so no window ever opens.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { describe, it } from 'node:test';

import { correr, EXECUTAVEL, espera, pastaNova, pedir } from './integracao/apoio.mjs';

const PERGUNTA_INSTALAR =
  'Instalar o Tavik Caixa neste computador?\n\nO programa fica na sua pasta de utilizador, com atalhos no ' +
  'Ambiente de Trabalho e no Menu Iniciar. Funciona sem internet e começa em modo de demonstração até ser ' +
  'ligado ao Tavik Software.';
const INSTALADO =
  'Tavik Caixa instalado.\n\nA janela do caixa vai abrir. Para ligar este computador à sua empresa, use o menu ' +
  '«Ligação e sincronização» com o código gerado no Tavik Software (Vendas → Caixas das lojas).';
const AINDA_ABERTO =
  'O Tavik Caixa ainda está aberto neste computador. Feche a janela do caixa, espere cinco minutos e tente de novo.';
const pergunta = (titulo, texto) => [
  '--question', '--no-markup', `--title=${titulo}`, `--text=${texto}`, '--ok-label=OK', '--cancel-label=Cancelar',
];

// A base folder under a user called O'Neil, with a desktop of its own name.
function cenario() {
  const pasta = pastaNova();
  const casa = path.join(pasta.raiz, "O'Neil");
  const mesa = path.join(casa, 'Mesa');
  fs.mkdirSync(mesa, { recursive: true });
  const config = path.join(pasta.raiz, 'config-utilizador');
  fs.mkdirSync(config, { recursive: true });
  fs.writeFileSync(path.join(config, 'user-dirs.dirs'), 'XDG_DESKTOP_DIR="$HOME/Mesa"\n');
  const registo = path.join(pasta.raiz, 'zenity.log');
  const respostas = path.join(pasta.raiz, 'respostas.json');
  const libertar = path.join(pasta.raiz, 'libertar');
  fs.writeFileSync(
    path.join(pasta.raiz, 'bin', 'zenity'),
    `#!${process.execPath}
const fs = require('fs');
fs.appendFileSync(${JSON.stringify(registo)}, JSON.stringify(process.argv.slice(2)) + '\\n');
const r = JSON.parse(fs.readFileSync(${JSON.stringify(respostas)}, 'utf8'));
const a = r.shift();
fs.writeFileSync(${JSON.stringify(respostas)}, JSON.stringify(r));
if (a === 'espera') {
  const t = setInterval(() => { if (fs.existsSync(${JSON.stringify(libertar)})) { clearInterval(t); process.exit(0); } }, 20);
} else process.exit(a);
`,
    { mode: 0o755 },
  );
  const menu = path.join(pasta.raiz, 'dados-utilizador', 'applications');
  return {
    ...pasta,
    mesa,
    menu,
    responder: (r) => fs.writeFileSync(respostas, JSON.stringify(r)),
    caixas: () => (fs.existsSync(registo) ? fs.readFileSync(registo, 'utf8').trim().split('\n').map((l) => JSON.parse(l)) : []),
    libertar: () => fs.writeFileSync(libertar, ''),
    ambiente: (extra = {}) =>
      pasta.env({ HOME: casa, TAVIK_CAIXA_VIGIA_MS: '100', TAVIK_CAIXA_LIMITE_PING_MS: '1000', ...extra }),
  };
}

async function com(fn) {
  const c = cenario();
  try {
    await fn(c);
  } finally {
    c.limpar();
  }
}

const ate = async (cond, ms = 3000) => {
  for (let t = 0; t < ms && !cond(); t += 20) await espera(20);
  return cond();
};

describe('installer', () => {
  it('does nothing when the question is refused, or when nobody can answer it', () =>
    com(async (c) => {
      c.responder([1]);
      assert.equal((await correr(EXECUTAVEL, [], c.ambiente()).fim).codigo, 0);
      assert.deepEqual(c.caixas(), [pergunta('Tavik Caixa — instalação', PERGUNTA_INSTALAR)]);
      const semEcra = await correr(EXECUTAVEL, [], c.ambiente({ DISPLAY: '', WAYLAND_DISPLAY: '' })).fim;
      assert.equal(semEcra.codigo, 0);
      assert.match(semEcra.erros, /Instalar o Tavik Caixa neste computador\?/);
      assert.equal(c.caixas().length, 1);
      assert.ok(!fs.existsSync(c.instalado));
      assert.ok(!fs.existsSync(c.menu));
    }));

  it('installs over an earlier copy, makes the shortcuts, starts the register and says so', () =>
    com(async (c) => {
      fs.mkdirSync(c.base, { recursive: true });
      fs.writeFileSync(c.instalado, 'v1');
      fs.writeFileSync(`${c.instalado}.antigo`, 'v0');
      c.responder([0, 0]);
      assert.equal((await correr(EXECUTAVEL, [], c.ambiente({ TAVIK_CAIXA_LIMITE_PING_MS: '5000' })).fim).codigo, 0);
      assert.deepEqual(c.caixas(), [
        pergunta('Tavik Caixa — instalação', PERGUNTA_INSTALAR),
        ['--info', '--no-markup', '--title=Tavik Caixa', `--text=${INSTALADO}`],
      ]);
      assert.ok(fs.readFileSync(c.instalado).equals(fs.readFileSync(EXECUTAVEL)));
      assert.equal(fs.readFileSync(`${c.instalado}.antigo`, 'utf8'), 'v1');

      const atalho =
        '[Desktop Entry]\nType=Application\nVersion=1.0\nName=Tavik Caixa\nComment=Tavik Caixa - Morvane Consultores\n' +
        `Exec="${c.instalado}"\nPath=${c.base}\nIcon=${c.base}/Tavik Caixa.png\nTerminal=false\nCategories=Office;Finance;\n`;
      assert.equal(fs.readFileSync(path.join(c.mesa, 'Tavik Caixa.desktop'), 'utf8'), atalho);
      assert.equal(fs.readFileSync(path.join(c.menu, 'Tavik Caixa.desktop'), 'utf8'), atalho);
      assert.equal(
        fs.readFileSync(path.join(c.menu, 'Desinstalar Tavik Caixa.desktop'), 'utf8'),
        '[Desktop Entry]\nType=Application\nVersion=1.0\nName=Desinstalar Tavik Caixa\nComment=\n' +
          `Exec="${c.instalado}" "--desinstalar"\nTerminal=false\nCategories=Office;Finance;\n`,
      );
      assert.ok(!fs.existsSync(path.join(c.mesa, 'Desinstalar Tavik Caixa.desktop')));
      assert.deepEqual([...fs.readFileSync(path.join(c.base, 'Tavik Caixa.png')).subarray(0, 4)], [0x89, 0x50, 0x4e, 0x47]);

      // The installed copy serves until its watchdog ends it, unpinged.
      assert.ok(await ate(() => c.janelas().length === 1), 'the installed copy opened its window');
      assert.equal((await pedir('GET', '/local/ping')).estado, 200);
      let vivo = true;
      for (let t = 0; t < 15000 && vivo; t += 200) {
        await espera(200);
        vivo = await pedir('GET', '/local/health').then(() => true, () => false);
      }
      assert.ok(!vivo, 'the installed copy ended once the pings stopped');
    }));

  it('a failed copy shows the system error and leaves the .novo, without shortcuts', () =>
    com(async (c) => {
      fs.mkdirSync(`${c.instalado}.novo`, { recursive: true });
      c.responder([0, 0]);
      assert.equal((await correr(EXECUTAVEL, [], c.ambiente()).fim).codigo, 0);
      assert.deepEqual(c.caixas()[1], [
        '--error',
        '--no-markup',
        '--title=Tavik Caixa',
        '--text=Não foi possível instalar: feche o Tavik Caixa (se estiver aberto) e tente de novo.\n\nIs a directory',
      ]);
      assert.equal(c.caixas().length, 2);
      assert.ok(fs.existsSync(`${c.instalado}.novo`));
      assert.ok(!fs.existsSync(c.instalado));
      assert.ok(!fs.existsSync(c.menu));
    }));
});

// Whatever holds the register's port answers every request alike.
async function comPortaOcupada(estado, corpo, fn) {
  const porta = http.createServer((req, res) => {
    req.resume();
    res.writeHead(estado, { 'Content-Length': Buffer.byteLength(corpo) });
    res.end(corpo);
  });
  await new Promise((r) => porta.listen(47231, '127.0.0.1', r));
  try {
    await fn();
  } finally {
    await new Promise((r) => porta.close(r));
  }
}

describe('a register of ours that stays running', () => {
  it('keeps the installer from replacing and the uninstaller from removing the program, and says so', async () => {
    const casos = [
      ['an older version, which knows no request to end', 404, '404 page not found\n'],
      ['a register asked to end that goes on serving', 200, '{"ok":true}'],
    ];
    for (const [caso, estado, corpo] of casos) {
      await comPortaOcupada(estado, corpo, () =>
        com(async (c) => {
          fs.mkdirSync(c.base, { recursive: true });
          fs.writeFileSync(c.instalado, 'v1');
          c.responder([0, 0]);
          assert.equal((await correr(EXECUTAVEL, [], c.ambiente()).fim).codigo, 0);
          assert.deepEqual(c.caixas().slice(1), [['--error', '--no-markup', '--title=Tavik Caixa', `--text=Não foi possível instalar.\n\n${AINDA_ABERTO}`]], caso);
          assert.equal(fs.readFileSync(c.instalado, 'utf8'), 'v1', caso);
          assert.ok(!fs.existsSync(`${c.instalado}.antigo`), caso);
          assert.ok(!fs.existsSync(c.menu), caso);
          assert.deepEqual(c.janelas(), [], caso);

          fs.rmSync(path.join(c.raiz, 'zenity.log'));
          c.responder([0, 0]);
          assert.equal((await correr(EXECUTAVEL, ['--desinstalar'], c.ambiente()).fim).codigo, 0);
          assert.deepEqual(c.caixas().slice(1), [['--error', '--no-markup', '--title=Tavik Caixa', `--text=Não foi possível desinstalar.\n\n${AINDA_ABERTO}`]], caso);
          await espera(500);
          assert.equal(fs.readFileSync(c.instalado, 'utf8'), 'v1', caso);
        }),
      );
    }
  });

  it("goes ahead past another account's register, which it cannot end", () =>
    comPortaOcupada(401, '{"e":"Sem acesso: abra o Tavik Caixa pelo seu atalho."}', () =>
      com(async (c) => {
        c.responder([0, 0, 0]);
        assert.equal((await correr(EXECUTAVEL, [], c.ambiente()).fim).codigo, 0);
        assert.ok(fs.readFileSync(c.instalado).equals(fs.readFileSync(EXECUTAVEL)));
        assert.ok(c.caixas().some((a) => a.includes(`--text=${INSTALADO}`)));
      }),
    ));
});

describe('uninstaller', () => {
  it('removes shortcuts and program once it has ended, however late, and keeps the data', () =>
    com(async (c) => {
      c.responder([0, 0]);
      await correr(EXECUTAVEL, [], c.ambiente({ TAVIK_CAIXA_LIMITE_PING_MS: '1' })).fim;
      assert.ok(fs.existsSync(path.join(c.menu, 'Tavik Caixa.desktop')));
      fs.writeFileSync(`${c.instalado}.antigo`, 'v0');
      fs.mkdirSync(path.join(c.base, 'janela'));
      fs.writeFileSync(path.join(c.dados, 'dados.json'), '{"venda":1}');
      fs.writeFileSync(path.join(c.base, 'config.json'), '{}');
      await ate(() => c.janelas().length === 1);
      await espera(1500); // the installed copy has ended by now

      fs.rmSync(path.join(c.raiz, 'zenity.log'));
      c.responder([0, 'espera']);
      const desinstalador = correr(c.instalado, ['--desinstalar'], c.ambiente());
      assert.ok(await ate(() => c.caixas().length === 2), 'the last message is open');
      assert.deepEqual(c.caixas(), [
        pergunta(
          'Tavik Caixa',
          'Desinstalar o Tavik Caixa?\n\nOs atalhos e o programa são removidos. As vendas guardadas ficam na pasta «' +
            `${c.dados}» (pode apagá-la depois de confirmar que foram todas enviadas).`,
        ),
        ['--info', '--no-markup', '--title=Tavik Caixa', '--text=Tavik Caixa desinstalado.'],
      ]);
      for (const f of [path.join(c.mesa, 'Tavik Caixa.desktop'), ...['', 'Desinstalar '].map((n) => path.join(c.menu, `${n}Tavik Caixa.desktop`))])
        assert.ok(!fs.existsSync(f), f);
      // While the message waits the program stays; it goes once the process ends.
      await espera(2500);
      assert.ok(fs.existsSync(c.instalado));
      assert.ok(fs.existsSync(`${c.instalado}.antigo`));
      c.libertar();
      assert.equal((await desinstalador.fim).codigo, 0);
      assert.ok(await ate(() => !fs.existsSync(c.instalado) && !fs.existsSync(`${c.instalado}.antigo`)));
      assert.equal(fs.readFileSync(path.join(c.dados, 'dados.json'), 'utf8'), '{"venda":1}');
      assert.ok(fs.existsSync(path.join(c.base, 'config.json')));
      assert.ok(fs.existsSync(path.join(c.base, 'janela')));
    }));

  it('keeps everything when the question is refused', () =>
    com(async (c) => {
      fs.mkdirSync(c.base, { recursive: true });
      fs.copyFileSync(EXECUTAVEL, c.instalado);
      fs.chmodSync(c.instalado, 0o755);
      c.responder([1]);
      assert.equal((await correr(c.instalado, ['--desinstalar'], c.ambiente()).fim).codigo, 0);
      await espera(300);
      assert.equal(c.caixas().length, 1);
      assert.ok(fs.existsSync(c.instalado));
    }));
});
