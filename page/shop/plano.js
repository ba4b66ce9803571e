// The company's chart of accounts, its journals and its period locks.

const DIARIOS_BASE = {
  11: 'Caixa',
  21: 'Compras',
  52: 'Vendas',
  63: 'Regularizações',
  64: 'Operações diversas',
  71: 'Abertura',
  72: 'Apuramento de resultados',
};

function temChave(o, k) {
  return !!o && Object.prototype.hasOwnProperty.call(o, k);
}

// EMP() hands out a fresh empty record when the company has none; a record
// that is about to be saved needs its id, or it would land under "emp-undefined".
function empGravavel() {
  const e = EMP();
  if (!e.id) e.id = S.emp;
  return e;
}

function diariosEmp() {
  const d = EMP().diarios;
  return Object.assign({}, DIARIOS_BASE, d && typeof d === 'object' ? d : {});
}

function anoFechado(data) {
  const f = EMP().fechos;
  const a = f && f[String(data).slice(0, 4)];
  return !!(a && a.fechado);
}

function periodoBloqueado(data) {
  const d = String(data || '');
  if (!d) return false;
  if (anoFechado(d)) return true;
  const b = EMP().bloqueios;
  return !!(b && b[d.slice(0, 7)]);
}

function msgBloqueio(data) {
  const per = String(data || '').slice(0, 7);
  return anoFechado(data)
    ? 'O período ' + per + ' está num exercício encerrado. Desbloqueie em Exercícios e bloqueios.'
    : 'O período ' + per + ' está bloqueado. Desbloqueie em Exercícios e bloqueios.';
}

// The base names belong to the register's own chart; a company on another
// chart brings its accounts in emp.contas and gets no base rows.
function usaPlanoBase(e) {
  return !e.pgc || e.pgc === 'base';
}

// Rebuilt whenever the store changed: a few hundred codes cost far less than
// a redraw, and any write may have renamed or added an account.
const PLANO = { c: null };

function plano() {
  const c = PLANO.c;
  if (c && c.emp === S.emp && c.ver === Store.ver) return c.r;
  const r = construirPlano();
  PLANO.c = { emp: S.emp, ver: Store.ver, r };
  return r;
}

function planoInvalidar() {
  PLANO.c = null;
}

function construirPlano() {
  const e = EMP();
  const map = Object.create(null);
  const juntar = (code, nome, custom, tipoFix) => {
    map[code] = { code, nome, parent: null, children: [], custom, tipoFix, lvl: 1, mov: false };
  };
  if (usaPlanoBase(e)) {
    for (const c of Object.keys(PGC_GERAL)) juntar(c, PGC_GERAL[c], false, '');
    for (const c of Object.keys(PGC_DETALHE)) juntar(c, PGC_DETALHE[c], false, '');
  }
  const contas = e.contas && typeof e.contas === 'object' ? e.contas : {};
  for (const c of Object.keys(contas)) {
    if (!c) continue;
    const a = contas[c] || {};
    const antes = map[c];
    juntar(c, String(a.nome || (antes && antes.nome) || 'Conta ' + c), true, a.tipo || 'M');
  }
  for (const c of ledgerCodigos()) if (c && !map[c]) juntar(c, 'Conta ' + c, false, '');
  return ligarPlano(map);
}

function paiDe(code, map) {
  if (code.includes('.')) {
    const seg = code.split('.');
    for (let i = seg.length - 1; i > 0; i--) {
      const p = seg.slice(0, i).join('.');
      if (map[p]) return p;
    }
    return null;
  }
  for (let i = code.length - 1; i > 0; i--) {
    const p = code.slice(0, i);
    if (map[p]) return p;
  }
  return null;
}

function ligarPlano(map) {
  const raizes = [];
  for (const code of Object.keys(map)) {
    const p = paiDe(code, map);
    map[code].parent = p;
    if (p) map[p].children.push(code);
    else raizes.push(code);
  }
  const order = [];
  const visitar = (code, lvl) => {
    const a = map[code];
    a.lvl = lvl;
    a.children.sort();
    a.mov = a.children.length === 0 && a.tipoFix !== 'A';
    order.push(code);
    for (const f of a.children) visitar(f, lvl + 1);
  };
  for (const r of raizes.sort()) visitar(r, 1);
  return { map, order };
}

function garantirConta(code, nome, tipo) {
  const c = String(code === null || code === undefined ? '' : code).trim();
  if (!c || plano().map[c]) return c;
  const e = empGravavel();
  if (!e.contas || typeof e.contas !== 'object') e.contas = {};
  e.contas[c] = { nome: String(nome || '') || nomeBase(c) || 'Conta ' + c, tipo: tipo || 'M' };
  saveEmp(e);
  planoInvalidar();
  return c;
}

function novaSubconta(raiz, nDig, nome) {
  const r = String(raiz).trim();
  const antes = plano().map;
  if (!antes[r]) garantirConta(r, nomeBase(r) || 'Conta ' + r, 'A');
  const proprias = EMP().contas || {};
  const dig = Math.max(0, Math.floor(Number(nDig)) || 0);
  for (let n = 1; ; n++) {
    const code = r + String(n).padStart(dig, '0');
    if (!antes[code] && !temChave(proprias, code)) return garantirConta(code, nome, 'M');
  }
}
