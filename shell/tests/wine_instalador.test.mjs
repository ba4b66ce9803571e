// The installer and the uninstaller of the Windows executable under Wine, on
// a headless X display of the test's own so that their questions really show,
// answered with keys as a person answers them: a refused installation leaves
// nothing behind; a first installation copies the program from where it was
// downloaded into the user's folder and starts it there; a newer version's
// installer, run while the register serves, ends that register through its
// guarded route, replaces the program (the old one kept as ".antigo") and
// starts the new one; the uninstaller ends the running register and the
// program is deleted once it has gone; an older register that cannot be
// asked to end keeps an update from replacing anything. The shop's data
// outlives all of it. Wine has no PowerShell: a stand-in records the scripts
// that make and remove the shortcuts.
// Run inside a network namespace of its own:
//   TAVIK_EXE_WINDOWS='build-windows/Tavik Caixa.exe' node --test shell/tests/wine_instalador.test.mjs
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { fileURLToPath } from 'node:url';
import { EXE, WINE, ate, compilar, prepararPrefixo, telaVirtual } from './wine_apoio.mjs';

const AQUI = path.dirname(fileURLToPath(import.meta.url));

const PORTA = 47231;
const PERGUNTA_INSTALAR = 'Tavik Caixa — instalação';
// The uninstaller's question and every notice carry the plain name.
const TITULO = 'Tavik Caixa';
const TEM_XVFB = spawnSync('sh', ['-c', 'command -v Xvfb && command -v xdotool'], { stdio: 'ignore' }).status === 0;

let w, tela, descarregado, novaVersao, powershell, powershellDoWine;
// What PowerShell was handed, one run a line: Wine's own does nothing with
// it, so a stand-in that records its command line takes its place.
const scripts = () => {
  const f = path.join(path.dirname(powershell), 'iniciados.log');
  return fs.existsSync(f) ? fs.readFileSync(f, 'utf8').split('\n').slice(0, -1) : [];
};
const cobertos = [];

function pedirRegisto(metodo, caminho, { corpo, ms = 5000 } = {}) {
  return new Promise((resolve, reject) => {
    let cookie = '';
    try {
      cookie = `tavik_caixa=${fs.readFileSync(path.join(w.base, 'chave-acesso'), 'utf8')}`;
    } catch {
      // not made yet
    }
    const headers = { Host: `127.0.0.1:${PORTA}`, Origin: `http://127.0.0.1:${PORTA}`, Cookie: cookie };
    if (corpo !== undefined) headers['Content-Length'] = Buffer.byteLength(corpo);
    const req = http.request({ host: '127.0.0.1', port: PORTA, method: metodo, path: caminho, headers, agent: false, timeout: ms }, (res) => {
      const partes = [];
      res.on('data', (d) => partes.push(d));
      res.on('end', () => resolve({ estado: res.statusCode, corpo: Buffer.concat(partes).toString() }));
    });
    req.on('timeout', () => req.destroy(new Error(`no answer to ${caminho} in ${ms} ms`)));
    req.on('error', reject);
    if (corpo !== undefined) req.write(corpo);
    req.end();
  });
}

const responde = () => pedirRegisto('GET', '/local/ping', { ms: 2000 }).then((r) => r.estado === 200, () => false);
const docs = async () => JSON.parse((await pedirRegisto('POST', '/local/ler', { corpo: '{"todas":true}', ms: 15_000 })).corpo).docs;

// The Linux processes running the installed program (Wine shows the Windows
// path as the command line).
function registadores() {
  const r = [];
  for (const pid of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(pid)) continue;
    try {
      if (fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0')[0].endsWith('\\Tavik Caixa\\Tavik Caixa.exe')) r.push(pid);
    } catch {
      // ended meanwhile
    }
  }
  return r;
}

const igual = (a, b) => fs.readFileSync(a).equals(fs.readFileSync(b));

