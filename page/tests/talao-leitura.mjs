// Reads the printed forms back the way a PDF reader and a person would.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { execFileSync } from 'node:child_process';

export const latin1 = (b) => Buffer.from(b).toString('latin1');

// Checks the file with qpdf and returns its text as pdftotext reads it.
export function ler(bytes) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tavik-talao-'));
  const f = path.join(dir, 'f.pdf');
  fs.writeFileSync(f, Buffer.from(bytes));
  execFileSync('qpdf', ['--check', f], { stdio: 'pipe' });
  const txt = execFileSync('pdftotext', ['-enc', 'UTF-8', f, '-'], { encoding: 'utf8' });
  fs.rmSync(dir, { recursive: true });
  return txt;
}

// The texts drawn on the page, in drawing order, with font, size, colour
// and position as the content stream gives them.
export function textos(pdf) {
  const re = /BT \/F(\d) ([\d.]+) Tf ([\d.]+ [\d.]+ [\d.]+) rg ([\d.-]+) ([\d.-]+) Td \(((?:\\.|[^\\)])*)\) Tj ET/g;
  // WinAnsi differs from Latin-1 only in 128-159; these are the ones we print.
  const ansi = { 0x85: '…', 0x96: '–', 0x97: '—', 0x80: '€' };
  const cp = { decode: (b) => Array.from(b, (c) => ansi[c] || String.fromCharCode(c)).join('') };
  const lit = (s) => {
    const bytes = [];
    for (let i = 0; i < s.length; i++) {
      if (s[i] !== '\\') bytes.push(s.charCodeAt(i));
      else if (/[0-7]/.test(s[i + 1])) {
        bytes.push(parseInt(s.slice(i + 1, i + 4), 8));
        i += 3;
      } else bytes.push(s.charCodeAt(++i));
    }
    return cp.decode(new Uint8Array(bytes));
  };
  return [...pdf.matchAll(re)].map((m) => ({ bold: m[1] === '2', size: Number(m[2]), cor: m[3], x: Number(m[4]), y: Number(m[5]), t: lit(m[6]) }));
}


// The texts of each page, one list per content stream in page order.
export function textosPorPagina(pdf) {
  return [...pdf.matchAll(/stream\n([\s\S]*?)\nendstream/g)].map((m) => textos(m[1]));
}
