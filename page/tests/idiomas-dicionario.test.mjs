// The dictionary as the page carries it: generated from its source, sound
// entries, and an entry for every whole message the register can show.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { gerar, DESTINO, LINGUAS, lerDicionario, problemas } from '../foundation/i18n/gerar.mjs';
import { loadPage, PAGE_DIR } from './harness.mjs';

test('the page carries the dictionary as generated from its source', () => {
  assert.equal(fs.readFileSync(DESTINO, 'utf8'), gerar(), 'run: node page/foundation/i18n/gerar.mjs');
});

test('every entry is a lookup key with a translation of its own and as many # as its key', () => {
  for (const l of LINGUAS) assert.deepEqual(problemas(l, lerDicionario(l)), []);
});

test('the faults of an entry are told apart', () => {
  const p = problemas('en', { 'Vendas': 'Vendas', 'a  b': 'x', '# itens': 'items', 'Total': '' });
  assert.equal(p.length, 4);
});

// Messages written whole in the register's code (toasts, issuing errors,
// the link's messages); those built around a name or a number are the
// screens' business and are left out.
function mensagens() {
  const pastas = ['sales', 'shop', 'register', 'foundation'];
  const padroes = [
    /\btoast\('([^'\n]+)'[,)]/g,
    /\b(?:erroEmissao|posErro|confirmar)\('([^'\n]+)'[,)]/g,
    /^const (?:CX_)?MSG_\w+ = '([^'\n]+)';/gm,
  ];
  const fora = new Set(['foundation/pdf.js', 'foundation/pdf-relatorio.js', 'sales/talao.js', 'sales/documento-a4.js', 'sales/relatorio-caixa.js']);
  const out = new Set();
  for (const pasta of pastas) {
    for (const f of fs.readdirSync(path.join(PAGE_DIR, pasta))) {
      if (!f.endsWith('.js') || f.startsWith('idiomas') || fora.has(`${pasta}/${f}`)) continue;
      const src = fs.readFileSync(path.join(PAGE_DIR, pasta, f), 'utf8');
      for (const re of padroes) for (const m of src.matchAll(re)) out.add(m[1]);
    }
  }
  return [...out];
}

test('every whole message of the register has a translation in each language', () => {
  const msgs = mensagens();
  assert.ok(msgs.length > 20, 'the messages were found in the sources');
  // null in the source marks a message written the same in that language.
  const fonte = JSON.parse(fs.readFileSync(path.join(PAGE_DIR, 'foundation/i18n/dicionario.json'), 'utf8'));
  const faltam = {};
  for (const l of LINGUAS) {
    const storage = { getItem: () => l, setItem() {}, removeItem() {} };
    const p = loadPage({ globals: { localStorage: storage } });
    const f = msgs.filter((m) => !Object.hasOwn(fonte, m) && p.i18nTxt(m) === null);
    if (f.length) faltam[l] = f;
  }
  assert.deepEqual(faltam, {});
});
