// What the backups screen says of a copy, gathered container by container:
// the count, the last numbers and whether the chains are whole, over a table
// of copies with the faults a chain can have.
import test from 'node:test';
import assert from 'node:assert/strict';
import { loadPage } from './harness.mjs';

const p = loadPage();
const bytes = (t) => new TextEncoder().encode(t);

// A series of n sales chained as issuing chains them.
async function serie(n, serieNome = 'CX1-2026') {
  const docs = [];
  for (let i = 1; i <= n; i++) {
    const d = {
      id: 's' + i, tipo: 'FR', serie: serieNome, num: i, numero: 'FR ' + serieNome + '/' + i,
      data: '2026-0' + (1 + (i % 3)) + '-10', criado: '2026-03-10T10:0' + i + ':00Z', totais: { total: 100 + i },
      prevHash: i > 1 ? docs[i - 2].hash : '',
    };
    d.hash = await p.hashDoc(d);
    docs.push(d);
  }
  return docs;
}

// The map of a copy, each sale in its own month's container.
const mapa = (docs) => {
  const m = { cfg: { users: [] } };
  for (const d of docs) (m['ven-loja-' + d.data.slice(0, 7)] ||= { docs: [] }).docs.push(d);
  return m;
};

async function resumo(m, verificar = true) {
  const r = p.cxResumoNovo(verificar);
  const b = bytes(JSON.stringify(m));
  await p.cxVendasDoMapa(b, 0, b.length, null, (k, c) => p.cxResumoJuntar(r, c));
  return p.cxResumoFim(r);
}

test('a copy is summed up one container at a time: count, last number, chains', async () => {
  const casos = [
    // Sales of one series spread over months out of their numbers' order.
    ['whole, across months', (s) => s, true],
    ['a link that points elsewhere', (s) => { s[2].prevHash = s[0].hash; return s; }, false],
    ['a document changed after it was chained', (s) => { s[1].totais.total = 1; return s; }, false],
    ['a document missing from the middle', (s) => s.filter((d) => d.num !== 3), false],
    ['a series that does not start at its first document', (s) => s.slice(1), false],
    ['older documents without a digest beside a whole chain', (s) => [{ id: 'velho', tipo: 'FT', serie: 'A', num: 9, data: '2025-12-01' }, ...s], true],
  ];
  for (const [nome, mudar, inteiras] of casos) {
    const docs = mudar(await serie(5));
    const r = await resumo(mapa(docs));
    assert.equal(r.inteiras, inteiras, nome);
    assert.equal(r.vendas, docs.length, nome);
    assert.deepEqual([...r.ids].sort(), docs.map((d) => d.id).sort(), nome);
    assert.equal(r.ultimos.find((u) => u.startsWith('FR')), 'FR CX1-2026/' + Math.max(...docs.filter((d) => d.tipo === 'FR').map((d) => d.num)), nome);
  }
  // A recovery file is only weighed, never checked.
  const r = await resumo(mapa(await serie(3)), false);
  assert.deepEqual([r.vendas, r.inteiras], [3, false]);
});
