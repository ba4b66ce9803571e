// Amounts at the counter against the real shell: what the screen shows, the
// success dialog, the printed receipt and the stored sale agree to the cent
// over awkward prices and rates; the exact total shown is accepted as cash,
// and change is given for cash only.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import { startRegister, openRegister, shopDocs } from './fixture.mjs';

const NB = '\u00a0';

// [code, net price, rate, quantity as typed]: each total lands on or near a
// half cent, where rounding the binary value and rounding the decimal differ.
const CASOS = [
  ['P1', 2.5, 7, '1'], // 2,675
  ['P2', 12.53, 14, '1'], // 14,2842
  ['P3', 1.5, 7, '1'], // 1,605
  ['P4', 8.345, 5, '1'], // 8,76225
  ['P5', 0.125, 14, '3'], // 0,4275
  ['P6', 3.5, 5, '2,5'], // 9,1875
  ['P7', 10.075, 14, '1'], // 11,4855
];

const artigos = CASOS.map(([cod, pv, iva], i) => ({
  id: 'w' + i, cod, desc: 'Artigo ' + cod, tipo: 'P', un: 'UN', familia: '', barras: '', pv, pc: 0, iva,
  isencao: '', contaVenda: '', contaCompra: '', stock: false,
}));

let r = null;
after(async () => { await r?.stop(); });

// "1 234,56" as shown → 1234.56
const lerMostrado = (t) => Number(String(t).replace(/[^\d,-]/g, '').replace(',', '.'));

async function talao(page) {
  const [d] = await Promise.all([page.waitForEvent('download'), page.click('#pos-imp')]);
  const f = path.join(r.base, d.suggestedFilename());
  await d.saveAs(f);
  return execFileSync('pdftotext', ['-layout', f, '-'], { encoding: 'utf8' }).replace(/\u00a0/g, ' ');
}

test('screen, dialog, receipt and stored sale agree to the cent; the exact total is accepted', async () => {
  r = await startRegister({ docs: shopDocs({ 'art-demo': { itens: artigos }, 'cli-demo': { itens: [] } }) });
  const { page } = r;
  await openRegister(r);
  await page.waitForSelector('#cx-fundo');
  // The float as a shop writes it: a dot groups the thousands.
  await page.fill('#cx-fundo', '10.000');
  await page.click('button:has-text("Abrir caixa")');
  await page.waitForSelector('#pos-q');
  assert.equal(await page.evaluate(() => sessaoAberta().fundo), 10000);

  for (const [cod, , iva, qtd] of CASOS) {
    await page.fill('#pos-q', cod);
    await page.press('#pos-q', 'Enter');
    await page.waitForSelector('.pos-linha');
    if (qtd !== '1') {
      await page.fill('.pos-qi', qtd);
      await page.press('.pos-qi', 'Tab');
      await page.waitForFunction((q) => document.querySelector('.pos-qi').value === q, qtd);
    }
    const ecraTotal = (await page.textContent('.pos-total span:last-child')).replace(/\s*Kz$/, '').trim();
    const ecraIva = (await page.textContent('.pos-tot-bi > span:nth-child(2) > span:last-child')).trim();
    // A cent short is refused; the exact figure shown is taken, with no change.
    const menos = (lerMostrado(ecraTotal) * 100 - 1) / 100;
    await page.fill('#pos-ent', menos.toFixed(2).replace('.', ','));
    await page.keyboard.press('F9');
    assert.equal(await page.textContent('#pos-err'), 'O valor entregue é inferior ao total.', cod);
    await page.fill('#pos-ent', ecraTotal);
    assert.equal(await page.textContent('#pos-troco'), '0,00', cod);
    await page.keyboard.press('F9');
    await page.waitForSelector('.md >> text=Venda concluída');
    const dialogo = (await page.textContent('.md .kpi .v')).trim();
    assert.equal(await page.$('.md .pos-ktroco'), null, `${cod}: no change on an exact payment`);
    const d = await page.evaluate(() => acharDoc('ven', POS.ult).d);
    const txt = await talao(page);

    const total = lerMostrado(ecraTotal);
    assert.equal(dialogo.replace(/\u00a0/g, ' '), ecraTotal.replace(/\u00a0/g, ' '), `${cod}: dialog = screen`);
    assert.equal(d.totais.total, total, `${cod}: stored = screen`);
    assert.equal(d.entregue, total, `${cod}: amount given stored as typed`);
    assert.equal(d.totais.iva, lerMostrado(ecraIva), `${cod}: stored IVA = screen`);
    const linhaTotal = txt.match(/TOTAL\s+([\d ,-]+)/);
    assert.ok(linhaTotal, `${cod}: receipt total line`);
    assert.equal(lerMostrado(linhaTotal[1]), total, `${cod}: receipt = stored`);
    const taxa = txt.match(new RegExp(`IVA ${iva}%: base ([\\d ,]+) · imposto ([\\d ,]+)`));
    assert.ok(taxa, `${cod}: receipt rate line`);
    assert.equal(lerMostrado(taxa[2]), d.totais.iva, `${cod}: the rate line's IVA = the receipt's IVA`);
    assert.equal(lerMostrado(taxa[1]), d.totais.base, `${cod}: the rate line's base = the receipt's base`);
    assert.match(txt, new RegExp(`Entregue ${ecraTotal.replace(/\u00a0/g, ' ')} · Troco 0,00`), cod);
    await page.waitForSelector('.md', { state: 'detached' });
  }
  assert.deepEqual(r.errors, []);
});

