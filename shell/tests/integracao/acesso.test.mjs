// The port is the whole computer's: another account, or any program, reaches
// it as easily as the user's own window. Only the user who owns the register
// gets in, by the start address the register gives its window.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { describe, it } from 'node:test';

import {
  arrancar, bruto, cookieDe, correr, enderecoJanela, espera, instalar, parar, pastaNova, pedir, PORTA,
  registoPartilhado,
} from './apoio.mjs';

describe('access to the register', () => {
  const pasta = registoPartilhado();

  it('refuses every route to a request without the user secret', async () => {
    const rotas = [
      ['GET', '/'], ['GET', '/index.html'], ['HEAD', '/'], ['GET', '/local/ping'], ['POST', '/local/guardar'],
      ['POST', '/local/ligar'], ['POST', '/local/sync'], ['POST', '/local/desligar'], ['POST', '/local/entrada'],
      ['POST', '/local/terminar'], ['GET', '/api/state'], ['GET', '/favicon.ico'],
    ];
    const segredo = pasta.segredo();
    const cookies = [undefined, 'tavik_caixa=', `tavik_caixa=${'0'.repeat(64)}`, `tavik_caixa=${segredo.slice(1)}`,
      `outro=${segredo}`];
    assert.equal((await pedir('POST', '/local/guardar', { corpo: '{"venda":1}' })).estado, 200);
    for (const [metodo, caminho] of rotas) {
      for (const cookie of cookies) {
        const cabecalhos = cookie ? { Cookie: cookie } : {};
        const r = await pedir(metodo, caminho, { semCookie: true, cabecalhos, corpo: metodo === 'POST' ? '{}' : undefined });
        assert.equal(r.estado, 401, `${metodo} ${caminho} ${cookie}`);
        const texto = r.corpo.toString();
        assert.doesNotMatch(texto, /TAVIK_CAIXA|"ok"/);
        if (caminho === '/' || caminho === '/index.html') {
          if (metodo === 'GET') assert.match(texto, /atalho/);
        } else {
          assert.deepEqual(JSON.parse(texto), { e: 'Sem acesso: abra o Tavik Caixa pelo seu atalho.' });
        }
      }
    }
    // Nothing was saved, unlinked or ended by any of them.
    assert.equal(fs.readFileSync(path.join(pasta.dados, 'dados.json'), 'utf8'), '{"venda":1}');
    assert.equal((await pedir('GET', '/local/ping')).estado, 200);
  });

  it('gives its window a one-time start address, exchanged for an HttpOnly, strict cookie', async () => {
    const endereco = enderecoJanela(pasta);
    const m = /^http:\/\/127\.0\.0\.1:47231\/entrar\?c=([0-9a-f]{64})$/.exec(endereco);
    assert.ok(m, endereco);
    const segredo = pasta.segredo();
    assert.match(segredo, /^[0-9a-f]{64}$/);
    assert.notEqual(m[1], segredo, 'the secret itself never goes on a command line');
    // Kept where only the user can read it.
    const ficheiro = path.join(pasta.raiz, 'dados-utilizador', 'tavik-caixa', 'chave-acesso');
    assert.equal(fs.statSync(ficheiro).mode & 0o777, 0o600);
    assert.equal(fs.statSync(path.dirname(ficheiro)).mode & 0o777, 0o700);

    const alvo = endereco.slice(`http://127.0.0.1:${PORTA}`.length);
    const r = await pedir('GET', alvo, { semCookie: true });
    assert.equal(r.estado, 303);
    assert.equal(r.cabecalhos.location, '/');
    assert.deepEqual(r.cabecalhos['set-cookie'], [`tavik_caixa=${segredo}; Path=/; HttpOnly; SameSite=Strict`]);
    // Once only.
    assert.equal((await pedir('GET', alvo, { semCookie: true })).estado, 401);
    const pagina = await pedir('GET', '/', { semCookie: true, cabecalhos: { Cookie: `tema=x; tavik_caixa=${segredo}` } });
    assert.equal(pagina.estado, 200);
    assert.match(pagina.corpo.toString(), /window\.TAVIK_CAIXA=/);
  });
});

