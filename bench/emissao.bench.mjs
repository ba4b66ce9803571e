// How long issuing one invoice-receipt of 5 lines takes (validation, totals,
// numbering, digest, posting, store) with 100,000 earlier documents in the
// docs map, next to the same issue with 100 earlier documents, in the same
// run: the machine is shared and noisy, so the ratio is what counts.
// The two pages take turns, one issue each, so that noise hits both alike.
//
//   node bench/emissao.bench.mjs [issues per page]
import { performance } from 'node:perf_hooks';
import { paginaVendas, rascunhoFR, emitir, em } from '../page/tests/documentos-ambiente.mjs';

const VEZES = Number(process.argv[2]) || 300;

// Earlier sales over five years, the last year in the series that is issued
// into, spread evenly over the months as a shop's would be.
function historico(n) {
  const docs = {};
  const porMes = Math.ceil(n / 60);
  let feitos = 0;
  for (let a = 2021; a <= 2025 && feitos < n; a++) {
    let num = 0;
    for (let m = 1; m <= 12 && feitos < n; m++) {
      const mes = a + '-' + String(m).padStart(2, '0');
      const lista = [];
      for (let i = 0; i < porMes && feitos < n; i++, feitos++) {
        num++;
        lista.push({
          id: 'h' + feitos,
          tipo: 'FR',
          serie: 'DEMO-' + a,
          num,
          numero: 'FR DEMO-' + a + '/' + num,
          data: mes + '-01',
          criado: mes + '-01T10:00:00.' + String(num % 1000).padStart(3, '0') + 'Z',
          ent: { nome: 'Consumidor final', nif: '999999999' },
          linhas: [{ desc: 'Artigo', qtd: 1, preco: 100, iva: 14, liq: 100 }],
          totais: { base: 100, iva: 14, total: 114, ret: 0, pagar: 114, porTaxa: { 14: { b: 100, v: 14 } } },
          meio: 'Numerário',
          estado: 'N',
          prevHash: '',
          hash: 'h' + feitos,
          user: 'caixa',
          _cP: 'Operador',
          _cE: mes + '-01T10:00:00.000Z',
        });
      }
      docs['ven-demo-' + mes] = { docs: lista };
    }
  }
  return docs;
}

const venda = () =>
  rascunhoFR(
    [1, 2, 3, 4, 5].map((i) => ({ art: 'a' + i, cod: 'A' + i, desc: 'Artigo ' + i, qtd: i, preco: 99.9 * i })),
    { data: '2025-12-31' },
  );

async function medir(p) {
  const t0 = performance.now();
  await emitir(p, venda());
  return performance.now() - t0;
}

const mediana = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

const pequena = await paginaVendas({ docs: historico(100) });
const grande = await paginaVendas({ docs: historico(100000) });

// The first issue of each page builds its index of series from the documents.
const primeiraP = await medir(pequena);
const primeiraG = await medir(grande);

// Warm both the same way before measuring.
for (let i = 0; i < 30; i++) {
  await medir(pequena);
  await medir(grande);
}
const tp = [];
const tg = [];
for (let i = 0; i < VEZES; i++) {
  tp.push(await medir(pequena));
  tg.push(await medir(grande));
}

const ultimo = em(grande, "Store.docs['ven-demo-2025-12'].docs.at(-1).numero");
const mp = mediana(tp);
const mg = mediana(tg);
console.log(`issues per page: ${VEZES}; last number with 100,000 before it: ${ultimo}`);
console.log(`median issue, 100 earlier documents:     ${mp.toFixed(3)} ms`);
console.log(`median issue, 100,000 earlier documents: ${mg.toFixed(3)} ms`);
console.log(`ratio (goal at most 2): ${(mg / mp).toFixed(2)}`);
console.log(`first issue, index built: ${primeiraP.toFixed(1)} ms vs ${primeiraG.toFixed(1)} ms`);
process.exit(0);
