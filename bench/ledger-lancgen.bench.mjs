// Time of one posting with a ledger of 100 entries against one of 100,000,
// side by side in one run, in headless Chromium (the engine of the app
// window). Each posting is a cash sale to the walk-in customer through
// integrarDoc (accounts, numbering, the entry, the audit event), preceded by
// the write an issue makes elsewhere (the sales container), so the caches
// see the store version move as they do at the counter. The delayed save to
// disk is switched off: it runs after the sale, not inside it.
//
//   node bench/ledger-lancgen.bench.mjs [batches]
//
// Prints the medians and their ratio, once with the store as it is and once
// with its record stamping switched off, which walks every record of a
// stored document and so grows with the year's entry document.
import fs from 'node:fs';
import path from 'node:path';
import { chromium } from 'playwright-core';
import { scriptPieces, PAGE_DIR } from '../page/tests/harness.mjs';

const BATCHES = Number(process.argv[2]) || 40;
const PER_BATCH = 10;
const ARGS = ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run'];

const ler = (p) => fs.readFileSync(path.join(PAGE_DIR, p), 'utf8');
const codigo = scriptPieces().map(ler).join('\n');

// Runs inside the page: a company whose 2025 ledger holds n cash sales.
function preparar({ n, semCarimbos }) {
  const lancs = [];
  const porMes = new Map();
  for (let i = 0; i < n; i++) {
    const mes = 1 + Math.floor((i * 12) / n);
    const data = '2025-' + String(mes).padStart(2, '0') + '-' + String(1 + (i % 28)).padStart(2, '0');
    const num = (porMes.get(mes) || 0) + 1;
    porMes.set(mes, num);
    lancs.push({
      id: 'h' + i, data, per: mes, diario: '52', num: String(num), desc: 'FR CX-2025/' + i, gen: 'ven', ref: 'doc-h' + i,
      linhas: [
        { conta: '4511', desc: 'x', d: 114, c: 0, cc: '' },
        { conta: '6131', desc: 'x', d: 0, c: 100, cc: '' },
        { conta: '34531', desc: 'x', d: 0, c: 14, cc: '' },
      ],
      autor: 'Operador', quando: '2025-01-01T00:00:00.000Z', _cP: 'Operador', _cE: '2025-01-01T00:00:00.000Z',
    });
  }
  Store.saveLocal = () => {};
  if (semCarimbos) window.carimbar = () => {};
  Store.docs = {
    'emp-demo': { id: 'demo', nome: 'Loja', pgc: 'base', contas: {} },
    'cli-demo': { itens: [{ id: 'cf', cod: 'C0001', nome: 'Consumidor final', nif: '999999999', conta: '' }] },
    'mov-demo-2025': { lancs },
    'ven-demo-2025-12': { docs: [] },
  };
  Store.ver++;
  S.emp = 'demo';
  S.user = { id: 'u1', user: 'caixa', nome: 'Operador', perfil: 'admin' };
  const t0 = performance.now();
  ledgerCache();
  const t1 = performance.now();
  ledger();
  window.__seq = 0;
  return [t1 - t0, performance.now() - t1];
}

function lote(k) {
  const t0 = performance.now();
  for (let i = 0; i < k; i++) {
    const seq = ++window.__seq;
    Store.put('ven-demo-2025-12', Store.get('ven-demo-2025-12'));
    integrarDoc({
      id: 'b' + seq, tipo: 'FT', numero: 'FT CX-2025/b' + seq, data: '2025-12-20', meio: 'Numerário',
      ent: { id: 'cf', nome: 'Consumidor final', conta: '' },
      linhas: [{ art: '', desc: 'Arroz', liq: 1000, iva: 14, conta: '6131' }],
      totais: { base: 1000, iva: 140, total: 1140, ret: 0, pagar: 1140 },
    });
  }
  return (performance.now() - t0) / k;
}

async function pagina(browser, n, semCarimbos) {
  const page = await browser.newPage();
  await page.setContent('<!doctype html><html><head></head><body><div id="root"></div></body></html>');
  await page.addScriptTag({ content: codigo });
  await page.waitForFunction('typeof Store === "undefined" || Store.ready !== false', null, { timeout: 10000 }).catch(() => {});
  await page.addScriptTag({ content: `${preparar}\n${lote}` });
  const primeira = await page.evaluate(([n, s]) => window.preparar({ n, semCarimbos: s }), [n, semCarimbos]);
  return { page, primeira, tempos: [] };
}

function mediana(xs) {
  const s = xs.slice().sort((a, b) => a - b);
  return s[Math.floor(s.length / 2)];
}

async function medir(browser, semCarimbos) {
  const pequena = await pagina(browser, 100, semCarimbos);
  const grande = await pagina(browser, 100000, semCarimbos);
  for (let i = 0; i < 3; i++) {
    await pequena.page.evaluate((k) => window.lote(k), PER_BATCH);
    await grande.page.evaluate((k) => window.lote(k), PER_BATCH);
  }
  for (let i = 0; i < BATCHES; i++) {
    pequena.tempos.push(await pequena.page.evaluate((k) => window.lote(k), PER_BATCH));
    grande.tempos.push(await grande.page.evaluate((k) => window.lote(k), PER_BATCH));
  }
  await pequena.page.close();
  await grande.page.close();
  const a = mediana(pequena.tempos);
  const b = mediana(grande.tempos);
  const nome = semCarimbos ? 'without the store stamping' : 'store as it is';
  const [ia, la] = pequena.primeira;
  const [ib, lb] = grande.primeira;
  console.log(`${nome}: one posting ${a.toFixed(3)} ms (100 entries) / ${b.toFixed(3)} ms (100,000); ratio ${(b / a).toFixed(2)}`);
  console.log(`  once per page load: indexes for posting ${ia.toFixed(1)} / ${ib.toFixed(1)} ms, flat ledger for balances ${la.toFixed(1)} / ${lb.toFixed(1)} ms`);
}

const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: ARGS });
try {
  await medir(browser, false);
  await medir(browser, true);
} finally {
  await browser.close();
}
