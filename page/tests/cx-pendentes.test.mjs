import { test, mock, beforeEach, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { caixa, em, js, venda, IDENTIDADE } from './cx-ambiente.mjs';

beforeEach(() => mock.timers.enable({ apis: ['setTimeout', 'setInterval'] }));
afterEach(() => mock.timers.reset());

// The list the status bar counts is kept from one call to the next; after
// every kind of change a writer or a sync makes, it must still be what a
// walk over every sales document finds.
test('unsent sales stay exact through sales, sync marks, replaced and removed containers', async () => {
  const p = await caixa({ caixa: IDENTIDADE, docs: { 'ven-loja-2025-02': { docs: [venda('a0'), venda('a1', { sync: 'T' })] } } });
  em(p, `
    __n = 0;
    __nova = (extra) => Object.assign({ id: 'v' + __n++, tipo: 'FR', cx: 'cx-1' }, extra || {});
    __todas = () => Object.keys(Store.docs).filter((k) => /^ven-loja-\\d{4}-\\d{2}$/.test(k))
      .flatMap((k) => (Store.docs[k] && Array.isArray(Store.docs[k].docs) ? Store.docs[k].docs : []))
      .filter((d) => d && d.cx && !d.sync).map((d) => d.id);
    __mes = (k) => Store.docs[k] || (Store.docs[k] = { docs: [] });
  `);
  const passos = [
    ['a sale at the counter', `__mes('ven-loja-2025-02').docs.push(__nova())`],
    ['a sale in a new month', `__mes('ven-loja-2025-03').docs.push(__nova())`],
    ['a demonstration sale, never sent', `__mes('ven-loja-2025-03').docs.push(__nova({ cx: undefined, demo: 1 }))`],
    ['a sync marks sales in place', `for (const d of __mes('ven-loja-2025-02').docs) d.sync = 'T'`],
    ['more sales after it', `__mes('ven-loja-2025-03').docs.push(__nova(), __nova({ sync: 'T' }), __nova())`],
    ['a sync replaces the container with a copy', `Store.docs['ven-loja-2025-03'] = JSON.parse(JSON.stringify(Store.docs['ven-loja-2025-03']))`],
    ['the array replaced with an unsent sale added', `const c = __mes('ven-loja-2025-03'); c.docs = [...c.docs, __nova()]`],
    ['one record taken out and another put at the end', `const d = __mes('ven-loja-2025-03').docs; d.splice(0, 1); d.push(__nova())`],
    ['the last record swapped', `const d = __mes('ven-loja-2025-03').docs; d.pop(); d.push(__nova())`],
    ['a container removed', `delete Store.docs['ven-loja-2025-02']`],
    ['a container that is not a list', `Store.docs['ven-loja-2025-04'] = { docs: 'nada' }`],
    ['then it is', `Store.docs['ven-loja-2025-04'] = { docs: [__nova(), null] }`],
    ['nothing changed', ``],
  ];
  assert.deepEqual(js(em(p, 'cxPendentes()')).map((d) => d.id), ['a0']);
  for (const [o, codigo] of passos) {
    em(p, '{' + codigo + '}');
    assert.deepEqual(js(em(p, 'cxPendentes()')).map((d) => d.id), js(em(p, '__todas()')), o);
  }
  assert.ok(em(p, 'cxPendentes().length') > 2, 'the steps leave unsent sales to find');
});
