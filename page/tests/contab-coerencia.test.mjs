// The books agree with the documents. Seeded runs of mixed documents, issued
// through the real issuing with automatic posting, annulled through the real
// annulment and closed each month with the monthly stock posting; after each
// month the ledger is checked against what the documents say:
//   - every entry balances and the trial balance is zero;
//   - no line carries both a debit and a credit, or an amount below zero;
//   - the stock account holds the stock's value;
//   - the cost of goods sold holds the cost of what left and did not come back;
//   - the IVA account holds the IVA of the issued documents;
//   - each customer's account holds what the customer's open items add up to.
// STOCK_RUNS=<n> runs more seeds, STOCK_MESES=<n> more months (up to 12).
process.env.TZ = 'Africa/Luanda';
import test from 'node:test';
import assert from 'node:assert/strict';
import { escritorio, cliente, artigo, em } from './docs-ambiente.mjs';

function gerador(semente) {
  let s = semente >>> 0;
  return () => {
    s = (s * 1664525 + 1013904223) >>> 0;
    return s / 4294967296;
  };
}

const ARTIGOS = [
  artigo('a', { stock: true, pc: 0, pv: 1.333, iva: 14 }),
  artigo('b', { stock: true, pc: 45, pv: 99.99, iva: 7 }),
  artigo('c', { stock: true, pc: 120, pv: 0.333, iva: 5 }),
  artigo('s', { tipo: 'S', stock: false, pv: 250, iva: 14 }),
];
const CLIENTES = [cliente('c1'), cliente('c2', { ret: true }), cliente('c3')];

async function loja(metodo) {
  const p = await escritorio({ clientes: CLIENTES, artigos: ARTIGOS, integ: { auto: true, valorimetria: metodo } });
  em(p, `pedirMotivoAnulacao = async () => 'Erro'; verDoc = () => {}; setTimeout = () => 0;`);
  return p;
}

async function emitir(p, df) {
  p.__df = df;
  return em(p, 'gravarDocumento(__df)');
}

function snapshot(p, id) {
  p.__id = id;
  return em(p, `(() => { const c = CLI().itens.find((x) => x.id === __id); return { id: c.id, cod: c.cod, nome: c.nome, nif: c.nif, conta: c.conta }; })()`);
}

function linha(art, qtd, preco, extra = {}) {
  const a = ARTIGOS.find((x) => x.id === art);
  return {
    art: a ? a.id : '', cod: a ? a.cod : '', desc: a ? a.desc : 'Serviço', qtd, un: 'UN', preco, descPct: 0,
    iva: a ? a.iva : 14, isencao: '', conta: '', servico: a ? a.tipo === 'S' : true, stock: !!(a && a.stock), custo: 0, ...extra,
  };
}

