// The shops the benchmarks load, generated once by tools/gerar-dados and kept
// in the temporary folder. bench/todos.sh hands every benchmark that takes a
// shop the same file through TAVIK_BENCH_LOJA, so one run measures one shop;
// run alone, a benchmark keeps its own default.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { spawn } from 'node:child_process';
import { fileURLToPath } from 'node:url';

const GERADOR = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../tools/gerar-dados/gerar-dados.mjs');

// Three years of a busy shop: some 137 sales a day, its customers, the
// cash sessions, the ledger and the audit trail the page wrote for them.
export const TRES_ANOS = { artigos: 2000, vendas: 150000, clientes: 800, dias: 1095, semente: 7 };
// Ten years of the same shop, about 1 GiB: past the longest string V8 makes,
// so nothing that handles it may read the file into one.
// Made in three parts at once, each a span of whole years (a series, the
// year's ledger and log and a month's sales never straddle two parts), then
// joined: the machine's cores are shared, and one generator takes most of
// an hour.
export const DEZ_ANOS = { artigos: 2000, vendas: 500000, clientes: 800, dias: 3650, semente: 7, partes: 3 };

export function ficheiroLoja(o, nome = 'loja') {
  return path.join(os.tmpdir(), `tavik-bench-${nome}-${o.artigos}-${o.vendas}-${o.clientes ?? 200}-${o.dias ?? 0}.json`);
}

// The file of the shop (a promise of its name): generated in a process of its own, whose heap can
// hold a few hundred MiB of documents, and renamed into place only when
// whole, so a run cut short never leaves half a shop for the next.
export function gerarLoja(o, nome = 'loja') {
  const f = ficheiroLoja(o, nome);
  if (fs.existsSync(f)) return Promise.resolve(f);
  process.stderr.write(`generating the ${nome} shop (${JSON.stringify(o)}), once; it takes a while…\n`);
  const { partes = 1, ...opcoes } = o;
  const tmp = `${f}.${process.pid}.tmp`;
  const pedacos = partesDe(opcoes, partes).map((p, i) => ({ ...p, saida: partes > 1 ? `${tmp}.${i}` : tmp }));
  const args = (p) => {
    const a = ['--max-old-space-size=12000', GERADOR];
    for (const [k, v] of Object.entries(p)) a.push('--' + k, String(v));
    return a;
  };
  return Promise.all(pedacos.map((p) => new Promise((res, rej) => {
    const filho = spawn(process.execPath, args(p), { stdio: ['ignore', 'inherit', 'inherit'] });
    filho.on('exit', (c, sinal) => (c === 0 ? res() : rej(new Error(`the data generator failed (${c ?? sinal})`))));
  }))).then(() => {
    if (partes > 1) juntarPartes(pedacos.map((p) => p.saida), tmp);
    fs.renameSync(tmp, f);
    return f;
  }).finally(() => {
    fs.rmSync(tmp, { force: true });
    for (const p of pedacos) if (p.saida !== tmp) fs.rmSync(p.saida, { force: true });
  });
}

// The trading days ending yesterday, cut into spans of whole calendar years,
// each with its share of the sales.
function partesDe(o, n) {
  if (n <= 1) return [o];
  const ontem = new Date(Date.now() - 86400000);
  const dias = [];
  for (let i = o.dias - 1; i >= 0; i--) dias.push(new Date(Date.UTC(ontem.getUTCFullYear(), ontem.getUTCMonth(), ontem.getUTCDate() - i)).toISOString().slice(0, 10));
  const anos = [...new Set(dias.map((d) => d.slice(0, 4)))];
  const grupos = Array.from({ length: Math.min(n, anos.length) }, (_, i) => anos.slice(Math.floor((i * anos.length) / n), Math.floor(((i + 1) * anos.length) / n)));
  let feitas = 0;
  return grupos.map((g, i) => {
    const seus = dias.filter((d) => g.includes(d.slice(0, 4)));
    const vendas = i === grupos.length - 1 ? o.vendas - feitas : Math.round((o.vendas * seus.length) / dias.length);
    feitas += vendas;
    return { ...o, dias: seus.length, fim: seus.at(-1), vendas };
  });
}

