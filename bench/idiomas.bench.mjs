// What the translation costs a redraw: the point of sale with 60 tiles and
// a 20-line cart, drawn whole in Portuguese and in English side by side in
// one run, in Chromium against the real shell. The English frame counts the
// redraw, the translator's pass over the new markup and the layout. The
// page thread's own time is taken apart from the wall clock, from a trace.
//
//   unshare -n bash -c 'ip link set lo up && node bench/idiomas.bench.mjs [rounds]'
import { gerarDados } from '../tools/gerar-dados/gerar-dados.mjs';
import { startRegister, openRegister } from '../page/tests/browser/fixture.mjs';

const RONDAS = Number(process.argv[2]) || 200;

// Runs inside the page: the counter open, 60 tiles on the grid, 20 lines.
function preparar() {
  if (!sessaoAberta()) {
    S.view = 'ven-pos';
    render();
    abrirCaixa();
  }
  POS.q = '';
  POS.fam = '';
  POS.cart = ART().itens.slice(0, 20).map(posLinhaNova);
  S.view = 'ven-pos';
  render();
  return { tiles: document.querySelectorAll('.pos-tile').length, linhas: document.querySelectorAll('.pos-linha').length };
}

// Runs inside the page: one frame's work, n times; the translator's queue
// is emptied at once instead of waiting for the animation frame.
function redesenhar(n) {
  const out = [];
  for (let i = 0; i < n; i++) {
    const t0 = performance.now();
    render();
    const t1 = performance.now();
    if (LANG !== 'pt') {
      i18nMudancas(I18N_FILA.obs.takeRecords());
      i18nCorrer();
    }
    const t2 = performance.now();
    void document.body.offsetHeight;
    out.push([performance.now() - t0, t2 - t1]);
  }
  return out;
}

// The page thread's own time for n redraws, from the browser's trace: on a
// shared machine the wall clock also counts the waits for a free core,
// which the thread time leaves out. The batch runs as one task, the
// longest of the trace.
async function tempoDeThread(browser, page, n) {
  await browser.startTracing(page, { categories: ['toplevel'] });
  await page.evaluate(redesenhar, n);
  const ev = JSON.parse((await browser.stopTracing()).toString()).traceEvents;
  let tarefa = 0;
  for (const e of ev) if (e.ph === 'X' && e.name === 'ThreadControllerImpl::RunTask' && e.tdur > tarefa) tarefa = e.tdur;
  return tarefa / 1000 / n;
}

const mediana = (xs) => { const s = [...xs].sort((a, b) => a - b); return s[s.length >> 1]; };
const p95 = (xs) => { const s = [...xs].sort((a, b) => a - b); return s[Math.floor(s.length * 0.95)]; };

const docs = await gerarDados({ artigos: 80, vendas: 20, clientes: 5, dias: 3 });
const r = await startRegister({ docs });
try {
  const pt = await openRegister(r);
  const ctxEn = await r.browser.newContext({ viewport: { width: 1280, height: 800 } });
  await ctxEn.addInitScript(() => localStorage.setItem('tavik_lang', 'en'));
  const en = await ctxEn.newPage();
  // A context of its own has no cookie yet: it gets in as a second start would.
  await en.goto(await r.novaEntrada());
  // One window writes: the second is offered the register, and takes it.
  // Both draw the same screens; only saves tell them apart.
  await en.waitForFunction(() => typeof Store !== 'undefined' && Store.bloqueio === 'outra', null, { polling: 50 });
  await Promise.all([en.waitForNavigation(), en.evaluate(() => cxTomarCaixa())]);
  await en.waitForSelector('#app nav.side', { state: 'attached' });
  const forma = { pt: await pt.evaluate(preparar), en: await en.evaluate(preparar) };
  if (await en.evaluate(() => LANG) !== 'en') throw new Error('the English page is not in English');
  const t = { pt: [], en: [], traducao: [] };
  // Warm-up, then the two take turns in small batches so noise hits both.
  await pt.evaluate(redesenhar, 20);
  await en.evaluate(redesenhar, 20);
  for (let i = 0; i < RONDAS; i += 10) {
    t.pt.push(...(await pt.evaluate(redesenhar, 10)).map(([total]) => total));
    const ingles = await en.evaluate(redesenhar, 10);
    t.en.push(...ingles.map(([total]) => total));
    t.traducao.push(...ingles.map(([, tr]) => tr));
  }
  const cpu = { pt: [], en: [] };
  for (let i = 0; i < RONDAS; i += 20) {
    cpu.pt.push(await tempoDeThread(r.browser, pt, 10));
    cpu.en.push(await tempoDeThread(r.browser, en, 10));
  }
  const m = { pt: mediana(t.pt), en: mediana(t.en) };
  console.log(`point of sale: ${forma.en.tiles} tiles, ${forma.en.linhas} cart lines (Portuguese page: ${forma.pt.tiles}, ${forma.pt.linhas}); ${t.en.length} redraws each`);
  console.log(`redraw in Portuguese: median ${m.pt.toFixed(2)} ms, p95 ${p95(t.pt).toFixed(2)} ms`);
  console.log(`redraw in English (with translation): median ${m.en.toFixed(2)} ms, p95 ${p95(t.en).toFixed(2)} ms`);
  console.log(`of which the translator's pass: median ${mediana(t.traducao).toFixed(2)} ms, p95 ${p95(t.traducao).toFixed(2)} ms`);
  const sem = mediana(t.en.map((x, i) => x - t.traducao[i]));
  console.log(`same English page with and without the translator's pass: ${(m.en / sem).toFixed(2)}x`);
  console.log(`ratio English / Portuguese: ${(m.en / m.pt).toFixed(2)}x (goal at most 1.5x; English frame goal within 16 ms)`);
  const c = { pt: mediana(cpu.pt), en: mediana(cpu.en) };
  console.log(`page thread time per redraw (batches of 10): Portuguese ${c.pt.toFixed(2)} ms, English ${c.en.toFixed(2)} ms, ratio ${(c.en / c.pt).toFixed(2)}x`);
} finally {
  await r.stop();
}
