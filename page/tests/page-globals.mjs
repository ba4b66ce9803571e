// Top-level names declared by the page's script pieces, for the linter:
// each piece may use what any other piece declares.
import fs from 'node:fs';
import path from 'node:path';
import { PAGE_DIR, scriptPieces } from './harness.mjs';

export function pageGlobals() {
  const names = {};
  const decl = /^(?:async\s+)?(?:function\*?\s+([A-Za-z_$][\w$]*)|(?:const|let|var|class)\s+([A-Za-z_$][\w$]*))/gm;
  for (const piece of scriptPieces()) {
    const src = fs.readFileSync(path.join(PAGE_DIR, piece), 'utf8');
    for (const m of src.matchAll(decl)) names[m[1] || m[2]] = 'writable';
  }
  return names;
}
