// The shop's backups put to use, in Chromium against the real shell: a
// daily copy restored and the restore undone; the whole shop saved to a file
// and recovered on another computer, where numbering and the digest chain
// carry on; files that must not replace a shop refused with nothing changed.
//
//   unshare -n bash -c 'ip link set lo up && node --test page/tests/browser/copias.test.mjs'
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { startRegister, openRegister, shopDocs, sellOne, eventually } from './fixture.mjs';
import { verificarSerie } from './verificar-serie.mjs';

const ARTIGO = { id: 'a1', cod: 'A001', desc: 'Arroz 5 kg', tipo: 'P', un: 'UN', familia: 'Mercearia', barras: '', pv: 1000, pc: 600, iva: 14, isencao: '', stock: false };

function vendas(docs) {
  return Object.keys(docs).filter((k) => k.startsWith('ven-')).flatMap((k) => docs[k].docs || []);
}

const pastaCopias = (r) => path.join(r.base, 'Tavik Caixa', 'dados', 'copias');

// Requests go from the page, as the operator's own would.
function pedir(page, url, corpo) {
  return page.evaluate(async ([u, c]) => {
    const r = await fetch(u, c === null ? {} : { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: c });
    return { estado: r.status, disposicao: r.headers.get('content-disposition'), texto: await r.text() };
  }, [url, corpo]);
}

// A recovery as the screen sends it: the file as the body, the window's
// writer lease in the address.
function importar(page, corpo, escritor = undefined) {
  return page.evaluate(async ([c, e]) => {
    const r = await fetch('/local/importar?escritor=' + encodeURIComponent(e === null ? Store.escritor : e), { method: 'POST', body: c });
    return { estado: r.status, texto: await r.text() };
  }, [corpo, escritor === undefined ? null : escritor]);
}

async function gravado(page) {
  await page.evaluate(() => Store.gravarJa());
}

test('a daily copy restored from the screen says what it loses, and the restore is undone the same way', async () => {
  const r = await startRegister({ docs: shopDocs({ 'art-demo': { itens: [ARTIGO] } }) });
  try {
    const page = await openRegister(r);
    const v1 = await sellOne(page);
    await gravado(page);
    // Yesterday's copy, as the shell would have kept it.
    fs.mkdirSync(pastaCopias(r), { recursive: true });
    fs.writeFileSync(path.join(pastaCopias(r), 'dados-2020-01-01.json'), JSON.stringify(await r.estado()));
    const v2 = await sellOne(page);
    const v3 = await sellOne(page);
    await gravado(page);

    await page.evaluate(() => ir('cx-copias'));
    const linha = 'tr[data-copia="dados-2020-01-01.json"]';
    await page.waitForSelector(linha);
    await page.click(linha + ' button:has-text("Ver conteúdo")');
    await page.waitForSelector(linha + ' :text("íntegras")');
    assert.match(await page.textContent(linha), /FR DEMO-\d{4}\/1/);

    // A double click opens one confirmation: the screen is busy after the first.
    await page.dblclick(linha + ' button:has-text("Repor")');
    const texto = await page.textContent('.md');
    assert.equal(await page.locator('.md').count(), 1);
    assert.match(texto, /2 documento\(s\) de venda deixam de existir/);
    for (const v of [v2, v3]) assert.ok(texto.includes(v.numero), `names the unsent ${v.numero}: ${texto}`);
    assert.ok(!texto.includes(v1.numero + ','), texto);
    await Promise.all([page.waitForEvent('load'), page.click('#cf-s')]);
    await page.waitForFunction(() => Store.completo && Store.ready);
    assert.deepEqual(vendas(await r.estado()).map((d) => d.numero), [v1.numero]);

    // The state before the restore is a copy of its own: putting it back
    // brings every sale back.
    const lista = JSON.parse((await pedir(page, '/local/copias', null)).texto).copias;
    const antes = lista.find((c) => c.tipo === 'repor');
    assert.ok(antes, JSON.stringify(lista));
    assert.deepEqual(lista.map((c) => c.data), lista.map((c) => c.data).sort().reverse(), 'newest first');
    assert.equal(lista.at(-1).nome, 'dados-2020-01-01.json');
    // Only the window that holds the register may restore.
    for (const escritor of [undefined, 'outra-janela']) {
      const x = await pedir(page, '/local/repor', JSON.stringify({ nome: antes.nome, escritor }));
      assert.equal(x.estado, 409, x.texto);
    }
    assert.deepEqual(vendas(await r.estado()).map((d) => d.numero), [v1.numero]);
    const escritor = await page.evaluate(() => Store.escritor);
    const desfeito = await pedir(page, '/local/repor', JSON.stringify({ nome: antes.nome, escritor }));
    assert.equal(desfeito.estado, 200, desfeito.texto);
    await openRegister(r);
    assert.deepEqual(vendas(await r.estado()).map((d) => d.numero), [v1, v2, v3].map((v) => v.numero));
    await page.evaluate(() => ir('ven-pos'));
    const v4 = await sellOne(page);
    await gravado(page);
    assert.equal(v4.num, 4);
    verificarSerie(await r.estado(), 'FR', v4.serie);

    // The copy's bytes, and names that lead anywhere else.
    const bytes = await pedir(page, '/local/copia?nome=dados-2020-01-01.json', null);
    assert.equal(bytes.estado, 200);
    assert.match(bytes.disposicao, /attachment; filename="dados-2020-01-01.json"/);
    assert.deepEqual(vendas(JSON.parse(bytes.texto)).map((d) => d.numero), [v1.numero]);
    for (const nome of ['../dados.json', 'dados-2020-01-01.json.tmp', '..%2Fconfig.json', 'dados-2020-1-01.json', '']) {
      const x = await pedir(page, '/local/copia?nome=' + nome, null);
      assert.equal(x.estado, 400, nome);
      const y = await pedir(page, '/local/repor', JSON.stringify({ nome: decodeURIComponent(nome) }));
      assert.equal(y.estado, 400, nome);
    }
    assert.deepEqual(r.errors, []);
  } finally {
    await r.stop();
  }
});