test('change is shown and stored for cash only', async () => {
  const { page } = r;
  await page.fill('#pos-q', 'P2');
  await page.press('#pos-q', 'Enter');
  await page.waitForSelector('.pos-linha');
  await page.fill('#pos-ent', '10.000');
  assert.equal(await page.textContent('#pos-troco'), `9${NB}985,72`);
  // Switched to card: the cash typed is dropped, no change anywhere.
  await page.click('.pos-meios >> text=Multicaixa');
  assert.equal(await page.$('#pos-ent'), null);
  await page.keyboard.press('F9');
  await page.waitForSelector('.md >> text=Venda concluída');
  assert.equal(await page.$('.md .pos-ktroco'), null);
  const d = await page.evaluate(() => acharDoc('ven', POS.ult).d);
  assert.deepEqual([d.meio, d.entregue], ['Multicaixa', d.totais.total]);
  const txt = await talao(page);
  assert.match(txt, /Pago: Multicaixa/);
  assert.doesNotMatch(txt, /Troco/);

  // Back on cash the typed field starts empty; text is refused in place.
  await page.click('.pos-meios >> text=Numerário');
  await page.fill('#pos-q', 'P2');
  await page.press('#pos-q', 'Enter');
  await page.waitForSelector('.pos-linha');
  assert.equal(await page.inputValue('#pos-ent'), '');
  await page.fill('#pos-ent', 'dez mil');
  assert.equal(await page.textContent('#pos-troco'), '—');
  assert.match(await page.textContent('#pos-err'), /^Valor entregue: Valor inválido: «dez mil»/);
  await page.keyboard.press('F9');
  assert.equal(await page.$('.md'), null, 'nothing issued');
  await page.fill('#pos-ent', '20.000');
  assert.equal(await page.textContent('#pos-troco'), `19${NB}985,72`);
  await page.keyboard.press('F9');
  await page.waitForSelector('.md >> text=Venda concluída');
  assert.match(await page.textContent('.md .pos-ktroco'), new RegExp(`19${NB}985,72`));
  const c = await page.evaluate(() => acharDoc('ven', POS.ult).d);
  assert.deepEqual([c.meio, c.entregue], ['Numerário', 20000]);
  assert.match(await talao(page), /Entregue 20 000,00 · Troco 19 985,72/);

  // On disk as on the screen.
  const disco = await r.estado();
  assert.ok(disco['pos-demo'].sessoes[0].fundo === 10000);
  assert.deepEqual(r.errors, []);
});
