// A short load: clients at once mixing pings, page loads and saves; no answer
// may be an error and dados.json must be whole at every read. The full load
// with its memory figures is bench/carga.mjs.
import assert from 'node:assert/strict';
import { it } from 'node:test';

import * as apoio from './apoio.mjs';
import { carga } from '../../../bench/carga.mjs';

it('answers every request of many clients at once and never shows a torn dados.json', { timeout: 120000 }, async () => {
  const r = await carga({ apoio, clientes: 12, segundos: 5, mibMapa: 1, regresso: 0 });
  assert.deepEqual(r.erros, []);
  assert.ok(r.contagem.guardar > 0 && r.contagem.pagina > 0 && r.contagem.ping > 0, JSON.stringify(r.contagem));
  assert.ok(r.leituras > 0);
});
