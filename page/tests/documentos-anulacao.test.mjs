// Annulment: the dialog, its refusals and what it changes.
import test from 'node:test';
import assert from 'node:assert/strict';
import { paginaVendas, rascunhoFR, emitir, em } from './documentos-ambiente.mjs';

const tick = () => new Promise((r) => setTimeout(r, 0));

// Opens the annulment of a sales document and answers its dialog.
async function anular(p, id, resposta) {
  const fim = em(p, `anularDoc('ven', ${JSON.stringify(id)})`);
  await tick();
  if (resposta !== undefined) {
    p.__elements['anul-motivo'] = { value: resposta };
    if (resposta === null) em(p, 'anulCancelar()');
    else em(p, 'anulConfirmar()');
  }
  return fim;
}

test('annulling marks the record, removes its entry, and the series goes on after it', async () => {
  const p = await paginaVendas();
  const a = await emitir(p, rascunhoFR([{}]));
  const apagados = [];
  p.apagarLancRef = (ref) => apagados.push(ref);
  await anular(p, a.id, '  Erro de caixa  ');
  assert.match(p.__modais[0], /Anular <span class="notr">FR DEMO-2025\/1<\/span>/);
  const { d } = em(p, `acharDoc('ven', ${JSON.stringify(a.id)})`);
  assert.equal(d.estado, 'A');
  assert.equal(d.motivoAnul, 'Erro de caixa');
  assert.equal(d.anuladoPor, 'caixa');
  assert.match(d.anuladoEm, /Z$/);
  assert.equal(d.lanc, null);
  assert.equal(d.num, 1);
  assert.equal(d.hash, a.hash);
  assert.deepEqual(apagados, ['doc-' + a.id]);
  const log = p.Store.docs['log-demo-' + new Date().getFullYear()].ev.at(-1);
  assert.deepEqual([log.acao, log.ref, log.det], ['Documento anulado', 'FR DEMO-2025/1', 'Erro de caixa']);
  const b = await emitir(p, rascunhoFR([{}]));
  assert.deepEqual([b.num, b.prevHash], [2, a.hash]);
});

test('the dialog: a blank reason keeps it open, "Cancelar" changes nothing', async () => {
  const p = await paginaVendas();
  const a = await emitir(p, rascunhoFR([{}]));
  const fim = em(p, `anularDoc('ven', ${JSON.stringify(a.id)})`);
  await tick();
  p.__elements['anul-motivo'] = { value: '   ' };
  em(p, 'anulConfirmar()');
  assert.deepEqual(JSON.parse(JSON.stringify(p.__toasts.at(-1))), { m: 'Indique o motivo.', kind: 'bad' });
  assert.ok(!p.__modais.fechado, 'still open');
  em(p, 'anulCancelar()');
  await fim;
  assert.equal(em(p, `acharDoc('ven', ${JSON.stringify(a.id)}).d.estado`), 'N');
});

test('refusals leave the record untouched', async () => {
  const p = await paginaVendas({ emp: { bloqueios: {} } });
  const ft = await emitir(p, rascunhoFR([{}], { tipo: 'FT' }));
  const nc = await emitir(p, rascunhoFR([{}], { tipo: 'NC', ref: [ft.id] }));
  // A credit note owes nothing, so a receipt may name it only for nothing.
  const rc = await emitir(p, rascunhoFR([], { tipo: 'RC', liq: [{ doc: nc.id, valor: 0, ret: 0 }] }));
  const casos = [
    [ft.id, 'O documento tem recibos, pagamentos ou notas de crédito associados. Anule-os primeiro.'],
    [nc.id, 'O documento tem recibos, pagamentos ou notas de crédito associados. Anule-os primeiro.'],
  ];
  for (const [id, msg] of casos) {
    await anular(p, id);
    assert.equal(p.__toasts.at(-1).m, msg);
    assert.equal(p.__toasts.at(-1).kind, 'bad');
  }
  assert.equal(p.__modais.length, 0, 'no dialog opened');
  // Once the receipt is annulled the credit note may go, then the invoice.
  await anular(p, rc.id, 'x');
  await anular(p, nc.id, 'x');
  await anular(p, ft.id, 'x');
  assert.equal(em(p, `acharDoc('ven', ${JSON.stringify(ft.id)}).d.estado`), 'A');
  // A locked month refuses with its message.
  const b = await emitir(p, rascunhoFR([{}]));
  em(p, `EMP().bloqueios['2025-03'] = true`);
  await anular(p, b.id);
  assert.match(p.__toasts.at(-1).m, /^O período 2025-03 está/);
  assert.equal(em(p, `acharDoc('ven', ${JSON.stringify(b.id)}).d.estado`), 'N');
  // An unknown id does nothing at all.
  const n = p.__toasts.length;
  await anular(p, 'nada');
  assert.equal(p.__toasts.length, n);
});
