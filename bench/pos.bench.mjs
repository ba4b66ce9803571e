// The counter's speed with a busy shop's history against an empty one, in
// Chromium against the real shell, in the same run: the time from F9 to the
// success dialog, and from a keystroke in the search box to the redrawn and
// laid-out tile grid; also the first sale after a load, how long each save
// holds the page's thread (its longest stretch, and all its stretches
// together), and the page's heap after the sales against the size of the
// docs map. The two shops take turns, so noise hits both alike; the ratios
// are what count on this shared machine.
//
//   unshare -n bash -c 'ip link set lo up && node bench/pos.bench.mjs [rounds] [sales per round] [comparar]'
//
// With "comparar" the busy shop also runs, in each round, with a save of the
// whole map as one text (as saves were before they kept each key's text) and
// with each key's text kept as a string instead of a Blob.
//
// The busy shop (2,000 articles, 100,000 earlier sales) is generated once by
// tools/gerar-dados and kept in the temporary folder for later runs; its file
// goes into the shell's folder as it is (bench/todos.sh puts its own shop
// under the same name).
//
// The shell refuses a save above its size limit, and then there is no save
// to time: the save rows say so instead of giving the page's work for a post
// that stored nothing.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { gerarDados } from '../tools/gerar-dados/gerar-dados.mjs';
import { startRegister, openRegister } from '../page/tests/browser/fixture.mjs';

const RONDAS = Number(process.argv[2]) || 2;
const VENDAS = Number(process.argv[3]) || 15;
const COMPARAR = process.argv[4] === 'comparar';
const PAUSA_MS = 3000;
// Longer than any save takes; a save that never ends must not hang the run.
const GRAVACAO_MAX_MS = 300000;
const TECLAS = ['a', 'r', 'r', 'o', 'z', ' ', '5', 'Backspace', 'Backspace', 'Backspace', 'Backspace', 'Backspace', 'Backspace', 'Backspace', 's', 'u', 'm', 'o'];

async function loja(nome, o) {
  const f = path.join(os.tmpdir(), `tavik-bench-${nome}-${o.artigos}-${o.vendas}.json`);
  if (!fs.existsSync(f)) {
    process.stderr.write(`generating ${nome} shop (${o.artigos} articles, ${o.vendas} sales)…\n`);
    fs.writeFileSync(f, JSON.stringify(await gerarDados(o)));
  }
  return { ficheiro: f, bytes: fs.statSync(f).size };
}

// Runs inside the page: resolves once no save is pending or under way.
// Each save posts the whole docs map, and a busy shop's takes seconds of the
// page's thread; a sale measured while one runs would time the save.
function semGravacao(maxMs) {
  const fim = performance.now() + maxMs;
  return new Promise((resolve, reject) => {
    const ver = () => {
      if (!(Store.t || GUARDA.t || GUARDA.emCurso)) resolve();
      else if (performance.now() > fim) reject(new Error(`a save still pending or under way after ${maxMs / 1000} s`));
      else setTimeout(ver, 50);
    };
    ver();
  });
}

// Runs inside the page: how the saves since the last call held the page's
// thread. A save runs from its timer to the request handed over (the
// browser has its body then: a text is encoded by then), in stretches
// between the points where it lets the page run; each save gives its
// longest stretch and the sum of them, and whether the shell stored it.
//
// A body handed over as one text reaches the driver too: the browser's
// devtools protocol carries a request's bytes inside one message, and one of
// some 300 MB is longer than node can read as one string, which ends the run.
// A Blob's bytes stay out of that message, and making one of the text costs
// the page the encoding that fetch would have done at the same point.
function gravacaoMedida() {
  if (!window.__grav) {
    const G = (window.__grav = { lista: [], t0: 0, max: 0, soma: 0, activa: false });
    const fim = () => {
      const d = performance.now() - G.t0;
      G.max = Math.max(G.max, d);
      G.soma += d;
    };
    const g = guardarAgora;
    guardarAgora = function () {
      if (!GUARDA.emCurso) Object.assign(G, { activa: true, t0: performance.now(), max: 0, soma: 0 });
      return g.apply(this, arguments);
    };
    const c = cederVez;
    cederVez = function () {
      if (G.activa) fim();
      return c.apply(this, arguments).then(() => { G.t0 = performance.now(); });
    };
    const f = window.fetch;
    window.fetch = function (url, init) {
      if (url !== '/local/guardar') return f.apply(this, arguments);
      const corpo = init && typeof init.body === 'string' ? { ...init, body: new Blob([init.body]) } : init;
      const p = f.call(this, url, corpo);
      if (G.activa) {
        fim();
        const g = { max: G.max, soma: G.soma, estado: 'pending' };
        G.lista.push(g);
        G.activa = false;
        p.then((r) => { g.estado = r.status; }, () => { g.estado = 'failed'; });
      }
      return p;
    };
  }
  return window.__grav.lista.splice(0);
}

