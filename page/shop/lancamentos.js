// Ledger entries: the yearly entry documents mov-<emp>-<yyyy>, the flat
// ledger of their lines, generated entries and balances.
//
// A busy shop posts every sale, so the ledger grows by hundreds of entries a
// day. The flat ledger and its indexes (entries by source, last number per
// year, journal and period, codes in use, per-year facts for opening
// balances) are built once and then kept in step by the writes made here.
// Writes elsewhere raise Store.ver without touching the entry documents, so
// when the version moved the cache is checked against the entry documents
// themselves (object, entry list, its length, write stamp) before it is
// thrown away. Code that edits stored entries in place must go through
// lancGen and apagarLancRef, or call ledgerInvalidar.

const LEDGER = { c: null };

function chavesMov(emp) {
  const pref = 'mov-' + emp + '-';
  return Object.keys(Store.docs).filter((k) => k.startsWith(pref) && /^\d{4}$/.test(k.slice(pref.length)));
}

function lancsDe(doc) {
  return doc && Array.isArray(doc.lancs) ? doc.lancs : null;
}

function marcaMov(doc) {
  const l = lancsDe(doc);
  return { doc, lancs: l, n: l ? l.length : 0, uE: doc && doc._uE };
}

function movIguais(c) {
  const ks = chavesMov(c.emp);
  if (ks.length !== c.docs.size) return false;
  for (const k of ks) {
    const m = c.docs.get(k);
    const doc = Store.docs[k];
    const l = lancsDe(doc);
    if (!m || m.doc !== doc || m.lancs !== l || m.n !== (l ? l.length : 0) || m.uE !== doc._uE) return false;
  }
  return true;
}

function anoDe(data) {
  return parseInt(String(data || '').slice(0, 4), 10) || 0;
}

function perDe(l) {
  if (l.per !== undefined && l.per !== null && l.per !== '') return Number(l.per) || 0;
  return parseInt(String(l.data || '').slice(5, 7), 10) || 0;
}

function textoDe(v) {
  return v === undefined || v === null ? '' : String(v);
}

function contaDe(x) {
  return typeof x.conta === 'string' ? x.conta : textoDe(x.conta);
}

// The indexes that a posting needs are built in one pass over the entries;
// the flat list of lines, which only balances and reports read, is made on
// its first use. Both then follow every entry added or removed here.
function ledgerNovo() {
  return {
    emp: S.emp,
    ver: Store.ver,
    docs: new Map(),
    porRef: new Map(),
    nums: new Map(),
    codigos: new Map(),
    anos: new Map(),
    linhas: null,
  };
}

function ledgerConstruir() {
  const c = ledgerNovo();
  for (const k of chavesMov(c.emp)) {
    const doc = Store.docs[k];
    c.docs.set(k, marcaMov(doc));
    const lancs = lancsDe(doc) || [];
    for (let i = 0; i < lancs.length; i++) indexar(c, k, lancs[i], 1);
  }
  return c;
}

function ledgerInvalidar() {
  LEDGER.c = null;
}

function ledgerCache() {
  const c = LEDGER.c;
  if (c && c.emp === S.emp && (c.ver === Store.ver || movIguais(c))) {
    c.ver = Store.ver;
    return c;
  }
  LEDGER.c = ledgerConstruir();
  return LEDGER.c;
}

// Adds an entry to the indexes (n = 1) or takes it out (n = -1).
function indexar(c, k, l, n) {
  if (!l || typeof l !== 'object') return;
  const y = anoDe(l.data);
  const p = perDe(l);
  if (l.ref) {
    if (n > 0) juntarRef(c, l.ref, k, l);
    else tirarRef(c, l.ref, l);
  }
  const linhas = Array.isArray(l.linhas) ? l.linhas : [];
  let conta = 0;
  for (let i = 0; i < linhas.length; i++) {
    if (!linhas[i]) continue;
    conta++;
    contarCodigo(c, contaDe(linhas[i]), n);
  }
  if (!conta) return;
  contarAno(c, y, p, n * conta);
  contarNum(c, y, textoDe(l.diario), p, parseInt(l.num, 10), n);
}

// Nearly every source has one entry, so the index holds that entry itself and
// turns into a list only for the rare source posted more than once.
function juntarRef(c, ref, k, l) {
  const r = c.porRef.get(ref);
  if (!r) c.porRef.set(ref, { k, l });
  else if (Array.isArray(r)) r.push({ k, l });
  else c.porRef.set(ref, [r, { k, l }]);
}

function tirarRef(c, ref, l) {
  const resto = refsDe(c, ref).filter((x) => x.l !== l);
  if (!resto.length) c.porRef.delete(ref);
  else c.porRef.set(ref, resto.length === 1 ? resto[0] : resto);
}