// One shop from parts made apart: the settings, company and catalogues are
// the same in each (the same seed makes them); the series counters and the
// cash sessions are joined; every other key belongs to one part only.
function juntarPartes(partes, destino) {
  const IGUAIS = /^(cfg$|emp-|art-|cli-|for-|logo-)/;
  const sai = fs.openSync(destino, 'w');
  const escrever = (b) => {
    for (let feito = 0; feito < b.length; ) feito += fs.writeSync(sai, b, feito, b.length - feito);
  };
  let primeiro = true;
  const chave = (k) => {
    escrever(Buffer.from((primeiro ? '{' : ',') + JSON.stringify(k) + ':'));
    primeiro = false;
  };
  const vistas = new Set();
  const juntas = {};
  try {
    partes.forEach((f, i) => {
      const fd = fs.openSync(f, 'r');
      try {
        for (const c of chavesDoFicheiro(f)) {
          if (/^(ser|pos)-/.test(c.chave)) {
            const d = JSON.parse(lerIntervalo(fd, c.ini, c.fim).toString('utf8'));
            const j = juntas[c.chave];
            if (!j) juntas[c.chave] = d;
            else if (c.chave.startsWith('ser-')) Object.assign(j.s, d.s);
            else j.sessoes.push(...d.sessoes);
            continue;
          }
          if (IGUAIS.test(c.chave) && i > 0) continue;
          if (vistas.has(c.chave)) throw new Error(`${c.chave} is in two parts of the shop`);
          vistas.add(c.chave);
          chave(c.chave);
          for (let p = c.ini; p < c.fim; p += 16 << 20) escrever(lerIntervalo(fd, p, Math.min(c.fim, p + (16 << 20))));
        }
      } finally {
        fs.closeSync(fd);
      }
    });
    for (const [k, v] of Object.entries(juntas)) {
      chave(k);
      escrever(Buffer.from(JSON.stringify(v)));
    }
    escrever(Buffer.from('}'));
    fs.fsyncSync(sai);
  } finally {
    fs.closeSync(sai);
  }
}

// The shop todos.sh chose for this run, else null.
export function lojaEscolhida() {
  const f = process.env.TAVIK_BENCH_LOJA;
  if (!f) return null;
  if (!fs.existsSync(f)) throw new Error(`TAVIK_BENCH_LOJA names no file: ${f}`);
  return f;
}

// The top-level keys of a docs map in a file and the byte range of each
// value, in one pass over the file in pieces: a shop of ten years is past the
// longest string V8 can make, so it is never read whole.
export function chavesDoFicheiro(ficheiro) {
  const fd = fs.openSync(ficheiro, 'r');
  const buf = Buffer.alloc(16 << 20);
  const out = [];
  let prof = 0;
  let emTexto = false;
  let escape = false;
  let lendoChave = false;
  let bytesChave = [];
  let atual = null;
  let esperaValor = false;
  try {
    for (let base = 0; ; ) {
      const n = fs.readSync(fd, buf, 0, buf.length, base);
      if (!n) break;
      for (let i = 0; i < n; i++) {
        const c = buf[i];
        if (emTexto) {
          if (lendoChave) bytesChave.push(c);
          if (escape) escape = false;
          else if (c === 0x5c) escape = true;
          else if (c === 0x22) {
            emTexto = false;
            if (lendoChave) {
              lendoChave = false;
              bytesChave.pop();
              atual = { chave: JSON.parse('"' + Buffer.from(bytesChave).toString('utf8') + '"'), ini: -1, fim: -1 };
              bytesChave = [];
              esperaValor = true;
            }
          }
          continue;
        }
        if (c === 0x20 || c === 0x0a || c === 0x0d || c === 0x09) continue;
        if (esperaValor) {
          if (c === 0x3a) continue;
          atual.ini = base + i;
          esperaValor = false;
        }
        if (c === 0x22) {
          emTexto = true;
          if (prof === 1 && !atual) lendoChave = true;
        } else if (c === 0x7b || c === 0x5b) prof++;
        else if (c === 0x7d || c === 0x5d) {
          if (prof === 1 && atual) {
            atual.fim = base + i;
            out.push(atual);
            atual = null;
          }
          prof--;
        } else if (c === 0x2c && prof === 1 && atual) {
          atual.fim = base + i;
          out.push(atual);
          atual = null;
        }
      }
      base += n;
    }
  } finally {
    fs.closeSync(fd);
  }
  if (prof !== 0 || emTexto) throw new Error(`${ficheiro} is not a whole JSON object`);
  return out;
}

