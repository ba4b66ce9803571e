// Session state, configuration and company documents, access tests.

const S = {
  user: null,
  emp: null,
  view: 'painel',
  ano: 2026,
  mes: 10,
  side: local.get('tavik_side') !== '0' && innerWidth >= 900,
};

function CFGDOC() {
  return Store.get('cfg') || { users: [], params: {} };
}

function saveCfgDoc(d) {
  Store.put('cfg', d);
}

function EMP() {
  return Store.get('emp-' + S.emp) || {};
}

function saveEmp(e) {
  Store.put('emp-' + e.id, e);
}

function isAdmin() {
  return !!S.user && S.user.perfil === 'admin';
}

function isCliente() {
  return !!S.user && S.user.perfil === 'cliente';
}

function modOk(g) {
  const u = S.user;
  if (!u || u.perfil === 'admin' || g === 'Geral') return true;
  if (!u.modulos || u.modulos === '*') return true;
  return Array.isArray(u.modulos) && u.modulos.includes(g);
}

function itemOk(k) {
  return k !== 'painel' || modOk('Tableau de bord');
}

const LOGOS = { ver: -1, porEmp: {} };

function logoDe(e) {
  if (!e || !e.logo) return null;
  if (e.logo !== 'custom') return null;
  if (LOGOS.ver !== Store.ver) {
    LOGOS.ver = Store.ver;
    LOGOS.porEmp = {};
  }
  if (!(e.id in LOGOS.porEmp)) {
    const l = Store.get('logo-' + e.id);
    LOGOS.porEmp[e.id] = l && l.jpg
      ? { src: l.png, white: l.white || l.png, jpg: l.jpg, w: l.w, h: l.h }
      : null;
  }
  return LOGOS.porEmp[e.id];
}
