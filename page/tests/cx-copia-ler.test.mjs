// A shop's file read member by member from its bytes, as the backups screen
// reads copies too long to decode whole: the same values JSON.parse gives,
// and a file cut short or malformed refused.
import test from 'node:test';
import assert from 'node:assert/strict';
import { loadPage } from './harness.mjs';

const p = loadPage({ pieces: ['register/cx-copia-ler.js'] });
const bytes = (t) => new TextEncoder().encode(t);

function lidos(texto) {
  const b = bytes(texto);
  const out = {};
  for (const [k, v0, v1] of p.cxMembros(b)) {
    if (k !== null) out[k] = JSON.parse(new TextDecoder().decode(b.subarray(v0, v1)));
  }
  return out;
}

test('every member comes back as JSON.parse reads it, whatever its strings hold', () => {
  const mapa = {
    'ven-loja-2026-01': { docs: [{ id: 'a', obs: 'vírgula, chaveta } e [ parênteses ] e "aspas"', n: 1 }] },
    'chave "com" aspas\\ e \u00e7': [1, [2, { x: '}' }], -3.5e2, true, null],
    '': '',
    vazio: {},
    lista: [],
    texto: 'termina em barra \\',
    numero: 0,
    '😀': 'fora do plano básico',
  };
  for (const texto of [JSON.stringify(mapa), JSON.stringify(mapa, null, 2), '{}', ' \n{ }\r\n']) {
    assert.deepEqual(lidos(texto), JSON.parse(texto), texto.slice(0, 60));
  }
});

test('a member of some MiB is read whole, its reader let go on along the way', () => {
  // Quotes escaped and not, and runs of backslashes, across the points
  // where the reader is let go.
  const grande = Array.from({ length: 120000 }, (_, i) => ['a "b" c', 'd \\', '\\"}', '{[' + i][i % 4]);
  const mapa = { antes: 1, grande, depois: { ultimo: 'x' } };
  const b = bytes(JSON.stringify(mapa));
  const passos = Array.from(p.cxMembros(b));
  assert.ok(passos.filter(([k]) => k === null).length >= 1, 'the reader is let go inside the long value');
  assert.deepEqual(passos.filter(([k]) => k !== null).map(([k]) => k), ['antes', 'grande', 'depois']);
  assert.deepEqual(lidos(JSON.stringify(mapa)), mapa);
});

test('a file cut short or malformed is refused, not read in part', () => {
  const bom = JSON.stringify({ a: { b: [1, 2] }, c: 'x' });
  for (let n = 1; n < bom.length; n++) {
    assert.throws(() => lidos(bom.slice(0, n)), undefined, bom.slice(0, n));
  }
  for (const mau of ['[]', '"x"', '{"a" 1}', '{"a":}', '{"a":1 "b":2}', '{a:1}', '{"a":1]']) {
    assert.throws(() => lidos(mau), undefined, mau);
  }
});

test('a recovery file gives its date and its sales, and only them', async () => {
  const venda = { id: 'v1', numero: 'FR X/1' };
  const f = { formato: 'tavik-caixa-copia', criado: '2026-12-15T10:00:00Z', docs: { 'ven-loja-2026-12': { docs: [venda] }, 'art-loja': { itens: [] } } };
  const lido = await p.cxLerFicheiroCopia(bytes(JSON.stringify(f, null, 1)));
  assert.equal(lido.criado, f.criado);
  assert.deepEqual(JSON.parse(JSON.stringify(lido.docs)), { 'ven-loja-2026-12': { docs: [venda] } });
  await assert.rejects(p.cxLerFicheiroCopia(bytes('{"formato":"x","docs":[]}')));
  await assert.rejects(p.cxLerFicheiroCopia(bytes('{"formato":"x"}')));
});
