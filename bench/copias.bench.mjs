// Backups of a shop of years through the shell's own routes, each step timed
// beside a plain copy of the same bytes in the same run (`cp`, and `dd
// conv=fsync`, which also waits for the disk), and the shell's peak memory
// during each step against the size of the data: the shell streams copies
// and must never hold the data twice.
//
// Steps, in the order a shop meets them: export the whole shop to a file
// (GET /local/exportar), recover from that file (POST /local/importar, which
// first keeps the current state as a copy), list the copies, read one
// (GET /local/copia), restore it (POST /local/repor). Then, in the page, the
// backups screen: "Ver conteúdo" on a copy, timed, with what the screen shows
// while it reads (a step over a second should show its progress).
//
//   unshare -n bash -c 'ip link set lo up && node bench/copias.bench.mjs'
//   (takes $TAVIK_EXE or build/tavik-caixa, and the shop in $TAVIK_BENCH_LOJA,
//   else three years of a busy shop, generated once into the temporary folder)
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { spawnSync } from 'node:child_process';
import { startRegister, openRegister } from '../page/tests/browser/fixture.mjs';
import { TRES_ANOS, gerarLoja, lojaEscolhida } from './loja.mjs';

const PORTA = 47231;
const ficheiro = lojaEscolhida() || (await gerarLoja(TRES_ANOS, 'tres-anos'));
const tamanho = fs.statSync(ficheiro).size;
const MiB = (b) => (b / 1048576).toFixed(0) + ' MiB';
const seg = (ms) => (ms / 1000).toFixed(2).padStart(7) + ' s';

const trabalho = fs.mkdtempSync(path.join(os.tmpdir(), 'tavik-copias-bench-'));

// The references: the same bytes copied by the system's own tools.
function tempoDe(cmd, args) {
  const t0 = performance.now();
  const r = spawnSync(cmd, args, { stdio: ['ignore', 'ignore', 'inherit'] });
  if (r.status !== 0) throw new Error(`${cmd} failed`);
  return performance.now() - t0;
}
function referencias(origem) {
  const alvo = path.join(trabalho, 'ref.json');
  const cp = tempoDe('cp', [origem, alvo]);
  fs.rmSync(alvo);
  const dd = tempoDe('dd', [`if=${origem}`, `of=${alvo}`, 'bs=4M', 'conv=fsync', 'status=none']);
  fs.rmSync(alvo);
  return { cp, dd };
}

// Each step on a connection of its own: an idle kept-alive connection the
// shell closes while the next step sends on it fails that step, and the
// steps here are many seconds apart (the references run between them).
function pedido(metodo, caminho, { corpo, ficheiro, contar } = {}) {
  return new Promise((res, rej) => {
    const headers = { Cookie: r.cookie, 'Content-Type': 'application/json', Origin: `http://127.0.0.1:${PORTA}` };
    if (typeof corpo === 'string') headers['Content-Length'] = Buffer.byteLength(corpo);
    if (ficheiro) headers['Content-Length'] = fs.statSync(ficheiro).size;
    const q = http.request({ host: '127.0.0.1', port: PORTA, path: caminho, method: metodo, headers, agent: false }, (resp) => {
      const partes = [];
      let n = 0;
      resp.on('data', (d) => {
        n += d.length;
        if (contar) contar(d);
        else partes.push(d);
      });
      resp.on('end', () => res({ estado: resp.statusCode, texto: Buffer.concat(partes).toString(), bytes: n }));
      resp.on('error', rej);
    });
    q.on('error', rej);
    if (ficheiro) fs.createReadStream(ficheiro, { highWaterMark: 1 << 20 }).pipe(q);
    else q.end(corpo);
  });
}

const estadoProc = (pid, campo) => Number(new RegExp(`${campo}:\\s+(\\d+) kB`).exec(fs.readFileSync(`/proc/${pid}/status`, 'utf8'))[1]) * 1024;

