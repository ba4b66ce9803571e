// The generated shop must be one the register itself could have written:
// numbers without gaps, an unbroken digest chain, a ledger entry per sale,
// closed sessions that add up, and a page that goes on selling from it.
import test from 'node:test';
import assert from 'node:assert/strict';
import vm from 'node:vm';
import { createHash } from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { escreverDados, gerarDados } from '../gerar-dados/gerar-dados.mjs';
import { chavesDoFicheiro, copiarLoja, lerChaves } from '../../bench/loja.mjs';
import { loadPage } from '../../page/tests/harness.mjs';

async function paginaCom(docs) {
  const page = loadPage();
  const ctx = page.globalThis || page;
  const em = (x) => vm.runInContext(x, ctx);
  for (let i = 0; i < 200 && !em('Store.ready'); i++) await new Promise((r) => setTimeout(r, 1));
  ctx.__docs = docs;
  em(`Store.docs = __docs; S.emp = 'demo'; S.user = __docs.cfg.users[0]; render = () => {}; toast = () => {};`);
  return em;
}

test('a generated shop has gapless numbers, an unbroken chain and a ledger entry per sale', async () => {
  const docs = await gerarDados({ artigos: 40, vendas: 500, dias: 4, clientes: 10 });
  const em = await paginaCom(docs);
  const vendas = JSON.parse(em('JSON.stringify(docsTodos("ven"))'));
  assert.equal(vendas.length, 500);
  const porSerie = new Map();
  for (const d of vendas) {
    const ant = porSerie.get(d.serie);
    assert.equal(d.num, ant ? ant.num + 1 : 1, d.numero);
    assert.equal(d.prevHash, ant ? ant.hash : '', d.numero);
    const txt = em(`textoHash(${JSON.stringify(d)})`);
    assert.equal(d.hash, createHash('sha256').update(txt).digest('hex'), d.numero);
    assert.ok(d.lanc && em(`!!lancDeRef('doc-' + ${JSON.stringify(d.id)})`), d.numero + ' is posted');
    assert.ok(d._cE && d._cP, 'stamped as the store would');
    porSerie.set(d.serie, d);
  }
  for (const [serie, ult] of porSerie) assert.equal(docs['ser-demo'].s['FR|' + serie].ult, ult.num);

  const sessoes = docs['pos-demo'].sessoes;
  assert.equal(sessoes.length, 4);
  for (const s of sessoes) {
    const r = JSON.parse(em(`JSON.stringify(resumoSessao(POSD().sessoes.find((x) => x.id === ${JSON.stringify(s.id)})))`));
    assert.ok(s.fechada > s.aberta);
    assert.deepEqual([s.n, s.total, s.por], [r.V.length, r.total, r.por]);
  }
  // The same seed gives the same shop.
  const outra = await gerarDados({ artigos: 40, vendas: 20, dias: 1, clientes: 10 });
  const mesma = await gerarDados({ artigos: 40, vendas: 20, dias: 1, clientes: 10 });
  assert.deepEqual(outra['art-demo'], mesma['art-demo']);
});

test('the page goes on selling from a generated shop', async () => {
  const docs = await gerarDados({ artigos: 10, vendas: 30, dias: 2, clientes: 3 });
  const em = await paginaCom(docs);
  const ultimo = JSON.parse(em('JSON.stringify(docsTodos("ven").at(-1))'));
  const ano = String(new Date().getFullYear());
  if (ultimo.serie !== 'DEMO-' + ano) return; // the history ended last year
  const d = await em(`gravarDocumento({ tipo: 'FR', serie: 'DEMO-${ano}', data: hojeISO(), venc: '', ent: CLI().itens[0], linhas: [Object.assign(posLinhaNova(ART().itens[1]), {})], reter: false, retPct: 0, meio: 'Numerário', obs: '', ref: [], liq: [], arm: 'A1' })`);
  assert.equal(d.num, ultimo.num + 1);
  assert.equal(d.prevHash, ultimo.hash);
});

// A shop of ten years is past the longest string V8 makes: the generator
// writes it key by key and the benchmarks read it key by key. Both must give
// back exactly the map the page built.
test('a shop written and read key by key is the same map', async (t) => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tavik-gerar-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  const o = { artigos: 12, vendas: 60, dias: 3, clientes: 4 };
  const f = path.join(dir, 'loja.json');
  const { bytes } = await escreverDados(o, f);
  assert.equal(fs.statSync(f).size, bytes);
  // Record ids are random: the same seed gives the same keys and documents.
  const docs = await gerarDados(o);
  const escrito = JSON.parse(fs.readFileSync(f, 'utf8'));
  assert.deepEqual(Object.keys(escrito), Object.keys(docs));
  assert.deepEqual(escrito['ser-demo'], docs['ser-demo']);
  assert.deepEqual(escrito['art-demo'], docs['art-demo']);
  assert.deepEqual(lerChaves(f, () => true), escrito);

  // Keys and texts holding quotes, backslashes, braces and commas, with
  // white space between the members, as another writer may leave them.
  const estranha = path.join(dir, 'estranha.json');
  const mapa = { 'a"b\\c': [1, '}', { x: '",{[' }], n: -2.5e3, v: null, 'ç': 'é\\' };
  fs.writeFileSync(estranha, JSON.stringify(mapa, null, 2));
  assert.deepEqual(chavesDoFicheiro(estranha).map((c) => c.chave), Object.keys(mapa));
  assert.deepEqual(lerChaves(estranha, () => true), mapa);
  const copia = copiarLoja(estranha, path.join(dir, 'copia.json'), { filtro: (k) => k !== 'n', trocas: { v: { ok: 1 }, nova: [2] } });
  assert.deepEqual(JSON.parse(fs.readFileSync(copia.ficheiro, 'utf8')), { 'a"b\\c': mapa['a"b\\c'], v: { ok: 1 }, 'ç': 'é\\', nova: [2] });
  fs.writeFileSync(estranha, '{"a":[1,2}');
  assert.throws(() => chavesDoFicheiro(estranha), /not a whole JSON object/);
});