function refsDe(c, ref) {
  const r = c.porRef.get(ref);
  return !r ? [] : Array.isArray(r) ? r : [r];
}

function contarCodigo(c, conta, n) {
  const depois = (c.codigos.get(conta) || 0) + n;
  if (depois > 0) c.codigos.set(conta, depois);
  else c.codigos.delete(conta);
}

function contarAno(c, y, p, n) {
  let a = c.anos.get(y);
  if (!a) c.anos.set(y, (a = { n: 0, p0: 0, p1415: 0 }));
  a.n += n;
  if (p === 0) a.p0 += n;
  if (p === 14 || p === 15) a.p1415 += n;
}

// Per journal, then per year and period, how many entries hold each number.
function grupoNum(c, y, dia, p, criar) {
  let porDia = c.nums.get(dia);
  if (!porDia) {
    if (!criar) return null;
    c.nums.set(dia, (porDia = new Map()));
  }
  const chave = y * 100 + p;
  let g = porDia.get(chave);
  if (!g && criar) porDia.set(chave, (g = { max: 0, cnt: [] }));
  return g || null;
}

function contarNum(c, y, dia, p, num, n) {
  if (!(num > 0)) return;
  const g = grupoNum(c, y, dia, p, true);
  const v = (g.cnt[num] || 0) + n;
  g.cnt[num] = v > 0 ? v : 0;
  if (n > 0 && num > g.max) g.max = num;
  if (n < 0 && num === g.max && v <= 0) baixarMax(g);
}

// Numbers within a journal and period are nearly always consecutive, so the
// next lower one is a step or two away.
function baixarMax(g) {
  let m = g.max - 1;
  while (m > 0 && !g.cnt[m]) m--;
  g.max = m;
}

function ultimoNum(c, y, dia, p) {
  const g = grupoNum(c, y, dia, p, false);
  return g ? g.max : 0;
}

function juntarLinhas(linhas, l) {
  if (!l || typeof l !== 'object' || !Array.isArray(l.linhas)) return;
  const y = anoDe(l.data);
  const p = perDe(l);
  const dia = textoDe(l.diario);
  const num = textoDe(l.num);
  for (const x of l.linhas) {
    if (!x) continue;
    linhas.push({ y, p, dia, num, desc: x.desc || l.desc || '', d: Number(x.d) || 0, c: Number(x.c) || 0, conta: contaDe(x), cc: x.cc || '', lanc: l });
  }
}

function linhasDe(c) {
  if (!c.linhas) {
    c.linhas = [];
    for (const k of c.docs.keys()) for (const l of lancsDe(Store.docs[k]) || []) juntarLinhas(c.linhas, l);
  }
  return c.linhas;
}

function ledgerCodigos() {
  return Array.from(ledgerCache().codigos.keys());
}

// Stores an entry document whose change the cache already holds. A refused
// write (consultation profile) leaves the cache out of step: drop it.
function gravarMov(c, k, doc, hint) {
  Store.put(k, doc, hint);
  if (LEDGER.c !== c) return;
  if (Store.docs[k] !== doc) {
    LEDGER.c = null;
    return;
  }
  c.docs.set(k, marcaMov(doc));
  c.ver = Store.ver;
}

function ledger() {
  exigirHistorico();
  return linhasDe(ledgerCache());
}

function lancDeRef(ref) {
  if (!ref) return null;
  const r = refsDe(ledgerCache(), ref);
  return r.length ? r[0].l : null;
}

function apagarLancRef(ref) {
  if (!ref) return 0;
  const c = ledgerCache();
  const achados = refsDe(c, ref);
  if (!achados.length) return 0;
  const porDoc = new Map();
  for (const { k, l } of achados) {
    if (periodoBloqueado(l.data)) continue;
    if (!porDoc.has(k)) porDoc.set(k, new Set());
    porDoc.get(k).add(l);
  }
  if (!porDoc.size) return 0;
  let n = 0;
  const fora = new Set();
  for (const [k, tirar] of porDoc) {
    const doc = Store.get(k);
    const antes = doc.lancs.length;
    doc.lancs = doc.lancs.filter((l) => !tirar.has(l));
    n += antes - doc.lancs.length;
    for (const l of tirar) {
      indexar(c, k, l, -1);
      fora.add(l);
    }
  }
  if (c.linhas) c.linhas = c.linhas.filter((x) => !fora.has(x.lanc));
  for (const k of porDoc.keys()) gravarMov(c, k, Store.get(k));
  return n;
}