const r = await startRegister({ docsFile: ficheiro });
r.page.setDefaultTimeout(900000);
// The shell ends itself after 240 s without a ping.
const vivo = setInterval(() => r.pedir('/local/ping').catch(() => {}), 20000);
const linhas = [];
try {
  const pid = r.shell.pid;
  // One step: the shell's peak resident memory is reset first, so the peak
  // read after it is the step's own (its resident memory before is beside it).
  async function passo(nome, fn, bytes) {
    fs.writeFileSync(`/proc/${pid}/clear_refs`, '5');
    const antes = estadoProc(pid, 'VmRSS');
    const t0 = performance.now();
    const info = await fn();
    const ms = performance.now() - t0;
    const pico = estadoProc(pid, 'VmHWM');
    const ref = referencias(r.dados);
    linhas.push({ nome, ms, pico, antes, bytes: bytes ?? tamanho, ref, info });
    process.stderr.write(`${nome}: ${seg(ms)}, shell peak ${MiB(pico)} (was ${MiB(antes)}); cp ${seg(ref.cp)}, dd conv=fsync ${seg(ref.dd)}${info ? '; ' + info : ''}\n`);
  }

  const exportado = path.join(trabalho, 'exportado.json');
  await passo('export (GET /local/exportar)', async () => {
    const fd = fs.openSync(exportado, 'w');
    const q = await pedido('GET', '/local/exportar', { contar: (b) => fs.writeSync(fd, b) });
    fs.fsyncSync(fd);
    fs.closeSync(fd);
    if (q.estado !== 200) throw new Error(`export answered ${q.estado}`);
    return `${MiB(q.bytes)} written`;
  });

  // Only the window that holds the register may replace its data: the
  // benchmark holds it for the import and the restore, then lets it go for
  // the page.
  const escritor = (extra) => pedido('POST', '/local/escritor', { corpo: JSON.stringify({ escritor: 'bench', ...extra }) });
  if ((await escritor({ tomar: true })).estado !== 200) throw new Error('the register would not be held');

  // The body streamed from the file, as a browser sends a chosen file.
  await passo('import (POST /local/importar)', async () => {
    const q = await pedido('POST', '/local/importar?escritor=bench', { ficheiro: exportado });
    if (q.estado !== 200) throw new Error(`import answered ${q.estado}: ${q.texto}`);
    return q.texto.slice(0, 90);
  }, fs.statSync(exportado).size);

  let copias = [];
  await passo('list (GET /local/copias)', async () => {
    copias = JSON.parse((await pedido('GET', '/local/copias')).texto).copias;
    return copias.map((c) => `${c.nome} ${MiB(c.bytes)}`).join(', ');
  });
  const copia = copias.find((c) => c.nome.startsWith('antes-')) || copias.find((c) => c.bytes > tamanho / 2);
  if (!copia) throw new Error('no copy of the shop was listed');

  await passo('read one copy (GET /local/copia)', async () => {
    const q = await pedido('GET', '/local/copia?nome=' + encodeURIComponent(copia.nome), { contar: () => {} });
    if (q.estado !== 200) throw new Error(`the copy answered ${q.estado}`);
    return `${MiB(q.bytes)} read`;
  }, copia.bytes);

  await passo('restore (POST /local/repor)', async () => {
    const q = await pedido('POST', '/local/repor', { corpo: JSON.stringify({ nome: copia.nome, escritor: 'bench' }) });
    if (q.estado !== 200) throw new Error(`restore answered ${q.estado}: ${q.texto}`);
    return q.texto.slice(0, 90);
  }, copia.bytes);
  await escritor({ libertar: true });

  // The backups screen in the page: what it shows while a copy is read.
  await passo('page: "Ver conteúdo" of a copy', async () => {
    const page = await openRegister(r, { historico: false });
    await page.evaluate(() => {
      if (!S.user) S.user = CFGDOC().users[0];
      S.view = 'cx-copias';
      render();
    });
    const linha = `tr[data-copia="${copia.nome}"]`;
    await page.waitForSelector(`${linha} button:has-text("Ver conteúdo")`);
    // How long the page's thread was held at a stretch: a timer that should
    // fire every 50 ms notes its longest gap.
    await page.evaluate(() => {
      window.__gap = { ult: performance.now(), max: 0 };
      window.__gapT = setInterval(() => {
        const t = performance.now();
        window.__gap.max = Math.max(window.__gap.max, t - window.__gap.ult);
        window.__gap.ult = t;
      }, 50);
    });
    const t0 = Date.now();
    await page.click(`${linha} button:has-text("Ver conteúdo")`);
    const vistos = new Set();
    const passos = new Set();
    let fim;
    for (;;) {
      const p = await page.$eval('#cp-passo', (e) => e.textContent).catch(() => '');
      if (p) passos.add(p.replace(/\d+%/, 'N%'));
      const txt = await page.$eval(linha, (e) => e.innerText.replace(/\s+/g, ' ').trim()).catch(() => '');
      // Done once the cell shows anything but its reading state: the
      // summary, or why the copy could not be read.
      if (txt && !/A ler/.test(txt) && !/Ver conteúdo/.test(txt)) {
        fim = txt;
        break;
      }
      if (Date.now() - t0 > 1000) vistos.add(txt.replace(/^.*?MiB\s*/, '').replace(/\s*Descarregar.*$/, ''));
      await page.waitForTimeout(200);
    }
    const parado = await page.evaluate(() => { clearInterval(window.__gapT); return window.__gap.max; });
    return `screen after the first second: ${[...vistos].map((v) => JSON.stringify(v)).join(' / ') || '(done within a second)'}; `
      + `status line: ${[...passos].map((v) => JSON.stringify(v)).join(' / ')}; page thread held at most ${Math.round(parado)} ms at a stretch; `
      + `then ${JSON.stringify(fim.replace(/\s*Descarregar.*$/, ''))}`;
  }, copia.bytes);
} finally {
  clearInterval(vivo);
  await r.stop();
  fs.rmSync(trabalho, { recursive: true, force: true });
}

console.log(`backups of the shop in ${ficheiro} (${MiB(tamanho)}); each step against cp and dd conv=fsync of dados.json in the same run, shell peak memory against the data's size`);
for (const l of linhas) {
  console.log(`${l.nome.padEnd(36)} ${seg(l.ms)}  ${(l.ms / l.ref.cp).toFixed(2).padStart(6)}× cp  ${(l.ms / l.ref.dd).toFixed(2).padStart(6)}× dd  `
    + `peak ${MiB(l.pico).padStart(8)} = ${(l.pico / l.bytes).toFixed(2)}× the data (${MiB(l.antes)} before)`);
}
for (const l of linhas) if (l.info) console.log(`  ${l.nome}: ${l.info}`);
