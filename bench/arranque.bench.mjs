// Boot to a usable point of sale with three years of a busy shop, and what
// the page then holds in memory, in Chromium against the real shell.
//
// Usable means what the operator needs to ring up the first article: the
// counter screen with the search box and the tile grid (with its stock
// badges) drawn and painted, and the page's thread free to take a
// keystroke. It is timed from the navigation's start, so it holds the
// shell's assembly of the page, the transfer, the parse of the injected docs
// map, the script's evaluation, the store's probe and the first two renders.
// The reference is JSON.parse of the same docs map's text in the same page;
// the goal is at most 2× that. The page keeps preparing the next sale once
// idle; how long that holds the thread, and when the page has settled, are
// printed beside it.
//
// Memory: the page's JavaScript heap after a full collection, once the page
// has settled, against the docs map's size in bytes as dados.json holds it;
// the goal is at most 4×.
//
// The shop is reopened mid-day: the operator's cash session of today is
// open, so the first screen is the counter rather than the opening card.
//
//   unshare -n bash -c 'ip link set lo up && node bench/arranque.bench.mjs [rounds]'
//   (takes $TAVIK_EXE or build/tavik-caixa, and the shop in $TAVIK_BENCH_LOJA,
//   else three years of a busy shop, generated once into the temporary folder)
import fs from 'node:fs';
import { chromium } from 'playwright-core';
import { CHROMIUM_ARGS, startRegister } from '../page/tests/browser/fixture.mjs';
import { TRES_ANOS, gerarLoja, lojaEscolhida } from './loja.mjs';

const RONDAS = Number(process.argv[2]) || 3;
const ASSENTAR_MS = 5000;
const ESPERA_MS = 900000;

// Runs before any script of the page: watches for the counter screen and
// for long tasks, the thread's stalls, from the navigation's start.
function marcador() {
  const a = { desenhado: 0, livre: 0, tarefas: [] };
  window.__arranque = a;
  try {
    new PerformanceObserver((l) => {
      for (const e of l.getEntries()) a.tarefas.push([e.startTime, e.duration]);
    }).observe({ type: 'longtask', buffered: true });
  } catch {
    // Without long-task entries the stalls read as none.
    a.tarefas = [];
  }
  const ver = () => {
    if (a.desenhado) return;
    const q = document.getElementById('pos-q');
    const g = document.getElementById('pos-grid');
    if (!q || !g || !g.querySelector('.pos-tile')) return;
    a.desenhado = performance.now();
    o.disconnect();
    // The next frame paints it; the first task after that frame is the
    // earliest a keystroke can be handled.
    requestAnimationFrame(() => setTimeout(() => { a.livre = performance.now(); }, 0));
  };
  const o = new MutationObserver(ver);
  o.observe(document, { childList: true, subtree: true });
}

function leituras(assentarMs) {
  const a = window.__arranque;
  const nav = performance.getEntriesByType('navigation')[0];
  const depois = a.tarefas.filter(([t]) => t >= a.desenhado && t < a.desenhado + assentarMs);
  // Where the boot's time went: the longest stalls of the thread before the
  // counter was drawn (the injected map's script, the application's, renders).
  const antes = a.tarefas.filter(([t]) => t < a.desenhado).sort((x, y) => y[1] - x[1]).slice(0, 4);
  const maior = depois.reduce((m, [, d]) => Math.max(m, d), 0);
  const assente = depois.reduce((m, [t, d]) => Math.max(m, t + d), a.livre);
  return {
    desenhado: a.desenhado, livre: a.livre, maior, assente, antes,
    chegada: nav ? nav.responseEnd : 0, primeiro: nav ? nav.responseStart : 0, interativo: nav ? nav.domInteractive : 0,
  };
}

function parseDoMapa(vezes) {
  const texto = JSON.stringify(Store.docs);
  const t = [];
  for (let i = 0; i < vezes; i++) {
    const t0 = performance.now();
    JSON.parse(texto);
    t.push(performance.now() - t0);
  }
  t.sort((x, y) => x - y);
  return { ms: t[Math.floor(t.length / 2)], caracteres: texto.length };
}

// Today's session, opened this morning by the register's operator (the
// first user of cfg, as the register takes it).
function abrirSessaoDeHoje(docs) {
  const op = docs.cfg.users[0];
  const hoje = new Date();
  const abre = new Date(hoje.getFullYear(), hoje.getMonth(), hoje.getDate(), 7, 55);
  const emp = Object.keys(docs).find((k) => k.startsWith('emp-')).slice(4);
  const pos = docs['pos-' + emp] || (docs['pos-' + emp] = { sessoes: [] });
  pos.sessoes.push({ id: 'bench-hoje', user: op.user, nome: op.nome, aberta: abre.toISOString(), fundo: 10000 });
}

const ficheiro = lojaEscolhida() || gerarLoja(TRES_ANOS, 'tres-anos');
const docs = JSON.parse(fs.readFileSync(ficheiro, 'utf8'));
abrirSessaoDeHoje(docs);
const vendas = Object.keys(docs).filter((k) => /^ven-/.test(k)).reduce((n, k) => n + docs[k].docs.length, 0);

