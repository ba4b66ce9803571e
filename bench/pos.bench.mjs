// The counter's speed with a busy shop's history against an empty one, in
// Chromium against the real shell, in the same run: the time from F9 to the
// success dialog, and from a keystroke in the search box to the redrawn and
// laid-out tile grid; also the first sale after a load, and how long each
// save of the whole map holds the page's thread. The two shops take turns,
// so noise hits both alike; the ratios are what count on this shared machine.
//
//   unshare -n bash -c 'ip link set lo up && node bench/pos.bench.mjs [rounds] [sales per round]'
//
// The busy shop (2,000 articles, 100,000 earlier sales) is generated once by
// tools/gerar-dados and kept in the temporary folder for later runs.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { gerarDados } from '../tools/gerar-dados/gerar-dados.mjs';
import { startRegister, openRegister } from '../page/tests/browser/fixture.mjs';

const RONDAS = Number(process.argv[2]) || 2;
const VENDAS = Number(process.argv[3]) || 15;
const PAUSA_MS = 3000;
const TECLAS = ['a', 'r', 'r', 'o', 'z', ' ', '5', 'Backspace', 'Backspace', 'Backspace', 'Backspace', 'Backspace', 'Backspace', 'Backspace', 's', 'u', 'm', 'o'];

async function loja(nome, o) {
  const f = path.join(os.tmpdir(), `tavik-bench-${nome}-${o.artigos}-${o.vendas}.json`);
  if (!fs.existsSync(f)) {
    process.stderr.write(`generating ${nome} shop (${o.artigos} articles, ${o.vendas} sales)…\n`);
    fs.writeFileSync(f, JSON.stringify(await gerarDados(o)));
  }
  return JSON.parse(fs.readFileSync(f, 'utf8'));
}

// Runs inside the page: resolves once no save is pending or under way.
// Each save posts the whole docs map, and a busy shop's takes seconds of the
// page's thread; a sale measured while one runs would time the save.
function semGravacao() {
  return new Promise((resolve) => {
    const ver = () => (Store.t || GUARDA.t || GUARDA.emCurso ? setTimeout(ver, 50) : resolve());
    ver();
  });
}

// Runs inside the page: the time the last save held the page's thread, from
// the timer firing to the request handed over (the text of the whole map).
function gravacaoMedida() {
  if (!window.__gravacoes) {
    window.__gravacoes = [];
    const f = window.fetch;
    window.fetch = function (url) {
      if (url === '/local/guardar') window.__gravacoes.push(performance.now() - window.__t0Gravar);
      return f.apply(this, arguments);
    };
    const g = guardarAgora;
    guardarAgora = function () {
      window.__t0Gravar = performance.now();
      return g.apply(this, arguments);
    };
  }
  return window.__gravacoes.splice(0);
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

async function ronda(docs) {
  const r = await startRegister({ docs });
  // A busy shop's page is some 200 MB: on a loaded machine it takes longer
  // to arrive than a test would wait.
  r.page.setDefaultTimeout(300000);
  try {
    const page = await openRegister(r);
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
    await page.evaluate(gravacaoMedida);
    const f9 = [];
    const primeira = await page.evaluate(umaVenda);
    for (let i = 0; i < VENDAS; i++) {
      await page.evaluate(semGravacao);
      f9.push(await page.evaluate(umaVenda));
    }
    await page.evaluate(semGravacao);
    const grav = await page.evaluate(gravacaoMedida);
    await page.evaluate(teclas, TECLAS); // warm-up
    const tec = await page.evaluate(teclas, TECLAS);
    if (r.errors.length) throw r.errors[0];
    return { f9, tec, primeira, grav };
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
const res = { movimentada: { f9: [], tec: [], primeira: [], grav: [] }, vazia: { f9: [], tec: [], primeira: [], grav: [] } };
for (let i = 0; i < RONDAS; i++) {
  for (const [nome, docs] of [['movimentada', movimentada], ['vazia', vazia]]) {
    const x = await ronda(docs);
    res[nome].f9.push(...x.f9);
    res[nome].tec.push(...x.tec);
    res[nome].primeira.push(x.primeira);
    res[nome].grav.push(...x.grav);
    process.stderr.write(`${nome}: F9 ${x.f9.map((v) => v.toFixed(0)).join(' ')} · first ${x.primeira.toFixed(0)} · save ${x.grav.map((v) => v.toFixed(0)).join(' ')}\n`);
  }
}
const fmt = (v) => v.toFixed(1).padStart(7);
console.log('                         busy shop   empty shop   ratio');
for (const [k, rot] of [['f9', 'F9 to dialog, median'], ['tec', 'keystroke, median'], ['primeira', 'first F9 after load'], ['grav', 'save, page thread held']]) {
  const a = mediana(res.movimentada[k]);
  const b = mediana(res.vazia[k]);
  console.log(`${rot.padEnd(24)}${fmt(a)} ms ${fmt(b)} ms  ${(a / b).toFixed(2)}×`);
}
for (const [k, rot] of [['f9', 'F9 to dialog, p95'], ['tec', 'keystroke, p95']]) {
  console.log(`${rot.padEnd(24)}${fmt(p95(res.movimentada[k]))} ms ${fmt(p95(res.vazia[k]))} ms`);
}
