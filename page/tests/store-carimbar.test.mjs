import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loadPage, scriptPieces } from './harness.mjs';

// The store on its own, without register mode's start.
const SEM_CAIXA = scriptPieces().filter((p) => !p.startsWith('register/'));

// Each put is made by a different user, so a record's _cP tells which put
// stamped it: the one that first saw it, and only that one.
test('stamps stay right through appends, removals, inserts and replaced arrays, put after put', () => {
  const page = loadPage({ pieces: SEM_CAIXA, globals: { TAVIK_CAIXA: { versao: '1.0.4', caixa: null, docs: {} } } });
  let semente = 11;
  const rnd = () => {
    semente = (semente * 1103515245 + 12345) % 2147483648;
    return semente / 2147483648;
  };
  let n = 0;
  const novo = () => ({ id: 'r' + n++ });
  const doc = { lancs: [] };
  const quemCriou = new Map(); // record → the user of the put that first saw it
  // How a writer can change a document's array between two puts.
  const mudancas = {
    acrescentar: (a) => { a.push(novo(), novo()); return a; },
    retirarNoMeio: (a) => { a.splice(Math.floor(rnd() * a.length), 1); return a; },
    trocarUmPorOutro: (a) => { a.splice(Math.floor(rnd() * a.length), 1); a.push(novo()); return a; },
    trocarOUltimo: (a) => { a.pop(); a.push(novo()); return a; },
    inserirNoMeio: (a) => { a.splice(Math.floor(rnd() * (a.length + 1)), 0, novo()); return a; },
    inserirAFrente: (a) => { a.unshift(novo()); return a; },
    novoArray: (a) => [...a.filter(() => rnd() > 0.2), novo()],
    mudarNoSitio: (a) => { if (a.length) Object.assign(a[Math.floor(rnd() * a.length)], { v: rnd() }); return a; },
    semRegistoComId: (a) => { a.push({ sem: 1 }, { id: '' }); return a; },
    nada: (a) => a,
  };
  const nomes = Object.keys(mudancas);
  for (let passo = 0; passo < 400; passo++) {
    const qual = nomes[Math.floor(rnd() * nomes.length)];
    doc.lancs = mudancas[qual](doc.lancs);
    const quem = 'U' + passo;
    page.S.user = { nome: quem, user: 'u' };
    for (const r of doc.lancs) if (r.id && !quemCriou.has(r)) quemCriou.set(r, quem);
    page.carimbar('mov-demo-2025', doc);
    for (const r of doc.lancs) {
      if (!r.id) {
        assert.equal(r._cE, undefined, `${qual}: a record without an id is not stamped`);
        continue;
      }
      assert.equal(r._cP, quemCriou.get(r), `${qual} at step ${passo}: ${r.id}`);
      assert.ok(r._cE);
    }
    assert.equal(doc._uP, quem);
  }
});

test('a record that arrives with its stamps keeps them, wherever it lands', () => {
  const page = loadPage({ pieces: SEM_CAIXA, globals: { TAVIK_CAIXA: { versao: '1.0.4', caixa: null, docs: {} } } });
  page.S.user = { nome: 'Ana', user: 'ana' };
  const doc = { itens: [{ id: 'a' }, { id: 'b' }] };
  page.carimbar('cli-demo', doc);
  const vindo = { id: 'c', _cP: 'Nuvem', _cE: '2024-01-01T00:00:00.000Z' };
  doc.itens.splice(1, 0, vindo);
  doc.itens.push({ id: 'd' });
  page.S.user = { nome: 'Rui', user: 'rui' };
  page.carimbar('cli-demo', doc);
  assert.deepEqual(doc.itens.map((r) => r._cP), ['Ana', 'Nuvem', 'Ana', 'Rui']);
  assert.equal(vindo._cE, '2024-01-01T00:00:00.000Z');
});