// One run: a few months of a shop's documents, checked after each month end.
async function correr(semente, metodo, meses = 3) {
  const rnd = gerador(semente);
  const int = (n) => Math.floor(rnd() * n);
  const escolhe = (l) => l[int(l.length)];
  const p = await loja(metodo);
  const emitidos = [];
  const guarda = (d) => {
    emitidos.push(d);
    return d;
  };
  const vivos = (f) => emitidos.filter((d) => em(p, `acharDoc(${JSON.stringify(TIPOS_M[d.tipo])}, ${JSON.stringify(d.id)}).d.estado`) !== 'A' && f(d));
  const linhasVenda = () => {
    const out = [];
    for (let i = 0, k = 1 + int(3); i < k; i++) {
      const art = escolhe(['a', 'b', 'c', 's']);
      const a = ARTIGOS.find((x) => x.id === art);
      out.push(linha(art, 1 + int(4), a.pv, int(5) === 0 ? { descPct: 10 } : {}));
    }
    return out;
  };
  const base = (tipo, data, extra = {}) => ({
    tipo, serie: '2026', data, venc: '', ent: snapshot(p, escolhe(['c1', 'c2', 'c3'])), linhas: [], reter: false, retPct: 6.5,
    meio: escolhe(['Numerário', 'Multicaixa', 'Transferência']), obs: '', ref: [], liq: [], arm: 'A1', ...extra,
  });
  const passos = {
    EI: async (data) => {
      const ls = ['a', 'b', 'c'].filter(() => rnd() < 0.7).map((art) => linha(art, 2 + int(10), Math.round((20 + rnd() * 100) * 1000) / 1000));
      if (!ls.length) return;
      guarda(await emitir(p, { tipo: 'EI', serie: '2026', data, linhas: ls, obs: '', arm: 'A1', ref: [], liq: [] }));
    },
    AJ: async (data) => {
      const art = escolhe(['a', 'b', 'c']);
      const q = escolhe([-2, -1, 1, 3]);
      guarda(await emitir(p, { tipo: 'AJ', serie: '2026', data, linhas: [linha(art, q, escolhe([0, 30.5]))], obs: '', arm: 'A1', ref: [], liq: [] }));
    },
    FR: async (data) => {
      guarda(await emitir(p, base('FR', data, { linhas: linhasVenda() })));
    },
    FT: async (data) => {
      const df = base('FT', data, { linhas: linhasVenda() });
      df.reter = df.ent.id === 'c2';
      guarda(await emitir(p, df));
    },
    GR: async (data) => {
      const gr = guarda(await emitir(p, base('GR', data, { linhas: linhasVenda().filter((l) => l.stock) })).catch(() => null));
      if (!gr) emitidos.pop();
    },
    FTdeGR: async (data) => {
      const grs = vivos((d) => d.tipo === 'GR' && !emitidos.some((f) => (f.ref || []).includes(d.id)));
      if (!grs.length) return;
      const gr = escolhe(grs);
      const ls = gr.linhas.map((l) => ({ ...l }));
      if (rnd() < 0.3) ls.push(linha('s', 1, 250));
      guarda(await emitir(p, base('FT', data, { ent: { ...gr.ent }, ref: [gr.id], linhas: ls })));
    },
    FAD: async (data) => {
      guarda(await emitir(p, base('FAD', data, { linhas: [linha('', 1, 1000 + int(500) + 0.5, { desc: 'Adiantamento' })] })));
    },
    NC: async (data) => {
      const origens = vivos((d) => ['FR', 'FT', 'FAD'].includes(d.tipo));
      if (!origens.length) return;
      const o = escolhe(origens);
      let ls;
      if (o.tipo === 'FAD') {
        const resto = em(p, `adiantRestante(${JSON.stringify(o.id)}).resto`);
        if (resto < 1) return;
        ls = o.linhas.map((l) => linha('', 1, Math.floor((l.liq * escolhe([0.5, 1]) * resto) / o.totais.total * 100) / 100, { desc: 'Dedução', iva: l.iva }));
      } else {
        ls = o.linhas.filter(() => rnd() < 0.6).map((l) => ({ ...l, qtd: Math.max(1, Math.floor(l.qtd / 2)) }));
        if (!ls.length) return;
      }
      guarda(await emitir(p, base('NC', data, { ent: { ...o.ent }, ref: [o.id], linhas: ls, motivo: 'Devolução' })));
    },
    RC: async (data) => {
      const abertos = vivos((d) => ['FT'].includes(d.tipo)).filter((d) => em(p, `pendente(acharDoc('ven', ${JSON.stringify(d.id)}).d)`) > 1);
      if (!abertos.length) return;
      const ft = escolhe(abertos);
      const aberto = em(p, `pendente(acharDoc('ven', ${JSON.stringify(ft.id)}).d)`);
      const ret = ft.totais.ret > 0 ? Math.min(ft.totais.ret, aberto) : 0;
      const valor = Math.round((aberto - ret) * escolhe([0.5, 1]) * 100) / 100;
      guarda(await emitir(p, base('RC', data, { ent: { ...ft.ent }, liq: [{ doc: ft.id, valor, ret }] })));
    },
    RE: async (data) => {
      const rcs = vivos((d) => d.tipo === 'RC' && !em(p, `estornoDe(${JSON.stringify(d.id)})`));
      if (!rcs.length) return;
      const rc = escolhe(rcs);
      guarda(await emitir(p, { tipo: 'RE', serie: '2026', data, ref: [rc.id], liq: [], linhas: [], meio: rc.meio, motivo: 'Cheque devolvido', obs: '' }));
    },
    anular: async () => {
      const alvos = vivos((d) => !['RE'].includes(d.tipo));
      if (!alvos.length) return;
      const d = escolhe(alvos);
      await em(p, `anularDoc(${JSON.stringify(TIPOS_M[d.tipo])}, ${JSON.stringify(d.id)})`);
    },
  };
  const pesos = [['EI', 3], ['AJ', 1], ['FR', 5], ['FT', 4], ['GR', 1], ['FTdeGR', 1], ['FAD', 1], ['NC', 2], ['RC', 3], ['RE', 1], ['anular', 2]];
  const sorteio = pesos.flatMap(([k, n]) => Array(n).fill(k));
  const falhas = [];
  for (let m = 1; m <= meses; m++) {
    const mk = `2026-${String(m).padStart(2, '0')}`;
    for (let dia = 1; dia <= 28; dia += 1 + int(3)) {
      const data = `${mk}-${String(dia).padStart(2, '0')}`;
      // every month starts with goods coming in, and then anything goes
      if (dia === 1) await passos.EI(data);
      for (let i = 0, k = 1 + int(3); i < k; i++) await passos[escolhe(sorteio)](data);
    }
    // month end: every month so far is posted again, as a shopkeeper does
    // when the page shows a month changed since it was posted
    for (let k = 1; k <= m; k++) em(p, `integrarStock('2026-${String(k).padStart(2, '0')}')`);
    for (const f of verificar(p)) falhas.push(`${metodo} seed ${semente} ${mk}: ${f}`);
  }
  return falhas;
}

