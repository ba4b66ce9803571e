// The shops the benchmarks load, generated once by tools/gerar-dados and kept
// in the temporary folder. bench/todos.sh hands every benchmark that takes a
// shop the same file through TAVIK_BENCH_LOJA, so one run measures one shop;
// run alone, a benchmark keeps its own default.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { spawnSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';

const GERADOR = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../tools/gerar-dados/gerar-dados.mjs');

// Three years of a busy shop: some 137 sales a day, its customers, the
// cash sessions, the ledger and the audit trail the page wrote for them.
export const TRES_ANOS = { artigos: 2000, vendas: 150000, clientes: 800, dias: 1095, semente: 7 };

export function ficheiroLoja(o, nome = 'loja') {
  return path.join(os.tmpdir(), `tavik-bench-${nome}-${o.artigos}-${o.vendas}-${o.clientes ?? 200}-${o.dias ?? 0}.json`);
}

// The file of the shop: generated in a process of its own, whose heap can
// hold a few hundred MiB of documents, and renamed into place only when
// whole, so a run cut short never leaves half a shop for the next.
export function gerarLoja(o, nome = 'loja') {
  const f = ficheiroLoja(o, nome);
  if (fs.existsSync(f)) return f;
  process.stderr.write(`generating the ${nome} shop (${JSON.stringify(o)}), once; it takes a while…\n`);
  const tmp = `${f}.${process.pid}.tmp`;
  const args = ['--max-old-space-size=12000', GERADOR, '--saida', tmp];
  for (const [k, v] of Object.entries(o)) args.push('--' + k, String(v));
  const r = spawnSync(process.execPath, args, { stdio: ['ignore', 'inherit', 'inherit'] });
  if (r.status !== 0) {
    fs.rmSync(tmp, { force: true });
    throw new Error(`the data generator failed (${r.status ?? r.signal})`);
  }
  fs.renameSync(tmp, f);
  return f;
}

// The shop todos.sh chose for this run, else null.
export function lojaEscolhida() {
  const f = process.env.TAVIK_BENCH_LOJA;
  if (!f) return null;
  if (!fs.existsSync(f)) throw new Error(`TAVIK_BENCH_LOJA names no file: ${f}`);
  return f;
}

// The same shop without its history: its settings, company, articles and
// customers, no documents, sessions, ledger or log. Kept beside the shop.
export function lojaVazia(ficheiro) {
  const f = ficheiro.replace(/\.json$/, '') + '-vazia.json';
  if (!fs.existsSync(f)) {
    const docs = JSON.parse(fs.readFileSync(ficheiro, 'utf8'));
    const vazia = {};
    for (const k of Object.keys(docs)) if (/^(cfg$|emp-|art-|cli-|for-|logo-)/.test(k)) vazia[k] = docs[k];
    const tmp = `${f}.${process.pid}.tmp`;
    fs.writeFileSync(tmp, JSON.stringify(vazia));
    fs.renameSync(tmp, f);
  }
  return { ficheiro: f, bytes: fs.statSync(f).size };
}
