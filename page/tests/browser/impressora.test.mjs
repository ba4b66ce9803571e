// The receipt printer at the counter, against the real shell and a test
// printer on loopback: F9 prints the receipt by itself, the bytes read back
// by a reader of their own say what the PDF says, and a printer that refuses,
// stalls or has no paper costs the receipt, never the sale.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import { startRegister, openRegister, eventually } from './fixture.mjs';
import { impressoraDeTeste, impressoraParada } from './impressora-teste.mjs';
import { lerEscPos, palavras } from '../escpos-leitura.mjs';

let aberto = null;
let impressora = null;
after(async () => {
  await aberto?.stop();
  await impressora?.fechar();
});

// One test printer at a time; each left open would keep the run alive.
async function novaImpressora(o) {
  await impressora?.fechar();
  impressora = await impressoraDeTeste(o);
  return impressora;
}

const config = (porta, extra = {}) => ({
  ligacao: 'rede', destino: '127.0.0.1', porta: String(porta), largura: 80, pagina: 860, auto: true, gaveta: true, copias: 1, ...extra,
});

// A fresh register (the demonstration shop) with the printer set, an open
// session and one article whose name holds every accented letter of ours.
async function balcao(imp) {
  await aberto?.stop();
  aberto = await startRegister({ docs: { 'imp-caixa': imp } });
  const page = await openRegister(aberto);
  await page.waitForSelector('#cx-fundo');
  await page.click('button:has-text("Abrir caixa")');
  await page.evaluate(() => {
    const a = Store.get('art-demo');
    a.itens.push(Object.assign({}, a.itens[0], { id: 'acentos', cod: 'A099', desc: 'Maçã pão põe água café pêra saída óleo à' }));
    Store.put('art-demo', a);
  });
  await page.waitForFunction(() => document.activeElement && document.activeElement.id === 'pos-q');
  return page;
}

async function vender(page, codigos, meio) {
  for (const c of codigos) {
    await page.keyboard.type(c);
    await page.keyboard.press('Enter');
  }
  if (meio) await page.click(`.pos-meios >> text=${meio}`);
  await page.keyboard.press('F9');
  await page.waitForSelector('.md >> text=Venda concluída');
  return page.evaluate(() => acharDoc('ven', POS.ult).d);
}

async function pdfDoTalao(r, id) {
  const [d] = await Promise.all([r.page.waitForEvent('download'), r.page.evaluate((x) => talaoDescarregar(x), id)]);
  const f = path.join(r.base, d.suggestedFilename());
  await d.saveAs(f);
  return execFileSync('pdftotext', ['-layout', '-enc', 'UTF-8', f, '-'], { encoding: 'utf8' });
}

// The sales as the shell holds them (dados.json with its journal).
const vendasNoDisco = async (r) => {
  const d = await r.estado();
  return Object.entries(d).filter(([k]) => k.startsWith('ven-demo-')).flatMap(([, c]) => c.docs);
};

