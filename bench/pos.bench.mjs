// The counter's speed with a busy shop's history against an empty one, in
// Chromium against the real shell, in the same run: the time from F9 to the
// success dialog (the sale on disk), how long each save holds the page's
// thread (making the body of its changes and handing it over), and from a
// keystroke in the search box to the redrawn tile grid; also the first sale
// right after boot, while the history may still be arriving, and the page's
// heap after the sales against the docs map's size. The two shops take
// turns, so noise hits both alike; the ratios are what count on this shared
// machine.
//
//   unshare -n bash -c 'ip link set lo up && node bench/pos.bench.mjs [rounds] [sales per round]'
//
// The busy shop is $TAVIK_BENCH_LOJA, else three years of a busy shop
// (bench/loja.mjs); the empty one is the same shop without its history.
import fs from 'node:fs';
import { startRegister, openRegister } from '../page/tests/browser/fixture.mjs';
import { TRES_ANOS, gerarLoja, lojaEscolhida, lojaVazia } from './loja.mjs';

const RONDAS = Number(process.argv[2]) || 2;
const VENDAS = Number(process.argv[3]) || 15;
const PAUSA_MS = 3000;
// Longer than any save takes; a save that never ends must not hang the run.
const GRAVACAO_MAX_MS = 300000;
const TECLAS = ['a', 'r', 'r', 'o', 'z', ' ', '5', 'Backspace', 'Backspace', 'Backspace', 'Backspace', 'Backspace', 'Backspace', 'Backspace', 's', 'u', 'm', 'o'];

// Runs inside the page: resolves once every change is on disk.
function semGravacao(maxMs) {
  const fim = performance.now() + maxMs;
  return new Promise((resolve, reject) => {
    const ver = () => {
      if (!Store.t && !Store.porGravar()) resolve();
      else if (performance.now() > fim) reject(new Error(`a save still pending or under way after ${maxMs / 1000} s`));
      else setTimeout(ver, 20);
    };
    ver();
  });
}

// Runs inside the page: how long each save since the last call held the
// page's thread (making its body and handing it to the browser), and the
// shell's answer.
function gravacaoMedida() {
  if (!window.__grav) {
    const G = (window.__grav = { lista: [], ultimo: null });
    const corpo = cxCorpoAlterar;
    cxCorpoAlterar = function () {
      const t0 = performance.now();
      const c = corpo.apply(this, arguments);
      G.ultimo = { ms: performance.now() - t0, bytes: c.length, estado: 'pending' };
      return c;
    };
    const f = window.fetch;
    window.fetch = function (url, init) {
      if (url !== '/local/alterar' || !G.ultimo) return f.apply(this, arguments);
      const t0 = performance.now();
      const p = f.call(this, url, init);
      const g = G.ultimo;
      G.ultimo = null;
      g.ms += performance.now() - t0;
      G.lista.push(g);
      p.then((r) => { g.estado = r.status; }, () => { g.estado = 'failed'; });
      return p;
    };
  }
  return window.__grav.lista.splice(0);
}

// Runs inside the page: one sale of five lines, F9 and the time until the
// success dialog stands in the document.
async function umaVenda() {
  POS.cart = [];
  POS.entregue = '';
  const arts = ART().itens.filter((a) => a.iva > 0);
  for (let i = 0; i < 5; i++) POS.cart.push(posLinhaNova(arts[(Math.random() * arts.length) | 0]));
  render();
  return new Promise((resolve) => {
    const obs = new MutationObserver(() => {
      if (!document.querySelector('.md #pos-imp')) return;
      obs.disconnect();
      const ms = performance.now() - t0;
      fecharModal();
      resolve(ms);
    });
    obs.observe(document.body, { childList: true });
    const t0 = performance.now();
    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'F9', bubbles: true, cancelable: true }));
  });
}

// Runs inside the page: each key as the browser hands it to the box, then
// the layout the next frame would need, forced at once.
function teclas(lista) {
  const q = document.getElementById('pos-q');
  q.focus();
  q.value = '';
  posBusca('');
  const out = [];
  for (const k of lista) {
    const t0 = performance.now();
    q.value = k === 'Backspace' ? q.value.slice(0, -1) : q.value + k;
    q.dispatchEvent(new InputEvent('input', { bubbles: true }));
    void document.getElementById('pos-grid').offsetHeight;
    out.push(performance.now() - t0);
    if (document.activeElement !== q) throw new Error('the search box lost the focus');
  }
  return out;
}

