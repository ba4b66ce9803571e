import { test, mock, beforeEach, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { caixa, em, settle } from './cx-ambiente.mjs';

beforeEach(() => mock.timers.enable({ apis: ['setTimeout', 'setInterval'] }));
afterEach(() => mock.timers.reset());

// What the first sale would build, the register builds while it waits for
// the operator; the sale then finds it current and numbers on from it.
test('the register builds the index of series and the ledger once idle after boot', async () => {
  const p = await caixa();
  assert.equal(em(p, 'IDX_SERIES.size'), 0);
  mock.timers.tick(250);
  await settle();
  assert.equal(em(p, 'IDX_SERIES.size'), 1);
  assert.ok(em(p, 'LEDGER.c !== null'));
  const ix = em(p, 'IDX_SERIES.get("ven|demo")');
  assert.equal(em(p, 'idxSeries("ven")'), ix, 'still current when the sale asks');
});
