// Boot to a usable point of sale with three years of a busy shop against
// the same shop without its history, and what the page then holds in
// memory, in Chromium against the real shell.
//
// Usable means what the operator needs to ring up the first article: the
// counter screen with the search box and the tile grid drawn and painted,
// and the page's thread free to take a keystroke. It is timed from the
// navigation's start, so it holds the page's transfer, the script's
// evaluation, the store's probe, the writer's lease, the key list, the read
// of the working set and the first renders. The goal: the busy shop at most
// 2× the empty one.
//
// Memory: the page's JavaScript heap after a full collection once the
// counter is usable (the history's reads held back until then, so the
// figure is the boot's own), against the docs map's size in bytes as
// dados.json holds it; the goal is at most 1×. The heap once the whole
// history has been read in the background is printed beside it.
//
// The shop is reopened mid-day: the operator's cash session of today is
// open, so the first screen is the counter rather than the opening card.
//
//   unshare -n bash -c 'ip link set lo up && node bench/arranque.bench.mjs [rounds]'
//   (takes $TAVIK_EXE or build/tavik-caixa, and the shop in $TAVIK_BENCH_LOJA,
//   else three years of a busy shop, generated once into the temporary folder;
//   with TAVIK_BENCH_REFERENCIA=<shop.json> the boot is compared with that
//   shop's instead of the empty one's, e.g. ten years against three, goal 1.2×)
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';
import { CHROMIUM_ARGS, startRegister } from '../page/tests/browser/fixture.mjs';
import { TRES_ANOS, copiarLoja, gerarLoja, lerChaves, lojaEscolhida, lojaVazia } from './loja.mjs';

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

