import test from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { gerar, DESTINO } from '../foundation/pdf-metricas-gerar.mjs';

// The committed table must be exactly what the generator makes from the
// installed AFM files (scripts/install-deps.sh installs them).
test('the committed width table matches the AFM files', () => {
  assert.equal(fs.readFileSync(DESTINO, 'utf8'), gerar());
});