async function ronda(ficheiro) {
  const r = await startRegister({ docsFile: ficheiro });
  r.page.setDefaultTimeout(300000);
  try {
    const page = await openRegister(r);
    await page.evaluate(gravacaoMedida);
    await page.evaluate(() => {
      if (!S.user) S.user = CFGDOC().users[0];
      if (!S.emp) S.emp = 'demo';
      S.view = 'ven-pos';
      render();
      if (!sessaoAberta()) {
        document.getElementById('cx-fundo').value = '10000';
        abrirCaixa();
      }
    });
    await page.waitForSelector('#pos-q');
    await page.evaluate(semGravacao, GRAVACAO_MAX_MS);
    // The first sale as soon as the counter is up, while the history may
    // still be on its way in.
    const primeira = await page.evaluate(umaVenda);
    await page.evaluate(() => Store.carregarTudo());
    // The operator's next sale comes a moment later: what the page prepares
    // while idle is ready by then.
    await page.waitForTimeout(PAUSA_MS);
    await page.evaluate(semGravacao, GRAVACAO_MAX_MS);
    await page.evaluate(gravacaoMedida);
    const f9 = [];
    for (let i = 0; i < VENDAS; i++) {
      await page.evaluate(semGravacao, GRAVACAO_MAX_MS);
      f9.push(await page.evaluate(umaVenda));
    }
    await page.evaluate(semGravacao, GRAVACAO_MAX_MS);
    const grav = await page.evaluate(gravacaoMedida);
    const cdp = await r.context.newCDPSession(page);
    await cdp.send('HeapProfiler.collectGarbage');
    const { usedSize } = await cdp.send('Runtime.getHeapUsage');
    await page.evaluate(teclas, TECLAS); // warm-up
    const tec = await page.evaluate(teclas, TECLAS);
    if (r.errors.length) throw r.errors[0];
    return {
      f9,
      tec,
      primeira,
      grav: grav.map((x) => x.ms),
      corpo: grav.map((x) => x.bytes),
      estados: grav.map((x) => x.estado),
      heap: usedSize / 1048576,
    };
  } finally {
    await r.stop();
  }
}

const mediana = (a) => {
  const s = a.slice().sort((x, y) => x - y);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
const p95 = (a) => a.slice().sort((x, y) => x - y)[Math.min(a.length - 1, Math.floor(a.length * 0.95))];

const ficheiroMov = lojaEscolhida() || (await gerarLoja(TRES_ANOS, 'tres-anos'));
const movimentada = { ficheiro: ficheiroMov, bytes: fs.statSync(ficheiroMov).size };
const vazia = lojaVazia(ficheiroMov);
const voltas = [['movimentada', movimentada], ['vazia', vazia]];
const res = {};
for (let i = 0; i < RONDAS; i++) {
  for (const [nome, l] of voltas) {
    const x = await ronda(l.ficheiro);
    const acc = res[nome] || (res[nome] = { bytes: l.bytes });
    for (const k of Object.keys(x)) acc[k] = (acc[k] || []).concat(x[k]);
    process.stderr.write(`${nome}: F9 ${x.f9.map((v) => v.toFixed(0)).join(' ')} · first ${x.primeira.toFixed(0)}`
      + ` · save ${x.grav.map((v) => v.toFixed(1)).join(' ')} ms, bodies ${x.corpo.join(' ')} B`
      + ` (answers ${x.estados.join(' ')}) · heap ${x.heap.toFixed(0)} MiB\n`);
  }
}
const fmt = (v) => v.toFixed(1).padStart(7);
const mb = (v) => (v / 1048576).toFixed(0);
const linhas = [['f9', 'F9 to dialog, median', 1.5], ['grav', 'save, page thread', 2], ['tec', 'keystroke, median', 0],
  ['primeira', 'first F9 after boot', 0], ['corpo', 'save body, bytes', 0]];
const recusadas = (chave) => res[chave].estados.filter((e) => !(e >= 200 && e < 300));
console.log(`busy shop ${mb(movimentada.bytes)} MiB against an empty one (${RONDAS} rounds of ${VENDAS} sales each)`);
console.log('                         busy shop   empty shop   ratio');
for (const [k, rot, meta] of linhas) {
  const a = mediana(res.movimentada[k]);
  const b = mediana(res.vazia[k]);
  const un = k === 'corpo' ? ' B' : 'ms';
  const fora = recusadas('movimentada').length || recusadas('vazia').length;
  const razao = k === 'grav' && fora ? 'no ratio: the shell refused saves' : `${(a / b).toFixed(2)}×` + (meta ? ` (goal ≤ ${meta}×) ${a / b <= meta ? 'met' : 'MISSED'}` : '');
  console.log(`${rot.padEnd(24)}${fmt(a)} ${un} ${fmt(b)} ${un}  ${razao}`);
}
for (const [k, rot] of [['f9', 'F9 to dialog, p95'], ['tec', 'keystroke, p95']]) {
  console.log(`${rot.padEnd(24)}${fmt(p95(res.movimentada[k]))} ms ${fmt(p95(res.vazia[k]))} ms`);
}
const heap = mediana(res.movimentada.heap);
console.log(`heap after GC, busy shop: ${heap.toFixed(0)} MiB for a ${mb(movimentada.bytes)} MiB docs map (${(heap / (movimentada.bytes / 1048576)).toFixed(2)}×)`);