test('F9 prints the receipt by itself: the PDF\'s rows, Portuguese letters in the page chosen, the cut and the drawer for cash only', async () => {
  await novaImpressora();
  const page = await balcao(config(impressora.porta));

  const venda = await vender(page, ['A099', 'A001']);
  await page.waitForSelector('#pos-impst >> text=Talão impresso.');
  const job = lerEscPos((await impressora.esperar(1)).bytes);
  assert.deepEqual(job.paginas, ['CP860']);
  const texto = job.linhas.map((l) => l.t);
  // Word for word what a PDF reader finds on the receipt, in the same order.
  assert.deepEqual(palavras(texto.join('\n')), palavras(await pdfDoTalao(aberto, venda.id)));
  const centrada = (t) => ' '.repeat(Math.floor((48 - t.length) / 2)) + t;
  assert.ok(texto.includes(centrada('LOJA DEMONSTRAÇÃO')), 'the company centred on 48 columns');
  assert.ok(texto.some((l) => l.startsWith('Maçã pão põe água café pêra saída óleo à')), texto.join('\n'));
  assert.ok(texto.includes(centrada('Documento emitido por programa não certificado')));
  assert.ok(job.linhas.every((l) => l.colunas <= (l.grande ? 24 : 48)), 'no line wider than the paper');
  const total = job.linhas.find((l) => l.t.startsWith('TOTAL'));
  assert.ok(total.grande && total.bold && total.colunas === 24, 'TOTAL in double size');
  assert.deepEqual(job.cortes, [{ antes: job.linhas.length }]);
  assert.deepEqual(job.gavetas, [{ pino: 0, antes: 0 }], 'cash opens the drawer, before the receipt prints');
  await page.click('#pos-nova');

  // A card sale prints without the drawer.
  await vender(page, ['A002'], 'Multicaixa');
  await page.waitForSelector('#pos-impst >> text=Talão impresso.');
  const cartao = lerEscPos((await impressora.esperar(2)).bytes);
  assert.deepEqual(cartao.gavetas, []);
  assert.equal(cartao.cortes.length, 1);
  await page.click('#pos-nova');

  // 58 mm in CP850, two copies: the reprint goes to the printer, not to a
  // download, and never opens the drawer again.
  await page.evaluate((c) => { Store.put('imp-caixa', c); }, config(impressora.porta, { largura: 58, pagina: 850, copias: 2 }));
  await page.evaluate((id) => talaoPDF(id), venda.id);
  const estreito = lerEscPos((await impressora.esperar(3)).bytes);
  assert.deepEqual(estreito.paginas, ['CP850']);
  assert.deepEqual(estreito.gavetas, []);
  assert.equal(estreito.cortes.length, 2);
  const metade = estreito.linhas.slice(0, estreito.cortes[0].antes).map((l) => l.t);
  assert.ok(estreito.linhas.every((l) => l.colunas <= (l.grande ? 16 : 32)));
  assert.deepEqual(palavras(metade.join('\n')), palavras(texto.join('\n')), 'the same receipt, wrapped to 32 columns');
  assert.ok(metade.some((l) => l.includes('Maçã pão põe água')), metade.join('\n'));

  // The X report now, and the Z report at the closing beside the A4 PDF.
  await page.click('button:has-text("Leitura X")');
  const x = lerEscPos((await impressora.esperar(4)).bytes).linhas.map((l) => l.t.trim());
  assert.ok(x.includes('LEITURA DE CAIXA (X)'));
  assert.ok(x.some((l) => /^Vendas - Numerário\s+\d/.test(l)), x.join('\n'));
  assert.ok(x.some((l) => /^Vendas - Multicaixa\s+\d/.test(l)));
  assert.ok(!x.some((l) => l.startsWith('Diferença')), 'an open session has no count');
  await page.click('text=Fechar caixa');
  await page.fill('#fc-cont', '0');
  const [dl] = await Promise.all([page.waitForEvent('download'), page.click('text=Fechar caixa e emitir relatório')]);
  assert.match(dl.suggestedFilename(), /Fecho_caixa/);
  const z = lerEscPos((await impressora.esperar(5)).bytes).linhas.map((l) => l.t.trim());
  assert.ok(z.includes('FECHO DE CAIXA (Z)'));
  assert.ok(z.some((l) => /^Diferença\s+-/.test(l)), z.join('\n'));
  assert.deepEqual(aberto.errors, []);
});

test('a printer that refuses, stalls or has no paper: the sale is stored once, the cashier is told and offered the PDF', async () => {
  await novaImpressora({ papel: 'sem' });
  const parada = await impressoraParada();
  try {
    const casos = [
      ['recusa', 1, /recusou a ligação/],
      ['sem papel', impressora.porta, /sem papel/],
      ['parada', parada.porta, /não responde/],
    ];
    const page = await balcao(config(casos[0][1]));
    let n = 0;
    for (const [nome, porta, msg] of casos) {
      await page.evaluate((c) => { Store.put('imp-caixa', c); }, config(porta));
      const inicio = Date.now();
      const venda = await vender(page, ['A001']);
      n++;
      // The dialog is there at once, while the stalled printer is still being tried.
      if (nome === 'parada') assert.match(await page.textContent('#pos-impst'), /A imprimir/, nome);
      await page.waitForSelector('#pos-impst.err', { timeout: 20000 });
      assert.match(await page.textContent('#pos-impst'), msg, nome);
      if (nome === 'parada') assert.ok(Date.now() - inicio >= 9000, 'the shell waited its limit');
      assert.match(await page.textContent('.imp-aviso'), msg, nome);
      const [dl] = await Promise.all([page.waitForEvent('download'), page.click('.imp-aviso button:has-text("Descarregar PDF")')]);
      assert.equal(dl.suggestedFilename(), venda.numero.replace(/[ /-]/g, '_') + '_talao.pdf', nome);
      await page.click('#pos-nova');
      // Issued and stored once, whatever the printer did.
      const disco = await eventually(async () => { const v = await vendasNoDisco(aberto); return v.length === n && v; }, 5000);
      assert.equal(disco.filter((d) => d.id === venda.id).length, 1, nome);
    }
    assert.equal(impressora.trabalhos.length, 0, 'a printer without paper is sent nothing');
    assert.deepEqual(aberto.errors, []);
  } finally {
    parada.fechar();
  }
});

