// The journal on a shop of years, each figure beside its reference in the
// same run (the machine is shared and noisy):
// - a fold of a 16 MiB journal into the shop's dados.json, against dd
//   conv=fsync of the folded file's bytes (goal ≤ 2×);
// - the shell's peak memory while folding, against the map's size (≤ 1.5×);
// - bytes written to the disk per sale over 200 sales saved as record
//   changes, against the sale record's JSON size (≤ 20×).
// Run it after a build, in a network of its own:
//   unshare -n bash -c 'ip link set lo up && node bench/diario.bench.mjs [build-dir]'
// The shop: TAVIK_BENCH_LOJA, else three years of a busy shop (generated once).
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';

import { gerarLoja, lojaEscolhida, TRES_ANOS } from './loja.mjs';

const dir = process.argv[2] || 'build';
const exe = process.env.TAVIK_EXE || path.resolve(dir, 'tavik-caixa');
const loja = lojaEscolhida() || (await gerarLoja(TRES_ANOS, 'tres-anos'));
const LIMIAR = 16 * 1024 * 1024;
const MIB = 1024 * 1024;

const espera = (ms) => new Promise((r) => setTimeout(r, ms));

function pedir(metodo, caminho, corpo) {
  return new Promise((resolve, reject) => {
    const dados = corpo === undefined ? undefined : Buffer.from(typeof corpo === 'string' ? corpo : JSON.stringify(corpo));
    const headers = { Host: '127.0.0.1:47231', 'Content-Type': 'application/json', ...segredo() };
    if (dados) headers['Content-Length'] = dados.length;
    const q = http.request({ host: '127.0.0.1', port: 47231, method: metodo, path: caminho, headers, agent: false }, (r) => {
      const partes = [];
      r.on('data', (d) => partes.push(d));
      r.on('end', () => resolve({ estado: r.statusCode, corpo: Buffer.concat(partes).toString() }));
    });
    q.on('error', reject);
    q.end(dados);
  });
}

// The register answers only its user, who holds the secret it keeps in the
// user's data folder (XDG_DATA_HOME below).
function segredo() {
  try {
    return { Cookie: `tavik_caixa=${fs.readFileSync(path.join(t, 'xdg', 'tavik-caixa', 'chave-acesso'), 'utf8')}` };
  } catch {
    return {};
  }
}

async function alterar(mudanca) {
  const r = await pedir('POST', '/local/alterar', { escritor: 'bench', ...mudanca });
  if (r.estado !== 200) throw new Error(`change answered ${r.estado}: ${r.corpo}`);
}

const estado = (pid, campo) => Number(new RegExp(`${campo}:\\s+(\\d+)`).exec(fs.readFileSync(`/proc/${pid}/status`, 'utf8'))[1]);
const escritos = (pid) => Number(/write_bytes: (\d+)/.exec(fs.readFileSync(`/proc/${pid}/io`, 'utf8'))[1]);

// A sale as the page issues one: shaped like the shop's own.
function venda(i) {
  return {
    id: `bench-${i}`, tipo: 'FR', serie: 'DEMO-2026', numero: 900000 + i, data: '2026-12-31', venc: '',
    ent: { id: 'kff', cod: 'C0556', nome: 'Talatona Transportes 555', nif: '5400007215', morada: 'Rua 16, Luanda', pais: 'AO', conta: '' },
    linhas: [1, 2, 3].map((k) => ({
      art: `g${k}`, cod: `A000${k}`, desc: `Artigo de teste #${k}`, qtd: k, un: 'UN', preco: 6885.9649, descPct: 0, iva: 14,
      isencao: '', conta: '', servico: false, stock: true, custo: 0, liq: 6885.96 * k,
    })),
    reter: false, retPct: 0, meio: 'Multicaixa', obs: '', ref: [], arm: 'A1', pos: `bench${i}`, hash: 'x'.repeat(44),
  };
}

