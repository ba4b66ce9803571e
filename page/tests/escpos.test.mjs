// The receipt printer's text: every Portuguese letter in both code pages,
// read back by the system's own tables, and lines that never outgrow the paper.
import test from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { loadPage } from './harness.mjs';

const p = loadPage({ pieces: ['sales/escpos.js'] });
const iconv = (bytes, cp) => execFileSync('iconv', ['-f', cp, '-t', 'UTF-8'], { input: Buffer.from(bytes) }).toString('utf8');

test('Portuguese letters survive both code pages; what a page lacks loses only its accent', () => {
  const letras = 'áàâãçéêíóôõúüÁÀÂÃÇÉÊÍÓÔÕÚÜºª·';
  for (const [pagina, cp] of [[860, 'CP860'], [850, 'CP850']]) {
    assert.equal(iconv(p.escposTexto(letras, pagina), cp), letras, cp);
    assert.equal(iconv(p.escposTexto('Ščť — 5 €', pagina), cp), 'Sct - 5 ?', cp);
  }
});

test('wrapping keeps every line within the columns, breaking at spaces', () => {
  const casos = [
    ['Arroz agulha extra longo 5 kg embalagem familiar', 32],
    ['Sumo', 32],
    ['Uma_palavra_sem_espaços_que_não_cabe_em_linha_nenhuma', 16],
  ];
  for (const [t, w] of casos) {
    const l = p.escposPartir(t, w);
    assert.ok(l.every((x) => Array.from(x).length <= w), JSON.stringify(l));
    assert.equal(l.join(' ').replace(/\s+/g, ''), t.replace(/\s+/g, ''));
  }
});