test('the shop saved to a file is recovered on a fresh register, where the series carries on', async () => {
  let ficheiro;
  let nomeSugerido;
  const a = await startRegister({ docs: shopDocs({ 'art-demo': { itens: [ARTIGO] } }) });
  try {
    const page = await openRegister(a);
    await sellOne(page);
    await sellOne(page);
    await gravado(page);
    await page.evaluate(() => ir('cx-copias'));
    const [download] = await Promise.all([page.waitForEvent('download'), page.click('#cp-guardar')]);
    nomeSugerido = download.suggestedFilename();
    ficheiro = fs.readFileSync(await download.path(), 'utf8');
  } finally {
    await a.stop();
  }
  assert.match(nomeSugerido, /^tavik-caixa-copia-\d{4}-\d{2}-\d{2}\.json$/);
  const f = JSON.parse(ficheiro);
  assert.equal(f.formato, 'tavik-caixa-copia');
  assert.equal(f.versao, 1);
  assert.equal(vendas(f.docs).length, 2);

  const b = await startRegister({ docs: shopDocs({ 'art-demo': { itens: [ARTIGO] } }) });
  try {
    const page = await openRegister(b);
    await page.evaluate(() => ir('cx-copias'));
    // A damaged file from the screen: busy while it goes up, every button
    // off, then the shell's reason and the screen free again.
    await page.waitForSelector('#cp-recuperar:not([disabled])');
    await page.evaluate(() => {
      window.vistos = [];
      new MutationObserver(() => {
        const p = document.getElementById('cp-passo');
        const b = document.getElementById('cp-recuperar');
        if (p && p.textContent) window.vistos.push([p.textContent, !!(b && b.disabled)]);
      }).observe(document.body, { subtree: true, childList: true, characterData: true });
    });
    const estragado = path.join(b.base, 'estragado.json');
    fs.writeFileSync(estragado, ficheiro.slice(0, -5) + ' '.repeat(4e6));
    await page.setInputFiles('#cp-ficheiro', estragado);
    await page.waitForSelector('#cp-e:has-text("danificado")');
    const vistos = await page.evaluate(() => window.vistos);
    assert.ok(vistos.some(([t, desligado]) => /^A enviar o ficheiro… \d+%$/.test(t) && desligado), JSON.stringify(vistos));
    assert.equal(await page.textContent('#cp-passo'), '');
    assert.equal(await page.isDisabled('#cp-recuperar'), false);

    const p = path.join(b.base, 'copia.json');
    fs.writeFileSync(p, ficheiro);
    await Promise.all([page.waitForEvent('load'), page.setInputFiles('#cp-ficheiro', p)]);
    await openRegister(b);
    await page.evaluate(() => ir('ven-pos'));
    const v3 = await sellOne(page);
    await gravado(page);
    assert.equal(v3.num, 3);
    verificarSerie(await b.estado(), 'FR', v3.serie);
    const copias = JSON.parse((await pedir(page, '/local/copias', null)).texto).copias;
    assert.ok(copias.some((c) => c.tipo === 'importar'), 'the fresh state is kept before it is replaced');
  } finally {
    await b.stop();
  }
});

