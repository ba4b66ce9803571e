// Stand-ins for the foundation, sales and customer names that the accounting
// core uses, for the logic tests only. Each is installed only where the page
// does not declare the name itself, so the real pieces win as they land.
/* global S, Store, LST */
if (typeof S === 'undefined') globalThis.S = { user: null, emp: null, ano: 2025, mes: 3 };
if (typeof Store === 'undefined') {
  globalThis.Store = {
    docs: {},
    ver: 0,
    get(k) { return this.docs[k]; },
    put(k, o) {
      if (S.user && S.user.perfil === 'cliente' && k !== 'cfg') return;
      this.docs[k] = o;
      this.ver++;
    },
  };
}
if (typeof EMP === 'undefined') globalThis.EMP = () => Store.get('emp-' + S.emp) || {};
if (typeof saveEmp === 'undefined') globalThis.saveEmp = (e) => Store.put('emp-' + e.id, e);
if (typeof uid === 'undefined') {
  globalThis.uid = () => Math.random().toString(36).slice(2, 9) + Date.now().toString(36).slice(-4);
}
if (typeof arred2 === 'undefined') {
  globalThis.arred2 = (x) => {
    const n = Number(x);
    if (!Number.isFinite(n)) return 0;
    const r = Number(Math.round(Number(Math.abs(n) + 'e2')) + 'e-2');
    return n < 0 ? -r : r;
  };
}
if (typeof audit === 'undefined') {
  globalThis.audit = (acao, ref, det) => {
    if (!S.user) return;
    const k = 'log-' + (S.emp || 'geral') + '-' + new Date().getFullYear();
    const d = Store.get(k) || { ev: [] };
    d.ev.push({ t: new Date().toISOString(), u: S.user.user, acao, ref: ref == null ? '' : String(ref), det: String(det == null ? '' : det).slice(0, 200) });
    Store.put(k, d);
  };
}
if (typeof TIPOS === 'undefined') {
  globalThis.TIPOS = {
    FT: { m: 'ven', sinal: 1, cc: 1, stock: -1, lanc: 1 },
    FR: { m: 'ven', sinal: 1, cc: 0, stock: -1, lanc: 1, paga: 1 },
    ND: { m: 'ven', sinal: 1, cc: 1, lanc: 1 },
    NC: { m: 'ven', sinal: -1, cc: 1, stock: 1, lanc: 1, refObr: 1 },
    RC: { m: 'ven', cc: 1, lanc: 1, liq: 1 },
    RE: { m: 'ven', cc: 1, lanc: 1, est: 1 },
    PP: { m: 'ven', cc: 0 },
    GR: { m: 'ven', cc: 0, stock: -1 },
    AC: { m: 'ven', sinal: 1, cc: 1, stock: -1, lanc: 1 },
    AR: { m: 'ven', sinal: 1, cc: 0, stock: -1, lanc: 1, paga: 1 },
    FAD: { m: 'ven', sinal: 1, cc: 0, lanc: 1, paga: 1, adiant: 1 },
    FG: { m: 'ven', sinal: 1, cc: 1, stock: -1, lanc: 1 },
    GF: { m: 'ven', sinal: 1, cc: 1, stock: -1, lanc: 1 },
    ECF: { m: 'com', cc: 0 },
    VFT: { m: 'com', sinal: 1, cc: 1, stock: 1, lanc: 1 },
    VFR: { m: 'com', sinal: 1, cc: 0, stock: 1, lanc: 1, paga: 1 },
    VNC: { m: 'com', sinal: -1, cc: 1, stock: -1, lanc: 1 },
    VND: { m: 'com', sinal: 1, cc: 1, lanc: 1 },
    PAG: { m: 'com', cc: 1, lanc: 1, liq: 1 },
    AF: { m: 'com', sinal: 1, cc: 0, stock: 1, lanc: 1, paga: 1, emit: 1 },
    EI: { m: 'stk', stock: 1 },
    SA: { m: 'stk', stock: -1 },
    AJ: { m: 'stk', stock: 0 },
    TR: { m: 'stk', stock: 0 },
  };
}
if (typeof LST === 'undefined') globalThis.LST = (k) => Store.get(k + '-' + S.emp) || { itens: [] };
if (typeof CLI === 'undefined') globalThis.CLI = () => LST('cli');
if (typeof FOR === 'undefined') globalThis.FOR = () => LST('for');
if (typeof ART === 'undefined') globalThis.ART = () => LST('art');
if (typeof acharDoc === 'undefined') {
  globalThis.acharDoc = (m, id) => {
    const pre = m + '-' + S.emp + '-';
    for (const k of Object.keys(Store.docs)) {
      if (!k.startsWith(pre)) continue;
      const d = (Store.docs[k].docs || []).find((x) => x.id === id);
      if (d) return { d, k };
    }
    return {};
  };
}