const TIPOS_M = { EI: 'stk', SA: 'stk', AJ: 'stk', TR: 'stk' };
for (const t of ['FT', 'FR', 'NC', 'RC', 'RE', 'GR', 'FAD']) TIPOS_M[t] = 'ven';

const cent = (x) => Math.round(x * 100) / 100;

// What the books must show, read from the documents and the stock replay.
function verificar(p) {
  const r = em(p, `(() => {
    const lancs = [];
    for (const k of Object.keys(Store.docs)) if (k.startsWith('mov-demo-')) for (const l of Store.docs[k].lancs) lancs.push(l);
    const val = valorizar();
    let stock = 0;
    for (const id in val.st) stock += val.st[id].v;
    let cmv = 0;
    for (const mv of val.mov) {
      if (mv.valor == null) continue;
      if (mv.q < 0 && mv.tipo !== 'AJ') cmv -= mv.valor;
      if (mv.q > 0 && mv.tipo === 'NC') cmv -= mv.valor;
      if (mv.acerto) cmv += mv.acerto;
    }
    const custos = val.sai.map((mv) => mv.valor);
    let iva = 0;
    for (const d of docsTodos('ven')) {
      const t = TIPOS[d.tipo];
      if (d.estado === 'A' || !t.lanc || !t.sinal) continue;
      iva += t.sinal * d.totais.iva;
    }
    const contas = {};
    for (const c of CLI().itens) contas[c.id] = c.conta;
    return { lancs, stock, cmv, custos, iva, saldos: saldosEntidades('ven'), contas };
  })()`);
  const falhas = [];
  const saldo = {};
  let td = 0;
  let tc = 0;
  for (const l of r.lancs) {
    let d = 0;
    let c = 0;
    for (const x of l.linhas) {
      d += x.d;
      c += x.c;
      saldo[x.conta] = (saldo[x.conta] || 0) + x.d - x.c;
      if (x.d && x.c) falhas.push(`${l.desc}: ${x.conta} carries a debit and a credit`);
      if (x.d < 0 || x.c < 0) falhas.push(`${l.desc}: ${x.conta} carries an amount below zero`);
      if (!String(x.conta).trim()) falhas.push(`${l.desc}: a line without account`);
    }
    if (Math.abs(d - c) > 0.001) falhas.push(`${l.desc} does not balance: ${d} / ${c}`);
    td += d;
    tc += c;
    if (!String(l.diario).trim()) falhas.push(`${l.desc} in journal ""`);
  }
  if (Math.abs(td - tc) > 0.001) falhas.push(`trial balance ${cent(td - tc)}`);
  const conta = (k) => cent(Object.entries(saldo).filter(([c]) => c.startsWith(k)).reduce((s, [, v]) => s + v, 0));
  // The stock account holds the value to the cent; the cost of goods sold
  // takes what the rounding of the other figures leaves.
  if (Math.abs(conta('261') - r.stock) > 0.0051) falhas.push(`stock account ${conta('261')} but stock value ${cent(r.stock)}`);
  if (Math.abs(conta('716') - r.cmv) > 0.025) falhas.push(`cost of goods sold ${conta('716')} but cost of what left ${cent(r.cmv)}`);
  if (r.custos.some((v) => v > 1e-9)) falhas.push(`an exit costed below zero: ${r.custos.filter((v) => v > 1e-9).map(cent)}`);
  if (Math.abs(-conta('34531') - r.iva) > 0.001) falhas.push(`IVA account ${-conta('34531')} but documents' IVA ${cent(r.iva)}`);
  for (const [id, c] of Object.entries(r.contas)) {
    const devido = cent(r.saldos[id] || 0);
    const livro = c ? conta(c) : 0;
    if (Math.abs(livro - devido) > 0.001) falhas.push(`customer ${id}: account ${c} ${livro} but open items ${devido}`);
  }
  return falhas;
}

const RUNS = Number(process.env.STOCK_RUNS) || 2;
const MESES = Math.min(12, Number(process.env.STOCK_MESES) || 3);

for (const metodo of ['CMP', 'FIFO', 'PADRAO']) {
  test(`the books agree with the documents month after month (${metodo})`, async () => {
    const falhas = [];
    for (let s = 1; s <= RUNS; s++) falhas.push(...(await correr(s * 7919 + metodo.length, metodo, MESES)));
    assert.deepEqual(falhas.slice(0, 12), []);
  });
}
