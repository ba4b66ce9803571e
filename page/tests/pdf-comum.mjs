// Shared by the PDF and export tests: loads the writer's pieces alone and
// reads the files it makes the way a PDF reader would.
import vm from 'node:vm';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import { loadPage } from './harness.mjs';

export const PECAS_PDF = ['foundation/pdf-metricas.js', 'foundation/pdf.js', 'foundation/pdf-relatorio.js'];

// Reads a page name whether it is a global property or a top-level const.
export function nome(page, n) {
  return page[n] ?? vm.runInContext(n, page);
}

export function carregarPDF(globals = {}, extra = []) {
  const page = loadPage({ pieces: [...PECAS_PDF, ...extra], globals });
  return { page, PDF: nome(page, 'PDF') };
}

export const latin1 = (bytes) => Buffer.from(bytes).toString('latin1');

// Every cross-reference entry must point at "<n> 0 obj" and startxref at
// the table itself.
export function verificarXref(bytes) {
  const s = latin1(bytes);
  const sx = Number(/startxref\n(\d+)\n%%EOF$/.exec(s)[1]);
  if (s.slice(sx, sx + 5) !== 'xref\n') throw new Error('startxref does not point at xref');
  const m = /^xref\n0 (\d+)\n/.exec(s.slice(sx));
  const total = Number(m[1]);
  let p = sx + m[0].length;
  const entradas = [];
  for (let n = 0; n < total; n++, p += 20) entradas.push(s.slice(p, p + 20));
  if (entradas[0] !== '0000000000 65535 f \n') throw new Error('bad free entry');
  for (let n = 1; n < total; n++) {
    const off = Number(entradas[n].slice(0, 10));
    if (entradas[n].slice(10) !== ' 00000 n \n') throw new Error(`bad entry ${n}`);
    if (!s.startsWith(`${n} 0 obj\n`, off)) throw new Error(`object ${n} is not at ${off}`);
  }
  return { total, entradas };
}

export function gravarTemp(bytes, ext = '.pdf') {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tavik-pdf-'));
  const f = path.join(dir, 'doc' + ext);
  fs.writeFileSync(f, Buffer.from(bytes));
  return { dir, f };
}

export function correr(cmd, args) {
  return execFileSync(cmd, args, { encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] });
}

// A tiny real JPEG, made by the renderer from a one-page PDF, so that no
// binary fixture has to live in the repository.
export function jpegPequeno(PDF) {
  const d = new PDF.Doc();
  d.W = 40;
  d.H = 30;
  d.rect(0, 0, 40, 30, { fill: '#043A49' });
  const { dir, f } = gravarTemp(d.output());
  correr('pdftoppm', ['-jpeg', '-r', '36', '-singlefile', f, path.join(dir, 'img')]);
  return fs.readFileSync(path.join(dir, 'img.jpg'));
}