// A second start while the port is held: a window only onto this user's own register.
describe('hand-over', () => {
  it('the same user gets a window of its own, with a fresh code that works', async () => {
    const pasta = pastaNova();
    const primeiro = await arrancar(pasta);
    try {
      const { codigo } = await correr(pasta.instalado, [], pasta.env()).fim;
      assert.equal(codigo, 0);
      for (let i = 0; i < 100 && pasta.janelas().length < 2; i++) await espera(20);
      const [a, b] = pasta.janelas().map((j) => /--app=(\S+)/.exec(j)[1]);
      assert.notEqual(a, b);
      const r = await pedir('GET', b.slice(`http://127.0.0.1:${PORTA}`.length), { semCookie: true });
      assert.equal(r.estado, 303);
      assert.equal(pasta.mensagens().length, 0);
    } finally {
      await parar(primeiro);
      pasta.limpar();
    }
  });

  // Another account of the computer, with its own installation, own secret
  // and own fake browser. Run as another user id where the system allows it;
  // else the same id with another data folder, which is what the register
  // tells users apart by.
  const outroId = 40000 + (process.pid % 20000);
  const podeMudarDeUtilizador = process.getuid?.() === 0 &&
    spawnSync('setpriv', [`--reuid=${outroId}`, `--regid=${outroId}`, '--clear-groups', 'true']).status === 0;
  for (const comoOutroUtilizador of [true, false]) {
    it(`another user is refused: a message, no window (${comoOutroUtilizador ? 'another user id' : 'another data folder'})`,
      { skip: comoOutroUtilizador && !podeMudarDeUtilizador && 'cannot run as another user id here' }, async () => {
        const dono = pastaNova();
        const primeiro = await arrancar(dono);
        const outro = pastaNova();
        try {
          instalar(outro);
          let comando = outro.instalado;
          let args = [];
          if (comoOutroUtilizador) {
            spawnSync('chown', ['-R', `${outroId}:${outroId}`, outro.raiz]);
            comando = 'setpriv';
            args = [`--reuid=${outroId}`, `--regid=${outroId}`, '--clear-groups', outro.instalado];
          }
          const { codigo } = await correr(comando, args, outro.env({ HOME: outro.raiz })).fim;
          assert.equal(codigo, 0);
          await espera(300);
          assert.deepEqual(outro.janelas(), [], 'no window onto the other user\'s register');
          assert.equal(outro.mensagens().length, 1);
          assert.match(outro.mensagens()[0], /--error .*já está aberto noutra conta/);
          assert.equal(dono.janelas().length, 1);
          assert.equal(primeiro.exitCode, null);
        } finally {
          await parar(primeiro);
          dono.limpar();
          outro.limpar();
        }
      });
  }

  it('a port held by another program: a message, no window', async () => {
    const pasta = pastaNova();
    const outro = http.createServer((req, res) => res.end('outro programa'));
    await new Promise((r) => outro.listen(PORTA, '127.0.0.1', r));
    try {
      instalar(pasta);
      const { codigo } = await correr(pasta.instalado, [], pasta.env()).fim;
      assert.equal(codigo, 0);
      assert.deepEqual(pasta.janelas(), []);
      assert.equal(pasta.mensagens().length, 1);
      assert.match(pasta.mensagens()[0], /--error .*outro programa está a usar a porta 47231/);
    } finally {
      await new Promise((r) => outro.close(r));
      pasta.limpar();
    }
  });
});

describe('HEAD', () => {
  const pasta = registoPartilhado();
  const cabecalho = () => `Host: 127.0.0.1:${PORTA}\r\nCookie: ${cookieDe(pasta)}\r\n`;

  it('is answered with the headers of GET and no body, and the connection goes on', async () => {
    const pagina = await pedir('GET', '/');
    for (const caminho of ['/', '/local/ping', '/api/state', '/local/guardar']) {
      const texto = await bruto(
        `HEAD ${caminho} HTTP/1.1\r\n${cabecalho()}\r\nGET /local/ping HTTP/1.1\r\n${cabecalho()}Connection: close\r\n\r\n`,
      );
      const respostas = texto.split(/(?=HTTP\/1\.1 )/);
      assert.equal(respostas.length, 2, texto);
      assert.match(respostas[0], /\r\n\r\n$/, 'nothing after the headers');
      assert.match(respostas[1], /^HTTP\/1\.1 200 OK\r\n[^]*\r\n\r\n\{"ok":true\}$/);
      if (caminho === '/') {
        assert.match(respostas[0], /^HTTP\/1\.1 200/);
        assert.equal(Number(/content-length: (\d+)/i.exec(respostas[0])[1]), pagina.corpo.length);
      }
    }
  });
});
