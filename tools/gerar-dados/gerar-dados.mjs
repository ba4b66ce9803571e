// Writes the docs map of a busy shop: articles, customers, cash sessions and
// a history of counter sales issued by the page's own issuing operation, so
// numbering, digest chains, ledger entries and audit trail are exactly what
// the register would have written. Later issues reuse it for their data.
//
//   node tools/gerar-dados/gerar-dados.mjs --artigos 2000 --vendas 100000 --saida dados.json
//
// Options: --artigos n, --vendas n, --clientes n, --dias n (days of trading,
// ending yesterday), --emp id (company id, "demo" by default: the register's
// demonstration shop), --semente n (same seed, same shop), --fim yyyy-mm-dd
// (the last day of trading instead of yesterday), --saida file ("-" for
// standard output).
import fs from 'node:fs';
import path from 'node:path';
import vm from 'node:vm';
import { fileURLToPath } from 'node:url';
import { createHash, webcrypto } from 'node:crypto';
import { loadPage } from '../../page/tests/harness.mjs';

const FAMILIAS = {
  Bebidas: ['Água mineral', 'Sumo de laranja', 'Sumo de manga', 'Refrigerante', 'Cerveja', 'Vinho tinto', 'Leite UHT', 'Iogurte'],
  Mercearia: ['Arroz', 'Açúcar', 'Óleo alimentar', 'Massa esparguete', 'Feijão', 'Farinha de milho', 'Sal', 'Café', 'Fuba de bombó', 'Atum em lata'],
  Higiene: ['Sabonete', 'Pasta de dentes', 'Detergente', 'Champô', 'Papel higiénico', 'Lixívia'],
  Padaria: ['Pão', 'Bolachas', 'Bolo', 'Croissant'],
  Talho: ['Frango congelado', 'Carne de vaca', 'Chouriço', 'Peixe carapau'],
  Serviços: ['Entrega ao domicílio', 'Embrulho', 'Carregamento de telemóvel'],
};
const MEDIDAS = ['250 g', '500 g', '1 kg', '5 kg', '33 cl', '1 L', '1,5 L', '5 L', 'pack 6', 'unidade'];
const NOMES = ['Kilamba', 'Maianga', 'Ingombota', 'Viana', 'Cazenga', 'Talatona', 'Rangel', 'Samba', 'Cacuaco', 'Belas'];
const TIPOS_EMP = ['Lda', 'Comercial', 'Serviços', 'Transportes', 'Construções', 'Restaurante'];