// Runs an installer or uninstaller and answers its question and its closing
// notice with Return, as a person who goes ahead does.
async function correrAceitando(args, pergunta) {
  const filho = w.correr(args, 120_000);
  await tela.responder(pergunta, 'Return');
  await tela.responder(TITULO, 'Return');
  const { codigo, erros } = await filho.fim;
  assert.equal(codigo, 0, erros);
}

describe('the installer and the uninstaller under Wine', { skip: (!WINE && 'wine64 is not installed') || (!TEM_XVFB && 'Xvfb and xdotool are not installed') }, () => {
  before(async () => {
    assert.ok(fs.existsSync(EXE), `build it first: scripts/build-windows.sh (${EXE})`);
    w = await prepararPrefixo();
    // Programs of the prefix that started without a display would keep its
    // desktop headless.
    w.parar();
    tela = await telaVirtual();
    Object.assign(w.ambiente, {
      DISPLAY: tela.display,
      // Nobody pings the registers these tests start.
      TAVIK_CAIXA_LIMITE_PING_MS: '600000',
    });
    fs.rmSync(w.base, { recursive: true, force: true });
    fs.rmSync(w.registoJanelas, { force: true });
    powershell = path.join(w.prefixo, 'drive_c', 'windows', 'system32', 'WindowsPowerShell', 'v1.0', 'powershell.exe');
    powershellDoWine = fs.readFileSync(powershell);
    compilar(path.join(AQUI, 'wine_navegador.c'), powershell);
    fs.rmSync(path.join(path.dirname(powershell), 'iniciados.log'), { force: true });
    const transferencias = path.join(w.prefixo, 'drive_c', 'users', 'Public', 'Downloads');
    fs.mkdirSync(transferencias, { recursive: true });
    descarregado = path.join(transferencias, 'Tavik Caixa.exe');
    fs.copyFileSync(EXE, descarregado);
    // Another build of the program: bytes after the image change the file
    // and not what it runs.
    novaVersao = path.join(transferencias, 'Tavik Caixa 1.0.5.exe');
    fs.writeFileSync(novaVersao, Buffer.concat([fs.readFileSync(EXE), Buffer.from('nova versão')]));
  });

  after(async () => {
    w?.limpar();
    if (powershellDoWine) {
      fs.writeFileSync(powershell, powershellDoWine);
      fs.rmSync(path.join(path.dirname(powershell), 'iniciados.log'), { force: true });
    }
    tela?.fechar();
    console.log(`# covered under Wine: ${cobertos.join('; ')}`);
  });

  it('installs nothing when the question is refused', async () => {
    const filho = w.correr([descarregado], 120_000);
    await tela.responder(PERGUNTA_INSTALAR, 'Escape');
    assert.equal((await filho.fim).codigo, 0);
    assert.ok(!fs.existsSync(w.instalado));
    assert.deepEqual(w.janelas(), []);
    assert.ok(!(await responde()));
    cobertos.push('installation refused');
  });

  it('installs into the user folder and starts the installed copy', async () => {
    await correrAceitando([descarregado], PERGUNTA_INSTALAR);
    assert.ok(igual(w.instalado, EXE), 'the installed program is the downloaded one');
    assert.ok(!fs.existsSync(`${w.instalado}.novo`));
    assert.ok(await ate(responde, 60_000), 'the installed register answers');
    assert.ok(await ate(() => w.janelas().length === 1, 20_000), 'its app window was opened');
    assert.equal(registadores().length, 1);
    // The shortcuts to the installed place, and the uninstaller's.
    const [atalhos, ...mais] = scripts();
    assert.deepEqual(mais, []);
    const programa = String.raw`C:\\users\\[^\\]+\\AppData\\Local\\Tavik Caixa\\Tavik Caixa\.exe`;
    assert.match(atalhos, /^powershell -NoProfile -NonInteractive -ExecutionPolicy Bypass -Command "\$w=New-Object -ComObject WScript\.Shell;/);
    assert.match(atalhos, new RegExp(String.raw`\$l\.TargetPath='${programa}';\$l\.WorkingDirectory='C:\\users\\[^\\]+\\AppData\\Local\\Tavik Caixa';`));
    assert.match(atalhos, new RegExp(String.raw`\$u\.TargetPath='${programa}';\$u\.Arguments='--desinstalar';\$u\.Save\(\)"$`));
    // The shop rings up a sale.
    const r = await pedirRegisto('POST', '/local/guardar', { corpo: '{"venda":{"n":1,"nome":"Açúcar"}}' });
    assert.equal(r.estado, 200);
    cobertos.push('first installation (copy, start)');
  });

  it('updates the running register: ends it, replaces the program, starts the new one', async () => {
    const [antigo] = registadores();
    await correrAceitando([novaVersao], PERGUNTA_INSTALAR);
    assert.ok(igual(w.instalado, novaVersao), 'the new version took the installed place');
    assert.ok(igual(`${w.instalado}.antigo`, EXE), 'the old one is kept aside');
    assert.ok(!fs.existsSync(`${w.instalado}.novo`));
    assert.ok(await ate(responde, 60_000), 'the new register answers');
    assert.ok(await ate(() => w.janelas().length === 2, 20_000), 'the new register opened its window');
    const agora = registadores();
    assert.equal(agora.length, 1, 'one register runs');
    assert.notEqual(agora[0], antigo, 'the old register ended');
    assert.deepEqual((await docs()).venda, { n: 1, nome: 'Açúcar' });
    assert.equal(scripts().length, 2, 'the shortcuts made again');
    cobertos.push('update while running (guarded end, .novo/.antigo, new start)');
  });

  it('uninstalls: ends the running register, deletes the program, keeps the shop data', async () => {
    await correrAceitando([w.instalado, '--desinstalar'], TITULO);
    assert.ok(await ate(() => registadores().length === 0, 20_000), 'no register runs');
    assert.ok(!(await responde()));
    // Deleted by the command interpreter once the uninstaller has ended.
    assert.ok(
      await ate(() => !fs.existsSync(w.instalado) && !fs.existsSync(`${w.instalado}.antigo`), 30_000),
      `the program was deleted: ${fs.readdirSync(w.base).join(', ')}`,
    );
    assert.equal(fs.readFileSync(path.join(w.dados, 'dados.json'), 'utf8'), '{"venda":{"n":1,"nome":"Açúcar"}}');
    assert.match(fs.readFileSync(path.join(w.base, 'chave-acesso'), 'utf8'), /^[0-9a-f]{64}$/);
    assert.match(scripts()[2], /-Command "foreach\(\$d in .*Remove-Item -ErrorAction SilentlyContinue \(Join-Path \$d 'Tavik Caixa\.lnk'\),\(Join-Path \$d 'Desinstalar Tavik Caixa\.lnk'\)\}"$/);
    cobertos.push('uninstallation (guarded end, delayed deletion), data kept');
  });

  it('replaces nothing while an older register, which cannot be asked to end, holds the port', async () => {
    fs.copyFileSync(EXE, w.instalado);
    const antiga = http.createServer((req, res) => {
      req.resume();
      res.writeHead(404, { 'Content-Length': 19 });
      res.end('404 page not found\n');
    });
    await new Promise((r) => antiga.listen(PORTA, '127.0.0.1', r));
    try {
      // The question, then the error that says why.
      await correrAceitando([novaVersao], PERGUNTA_INSTALAR);
    } finally {
      await new Promise((r) => antiga.close(r));
    }
    assert.ok(igual(w.instalado, EXE), 'the installed program stayed');
    assert.ok(!fs.existsSync(`${w.instalado}.antigo`));
    assert.deepEqual(registadores(), []);
    assert.equal(scripts().length, 3, 'no shortcut made');
    cobertos.push('update refused while an older register runs');
  });
});