test('files that must not replace the shop are refused before anything changes', async () => {
  const venda = { id: 'x1', tipo: 'FR', serie: 'L1', num: 1, numero: 'FR L1/1', data: '2025-06-01', criado: '2025-06-01T10:00:00.000Z', totais: { total: 10 }, prevHash: '', hash: 'h' };
  const r = await startRegister({ docs: shopDocs({ 'emp-loja': { id: 'loja', nome: 'Loja' }, 'ven-loja-2025-06': { docs: [venda] } }) });
  try {
    const page = await openRegister(r);
    const antes = await r.estado();
    const copia = (docs, extra = {}) => JSON.stringify({ formato: 'tavik-caixa-copia', versao: 1, criado: '2026-01-01T00:00:00Z', caixa: null, docs, ...extra });
    const boa = copia({ 'ven-loja-2025-06': { docs: [venda] } });
    const casos = [
      ['cut short', boa.slice(0, boa.length - 5), /danificado/],
      ['not JSON', 'olá', /danificado/],
      ['another kind of file', JSON.stringify({ a: 1 }), /não é uma cópia/],
      ['a newer build\'s file', copia({}, { versao: 2 }), /versão mais recente/],
      ['another company\'s sales', copia({ 'ven-outra-2025-06': { docs: [venda] } }), /outra empresa \(outra\)/],
      ['another company\'s register', copia({}, { caixa: { id: 'c9', emp: 'outra', serie: 'Z' } }), /outra empresa/],
      ['no documents', copia(undefined), /não contém/],
    ];
    for (const [caso, corpo, motivo] of casos) {
      const x = await importar(page, corpo);
      assert.equal(x.estado, 422, `${caso}: ${x.texto}`);
      assert.match(JSON.parse(x.texto).e, motivo, caso);
    }
    // A good file from a window that is not the writer, or from none.
    for (const escritor of ['', 'outra-janela']) {
      const x = await importar(page, boa, escritor);
      assert.equal(x.estado, 409, `writer "${escritor}": ${x.texto}`);
      assert.equal(JSON.parse(x.texto).escritor, false);
    }
    assert.deepEqual(await r.estado(), antes);
    assert.ok(!fs.readdirSync(path.dirname(r.dados)).includes('importar.tmp'), 'the received file is gone');
    assert.ok(!fs.existsSync(pastaCopias(r)) || !fs.readdirSync(pastaCopias(r)).some((n) => n.startsWith('antes-')), 'no copy was taken');

    // The same company's file goes in; its identity comes without a token.
    const ok = await importar(page, copia({ 'ven-loja-2025-06': { docs: [venda, { ...venda, id: 'x2', num: 2 }] } }, { caixa: { id: 'c1', emp: 'loja', serie: 'L1', token: 'segredo' } }));
    assert.equal(ok.estado, 200, ok.texto);
    assert.equal(JSON.parse(ok.texto).ligar, true);
    assert.equal((await r.estado())['ven-loja-2025-06'].docs.length, 2);
    const config = fs.readFileSync(path.join(r.base, 'Tavik Caixa', 'config.json'), 'utf8');
    assert.ok(!config.includes('segredo') && !config.includes('"token"'), config);
    assert.match(config, /"emp": "loja"/);
  } finally {
    await r.stop();
  }
});

test('a recovery file far larger than a save goes to the disk as it arrives, never whole into the shell\'s memory', async (t) => {
  const r = await startRegister({ docs: shopDocs({ 'art-demo': { itens: [ARTIGO] } }) });
  try {
    const docs = shopDocs({ 'art-demo': { itens: [ARTIGO] } });
    for (let i = 0; i < 60; i++) docs['nota-' + i] = { texto: String(i % 10).repeat(3e6) };
    const corpo = Buffer.from(JSON.stringify({ formato: 'tavik-caixa-copia', versao: 1, criado: '2026-01-01T00:00:00Z', caixa: null, docs }));
    // The shell's private memory (the file's own pages, read from the disk,
    // can always go back to it), sampled while the file goes in.
    const privada = () => {
      const m = /RssAnon:\s+(\d+) kB/.exec(fs.readFileSync(`/proc/${r.shell.pid}/status`, 'utf8'));
      return m ? Number(m[1]) * 1024 : 0;
    };
    let pico = privada();
    const amostra = setInterval(() => { pico = Math.max(pico, privada()); }, 10);
    let resposta;
    try {
      resposta = await r.pedir('/local/importar?escritor=prova', { method: 'POST', body: corpo });
    } finally {
      clearInterval(amostra);
    }
    assert.equal(resposta.status, 200, await resposta.text());
    t.diagnostic(`private memory peaked at ${(pico / 1048576).toFixed(0)} MiB for a ${(corpo.length / 1048576).toFixed(0)} MiB file`);
    assert.ok(pico < corpo.length / 3, `private memory peaked at ${(pico / 1048576).toFixed(0)} MiB for a ${(corpo.length / 1048576).toFixed(0)} MiB file`);
    const chaves = Object.keys(JSON.parse(await (await r.pedir('/local/chaves')).text()).chaves);
    assert.equal(chaves.filter((k) => k.startsWith('nota-')).length, 60);
    assert.ok(!fs.readdirSync(path.dirname(r.dados)).includes('importar.tmp'));
  } finally {
    await r.stop();
  }
});

