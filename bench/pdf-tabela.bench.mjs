// How long a 200-page table export takes to build and write, next to
// JSON.stringify of the same rows in the same run (the machine is shared and
// noisy, so the ratio is what counts).
//
//   node bench/pdf-tabela.bench.mjs [rounds]
import fs from 'node:fs';
import path from 'node:path';
import vm from 'node:vm';
import { performance } from 'node:perf_hooks';
import { PAGE_DIR } from '../page/tests/harness.mjs';

// The pieces run in this realm, as in the browser: a vm context's sandbox
// global makes every global lookup slow and would measure the harness.
const pecas = ['foundation/pdf-metricas.js', 'foundation/pdf.js', 'foundation/pdf-relatorio.js'];
const codigo = pecas.map((p) => fs.readFileSync(path.join(PAGE_DIR, p), 'utf8')).join('\n');
const { PDF, pdfHead, pdfTable, pdfFoot } = vm.runInThisContext(codigo + '\n;({ PDF, pdfHead, pdfTable, pdfFoot });');

const cols = [
  { h: 'Data', w: 1 },
  { h: 'Documento', w: 1.4 },
  { h: 'Cliente', w: 3 },
  { h: 'Artigo', w: 3 },
  { h: 'Qtd', a: 'r' },
  { h: 'Preço', a: 'r' },
  { h: 'IVA', a: 'r' },
  { h: 'Total', a: 'r' },
];
const kz = (v) => v.toFixed(2).replace('.', ',').replace(/\B(?=(\d{3})+(?!\d))/g, '\u202F');

function linhas(n) {
  const rows = [];
  for (let i = 0; i < n; i++) {
    const preco = 150 + ((i * 37) % 9000);
    rows.push([
      '2025-03-' + String((i % 28) + 1).padStart(2, '0'),
      'FR DEMO-2025/' + (i + 1),
      'Cliente de Luanda número ' + (i % 500) + ' — Comércio Geral, Lda.',
      'Artigo ' + (i % 120) + ' água mineral 1,5 L caixa de 6',
      String((i % 9) + 1),
      kz(preco),
      '14%',
      kz(preco * ((i % 9) + 1) * 1.14),
    ]);
  }
  return rows;
}

function exportar(rows) {
  const d = new PDF.Doc({ landscape: true });
  const y = pdfHead(d, 'Vendas por documento', 'Março 2025');
  pdfTable(d, y + 4, cols, rows, { size: 7.5 });
  pdfFoot(d);
  return { paginas: d.pages.length, bytes: d.output() };
}

// Rows for exactly 200 landscape pages at the export's size.
let n = 7000;
while (exportar(linhas(n)).paginas < 200) n += 100;
while (exportar(linhas(n)).paginas > 200) n -= 1;
const rows = linhas(n);

const rondas = Number(process.argv[2] || 15);
const tPdf = [];
const tJson = [];
const cPdf = [];
const cJson = [];
// The process's CPU time (collector threads included) beside the wall clock:
// on a shared machine the wall clock also counts the others' turns, and a
// long task loses more of them than a short one.
const cpu = (c) => {
  const d = process.cpuUsage(c);
  return (d.user + d.system) / 1000;
};
let tamanho = 0;
for (let r = 0; r < rondas; r++) {
  let c = process.cpuUsage();
  let t = performance.now();
  const { paginas, bytes } = exportar(rows);
  tPdf.push(performance.now() - t);
  cPdf.push(cpu(c));
  tamanho = bytes.length;
  if (paginas !== 200) throw new Error('expected 200 pages, got ' + paginas);
  c = process.cpuUsage();
  t = performance.now();
  const j = JSON.stringify(rows);
  tJson.push(performance.now() - t);
  cJson.push(cpu(c));
  if (!j.length) throw new Error('empty');
}
const mediana = (a) => [...a].sort((x, y) => x - y)[a.length >> 1];
const mp = mediana(tPdf);
const mj = mediana(tJson);
console.log(`rows: ${n}, pages: 200, PDF size: ${(tamanho / 1e6).toFixed(2)} MB, rounds: ${rondas}`);
console.log(`PDF build + output: median ${mp.toFixed(1)} ms (target below 200 ms), CPU ${mediana(cPdf).toFixed(1)} ms`);
console.log(`JSON.stringify of the same rows: median ${mj.toFixed(1)} ms, CPU ${mediana(cJson).toFixed(1)} ms`);
console.log(`ratio PDF / JSON: ${(mp / mj).toFixed(1)}x (CPU ${(mediana(cPdf) / mediana(cJson)).toFixed(1)}x)`);