// Runs inside the page: the way saves are made in this round.
function modoGravacao(modo) {
  if (modo === 'inteiro') {
    corpoDoMapa = (docs) => ({ next: () => ({ done: true, value: JSON.stringify(docs || {}) }) });
  } else if (modo === 'texto') {
    TEXTOS.blob = false;
  }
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

async function ronda(ficheiro, modo) {
  const r = await startRegister({ docsFile: ficheiro });
  // A busy shop's page is some 200 MB: on a loaded machine it takes longer
  // to arrive than a test would wait.
  r.page.setDefaultTimeout(300000);
  try {
    const page = await openRegister(r);
    await page.evaluate(modoGravacao, modo);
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
    // The operator's first sale comes a moment after the screen is up: what
    // the page prepares while idle is ready by then.
    await page.waitForTimeout(PAUSA_MS);
    // The first save after a load writes every key; the ones after a sale
    // are what the counter lives with.
    await page.evaluate(semGravacao, GRAVACAO_MAX_MS);
    const primeiraGravacao = await page.evaluate(gravacaoMedida);
    const f9 = [];
    const primeira = await page.evaluate(umaVenda);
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
      gravMax: grav.map((x) => x.max),
      gravSoma: grav.map((x) => x.soma),
      gravPrimeira: primeiraGravacao.map((x) => x.max),
      estados: primeiraGravacao.concat(grav).map((x) => x.estado),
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

const movimentada = await loja('movimentada', { artigos: 2000, vendas: 100000 });
const vazia = await loja('vazia', { artigos: 50, vendas: 0 });
const voltas = [['movimentada', movimentada, 'partes'], ['vazia', vazia, 'partes']];
if (COMPARAR) voltas.push(['movimentada', movimentada, 'inteiro'], ['movimentada', movimentada, 'texto']);
const res = {};
for (let i = 0; i < RONDAS; i++) {
  for (const [nome, l, modo] of voltas) {
    const x = await ronda(l.ficheiro, modo);
    const chave = nome + (modo === 'partes' ? '' : ' ' + modo);
    const acc = res[chave] || (res[chave] = { bytes: l.bytes });
    for (const k of Object.keys(x)) acc[k] = (acc[k] || []).concat(x[k]);
    process.stderr.write(`${chave}: F9 ${x.f9.map((v) => v.toFixed(0)).join(' ')} · first ${x.primeira.toFixed(0)}`
      + ` · save ${x.gravMax.map((v, j) => v.toFixed(0) + '/' + x.gravSoma[j].toFixed(0)).join(' ')}`
      + ` (answers ${x.estados.join(' ')}) · heap ${x.heap.toFixed(0)} MiB\n`);
  }
}
const fmt = (v) => v.toFixed(1).padStart(7);
const mb = (v) => (v / 1048576).toFixed(0);
const linhas = [['f9', 'F9 to dialog, median'], ['tec', 'keystroke, median'], ['primeira', 'first F9 after load'],
  ['gravMax', 'save, longest hold'], ['gravSoma', 'save, page thread held'], ['gravPrimeira', 'first save, longest hold']];
const GRAVACAO = new Set(['gravMax', 'gravSoma', 'gravPrimeira']);
// The saves of a run the shell did not store, as "n of m answered …", or ''.
const recusadas = (chave) => {
  const todas = res[chave].estados;
  const mas = todas.filter((e) => !(e >= 200 && e < 300));
  return mas.length ? `${mas.length} of ${todas.length} answered ${[...new Set(mas)].join(', ')}` : '';
};
// A save figure of a run whose saves were refused times no save: it reads
// "refused" in its column.
const celula = (chave, k, unidade = 'ms') => (GRAVACAO.has(k) && recusadas(chave)
  ? ' refused' + ' '.repeat(unidade.length)
  : `${fmt(mediana(res[chave][k]))} ${unidade}`);
const semRazao = (nomes) => {
  const r = nomes.filter(([chave]) => recusadas(chave)).map(([chave, nome]) => `${nome}: ${recusadas(chave)}`);
  return r.length ? `no ratio: the shell refused saves (${r.join('; ')})` : '';
};
if (COMPARAR) {
  const modos = ['movimentada', 'movimentada inteiro', 'movimentada texto'];
  console.log(`busy shop, save as: ${'kept parts (Blob)'.padStart(18)} ${'whole map'.padStart(11)} ${'kept strings'.padStart(13)}`);
  for (const [k, rot] of linhas) {
    const fora = GRAVACAO.has(k) && semRazao([[modos[0], 'kept parts'], [modos[1], 'whole map']]);
    const razao = fora || `${(mediana(res[modos[0]][k]) / mediana(res[modos[1]][k])).toFixed(2)}× of whole`;
    console.log(`${rot.padEnd(24)}${modos.map((n) => celula(n, k)).join(' ')}   ${razao}`);
  }
  console.log(`${'heap after GC'.padEnd(24)}${modos.map((n) => celula(n, 'heap', 'MB')).join(' ')}`);
}
console.log('                         busy shop   empty shop   ratio');
for (const [k, rot] of linhas) {
  const a = mediana(res.movimentada[k]);
  const b = mediana(res.vazia[k]);
  const fora = GRAVACAO.has(k) && semRazao([['movimentada', 'busy shop'], ['vazia', 'empty shop']]);
  const razao = fora || `${(a / b).toFixed(2)}×`;
  console.log(`${rot.padEnd(24)}${celula('movimentada', k)} ${celula('vazia', k)}  ${razao}`);
}
for (const [k, rot] of [['f9', 'F9 to dialog, p95'], ['tec', 'keystroke, p95']]) {
  console.log(`${rot.padEnd(24)}${fmt(p95(res.movimentada[k]))} ms ${fmt(p95(res.vazia[k]))} ms`);
}
const heap = mediana(res.movimentada.heap);
console.log(`heap after GC, busy shop: ${heap.toFixed(0)} MiB for a ${mb(movimentada.bytes)} MiB docs map (${(heap / (movimentada.bytes / 1048576)).toFixed(2)}×)`);