test('a shell killed again and again while restoring or recovering leaves a whole state, old or new', async (t) => {
  const r = await startRegister({ docs: shopDocs({ 'art-demo': { itens: [ARTIGO] }, 'nota-velha': { texto: 'v'.repeat(2e6) } }) });
  try {
    const nova = JSON.stringify(shopDocs({ 'nota-nova': { texto: 'n'.repeat(2e6) } }));
    fs.mkdirSync(pastaCopias(r), { recursive: true });
    fs.writeFileSync(path.join(pastaCopias(r), 'dados-2020-01-01.json'), nova);
    const velha = fs.readFileSync(r.dados, 'utf8');
    const ficheiro = JSON.stringify({ formato: 'tavik-caixa-copia', versao: 1, criado: '2026-01-01T00:00:00Z', caixa: null, docs: JSON.parse(nova) });
    const vistos = { 'nota-velha': 0, 'nota-nova': 0 };
    for (let i = 0; i < 16; i++) {
      // No window is open: the lease is free for the test's own writer.
      const [rota, corpo] = i % 2 ? ['local/importar?escritor=prova', ficheiro] : ['local/repor', JSON.stringify({ nome: 'dados-2020-01-01.json', escritor: 'prova' })];
      const pedido = r.pedir('/' + rota, { method: 'POST', body: corpo }).catch(() => null);
      await new Promise((res) => setTimeout(res, 5 + ((i * 37) % 300)));
      r.shell.kill('SIGKILL');
      await pedido;
      await r.restartShell();
      const estado = await r.estado();
      const k = Object.keys(estado).find((x) => x.startsWith('nota-'));
      assert.ok(k === 'nota-velha' || k === 'nota-nova', Object.keys(estado).join());
      assert.equal(estado[k].texto.length, 2e6);
      vistos[k]++;
      // Back to the old state for the next round, through the file itself.
      if (k === 'nota-nova') {
        r.shell.kill('SIGKILL');
        await new Promise((res) => setTimeout(res, 100));
        fs.writeFileSync(r.dados, velha);
        for (const n of fs.readdirSync(path.dirname(r.dados))) {
          if (n !== 'dados.json' && n !== 'copias') fs.rmSync(path.join(path.dirname(r.dados), n), { recursive: true, force: true });
        }
        await r.restartShell();
      }
    }
    t.diagnostic(`old state ${vistos['nota-velha']} times, new ${vistos['nota-nova']}`);
  } finally {
    await r.stop();
  }
});

test('the day\'s copy also goes to the chosen folder when it is there, and is passed over when it is not', async () => {
  const r = await startRegister({ docs: shopDocs({ 'art-demo': { itens: [ARTIGO] } }) });
  try {
    const page = await openRegister(r);
    const pen = path.join(r.base, 'pen');
    await page.evaluate(() => ir('cx-copias'));
    await page.waitForSelector('#cp-pasta');
    // A relative path could land anywhere; the screen says what it wants.
    await page.fill('#cp-pasta', 'Copias');
    await page.click('#cp-pasta-ok');
    await page.waitForSelector('#cp-fora-e:has-text("caminho completo")');

    await page.fill('#cp-pasta', pen);
    await page.click('#cp-pasta-ok');
    await page.waitForSelector('#cp-fora:has-text("Pasta ausente")');
    await page.evaluate(() => ir('ven-pos'));
    const v1 = await sellOne(page);
    await gravado(page);
    // The journal is folded at start, and the day's copy kept: no folder, no copy, no error.
    await r.restartShell();
    await openRegister(r);
    const hoje = JSON.parse((await pedir(page, '/local/copias', null)).texto).copias.find((c) => c.tipo === 'dia').nome;
    assert.equal(JSON.parse((await pedir(page, '/local/copia-externa', null)).texto).ultima, '');

    fs.mkdirSync(pen);
    await page.evaluate(() => ir('ven-pos'));
    const v2 = await sellOne(page);
    await gravado(page);
    await r.restartShell();
    await openRegister(r);
    // The fold at start runs in the background.
    const noDisco = () => {
      try { return vendas(JSON.parse(fs.readFileSync(path.join(pen, hoje), 'utf8'))).map((d) => d.numero); } catch { return []; }
    };
    await eventually(() => noDisco().length === 2);
    assert.deepEqual(noDisco(), [v1.numero, v2.numero]);
    await page.evaluate(() => { CPS.lista = null; ir('cx-copias'); });
    await page.waitForSelector('#cp-fora:has-text("Última cópia: 2")');
    assert.match(await page.textContent('#cp-fora'), new RegExp(hoje.replace(/\./g, '\\.')));
  } finally {
    await r.stop();
  }
});