const r = await startRegister({ docs });
// The map's size as the shell reads it, without writing the whole map to
// text once more.
const bytes = fs.statSync(r.dados).size;
// The page pings the shell only once booted, and the shell ends itself after
// 240 s without a ping: a boot of minutes on a loaded machine would outlive
// it. The benchmark pings for the window meanwhile.
const vivo = setInterval(() => r.pedir('/local/ping').catch(() => {}), 20000);
// Each boot in a browser of its own: a reload in the same page finds the
// injected script already compiled in the browser's memory and boots several
// times faster than the shop's first start of the day, which is what counts.
let navegador = null;
try {
  let page = null;
  const erros = [];
  const voltas = [];
  for (let i = 0; i < RONDAS; i++) {
    // The first round takes the browser the register came with, still unused.
    if (navegador) await navegador.close();
    navegador = i === 0 ? r.browser : await chromium.launch({ executablePath: '/usr/bin/chromium', args: CHROMIUM_ARGS });
    page = await (await navegador.newContext({ viewport: { width: 1280, height: 800 } })).newPage();
    page.on('pageerror', (e) => erros.push(e));
    page.setDefaultTimeout(ESPERA_MS);
    await page.addInitScript(marcador);
    // The first round opens the address the register gave its window; each
    // fresh browser after it gets one of its own, as a second start would.
    await page.goto(i === 0 ? r.url : await r.novaEntrada(), { waitUntil: 'commit', timeout: ESPERA_MS });
    await page.waitForFunction(() => window.__arranque && window.__arranque.livre > 0, null, { polling: 100, timeout: ESPERA_MS });
    await page.waitForTimeout(ASSENTAR_MS);
    const v = await page.evaluate(leituras, ASSENTAR_MS);
    voltas.push(v);
    process.stderr.write(`round ${i + 1}: first byte ${v.primeiro.toFixed(0)} ms, page arrived ${v.chegada.toFixed(0)} ms, `
      + `DOM interactive ${v.interativo.toFixed(0)} ms, counter drawn ${v.desenhado.toFixed(0)} ms, free ${v.livre.toFixed(0)} ms, `
      + `longest stall after ${v.maior.toFixed(0)} ms, settled ${v.assente.toFixed(0)} ms; `
      + `longest tasks before: ${v.antes.map(([t, d]) => `${d.toFixed(0)} ms at ${t.toFixed(0)}`).join(', ')}\n`);
  }
  if (erros.length) throw erros[0];

  // Memory of the page as it stands after the last boot, before the
  // reference below adds its own text and objects.
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('HeapProfiler.collectGarbage');
  await cdp.send('HeapProfiler.collectGarbage');
  const heap = await cdp.send('Runtime.getHeapUsage');
  await cdp.send('Performance.enable');
  const metricas = Object.fromEntries((await cdp.send('Performance.getMetrics')).metrics.map((m) => [m.name, m.value]));

  const ref = await page.evaluate(parseDoMapa, 3);

  const med = (k) => {
    const xs = voltas.map((v) => v[k]).sort((x, y) => x - y);
    const m = xs.length >> 1;
    return xs.length % 2 ? xs[m] : (xs[m - 1] + xs[m]) / 2;
  };
  const MiB = (b) => (b / 1048576).toFixed(0) + ' MiB';
  const ms = (x) => x.toFixed(0).padStart(7) + ' ms';
  console.log(`shop: ${vendas} sales, dados.json ${MiB(bytes)}; medians of ${RONDAS} boots, each in a fresh browser`);
  console.log(`  page arrived from the shell    ${ms(med('chegada'))}`);
  console.log(`  counter drawn                  ${ms(med('desenhado'))}`);
  console.log(`  longest stall after it         ${ms(med('maior'))}   (idle preparation of the next sale)`);
  console.log(`  settled                        ${ms(med('assente'))}   ${(med('assente') / ref.ms).toFixed(2)}× JSON.parse`);
  console.log(`  JS heap, JSHeapUsedSize        ${MiB(metricas.JSHeapUsedSize)}; DOM nodes ${metricas.Nodes}`);
  const boot = med('livre') / ref.ms;
  const mem = heap.usedSize / bytes;
  console.log(`boot to a usable counter ${ms(med('livre'))} against JSON.parse of the docs map ${ms(ref.ms)}: ${boot.toFixed(2)}× (goal ≤ 2×) ${boot <= 2 ? 'met' : 'MISSED'}`);
  console.log(`page heap after GC ${MiB(heap.usedSize)} against the docs map ${MiB(bytes)}: ${mem.toFixed(2)}× (goal ≤ 4×) ${mem <= 4 ? 'met' : 'MISSED'}`);
} finally {
  clearInterval(vivo);
  if (navegador) await navegador.close().catch(() => {});
  await r.stop();
}