// Lines as they are written: cents rounded, each line netted to one side
// (a line given below zero goes to the other side), tiny ones dropped, and
// the rounding difference put on the last line so the entry always
// balances; that line stays on one side too.
function linhasLanc(reg) {
  const out = [];
  for (const x of reg.linhas || []) {
    if (!x) continue;
    const d = Number(x.d) || 0;
    const c = Number(x.c) || 0;
    if (Math.abs(d) < 0.005 && Math.abs(c) < 0.005) continue;
    const conta = textoDe(x.conta).trim();
    // A line without account cannot be read back by any balance or report.
    if (!conta) throw new Error('Linha sem conta: ' + (x.desc || reg.desc || ''));
    const s = arred2(arred2(d) - arred2(c));
    if (!s) continue;
    out.push({ conta, desc: textoDe(x.desc || reg.desc), d: s > 0 ? s : 0, c: s < 0 ? -s : 0, cc: textoDe(x.cc) });
  }
  let td = 0;
  let tc = 0;
  for (const x of out) {
    td += x.d;
    tc += x.c;
  }
  const dif = arred2(td - tc);
  if (out.length && Math.abs(dif) >= 0.005) {
    const u = out[out.length - 1];
    const s = arred2(u.d - u.c - dif);
    u.d = s > 0 ? s : 0;
    u.c = s < 0 ? -s : 0;
    if (!s) out.pop();
  }
  return out;
}

function lancGen(reg) {
  const data = textoDe(reg.data);
  if (periodoBloqueado(data)) throw new Error(msgBloqueio(data));
  if (!/^\d{4}-\d{2}-\d{2}$/.test(data)) throw new Error('Data do lançamento inválida: ' + data);
  const linhas = linhasLanc(reg);
  const k = 'mov-' + S.emp + '-' + data.slice(0, 4);
  const guardado = Store.get(k);
  // Never put a new list over a year's entries that cannot be read.
  if (guardado && !Array.isArray(guardado.lancs)) throw new Error('Os lançamentos de ' + k + ' estão danificados.');
  const dia = textoDe(reg.diario);
  if (!temChave(diariosEmp(), dia)) {
    const e = empGravavel();
    if (!e.diarios || typeof e.diarios !== 'object') e.diarios = {};
    e.diarios[dia] = reg.diarioNome || 'Diário ' + dia;
    saveEmp(e);
  }
  apagarLancRef(reg.ref);
  const per = reg.per !== undefined && reg.per !== null && reg.per !== '' ? Number(reg.per) : perDe({ data });
  const c = ledgerCache();
  const num = String(ultimoNum(c, anoDe(data), dia, per) + 1);
  const l = {
    id: uid(),
    data,
    per,
    diario: dia,
    num,
    desc: textoDe(reg.desc),
    linhas,
    gen: textoDe(reg.gen),
    ref: textoDe(reg.ref),
    autor: (S.user && S.user.nome) || '',
    quando: new Date().toISOString(),
  };
  const doc = Store.get(k) || { lancs: [] };
  doc.lancs.push(l);
  indexar(c, k, l, 1);
  if (c.linhas) juntarLinhas(c.linhas, l);
  gravarMov(c, k, doc, { m: 'lancs', ids: [l.id] });
  audit('Lançamento gerado (' + l.gen + ')', dia + '/' + num, l.desc);
  return l;
}

function agg(filter) {
  const r = Object.create(null);
  for (const x of ledger()) {
    if (filter && !filter(x)) continue;
    const a = r[x.conta] || (r[x.conta] = { d: 0, c: 0 });
    a.d += x.d;
    a.c += x.c;
  }
  return r;
}

function sb(a, prefixes) {
  const ps = (prefixes || []).map(String);
  let s = 0;
  for (const code in a) if (ps.some((p) => code.startsWith(p))) s += a[code].d - a[code].c;
  return s;
}

// Opening balances of year y are trusted when the previous year cannot
// disagree with them: it is empty, closed, or came in with its closing.
function aberturaValida(c, e, y) {
  const ini = Number(e.anoInicio) || 0;
  if (ini && y <= ini) return true;
  const este = c.anos.get(y);
  if (e.anosIsolados && !(este && este.p0 > 0)) return false;
  const ant = c.anos.get(y - 1);
  if (!ant || ant.n <= 0) return true;
  const f = e.fechos && e.fechos[y - 1];
  if (f && f.fechado) return true;
  return ant.p1415 > 0;
}

function anoBase(c, e, y) {
  const ini = Number(e.anoInicio) || 0;
  let b = -Infinity;
  for (const [ano, a] of c.anos) if (ano <= y && a.p0 > 0 && ano > b) b = ano;
  if (ini && ini <= y && ini > b) b = ini;
  return b;
}

function CUM(y, P) {
  const ano = Number(y);
  const ate = Number(P);
  const c = ledgerCache();
  const e = EMP();
  if (aberturaValida(c, e, ano)) {
    const base = anoBase(c, e, ano);
    return (x) => (x.y >= base && x.y < ano) || (x.y === ano && x.p <= ate);
  }
  return (x) => x.y === ano && x.p >= 1 && x.p <= ate;
}
