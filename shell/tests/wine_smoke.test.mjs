// The Windows executable under Wine, headless, from its installed place in a
// fresh Wine prefix: it serves the page with the injected object, saves with
// a daily copy, answers pings, refuses another site and hands a second start
// over to the running register. Run inside a network namespace of its own:
//   TAVIK_EXE_WINDOWS='build-windows/Tavik Caixa.exe' node --test shell/tests/wine_smoke.test.mjs
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { EXE, WINE, ate, instalarDeNovo, prepararPrefixo } from './wine_apoio.mjs';

process.env.TAVIK_EXECUTAVEL ??= EXE;
const { pedir } = await import('./integracao/apoio.mjs');

const ORIGEM = 'http://127.0.0.1:47231';
const ping = () => pedir('GET', '/local/ping').then((r) => r.estado === 200, () => false);

describe('Windows executable under Wine', { skip: !WINE && 'wine64 is not installed' }, () => {
  let w, base, registador;

  before(async () => {
    assert.ok(fs.existsSync(EXE), `build it first: scripts/build-windows.sh (${EXE})`);
    w = await prepararPrefixo();
    instalarDeNovo(w);
    base = w.base;
    registador = w.correr([w.instalado], 120_000);
    assert.ok(await ate(ping, 60_000), 'the register answers /local/ping');
  });

  after(() => {
    registador?.kill('SIGKILL');
    w?.limpar();
  });

  it('serves the page with the injected object, and stores a save with its daily copy', async () => {
    const pagina = await pedir('GET', '/');
    assert.equal(pagina.estado, 200);
    assert.match(pagina.corpo.toString(), /<head><script>window\.TAVIK_CAIXA=\{versao:"1\.0\.4",caixa:null,novaVersao:"",docs:\{\}\};<\/script>/);

    const corpo = '{"venda":{"n":1,"nome":"Açúcar </script>"}}';
    const r = await pedir('POST', '/local/guardar', { corpo, cabecalhos: { Origin: ORIGEM } });
    assert.equal(r.estado, 200);
    assert.equal(r.corpo.toString(), '{"ok":true}');
    const dados = path.join(base, 'dados', 'dados.json');
    assert.equal(fs.readFileSync(dados, 'utf8'), corpo);
    const hoje = new Date().toLocaleDateString('sv'); // YYYY-MM-DD, local
    assert.equal(fs.readFileSync(path.join(base, 'dados', 'copias', `dados-${hoje}.json`), 'utf8'), corpo);
    assert.ok(!fs.existsSync(`${dados}.tmp`));
    const depois = await pedir('GET', '/');
    assert.match(depois.corpo.toString(), /docs:\{"venda":\{"n":1,"nome":"Açúcar \\u003c\/script>"\}\}\};<\/script>/);
  });

  it('refuses a save from another site', async () => {
    const r = await pedir('POST', '/local/guardar', { corpo: '{}', cabecalhos: { Origin: 'http://localhost:47231' } });
    assert.equal(r.estado, 403);
    assert.equal(r.corpo.toString(), 'origem\n');
  });

  it('hands a second start over to the running register, through the same app window', async () => {
    const segundo = w.correr([w.instalado], 60_000);
    assert.equal((await segundo.fim).codigo, 0);
    const janelas = w.janelas;
    assert.ok(await ate(() => janelas().length >= 2, 10_000), 'a second window was opened');
    const [primeira, segunda, ...mais] = janelas();
    assert.deepEqual(mais, []);
    assert.equal(segunda, primeira);
    assert.match(
      primeira,
      /^"C:\\Program Files \(x86\)\\Microsoft\\Edge\\Application\\msedge\.exe" --app=http:\/\/127\.0\.0\.1:47231\/ "--user-data-dir=C:\\users\\[^\\]+\\AppData\\Local\\Tavik Caixa\\janela" --window-size=1366,800 --no-first-run --no-default-browser-check --disable-features=Translate$/,
    );
    assert.ok(await ping(), 'the first register still serves');
    assert.equal(registador.exitCode, null);
    assert.doesNotMatch(registador.erros, /Unhandled|page fault/);
  });
});
