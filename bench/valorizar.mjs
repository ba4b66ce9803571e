// Stock valuation speed: one full replay of a busy shop's history, and the
// update after one more sale at the counter, at 300,000 and at 1,000
// movements, measured side by side in one run and reported as ratios.
// Usage: node bench/valorizar.mjs [movements, default 300000]
import { performance } from 'node:perf_hooks';
import { pagina, em, artigo } from '../page/tests/stock-ambiente.mjs';

const GRANDE = Number(process.argv[2]) || 300000;
const PEQUENO = 1000;
const VENDAS = 400;

function gerador(semente) {
  let s = semente >>> 0;
  return () => {
    s = (s * 1664525 + 1013904223) >>> 0;
    return s / 4294967296;
  };
}

// A shop with 300 stock articles, three lines a document, restocked by
// purchases, spread over as many months as the history needs at about
// 8,300 movements a month (three years for 300,000).
function loja(movimentos) {
  const rnd = gerador(7);
  const arts = Array.from({ length: 300 }, (_, i) => artigo('a' + i, { pc: 50 + (i % 40) }));
  const ctx = pagina({ docs: { 'art-demo': { itens: arts } }, emp: { integ: { valorimetria: 'CMP' } } });
  em(ctx, 'Store.saveLocal = () => {}; carimbar = () => {}');
  const docs = {};
  const porMes = 8300;
  let n = 0;
  for (let m = 0; m < movimentos; m += 3) {
    const mes = Math.floor(m / porMes);
    const data = new Date(Date.UTC(2023, mes, 1 + Math.floor(((m % porMes) / porMes) * 28))).toISOString().slice(0, 10);
    const compra = rnd() < 0.15;
    const tipo = compra ? 'VFT' : 'FR';
    const linhas = [0, 1, 2].map(() => {
      const q = compra ? 20 : 1 + Math.floor(rnd() * 3);
      return { art: 'a' + Math.floor(rnd() * 300), qtd: q, preco: 60, liq: q * 60, stock: true };
    });
    n++;
    const d = { id: 'h' + n, tipo, data, criado: `${data}T${new Date(n * 10).toISOString().slice(11)}`, numero: `${tipo} ${n}`, estado: 'N', linhas, arm: 'A1' };
    const k = `${compra ? 'com' : 'ven'}-demo-${data.slice(0, 7)}`;
    (docs[k] || (docs[k] = { docs: [] })).docs.push(d);
  }
  // Parsed inside the page, as the page receives dados.json.
  ctx.__hist = JSON.stringify(docs);
  em(ctx, 'Object.assign(Store.docs, JSON.parse(__hist)); Store.ver++; __hist = null');
  ctx.__n = n;
  return ctx;
}

// One more sale, dated on the last day of the history, stored as issuing stores it.
function vender(ctx, i) {
  em(ctx, `(() => {
    const k = Object.keys(Store.docs).filter((x) => x.startsWith('ven-demo-')).sort().pop();
    const c = Store.get(k);
    const ult = c.docs[c.docs.length - 1];
    const n = ++__n;
    c.docs.push({ id: 'v' + n, tipo: 'FR', data: ult.data, criado: ult.data + 'T23:59:59.999Z' + n, numero: 'FR ' + n,
      estado: 'N', arm: 'A1', linhas: [{ art: 'a${i % 300}', qtd: 1, preco: 90, liq: 90, stock: true }] });
    Store.put(k, c);
  })()`);
}

function tempo(f) {
  const t = performance.now();
  f();
  return performance.now() - t;
}

function mediana(l) {
  const s = [...l].sort((a, b) => a - b);
  return s[Math.floor(s.length / 2)];
}

const grande = loja(GRANDE);
const pequeno = loja(PEQUENO);
const replays = [];
for (let i = 0; i < 5; i++) {
  em(grande, 'VAL.cego = true');
  replays.push(tempo(() => grande.valorizar()));
}
em(pequeno, 'valorizar()');
const nMov = em(grande, 'valorizar().mov.length');

// Alternate the two shops sale by sale, so that machine noise hits both alike.
const tG = [];
const tP = [];
const tC = [];
for (let i = 0; i < VENDAS; i++) {
  vender(grande, i);
  tG.push(tempo(() => grande.valorizar()));
  vender(pequeno, i);
  tP.push(tempo(() => pequeno.valorizar()));
  tC.push(tempo(() => grande.valorizar()));
}
// A synchronisation marks sales in place and bumps the version without a put:
// every container is checked instead of replayed.
const tS = [];
for (let i = 0; i < 20; i++) {
  em(grande, 'Store.ver++');
  tS.push(tempo(() => grande.valorizar()));
}
const replay = mediana(replays);
const umaG = mediana(tG);
const umaP = mediana(tP);
console.log(`movements in the large history: ${nMov}`);
console.log(`full replay at ${GRANDE}: ${replay.toFixed(1)} ms`);
console.log(`one sale's update at ${GRANDE}: ${(umaG * 1000).toFixed(1)} µs (median of ${VENDAS})`);
console.log(`one sale's update at ${PEQUENO}: ${(umaP * 1000).toFixed(1)} µs`);
console.log(`unchanged docs map at ${GRANDE}: ${(mediana(tC) * 1000).toFixed(1)} µs`);
console.log(`after an unreported write at ${GRANDE}: ${mediana(tS).toFixed(2)} ms`);
console.log(`ratio update ${GRANDE} / ${PEQUENO}: ${(umaG / umaP).toFixed(2)} (goal at most 2)`);
console.log(`ratio full replay / one sale's update at ${GRANDE}: ${Math.round(replay / umaG)}`);
