// An independent check of a sales series, written from the documents' rules
// and not from the page's code.
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';

// Checks a series the way an inspector would, from the stored documents
// alone: every number from 1 once, each digest the SHA-256 of its document's
// fields and the previous digest, each document pointing at the one before.
export function verificarSerie(docs, tipo, serie) {
  const lista = Object.keys(docs)
    .filter((k) => k.startsWith('ven-'))
    .flatMap((k) => docs[k].docs || [])
    .filter((d) => d.tipo === tipo && d.serie === serie)
    .sort((a, b) => a.num - b.num);
  lista.forEach((d, i) => {
    assert.equal(d.num, i + 1, `${serie}: number ${i + 1} once and in order (${lista.map((x) => x.num)})`);
    const texto = 'TVKCX01' + [d.data, d.criado, d.numero, Number(d.totais.total).toFixed(2), d.prevHash || ''].join(';');
    assert.equal(d.hash, createHash('sha256').update(texto, 'utf8').digest('hex'), `${d.numero}: its digest`);
    assert.equal(d.prevHash || '', i ? lista[i - 1].hash : '', `${d.numero}: chained to the one before`);
  });
  return lista;
}
