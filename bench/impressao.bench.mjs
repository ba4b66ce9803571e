// The receipt at the counter against the sale it belongs to, in Chromium
// against the real shell and a receipt printer on loopback, in the same run:
// from F9 to the last byte at the printer, beside F9 to the success dialog.
// A second series sells with a printer that never takes the connection, to
// show the dialog does not wait on the printer. The demonstration shop, or
// the shop in TAVIK_BENCH_LOJA (bench/loja.mjs makes years of a busy one).
// The page notes F9 and the dialog itself, on the system's clock, as the
// test printer notes its last byte: the browser driver's own delays stay out.
//
//   unshare -n bash -c 'ip link set lo up && node bench/impressao.bench.mjs [sales]'
import { spawn } from 'node:child_process';
import { startRegister, openRegister } from '../page/tests/browser/fixture.mjs';
import { lojaEscolhida } from './loja.mjs';
import { impressoraParada } from '../page/tests/browser/impressora-teste.mjs';

const VENDAS = Number(process.argv[2]) || 15;

const mediana = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

// The printer in a process of its own, as a real one is: its answers must
// not wait on the browser driver in this one.
async function impressoraProcesso() {
  const modulo = new URL('../page/tests/browser/impressora-teste.mjs', import.meta.url).href;
  const filho = spawn(process.execPath, ['--input-type=module', '-e', `
import { impressoraDeTeste } from ${JSON.stringify(modulo)};
const i = await impressoraDeTeste({ aoTrabalho: (t) => process.send({ ultimo: t.ultimo }) });
process.send({ porta: i.porta });
`], { stdio: ['ignore', 'inherit', 'inherit', 'ipc'] });
  const trabalhos = [];
  const porta = await new Promise((res) => filho.on('message', (m) => (m.porta ? res(m.porta) : trabalhos.push(m))));
  return {
    porta,
    async esperar(n) {
      for (const fim = Date.now() + 20000; trabalhos.length < n; await new Promise((r) => setTimeout(r, 5))) {
        if (Date.now() > fim) throw new Error(`the test printer got ${trabalhos.length} of ${n} jobs`);
      }
      return trabalhos[n - 1];
    },
    fechar: () => filho.kill(),
  };
}

const config = (porta) => ({ ligacao: 'rede', destino: '127.0.0.1', porta: String(porta), largura: 80, pagina: 860, auto: true, gaveta: true, copias: 1 });

const impressora = await impressoraProcesso();
const parada = await impressoraParada({ segundos: 3600 });
const loja = lojaEscolhida();
const r = loja
  ? await startRegister({ docsFile: loja })
  : await startRegister({ docs: { 'imp-caixa': config(impressora.porta) } });
r.page.setDefaultTimeout(300000);
try {
  const page = await openRegister(r);
  if (loja) {
    // A shop of years comes with its own history and no printer yet.
    await page.evaluate((c) => {
      Store.put('imp-caixa', c);
      if (!S.user) S.user = CFGDOC().users[0];
      if (!S.emp) S.emp = 'demo';
      S.view = 'ven-pos';
      render();
    }, config(impressora.porta));
  }
  if (await page.$('#cx-fundo')) await page.click('button:has-text("Abrir caixa")');
  await page.waitForFunction(() => document.activeElement && document.activeElement.id === 'pos-q');
  await page.evaluate(() => {
    const agora = () => performance.timeOrigin + performance.now();
    window.__t = {};
    document.addEventListener('keydown', (e) => { if (e.key === 'F9') window.__t = { f9: agora() }; }, true);
    new MutationObserver(() => {
      if (!window.__t.dialogo && document.querySelector('.md')) window.__t.dialogo = agora();
    }).observe(document.body, { childList: true });
  });

  // Each sale starts with nothing left to save, in both series alike: a
  // sale made while the last one's save is still under way waits for that
  // save, and the stalled series, which does not wait for a print, would
  // otherwise measure that wait and not the printer.
  async function venda() {
    await page.evaluate(() => cxEsperarDisco());
    await page.click('.pos-tile >> nth=0');
    await page.keyboard.press('F9');
    await page.waitForSelector('.md >> text=Venda concluída');
    const t = await page.evaluate(() => window.__t);
    return { t0: t.f9, dialogo: t.dialogo - t.f9 };
  }

  const dialogo = [];
  const talao = [];
  for (let i = 0; i < VENDAS + 1; i++) {
    const { t0, dialogo: d } = await venda();
    const job = await impressora.esperar(i + 1);
    await page.waitForSelector('#pos-impst.ok');
    await page.click('#pos-nova');
    // The first sale after a load builds indexes: left out of both series.
    if (i === 0) continue;
    dialogo.push(d);
    talao.push(job.ultimo - t0);
  }

  await page.evaluate((c) => { Store.put('imp-caixa', c); }, config(parada.porta));
  const dialogoParada = [];
  for (let i = 0; i < Math.min(5, VENDAS); i++) {
    const { dialogo: d } = await venda();
    dialogoParada.push(d);
    await page.click('#pos-nova');
  }

  const md = mediana(dialogo);
  const mt = mediana(talao);
  const mp = mediana(dialogoParada);
  console.log(`${loja ? `the shop in ${loja}` : 'demonstration shop'}, ${VENDAS} sales (medians)`);
  console.log(`F9 to success dialog            ${md.toFixed(1)} ms`);
  console.log(`F9 to last byte at the printer  ${mt.toFixed(1)} ms   ratio ${(mt / md).toFixed(2)}× the dialog (goal ≤ 1.5×)`);
  console.log(`F9 to dialog, printer stalled   ${mp.toFixed(1)} ms   ratio ${(mp / md).toFixed(2)}× the dialog with a working printer`);
} finally {
  await r.stop();
  await impressora.fechar();
  parada.fechar();
}
