// The Windows executable under Wine, headless, from its installed place in the
// run's Wine prefix: it serves the page with the injected object, saves with
// a daily copy, answers pings, refuses another site and anyone without the
// user's secret, and hands a second start over to the running register. Run inside a network namespace of its own:
//   TAVIK_EXE_WINDOWS='build-windows/Tavik Caixa.exe' node --test shell/tests/wine_smoke.test.mjs
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { EXE, WINE, ate, instalarDeNovo, prepararPrefixo } from './wine_apoio.mjs';

process.env.TAVIK_EXECUTAVEL ??= process.env.TAVIK_EXE_WINDOWS ?? '';
const { pedir } = await import('./integracao/apoio.mjs');

const ORIGEM = 'http://127.0.0.1:47231';

let w, base;

// The user's secret, as the register's first window got it: the exchange of
// the start address it was given.
let cookie = '';
const comCookie = (cabecalhos = {}) => ({ Cookie: cookie, ...cabecalhos });
const ping = () => pedir('GET', '/local/ping', { cabecalhos: comCookie() }).then((r) => r.estado === 200, () => false);
// Whole lines only: a window's line may still be on its way.
const janelas = () => (fs.existsSync(w.registoJanelas) ? fs.readFileSync(w.registoJanelas, 'utf8').split('\n').slice(0, -1) : []);
const enderecoDe = (janela) => /--app=(\S+)/.exec(janela)?.[1];

describe('Windows executable under Wine', { skip: !WINE && 'wine64 is not installed' }, () => {
  let registador;

  before(async () => {
    assert.ok(fs.existsSync(EXE), `build it first: scripts/build-windows.sh (${EXE})`);
    w = await prepararPrefixo();
    instalarDeNovo(w);
    base = w.base;
    registador = w.correr([w.instalado], 120_000);
    assert.ok(await ate(() => janelas().length > 0, 60_000), 'the register opened its window');
    const entrada = enderecoDe(janelas()[0]);
    assert.match(entrada, /^http:\/\/127\.0\.0\.1:47231\/entrar\?c=[0-9a-f]{64}$/);
    const r = await pedir('GET', entrada.slice(ORIGEM.length));
    assert.equal(r.estado, 303);
    cookie = r.cabecalhos['set-cookie'][0].split(';')[0];
    assert.ok(await ate(ping, 60_000), 'the register answers /local/ping');
  });

  after(async () => {
    registador?.kill('SIGKILL');
    w?.limpar();
  });

  it('serves the page with the injected object, and stores a save with its daily copy', async () => {
    const pagina = await pedir('GET', '/', { cabecalhos: comCookie() });
    assert.equal(pagina.estado, 200);
    assert.match(pagina.corpo.toString(), /<head><script>window\.TAVIK_CAIXA=\{versao:"1\.0\.4",caixa:null,novaVersao:""\};<\/script>/);

    const corpo = '{"venda":{"n":1,"nome":"Açúcar </script>"}}';
    const r = await pedir('POST', '/local/guardar', { corpo, cabecalhos: comCookie({ Origin: ORIGEM }) });
    assert.equal(r.estado, 200);
    assert.equal(r.corpo.toString(), '{"ok":true}');
    const dados = path.join(base, 'dados', 'dados.json');
    assert.equal(fs.readFileSync(dados, 'utf8'), corpo);
    const hoje = new Date().toLocaleDateString('sv'); // YYYY-MM-DD, local
    assert.equal(fs.readFileSync(path.join(base, 'dados', 'copias', `dados-${hoje}.json`), 'utf8'), corpo);
    assert.ok(!fs.existsSync(`${dados}.tmp`));
    const depois = await pedir('POST', '/local/ler', { corpo: '{"todas":true}', cabecalhos: comCookie({ Origin: ORIGEM }) });
    assert.deepEqual(JSON.parse(depois.corpo.toString()).docs, JSON.parse(corpo));
  });

  it('refuses a save from another site, and every request without the user secret', async () => {
    const r = await pedir('POST', '/local/guardar', { corpo: '{}', cabecalhos: comCookie({ Origin: 'http://localhost:47231' }) });
    assert.equal(r.estado, 403);
    assert.equal(r.corpo.toString(), 'origem\n');
    for (const [metodo, caminho] of [['GET', '/'], ['GET', '/local/ping'], ['POST', '/local/guardar'], ['POST', '/local/terminar']]) {
      const sem = await pedir(metodo, caminho, { corpo: metodo === 'POST' ? '{}' : undefined });
      assert.equal(sem.estado, 401, `${metodo} ${caminho}`);
    }
    // Kept in the user's own local application data.
    assert.match(fs.readFileSync(path.join(base, 'chave-acesso'), 'utf8'), /^[0-9a-f]{64}$/);
    assert.equal(`tavik_caixa=${fs.readFileSync(path.join(base, 'chave-acesso'), 'utf8')}`, cookie);
  });

  it('answers HEAD with the headers alone', async () => {
    const r = await pedir('HEAD', '/', { cabecalhos: comCookie() });
    assert.equal(r.estado, 200);
    assert.equal(r.corpo.length, 0);
    assert.ok(Number(r.cabecalhos['content-length']) > 100000);
  });

  it('hands a second start over to the running register, through the same app window', async () => {
    const segundo = w.correr([w.instalado], 60_000);
    assert.equal((await segundo.fim).codigo, 0);
    assert.ok(await ate(() => janelas().length >= 2, 10_000), 'a second window was opened');
    const [primeira, segunda, ...mais] = janelas();
    assert.deepEqual(mais, []);
    // A one-time code of its own, which the running register takes.
    assert.notEqual(enderecoDe(segunda), enderecoDe(primeira));
    const semCodigo = (j) => j.replace(/\?c=[0-9a-f]{64}/, '?c=…');
    assert.equal(semCodigo(segunda), semCodigo(primeira));
    assert.equal((await pedir('GET', enderecoDe(segunda).slice(ORIGEM.length))).estado, 303);
    assert.match(
      semCodigo(primeira),
      /^"C:\\Program Files \(x86\)\\Microsoft\\Edge\\Application\\msedge\.exe" --app=http:\/\/127\.0\.0\.1:47231\/entrar\?c=… "--user-data-dir=C:\\users\\[^\\]+\\AppData\\Local\\Tavik Caixa\\janela" (--window-position=-?\d+,-?\d+ --window-size=\d+,\d+ )?--start-maximized --no-first-run --no-default-browser-check --disable-features=Translate --kiosk-printing$/,
    );
    assert.ok(await ping(), 'the first register still serves');
    assert.equal(registador.exitCode, null);
    assert.doesNotMatch(registador.erros, /Unhandled|page fault/);
  });
});
