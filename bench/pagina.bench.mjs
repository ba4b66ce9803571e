// The page foundation's speed, against the real shell in headless Chromium:
// a full render of the application shell next to an empty animation frame,
// the number of saves a burst of puts makes, and a save of 50 MiB of
// documents next to JSON.stringify of the same documents. Every figure is measured side
// by side in one run (the machine is shared and noisy: ratios count).
//
//   unshare -n bash -c 'ip link set lo up && node bench/pagina.bench.mjs'
//   (takes $TAVIK_EXE or build/tavik-caixa)
import { startRegister, openRegister } from '../page/tests/browser/fixture.mjs';

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const ms = (v) => v.toFixed(3) + ' ms';

const r = await startRegister();
try {
  const page = await openRegister(r);
  let posts = 0;
  page.on('request', (q) => { if (q.url().endsWith('/local/alterar')) posts++; });

  const render = await page.evaluate(async () => {
    VISTAS['bench-vazia'] = { pg: 'pgBenchVazia' };
    window.pgBenchVazia = () => '';
    S.view = 'bench-vazia';
    render();
    const sync = [];
    for (let i = 0; i < 300; i++) {
      const t0 = performance.now();
      render();
      void document.body.offsetHeight; // style and layout, not just markup
      sync.push(performance.now() - t0);
    }
    const markup = [];
    for (let i = 0; i < 300; i++) {
      const t0 = performance.now();
      vApp();
      markup.push(performance.now() - t0);
    }
    // Wall time from asking for a frame to the end of its callback; empty
    // and rendering frames alternate so both see the same load.
    const frame = (work) => new Promise((res) => {
      const t0 = performance.now();
      requestAnimationFrame(() => { work(); res(performance.now() - t0); });
    });
    const vazio = [];
    const comRender = [];
    for (let i = 0; i < 120; i++) {
      vazio.push(await frame(() => {}));
      comRender.push(await frame(() => { render(); void document.body.offsetHeight; }));
    }
    return { sync, markup, vazio, comRender };
  });
  const rs = median(render.sync);
  const rv = median(render.vazio);
  const rr = median(render.comRender);
  console.log('render of the application shell (empty view), median of 300:', ms(rs));
  console.log('  95th percentile:', ms([...render.sync].sort((a, b) => a - b)[284]));
  console.log('  of which building the markup (vApp):', ms(median(render.markup)));
  console.log('one animation frame, median of 120: empty', ms(rv), '| with a full render', ms(rr));
  console.log('  render / one frame (16.7 ms):', (rs / 16.7).toFixed(3), '| frame with render / empty frame:', (rr / rv).toFixed(3));

  posts = 0;
  await page.evaluate(() => { for (let i = 0; i < 1000; i++) Store.put('bench-' + (i % 20), { n: i }); });
  await page.waitForTimeout(2500);
  console.log('saves after a burst of 1,000 puts:', posts);

  const grande = await page.evaluate(async () => {
    const reg = (i) => ({ id: 'r' + i, tipo: 'FR', num: i, data: '2026-03-14', cliente: 'Consumidor final', nif: '999999999',
      linhas: [{ art: 'A001', desc: 'Água mineral 1,5 L', qtd: 2, pv: 307.0175, iva: 14 }], totais: { base: 614.04, iva: 85.96, total: 700 } });
    let i = 0;
    const mapa = {};
    for (let m = 0; Object.keys(mapa).length < 5000; m++) {
      const docs = [];
      for (let k = 0; k < 300; k++) docs.push(reg(i++));
      mapa['ven-bench-' + m] = { docs };
      if (JSON.stringify(mapa['ven-bench-0']).length * m > 52 * 1024 * 1024) break;
    }
    const tamanho = JSON.stringify(mapa).length;
    const str = [];
    const post = [];
    for (let k = 0; k < 5; k++) {
      let t0 = performance.now();
      JSON.stringify(mapa);
      str.push(performance.now() - t0);
      t0 = performance.now();
      for (const c of Object.keys(mapa)) Store.escrever(c, mapa[c]);
      await Store.gravarJa();
      post.push(performance.now() - t0);
    }
    return { tamanho, str, post };
  });
  const gs = median(grande.str);
  const gp = median(grande.post);
  console.log(`docs map of ${(grande.tamanho / 1048576).toFixed(1)} MiB: JSON.stringify ${ms(gs)}, every key saved whole (body + request + journal) ${ms(gp)}`);
  console.log('  post / JSON.stringify:', (gp / gs).toFixed(2));
  if (r.errors.length) console.log('page errors:', r.errors.map(String));
} finally {
  await r.stop();
}