function leituras_(assentarMs) {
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

// The shop's file with today's session, opened this morning by the
// register's operator (the first user of cfg, as the register takes it),
// written beside it key by key: a shop of ten years is never parsed whole.
function comSessaoDeHoje(ficheiro) {
  const lidas = lerChaves(ficheiro, (k) => k === 'cfg' || /^(emp|pos|ser)-/.test(k));
  const op = lidas.cfg.users[0];
  const hoje = new Date();
  const abre = new Date(hoje.getFullYear(), hoje.getMonth(), hoje.getDate(), 7, 55);
  const emp = Object.keys(lidas).find((k) => k.startsWith('emp-')).slice(4);
  const pos = lidas['pos-' + emp] || { sessoes: [] };
  pos.sessoes.push({ id: 'bench-hoje', user: op.user, nome: op.nome, aberta: abre.toISOString(), fundo: 10000 });
  const series = (lidas['ser-' + emp] || { s: {} }).s;
  const vendas = Object.entries(series).filter(([k]) => k.startsWith('FR|')).reduce((n, [, v]) => n + (v.ult || 0), 0);
  const destino = path.join(os.tmpdir(), `tavik-arranque-${process.pid}-${path.basename(ficheiro)}`);
  copiarLoja(ficheiro, destino, { trocas: { ['pos-' + emp]: pos } });
  return { ficheiro: destino, vendas };
}

// The boot of the shop chosen is compared with the same shop without its
// history, or with the shop in TAVIK_BENCH_REFERENCIA (the three-year shop
// beside the ten-year one).
const ficheiro = lojaEscolhida() || (await gerarLoja(TRES_ANOS, 'tres-anos'));
const referencia = process.env.TAVIK_BENCH_REFERENCIA || null;
if (referencia && !fs.existsSync(referencia)) throw new Error(`TAVIK_BENCH_REFERENCIA names no file: ${referencia}`);
const cheia = comSessaoDeHoje(ficheiro);
const vazia = comSessaoDeHoje(referencia || lojaVazia(ficheiro).ficheiro);
const vendas = cheia.vendas;
const META = referencia ? 1.2 : 2;
const NOME_REF = referencia ? `the shop in ${referencia} (${vazia.vendas} sales)` : 'the same shop without history';

const MiB = (b) => (b / 1048576).toFixed(0) + ' MiB';
const ms = (x) => x.toFixed(0).padStart(7) + ' ms';

async function heapAposGC(page) {
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('HeapProfiler.collectGarbage');
  await cdp.send('HeapProfiler.collectGarbage');
  const h = await cdp.send('Runtime.getHeapUsage');
  await cdp.detach();
  return h.usedSize;
}

// Boots of one shop, each in a browser of its own: a reload in the same page
// finds the script already compiled and boots faster than the shop's first
// start of the day, which is what counts.
async function medir(nome, loja) {
  const r = await startRegister({ docsFile: loja.ficheiro });
  const bytes = fs.statSync(r.dados).size;
  // The shell ends itself after 240 s without a ping; a slow boot on a
  // loaded machine must not outlive it.
  const vivo = setInterval(() => r.pedir('/local/ping').catch(() => {}), 20000);
  let navegador = null;
  const voltas = [];
  try {
    const erros = [];
    for (let i = 0; i < RONDAS; i++) {
      if (navegador) await navegador.close();
      navegador = i === 0 ? r.browser : await chromium.launch({ executablePath: '/usr/bin/chromium', args: CHROMIUM_ARGS });
      const page = await (await navegador.newContext({ viewport: { width: 1280, height: 800 } })).newPage();
      page.on('pageerror', (e) => erros.push(e));
      page.setDefaultTimeout(ESPERA_MS);
      // The working set is the first read; the history's reads wait until
      // the boot's heap is measured.
      let leituras = 0;
      let soltar;
      const solto = new Promise((res) => { soltar = res; });
      await page.route('**/local/ler', async (route) => {
        if (leituras++ > 0) await solto;
        await route.continue();
      });
      await page.addInitScript(marcador);
      // The first round opens the address the register gave its window; each
      // fresh browser after it gets one of its own, as a second start would.
      await page.goto(i === 0 ? r.url : await r.novaEntrada(), { waitUntil: 'commit', timeout: ESPERA_MS });
      await page.waitForFunction(() => window.__arranque && window.__arranque.livre > 0, null, { polling: 100, timeout: ESPERA_MS });
      const heapArranque = await heapAposGC(page);
      soltar();
      const t0 = Date.now();
      await page.waitForFunction(() => Store.completo, null, { polling: 100, timeout: ESPERA_MS });
      const historia = Date.now() - t0;
      await page.waitForTimeout(ASSENTAR_MS);
      const heapTudo = await heapAposGC(page);
      const v = { ...(await page.evaluate(leituras_, ASSENTAR_MS)), heapArranque, heapTudo, historia };
      // The next round's window must find the register free, not held by
      // this one's lease until it lapses.
      await page.evaluate(() => fetch('/local/escritor', { method: 'POST', body: JSON.stringify({ escritor: Store.escritor, libertar: true }) }));
      voltas.push(v);
      process.stderr.write(`${nome} round ${i + 1}: page arrived ${v.chegada.toFixed(0)} ms, counter drawn ${v.desenhado.toFixed(0)} ms, `
        + `free ${v.livre.toFixed(0)} ms, heap ${MiB(heapArranque)}; history read ${historia} ms later, heap then ${MiB(heapTudo)}; `
        + `longest tasks before: ${v.antes.map(([t, d]) => `${d.toFixed(0)} ms at ${t.toFixed(0)}`).join(', ')}\n`);
    }
    if (erros.length) throw erros[0];
  } finally {
    clearInterval(vivo);
    if (navegador) await navegador.close().catch(() => {});
    await r.stop();
    fs.rmSync(loja.ficheiro, { force: true });
  }
  const med = (k) => {
    const xs = voltas.map((v) => v[k]).sort((x, y) => x - y);
    const m = xs.length >> 1;
    return xs.length % 2 ? xs[m] : (xs[m - 1] + xs[m]) / 2;
  };
  return { bytes, med };
}

const ocupada = await medir('busy', cheia);
const semHistoria = await medir(referencia ? 'reference' : 'empty', vazia);
console.log(`shop: ${vendas} sales, dados.json ${MiB(ocupada.bytes)}, against ${NOME_REF} (${MiB(semHistoria.bytes)}); medians of ${RONDAS} boots, each in a fresh browser`);
console.log(`  counter drawn                  ${ms(ocupada.med('desenhado'))} ${ms(semHistoria.med('desenhado'))}`);
console.log(`  history read after that        ${ms(ocupada.med('historia'))} ${ms(semHistoria.med('historia'))}   (in the background)`);
console.log(`  heap, whole history read       ${MiB(ocupada.med('heapTudo')).padStart(10)}   ${(ocupada.med('heapTudo') / ocupada.bytes).toFixed(2)}× the docs map`);
const boot = ocupada.med('livre') / semHistoria.med('livre');
const mem = ocupada.med('heapArranque') / ocupada.bytes;
console.log(`boot to a usable counter ${ms(ocupada.med('livre'))} against ${referencia ? "the reference shop's" : "the empty shop's"} ${ms(semHistoria.med('livre'))}: ${boot.toFixed(2)}× (goal ≤ ${META}×) ${boot <= META ? 'met' : 'MISSED'}`);
console.log(`page heap after boot ${MiB(ocupada.med('heapArranque'))} against the docs map ${MiB(ocupada.bytes)}: ${mem.toFixed(2)}× (goal ≤ 1×) ${mem <= 1 ? 'met' : 'MISSED'}`);