// A small deterministic generator (mulberry32): the same seed gives the same shop.
function aleatorio(semente) {
  let a = semente >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

export function artigos(n, rnd) {
  const fams = Object.keys(FAMILIAS);
  const out = [];
  for (let i = 0; i < n; i++) {
    const familia = fams[i % fams.length];
    const servico = familia === 'Serviços';
    const base = FAMILIAS[familia][Math.floor(rnd() * FAMILIAS[familia].length)];
    const bruto = Math.round((100 + rnd() * 9900) / 50) * 50;
    out.push({
      id: 'g' + i.toString(36),
      cod: 'A' + String(i + 1).padStart(4, '0'),
      desc: servico ? base : base + ' ' + MEDIDAS[Math.floor(rnd() * MEDIDAS.length)] + ' #' + (i + 1),
      tipo: servico ? 'S' : 'P',
      un: 'UN',
      familia,
      barras: servico ? '' : String(5600000000000 + i * 7 + 3),
      pv: Math.round((bruto / 1.14) * 10000) / 10000,
      pc: Math.round((bruto / 1.14) * 0.7 * 100) / 100,
      iva: 14,
      isencao: '',
      contaVenda: '',
      contaCompra: '',
      stock: !servico && i % 3 !== 0,
    });
  }
  return out;
}

export function clientes(n, rnd) {
  const out = [{ id: 'cf', cod: 'C0001', nome: 'Consumidor final', nif: '999999999', morada: '', cidade: '', pais: 'AO', prazo: 0, conta: '' }];
  for (let i = 1; i < n; i++) {
    const nome = NOMES[i % NOMES.length] + ' ' + TIPOS_EMP[Math.floor(rnd() * TIPOS_EMP.length)] + ' ' + i;
    out.push({ id: 'k' + i.toString(36), cod: 'C' + String(i + 1).padStart(4, '0'), nome, nif: String(5400000000 + i * 13),
      morada: 'Rua ' + (i % 90 + 1), cidade: 'Luanda', pais: 'AO', prazo: 30, tel: '', email: '', conta: '', ret: false });
  }
  return out;
}

function dia(d) {
  return d.toISOString().slice(0, 10);
}

// Trading days ending yesterday, or on the day given (UTC dates; Luanda is
// UTC+1 and shops open at 08:00, so the calendar day is the same).
function diasDeVenda(n, fim) {
  const out = [];
  const f = fim ? new Date(fim + 'T00:00:00Z') : new Date(Date.now() - 86400000);
  for (let i = n - 1; i >= 0; i--) out.push(dia(new Date(Date.UTC(f.getUTCFullYear(), f.getUTCMonth(), f.getUTCDate() - i))));
  return out;
}

// A clock the page reads instead of the real one, so each sale is stamped
// at its own moment of its own day.
function relogioFalso() {
  const R = { agora: Date.now() };
  class DataFalsa extends Date {
    constructor(...a) {
      if (a.length) super(...a);
      else super(R.agora);
    }
    static now() {
      return R.agora;
    }
  }
  return { R, DataFalsa };
}

async function gerarNaPagina(o = {}) {
  const nArt = o.artigos ?? 2000;
  const nVen = o.vendas ?? 100000;
  const nCli = o.clientes ?? 200;
  const dias = diasDeVenda(o.dias ?? Math.max(1, Math.min(730, Math.ceil(nVen / 150))), o.fim);
  const emp = o.emp || 'demo';
  const rnd = aleatorio(o.semente ?? 7);
  const { R, DataFalsa } = relogioFalso();
  // The same SHA-256, answered at once instead of from the thread pool: a
  // hundred thousand digests otherwise spend most of their time waiting.
  const subtle = { digest: async (alg, dados) => createHash('sha256').update(dados).digest() };
  const crypto = { subtle, getRandomValues: (a) => webcrypto.getRandomValues(a) };
  const page = loadPage({ globals: { Date: DataFalsa, crypto } });
  const ctx = page.globalThis || page;
  const em = (x) => vm.runInContext(x, ctx);
  for (let i = 0; i < 200 && !em('Store.ready'); i++) await new Promise((r) => setTimeout(r, 1));

  const arts = artigos(nArt, rnd);
  const clis = clientes(nCli, rnd);
  const users = [
    { id: 'cx', nome: 'Operador de caixa', user: 'caixa', perfil: 'admin', empresas: '*', modulos: '*' },
    { id: 'cx2', nome: 'Maria Domingos', user: 'maria', perfil: 'admin', empresas: '*', modulos: '*' },
  ];
  ctx.__base = {
    cfg: { users, params: {} },
    ['emp-' + emp]: emp === 'demo'
      ? { id: 'demo', nome: 'LOJA DEMONSTRAÇÃO', sigla: 'DEMO', nif: '999999999', pgc: 'base', sector: 'Comércio a grosso e a retalho', efetivos: [], prestadores: [], contas: {}, ccustos: [], demo: true }
      : { id: emp, nome: 'LOJA ' + emp.toUpperCase(), sigla: emp.toUpperCase(), nif: '5417000000', pgc: 'base', efetivos: [], prestadores: [], contas: {}, ccustos: [] },
    ['art-' + emp]: { itens: arts },
    ['cli-' + emp]: { itens: clis },
  };
  em(`
    Store.docs = __base;
    Store.saveLocal = () => {};
    S.emp = ${JSON.stringify(emp)};
    S.user = __base.cfg.users[0];
    toast = () => {};
    render = () => {};
    // History is only ever appended here, so the stamps the store would add
    // go on the records at the tail that have none yet, without comparing
    // the whole container against its previous text on every sale.
    carimbar = (k, obj) => {
      if (!S.user || !obj || typeof obj !== 'object' || k === 'cfg' || String(k).startsWith('log-')) return;
      const quem = S.user.nome || S.user.user;
      const agora = new Date().toISOString();
      for (const m of Object.keys(obj)) {
        const arr = obj[m];
        if (!Array.isArray(arr)) continue;
        for (let i = arr.length - 1; i >= 0 && arr[i] && typeof arr[i] === 'object' && arr[i].id && !arr[i]._cE; i--) {
          arr[i]._cP = quem;
          arr[i]._cE = agora;
        }
      }
      obj._uP = quem;
      obj._uE = agora;
    };
  `);

  const porDia = Math.ceil(nVen / dias.length);
  const vendaveis = arts.filter((a) => a.tipo === 'P');
  const sessoes = [];
  let feitas = 0;
  for (const d of dias) {
    if (feitas >= nVen) break;
    const op = users[sessoes.length % 2];
    ctx.__op = op;
    em('S.user = __op');
    const abre = Date.parse(d + 'T07:55:00.000Z');
    const s = { id: 's' + sessoes.length.toString(36) + d.replace(/-/g, ''), user: op.user, nome: op.nome, aberta: new Date(abre).toISOString(), fundo: 10000 };
    const n = Math.min(porDia, nVen - feitas);
    const passo = Math.floor((11 * 3600 * 1000) / (n + 1));
    const meios = {};
    for (let i = 0; i < n; i++, feitas++) {
      R.agora = abre + 5 * 60000 + (i + 1) * passo;
      const linhas = [];
      const nl = 1 + Math.floor(rnd() * 5);
      for (let j = 0; j < nl; j++) {
        const a = vendaveis[Math.floor(rnd() * vendaveis.length)];
        linhas.push({ art: a.id, cod: a.cod, desc: a.desc, qtd: 1 + Math.floor(rnd() * 3), un: 'UN', preco: a.pv, descPct: 0, iva: a.iva,
          isencao: '', conta: '', servico: false, stock: a.stock, custo: 0 });
      }
      const x = rnd();
      const meio = x < 0.6 ? 'Numerário' : x < 0.9 ? 'Multicaixa' : 'Transferência';
      const c = rnd() < 0.9 ? clis[0] : clis[1 + Math.floor(rnd() * (clis.length - 1))];
      ctx.__df = {
        tipo: 'FR', serie: 'DEMO-' + d.slice(0, 4), data: d, venc: '',
        ent: { id: c.id, cod: c.cod, nome: c.nome, nif: c.nif || '999999999', morada: [c.morada, c.cidade].filter(Boolean).join(', '), pais: c.pais || 'AO', conta: c.conta || '' },
        linhas, reter: false, retPct: 0, meio, obs: '', ref: [], liq: [], arm: 'A1', pos: s.id, demo: 1,
      };
      // Cash is handed over in round notes; other means pay the total.
      const total = em('calcDoc(__df).total');
      ctx.__df.entregue = meio === 'Numerário' ? Math.ceil(total / 1000) * 1000 : total;
      const rec = await em('gravarDocumento(__df)');
      meios[meio] = Math.round(((meios[meio] || 0) + rec.totais.total) * 100) / 100;
    }
    R.agora = abre + 11.5 * 3600 * 1000;
    const total = Object.values(meios).reduce((a, b) => a + b, 0);
    const esperado = Math.round((s.fundo + (meios['Numerário'] || 0)) * 100) / 100;
    Object.assign(s, { fechada: new Date(R.agora).toISOString(), contado: esperado, obs: '', total: Math.round(total * 100) / 100, por: meios, n, esperado });
    sessoes.push(s);
    if (o.progresso && sessoes.length % 100 === 0) process.stderr.write(`${d}: ${feitas} of ${nVen} sales\n`);
  }
  ctx.__sessoes = sessoes;
  em(`Store.docs['pos-' + S.emp] = { sessoes: __sessoes }`);
  return em;
}

export async function gerarDados(o = {}) {
  const em = await gerarNaPagina(o);
  // Key by key: a whole shop of years is past the longest string V8 makes.
  const docs = {};
  for (const k of JSON.parse(em('JSON.stringify(Object.keys(Store.docs))'))) docs[k] = JSON.parse(em(`JSON.stringify(Store.docs[${JSON.stringify(k)}])`));
  return docs;
}

// Writes the shop as one JSON object, a key at a time, to a file or to
// standard output: ten years of a busy shop are about 1 GiB, twice the
// longest string V8 can hold, while no single key is more than tens of MiB.
// Returns the keys and the bytes written.
export async function escreverDados(o, saida) {
  const em = await gerarNaPagina(o);
  const fd = !saida || saida === '-' ? 1 : fs.openSync(saida, 'w');
  const chaves = JSON.parse(em('JSON.stringify(Object.keys(Store.docs))'));
  let bytes = 0;
  const escrever = (txt) => {
    const b = Buffer.from(txt, 'utf8');
    for (let feito = 0; feito < b.length; ) feito += fs.writeSync(fd, b, feito, b.length - feito);
    bytes += b.length;
  };
  try {
    escrever('{');
    chaves.forEach((k, i) => escrever((i ? ',' : '') + JSON.stringify(k) + ':' + em(`JSON.stringify(Store.docs[${JSON.stringify(k)}])`)));
    escrever('}');
    if (fd !== 1) fs.fsyncSync(fd);
  } finally {
    if (fd !== 1) fs.closeSync(fd);
  }
  return { chaves: chaves.length, bytes };
}

function argumentos(argv) {
  const o = {};
  for (let i = 0; i < argv.length; i += 2) {
    const k = argv[i].replace(/^--/, '');
    const v = argv[i + 1];
    o[k] = ['emp', 'saida', 'fim'].includes(k) ? v : Number(v);
  }
  return o;
}

if (process.argv[1] && path.resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const o = argumentos(process.argv.slice(2));
  const t0 = Date.now();
  const { chaves, bytes } = await escreverDados({ progresso: true, ...o }, o.saida);
  process.stderr.write(`${chaves} documents, ${(bytes / 1048576).toFixed(1)} MiB, ${((Date.now() - t0) / 1000).toFixed(1)} s\n`);
}