function lerIntervalo(fd, ini, fim) {
  const b = Buffer.alloc(fim - ini);
  for (let feito = 0; feito < b.length; ) feito += fs.readSync(fd, b, feito, b.length - feito, ini + feito);
  return b;
}

// The documents of the keys that pass the filter, parsed.
export function lerChaves(ficheiro, filtro) {
  const fd = fs.openSync(ficheiro, 'r');
  try {
    const out = {};
    for (const c of chavesDoFicheiro(ficheiro)) if (filtro(c.chave)) out[c.chave] = JSON.parse(lerIntervalo(fd, c.ini, c.fim).toString('utf8'));
    return out;
  } finally {
    fs.closeSync(fd);
  }
}

// A copy of a shop's file with the keys that pass the filter, those in
// trocas written with their new documents (and added when absent); the rest
// are copied as bytes. Renamed into place only when whole.
export function copiarLoja(origem, destino, { filtro = () => true, trocas = {} } = {}) {
  const tmp = `${destino}.${process.pid}.tmp`;
  const ent = fs.openSync(origem, 'r');
  const sai = fs.openSync(tmp, 'w');
  const escrever = (b) => {
    for (let feito = 0; feito < b.length; ) feito += fs.writeSync(sai, b, feito, b.length - feito);
  };
  try {
    let primeiro = true;
    const chave = (k) => {
      escrever(Buffer.from((primeiro ? '{' : ',') + JSON.stringify(k) + ':'));
      primeiro = false;
    };
    const feitas = new Set();
    for (const c of chavesDoFicheiro(origem)) {
      if (!filtro(c.chave)) continue;
      chave(c.chave);
      if (c.chave in trocas) {
        escrever(Buffer.from(JSON.stringify(trocas[c.chave])));
        feitas.add(c.chave);
        continue;
      }
      for (let p = c.ini; p < c.fim; p += 16 << 20) escrever(lerIntervalo(ent, p, Math.min(c.fim, p + (16 << 20))));
    }
    for (const [k, v] of Object.entries(trocas)) {
      if (feitas.has(k)) continue;
      chave(k);
      escrever(Buffer.from(JSON.stringify(v)));
    }
    escrever(Buffer.from(primeiro ? '{}' : '}'));
  } finally {
    fs.closeSync(ent);
    fs.closeSync(sai);
  }
  fs.renameSync(tmp, destino);
  return { ficheiro: destino, bytes: fs.statSync(destino).size };
}

// The same shop without its history: its settings, company, articles and
// customers, no documents, sessions, ledger or log. Kept beside the shop.
export function lojaVazia(ficheiro) {
  const f = ficheiro.replace(/\.json$/, '') + '-vazia.json';
  if (!fs.existsSync(f)) copiarLoja(ficheiro, f, { filtro: (k) => /^(cfg$|emp-|art-|cli-|for-|logo-)/.test(k) });
  return { ficheiro: f, bytes: fs.statSync(f).size };
}