test('the printer screen: admin only, saved where linking and the sync leave it, a test page and the drawer', async () => {
  await novaImpressora();
  const page = await balcao({});
  await page.evaluate(() => ir('cx-imp'));
  await page.selectOption('#imp-lig', 'rede');
  await page.fill('#imp-dest', '127.0.0.1');
  await page.fill('#imp-porta', String(impressora.porta));
  await page.selectOption('#imp-larg', '58');
  await page.selectOption('#imp-pag', '850');
  await page.check('#imp-gav');
  await page.click('#imp-guardar');
  // Without the store's stamps of who changed it and when.
  const guardada = await page.evaluate(() => Object.fromEntries(Object.entries(Store.get('imp-caixa')).filter(([k]) => !k.startsWith('_u'))));
  assert.deepEqual(guardada, { ligacao: 'rede', destino: '127.0.0.1', porta: String(impressora.porta), largura: 58, pagina: 850, auto: false, gaveta: true, copias: 1 });
  // The cloud's files never replace it.
  assert.equal(await page.evaluate(() => cxDocAceite('imp-caixa', { ligacao: '' })), false);

  await page.click('button:has-text("Imprimir teste")');
  const teste = lerEscPos((await impressora.esperar(1)).bytes);
  assert.deepEqual(teste.paginas, ['CP850']);
  assert.ok(teste.linhas.some((l) => l.t.includes('ç ã õ á é ê í ó ú à')), teste.linhas.map((l) => l.t).join('\n'));
  assert.ok(teste.linhas.every((l) => l.colunas <= 32));
  await page.click('button:has-text("Abrir gaveta")');
  const gaveta = lerEscPos((await impressora.esperar(2)).bytes);
  assert.deepEqual([gaveta.gavetas.length, gaveta.linhas.length, gaveta.cortes.length], [1, 0, 0]);

  // Automatic printing off: F9 prints nothing until the cashier asks.
  await page.evaluate(() => ir('ven-pos'));
  await page.waitForSelector('#pos-q');
  await page.focus('#pos-q');
  await vender(page, ['A001']);
  assert.equal(await page.$('#pos-impst'), null);
  await page.click('#pos-imp');
  const talao = lerEscPos((await impressora.esperar(3)).bytes);
  assert.equal(talao.gavetas.length, 1, 'the first print of a cash sale opens the drawer');

  // The window's own print: the same receipt as a page in a hidden frame,
  // and no download.
  const id = await page.evaluate(() => POS.ult);
  await page.evaluate(() => { Store.put('imp-caixa', { ligacao: 'janela', largura: 80 }); });
  let descargas = 0;
  page.on('download', () => descargas++);
  const naJanela = await page.evaluate((x) => new Promise((res) => {
    new MutationObserver((m, o) => {
      const f = document.querySelector('iframe[aria-hidden]');
      if (f && f.contentDocument.body) {
        o.disconnect();
        res(f.contentDocument.body.innerText);
      }
    }).observe(document.body, { childList: true });
    talaoPDF(x);
  }), id);
  assert.deepEqual(palavras(naJanela), palavras(await pdfDoTalao(aberto, id)));
  assert.equal(descargas, 1, 'only the PDF the test asked for');

  // Someone other than the administrator sees neither the menu entry nor the screen.
  const semAcesso = await page.evaluate(() => {
    S.user = Object.assign({}, S.user, { perfil: 'operador' });
    return [menuVisivel().flatMap(([, itens]) => itens.map(([k]) => k)).includes('cx-imp'), pgImpressora().includes('imp-guardar')];
  });
  assert.deepEqual(semAcesso, [false, false]);
  assert.deepEqual(aberto.errors, []);
});
