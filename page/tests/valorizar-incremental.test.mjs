import test from 'node:test';
import assert from 'node:assert/strict';
import { pagina, em, artigo, guardar, MODULO } from './stock-ambiente.mjs';

// Small deterministic generator, so a failing history can be replayed.
function gerador(semente) {
  let s = semente >>> 0;
  return () => {
    s = (s * 1664525 + 1013904223) >>> 0;
    return s / 4294967296;
  };
}

const REPLAY = `(() => {
  const mov = movimentosStock();
  const E = { arts: stockArtigos(), metodo: stockMetodo(), st: {}, sai: [] };
  for (const mv of mov) stockPasso(E, mv);
  return { st: E.st, sai: E.sai, mov };
})()`;

function figuras(r) {
  const st = {};
  for (const [id, s] of Object.entries(r.st)) {
    st[id] = { q: s.q, v: s.v, porArm: { ...s.porArm }, lay: [...s.lay].map((l) => [l.q, l.c]) };
  }
  const m = (x) => [x.dId, x.art, x.arm, x.q, x.valor];
  return { st, sai: [...r.sai].map(m), mov: [...r.mov].map(m) };
}

function historia(semente, metodo) {
  const rnd = gerador(semente);
  const escolhe = (l) => l[Math.floor(rnd() * l.length)];
  const arts = ['a', 'b', 'c', 'd'].map((id, i) => artigo(id, { pc: i * 40 }));
  const ctx = pagina({
    docs: { 'art-demo': { itens: arts } },
    emp: { integ: { valorimetria: metodo, armazens: ['A1', 'B2'] } },
  });
  let dia = 0;
  let n = 0;
  const guardados = [];
  const guarda = (docs) => {
    guardar(ctx, docs);
    guardados.push(...docs);
  };
  const novo = (tipo, d) => {
    n++;
    const data = new Date(Date.UTC(2024, 0, 1 + d)).toISOString().slice(0, 10);
    const linhas = [];
    for (let i = 0, k = 1 + Math.floor(rnd() * 3); i < k; i++) {
      const qtd = tipo === 'AJ' ? Math.round((rnd() * 6 - 3) * 10) / 10 : 1 + Math.floor(rnd() * 8);
      const preco = escolhe([0, 50, 90, 130]);
      linhas.push({ art: escolhe(['a', 'b', 'c', 'd', 'x']), qtd, preco, liq: qtd * preco, stock: rnd() > 0.1 });
    }
    const doc = {
      id: 'h' + n, tipo, data, criado: `${data}T${new Date(n * 1000).toISOString().slice(11)}`, numero: `${tipo} ${n}`,
      estado: 'N', linhas, arm: escolhe(['A1', 'B2', '']), arm2: escolhe(['A1', 'B2', '']),
    };
    return doc;
  };
  const passos = [];
  for (let i = 0; i < 260; i++) {
    const p = rnd();
    if (p < 0.7) {
      dia += rnd() < 0.3 ? 1 : 0;
      const k = rnd() < 0.1 ? 3 : 1;
      const docs = [];
      for (let j = 0; j < k; j++) docs.push(novo(escolhe(['FR', 'FR', 'FR', 'FT', 'NC', 'EI', 'VFT', 'VNC', 'SA', 'AJ', 'TR']), dia));
      passos.push(() => guarda(docs));
    } else if (p < 0.8) {
      const atrasado = novo(escolhe(['FR', 'EI', 'VFR']), Math.max(0, dia - 1 - Math.floor(rnd() * 20)));
      passos.push(() => guarda([atrasado]));
    } else if (p < 0.86) {
      passos.push(() => {
        const d = escolhe(guardados);
        if (!d) return;
        d.estado = 'A';
        ctx.__k = `${MODULO[d.tipo] || 'ven'}-demo-${d.data.slice(0, 7)}`;
        em(ctx, 'Store.put(__k, Store.get(__k))');
      });
    } else if (p < 0.9) {
      passos.push(() => em(ctx, `(() => { const l = ART(); l.itens[${Math.floor(rnd() * 4)}].pc = ${Math.floor(rnd() * 100)}; Store.put('art-demo', l); })()`));
    } else if (p < 0.9 + 0.015) {
      // as a synchronisation does: marks in place, a catalogue copy, a new version
      passos.push(() =>
        em(ctx, `(() => {
          for (const k of Object.keys(Store.docs)) if (k.startsWith('ven-demo-')) Store.docs[k].docs.forEach((d) => { d.sync = 'x'; });
          Store.docs['art-demo'] = JSON.parse(JSON.stringify(ART()));
          Store.ver++;
        })()`),
      );
    } else if (p < 0.93) {
      passos.push(() => em(ctx, `(() => { const e = EMP(); e.contas = { 9: { nome: 'x' } }; Store.put('emp-demo', e); })()`));
    } else {
      passos.push(() => em(ctx, `audit('Outro', '', '')`));
    }
  }
  return { ctx, passos };
}