const t = fs.mkdtempSync(path.join(os.tmpdir(), 'tavik-diario-'));
const app = path.join(t, 'app', 'Tavik Caixa');
fs.mkdirSync(path.join(app, 'dados'), { recursive: true });
fs.mkdirSync(path.join(t, 'bin'));
fs.writeFileSync(path.join(t, 'bin', 'chromium'), '#!/bin/sh\n', { mode: 0o755 });
fs.copyFileSync(exe, path.join(app, 'Tavik Caixa'));
fs.chmodSync(path.join(app, 'Tavik Caixa'), 0o755);
const dados = path.join(app, 'dados', 'dados.json');
fs.copyFileSync(loja, dados); // as an older build left it: no journal
const shell = spawn(path.join(app, 'Tavik Caixa'), [], {
  stdio: 'ignore',
  env: { ...process.env, PATH: `${t}/bin:${process.env.PATH}`, LOCALAPPDATA: path.join(t, 'app'), HOME: t, XDG_DATA_HOME: path.join(t, 'xdg'), TAVIK_CAIXA_SERVIDOR: 'http://127.0.0.1:9', TAVIK_CAIXA_DOBRAR_BYTES: String(LIMIAR) },
});
const pingar = setInterval(() => pedir('GET', '/local/ping').catch(() => {}), 20000);
try {
  for (;;) {
    try {
      if ((await pedir('GET', '/local/ping')).estado === 200) break;
    } catch {
      /* not yet */
    }
    await espera(50);
  }
  if ((await pedir('POST', '/local/escritor', { escritor: 'bench', tomar: true })).estado !== 200) throw new Error('no writer');
  const mapa = fs.statSync(dados).size;

  // 200 sales, one at a time, each into the month's container.
  const registo = JSON.stringify(venda(0)).length;
  const antes = escritos(shell.pid);
  for (let i = 0; i < 200; i++) await alterar({ rec: { 'ven-demo-2026-12': { m: 'docs', put: [venda(i)] } } });
  const porVenda = (escritos(shell.pid) - antes) / 200;

  // A 16 MiB journal: documents of 1 MiB each; the save that crosses the
  // threshold starts the fold, timed until the new dados.json is in place.
  // Best of three, as dd below.
  let dobra = Infinity;
  let pico = 0;
  for (let vez = 0; vez < 3; vez++) {
    const inode = fs.statSync(dados).ino;
    fs.writeFileSync(`/proc/${shell.pid}/clear_refs`, '5');
    let t0 = 0;
    for (let i = 0; ; i++) {
      if (i > 64) throw new Error('the fold never started');
      await alterar({ put: { [`bench-doc-${i % 20}`]: { n: i, vez, pad: 'p'.repeat(MIB) } } });
      t0 = performance.now();
      const diario = fs.readdirSync(path.dirname(dados)).filter((n) => n.startsWith('diario-'));
      if (diario.length > 1 || fs.statSync(dados).ino !== inode) break; // rotated: a fold is under way
    }
    while (fs.statSync(dados).ino === inode) await espera(5);
    dobra = Math.min(dobra, (performance.now() - t0) / 1000);
    pico = Math.max(pico, estado(shell.pid, 'VmHWM') * 1024);
    // The old generation goes once the fold is in place.
    while (fs.readdirSync(path.dirname(dados)).filter((n) => n.startsWith('diario-')).length > 1) await espera(5);
  }
  const dobrado = fs.statSync(dados).size;

  // The same bytes through dd with a final flush, best of three.
  let dd = Infinity;
  for (let i = 0; i < 3; i++) {
    const a = performance.now();
    execFileSync('dd', [`if=${dados}`, `of=${t}/ref.json`, 'bs=4M', 'conv=fsync', 'status=none']);
    dd = Math.min(dd, (performance.now() - a) / 1000);
    fs.rmSync(`${t}/ref.json`);
  }
  console.log(`map: ${(mapa / MIB).toFixed(0)} MiB (${path.basename(loja)})`);
  console.log(`fold of a ${(LIMIAR / MIB).toFixed(0)} MiB journal into ${(dobrado / MIB).toFixed(0)} MiB: ${dobra.toFixed(3)} s; dd conv=fsync: ${dd.toFixed(3)} s; ratio ${(dobra / dd).toFixed(2)} (goal <= 2)`);
  console.log(`peak memory while folding: ${(pico / MIB).toFixed(0)} MiB for a ${(dobrado / MIB).toFixed(0)} MiB map; ratio ${(pico / dobrado).toFixed(2)} (goal <= 1.5)`);
  console.log(`bytes written per sale over 200 sales: ${porVenda.toFixed(0)}; sale record: ${registo} bytes; ratio ${(porVenda / registo).toFixed(2)} (goal <= 20)`);
} finally {
  clearInterval(pingar);
  shell.kill('SIGKILL');
  fs.rmSync(t, { recursive: true, force: true });
}
