// The document office's speed on a busy shop's history (100,000 counter
// sales, plus one customer with 2,000 invoices and receipts), in Chromium
// against the real shell: opening the document list with its indicator
// strip, that customer's current account, and the profit view for the year,
// each drawn and laid out right after a change of the store (every cache of
// the office cold), next to JSON.parse of the same docs map in the same page.
// The machine is shared and noisy: the ratios are the figures.
//
//   unshare -n bash -c 'ip link set lo up && node bench/docs.bench.mjs [rounds]'
//   (takes $TAVIK_EXE or build/tavik-caixa, and the shop in $TAVIK_BENCH_LOJA,
//   else the busy shop, generated once by tools/gerar-dados and kept in the
//   temporary folder)
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { gerarDados } from '../tools/gerar-dados/gerar-dados.mjs';
import { startRegister, openRegister } from '../page/tests/browser/fixture.mjs';
import { lojaEscolhida } from './loja.mjs';

const VEZES = Number(process.argv[2]) || 3;

async function loja() {
  const escolhida = lojaEscolhida();
  if (escolhida) return JSON.parse(fs.readFileSync(escolhida, 'utf8'));
  const o = { artigos: 2000, vendas: 100000 };
  const f = path.join(os.tmpdir(), `tavik-bench-movimentada-${o.artigos}-${o.vendas}.json`);
  if (!fs.existsSync(f)) {
    process.stderr.write('generating the busy shop (2,000 articles, 100,000 sales)…\n');
    fs.writeFileSync(f, JSON.stringify(await gerarDados(o)));
  }
  return JSON.parse(fs.readFileSync(f, 'utf8'));
}

// 1,000 invoices and 1,000 receipts of one customer, spread over the history's months.
function cliente2000(docs) {
  const meses = Object.keys(docs).filter((k) => /^ven-[^-]+-\d{4}-\d{2}$/.test(k)).sort();
  const emp = meses[0].split('-')[1];
  const ent = { id: 'bench-c', cod: 'CB', nome: 'Cliente com 2000 documentos', nif: '5000000001', morada: '', pais: 'AO', conta: '' };
  docs['cli-' + emp].itens.push({ ...ent, prazo: 30 });
  for (let i = 0; i < 1000; i++) {
    const k = meses[i % meses.length];
    const data = k.slice(-7) + '-15';
    const ft = {
      id: 'bft' + i, tipo: 'FT', serie: 'B', numero: 'FT B/' + (i + 1), data, venc: data, criado: data + 'T10:00:00.000Z', estado: 'N', ent,
      linhas: [], liq: [], ref: [], totais: { base: 1000, iva: 140, total: 1140, ret: 0, pagar: 1140 },
    };
    const valor = i % 3 ? 1140 : 500;
    const rc = {
      id: 'brc' + i, tipo: 'RC', serie: 'B', numero: 'RC B/' + (i + 1), data, criado: data + 'T11:00:00.000Z', estado: 'N', ent,
      linhas: [], ref: [], liq: [{ doc: ft.id, valor, ret: 0 }], totais: { base: 0, iva: 0, total: valor, ret: 0, pagar: valor },
    };
    docs[k].docs.push(ft, rc);
  }
  return { emp, ano: Number(meses[meses.length - 1].slice(-7, -3)) };
}

// Runs inside the page: each view drawn after the store moved on, with style
// and layout forced, beside JSON.parse of the docs map as the page holds it.
async function medir({ emp, ano, vezes }) {
  const med = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
  if (!S.user) S.user = CFGDOC().users[0];
  S.emp = emp;
  S.ano = ano;
  S.mes = 6;
  const texto = JSON.stringify(Store.docs);
  const parse = [];
  for (let i = 0; i < vezes; i++) {
    const t0 = performance.now();
    JSON.parse(texto);
    parse.push(performance.now() - t0);
  }
  // The median time of drawing view v, each time after the store moved on.
  const tempo = (v, antes, desenhar) => {
    const t = [];
    for (let i = 0; i < vezes; i++) {
      antes();
      Store.ver++;
      const t0 = performance.now();
      S.view = v;
      desenhar();
      t.push(performance.now() - t0);
    }
    return med(t);
  };
  const vista = (v, antes) => tempo(v, antes, () => {
    render();
    void document.body.offsetHeight;
  });
  // The markup alone, without the browser's parse and layout of it.
  const markup = (v, antes) => tempo(v, antes, vPage);
  return {
    mib: texto.length / 1048576,
    parse: med(parse),
    lista: vista('ven-docs', () => { DV.mes = 0; DV.tipo = ''; DV.q = ''; }),
    cc: vista('ven-cc', () => { S.ccEnt = 'bench-c'; }),
    lucro: vista('ven-lucro', () => { LU.per = 'ano'; LU.vista = 'art'; }),
    listaMarkup: markup('ven-docs', () => {}),
    ccMarkup: markup('ven-cc', () => {}),
    lucroMarkup: markup('ven-lucro', () => {}),
  };
}

const docs = await loja();
const alvo = cliente2000(docs);
const r = await startRegister({ docs });
try {
  // The page arrives with some 190 MiB of documents written into it.
  r.page.setDefaultTimeout(600000);
  const page = await openRegister(r);
  const m = await page.evaluate(medir, { ...alvo, vezes: VEZES });
  const linha = (nome, ms) => `${nome.padEnd(40)} ${ms.toFixed(0).padStart(6)} ms  ${(ms / m.parse).toFixed(3)} × parse`;
  console.log(`docs map ${m.mib.toFixed(0)} MiB; JSON.parse ${m.parse.toFixed(0)} ms (median of ${VEZES})`);
  console.log(linha('document list with its indicator strip', m.lista));
  console.log(linha('current account, 2,000 documents', m.cc));
  console.log(linha(`profit view for ${alvo.ano}`, m.lucro));
  console.log('of which the markup alone:');
  console.log(linha('  document list', m.listaMarkup));
  console.log(linha('  current account', m.ccMarkup));
  console.log(linha('  profit view', m.lucroMarkup));
} finally {
  await r.stop();
}