test('extending the last valuation gives the figures of a full replay on random histories', () => {
  for (const [semente, metodo] of [[1, 'CMP'], [2, 'FIFO'], [3, 'PADRAO'], [4, 'CMP'], [5, 'FIFO']]) {
    const { ctx, passos } = historia(semente, metodo);
    let antes = em(ctx, 'valorizar()');
    let estendidos = 0;
    passos.forEach((passo, i) => {
      passo();
      const r = em(ctx, 'valorizar()');
      if (r === antes) estendidos++;
      antes = r;
      assert.deepEqual(figuras(r), figuras(em(ctx, REPLAY)), `seed ${semente} ${metodo}, step ${i}`);
    });
    // most steps are sales at the end of the history: they must not replay
    assert.ok(estendidos > passos.length / 2, `seed ${semente}: only ${estendidos} of ${passos.length} extended`);
  }
});

test('changes the store does not report, and changes of method or articles, give the figures of a replay', () => {
  const ctx = pagina({ docs: { 'art-demo': { itens: [artigo('a', { pc: 10 })] } } });
  guardar(ctx, [
    { id: 'e', tipo: 'EI', data: '2025-01-02', criado: '2025-01-02T09:00:00.000Z', estado: 'N', linhas: [{ art: 'a', qtd: 10, liq: 1000, stock: true }] },
  ]);
  assert.equal(em(ctx, 'valorizar().st.a.v'), 1000);
  guardar(ctx, [
    { id: 's', tipo: 'FR', data: '2025-01-03', criado: '2025-01-03T09:00:00.000Z', estado: 'N', linhas: [{ art: 'a', qtd: 1, stock: true }] },
  ]);
  assert.equal(em(ctx, 'valorizar().st.a.v'), 900);
  // a synchronisation: sales marked in place, the catalogue sent again, a new version
  const antes = em(ctx, 'valorizar()');
  em(ctx, `Store.get('ven-demo-2025-01').docs[0].sync = 'x'; Store.docs['art-demo'] = JSON.parse(JSON.stringify(ART())); Store.ver++`);
  assert.equal(em(ctx, 'valorizar()'), antes, 'no replay for marks and an unchanged catalogue');
  em(ctx, `Store.docs['art-demo'] = { itens: [{ id: 'a', pc: 20 }] }; Store.ver++`);
  em(ctx, `(() => { const e = EMP(); e.integ = { valorimetria: 'PADRAO' }; Store.put('emp-demo', e); })()`);
  assert.equal(em(ctx, 'valorizar().st.a.v'), 980);
  em(ctx, `Store.docs['art-demo'] = { itens: [{ id: 'a', pc: 10 }] }; Store.ver++`);
  assert.equal(em(ctx, 'valorizar().st.a.v'), 990);
  // a bulk replacement bumps the version without a put
  em(ctx, `Store.docs['ven-demo-2025-01'] = { docs: [] }; Store.ver++`);
  assert.equal(em(ctx, 'valorizar().st.a.v'), 1000);
  // a docs map replaced whole, as at start-up, even without a new version
  em(ctx, `Store.docs = { ...Store.docs, 'ven-demo-2025-01': { docs: [] } }`);
  em(ctx, `Store.get('stk-demo-2025-01').docs[0].linhas[0].liq = 700; Store.docs = { ...Store.docs }`);
  assert.equal(em(ctx, 'valorizar().st.a.v'), 700);
  em(ctx, `Store.del('stk-demo-2025-01')`);
  assert.equal(em(ctx, 'valorizar().st.a'), undefined);
});
