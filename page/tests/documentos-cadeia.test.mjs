// The digest chain as a tax inspector checks it, issues that overlap, and
// the index of series when the store changes under it.
import test from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { paginaVendas, rascunhoFR, emitir, em } from './documentos-ambiente.mjs';

// Recomputes every digest of one type and series from the stored fields
// alone, in date and issuing order, and follows the links between them.
function verificarSerie(p, tipo, serie) {
  const prefixo = p.HASH_PREFIXO;
  assert.equal(prefixo.length, 7);
  assert.match(prefixo, /^[\x20-\x7e]{7}$/);
  const docs = Object.keys(p.Store.docs)
    .filter((k) => /^ven-demo-\d{4}-\d{2}$/.test(k))
    .flatMap((k) => p.Store.docs[k].docs)
    .filter((d) => d.tipo === tipo && d.serie === serie)
    .sort((a, b) => (a.data + a.criado < b.data + b.criado ? -1 : 1));
  let anterior = '';
  docs.forEach((d, i) => {
    assert.equal(d.num, i + 1, 'numbers rise by one');
    assert.equal(d.prevHash, anterior, d.numero + ' links to the one before');
    const txt = prefixo + [d.data, d.criado, d.numero, d.totais.total.toFixed(2), d.prevHash].join(';');
    assert.equal(d.hash, createHash('sha256').update(txt, 'utf8').digest('hex'), d.numero + ' digest');
    anterior = d.hash;
  });
  return docs;
}

test('an inspector recomputes the whole chain, annulled documents included', async () => {
  const p = await paginaVendas();
  const datas = ['2025-03-01', '2025-03-01', '2025-03-30', '2025-04-02', '2025-05-15'];
  const ids = [];
  for (const [i, data] of datas.entries()) {
    ids.push((await emitir(p, rascunhoFR([{ preco: 1234.5 * (i + 1), qtd: '1,5' }], { data }))).id);
  }
  // Annulled in place: it keeps its number and its digest.
  const { d } = em(p, `acharDoc('ven', ${JSON.stringify(ids[2])})`);
  d.estado = 'A';
  const seguinte = await emitir(p, rascunhoFR([{}], { data: '2025-05-15' }));
  assert.equal(seguinte.num, 6);
  assert.equal(verificarSerie(p, 'FR', 'DEMO-2025').length, 6);
});

test('issues fired at once get consecutive numbers and one unbroken chain', async () => {
  const p = await paginaVendas();
  const n = 25;
  const todos = await Promise.all(
    Array.from({ length: n }, (_, i) => emitir(p, rascunhoFR([{ preco: 10 + i }], { data: '2025-06-0' + (1 + Math.floor(i / 10)) }))),
  );
  assert.deepEqual(
    todos.map((d) => d.num),
    Array.from({ length: n }, (_, i) => i + 1),
  );
  assert.equal(new Set(todos.map((d) => d.prevHash)).size, n, 'no two chain to the same document');
  // Both months' containers were each created once and hold every sale.
  assert.equal(p.Store.docs['ven-demo-2025-06'].docs.length, n);
  verificarSerie(p, 'FR', 'DEMO-2025');
});

test('a refused issue does not hold up the ones queued behind it', async () => {
  const p = await paginaVendas();
  const r = await Promise.allSettled([
    emitir(p, rascunhoFR([{}])),
    emitir(p, rascunhoFR([{}], { data: '' })),
    emitir(p, rascunhoFR([{}])),
  ]);
  assert.deepEqual(
    r.map((x) => x.status),
    ['fulfilled', 'rejected', 'fulfilled'],
  );
  assert.equal(r[2].value.prevHash, r[0].value.hash);
});

test('without SHA-256 the digest falls back to djb2: "x" and at most eight hex digits', async () => {
  const p = await paginaVendas();
  em(p, 'crypto = undefined');
  const a = await emitir(p, rascunhoFR([{}]));
  const b = await emitir(p, rascunhoFR([{}]));
  for (const d of [a, b]) {
    assert.match(d.hash, /^x[0-9a-f]{1,8}$/);
    let h = 5381;
    const txt = p.HASH_PREFIXO + [d.data, d.criado, d.numero, d.totais.total.toFixed(2), d.prevHash].join(';');
    for (const ch of txt) h = (h * 33 + ch.charCodeAt(0)) % 2 ** 32;
    assert.equal(d.hash, 'x' + h.toString(16));
  }
  assert.equal(b.prevHash, a.hash);
  // A character outside the BMP counts by its first UTF-16 unit only.
  assert.equal(em(p, 'hashDjb2("😀")'), em(p, 'hashDjb2("\\ud83d")'));
});

test('the series index follows the store when documents change under it', async () => {
  const p = await paginaVendas();
  const a = await emitir(p, rascunhoFR([{}]));
  // A reload or sync puts a new container object in place, with more documents.
  const outro = JSON.parse(JSON.stringify(p.Store.docs['ven-demo-2025-03']));
  for (let i = 2; i <= 4; i++) {
    outro.docs.push({ ...outro.docs[0], id: 'ext' + i, num: i, numero: 'FR DEMO-2025/' + i, hash: 'h' + i, criado: new Date(Date.parse(a.criado) + i).toISOString() });
  }
  p.Store.docs['ven-demo-2025-03'] = outro;
  const b = await emitir(p, rascunhoFR([{}]));
  assert.equal(b.num, 5);
  assert.equal(b.prevHash, 'h4');
  // A later month appearing from elsewhere is seen as well.
  p.Store.docs['ven-demo-2025-07'] = { docs: [{ ...outro.docs[0], id: 'ext9', num: 9, data: '2025-07-01', hash: 'h9' }] };
  const tarde = await emitir(p, rascunhoFR([{}], { data: '2025-07-01' }));
  assert.deepEqual([tarde.num, tarde.prevHash], [10, 'h9']);
  // And a container that goes away (linking drops the demonstration data).
  for (const k of Object.keys(p.Store.docs)) if (k.startsWith('ven-demo-')) delete p.Store.docs[k];
  delete p.Store.docs['ser-demo'];
  const c = await emitir(p, rascunhoFR([{}], { data: '2025-08-01' }));
  assert.deepEqual([c.num, c.prevHash], [1, '']);
});

test('a clock set back does not put a new document before the previous one', async () => {
  const p = await paginaVendas();
  const a = await emitir(p, rascunhoFR([{}], { data: '2025-03-14' }));
  const futuro = new Date(Date.parse(a.criado) + 3600e3).toISOString();
  em(p, `Store.docs['ven-demo-2025-03'].docs[0].criado = ${JSON.stringify(futuro)}`);
  // The first record's instant now lies an hour ahead of the till's clock.
  p.Store.docs['ven-demo-2025-03'].docs[0].hash = 'h1';
  const b = await emitir(p, rascunhoFR([{}], { data: '2025-03-14' }));
  assert.ok(b.criado > futuro);
  const c = await emitir(p, rascunhoFR([{}], { data: '2025-03-14' }));
  assert.deepEqual([b.prevHash, c.prevHash], ['h1', b.hash]);
});
