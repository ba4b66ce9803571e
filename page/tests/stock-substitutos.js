// Stand-ins for the foundation, accounting and sales names that customers,
// articles and stock use, for the logic tests only. Each is installed only
// where the page does not declare the name itself, so the real pieces win as
// they land.
/* global S, Store, EMP, esc, fmtN_, garantirConta, integ, plano, uid */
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
    async del(k) { delete this.docs[k]; this.ver++; },
  };
}
if (typeof EMP === 'undefined') globalThis.EMP = () => Store.get('emp-' + S.emp) || {};
if (typeof uid === 'undefined') {
  globalThis.uid = () => Math.random().toString(36).slice(2, 9) + Date.now().toString(36).slice(-4);
}
if (typeof num === 'undefined') {
  globalThis.num = (v) => {
    if (typeof v === 'number') return Number.isFinite(v) ? v : 0;
    if (v === null || v === undefined || v === '') return 0;
    let s = String(v).replace(/[\s\u00A0\u202F]/g, '');
    if (s.includes(',')) s = s.replace(/\./g, '').replace(',', '.');
    const m = s.match(/^[-+]?(\d+\.?\d*|\.\d+)/);
    return m ? parseFloat(m[0]) : 0;
  };
}
if (typeof fmtN_ === 'undefined') {
  globalThis.fmtN_ = (n, d) => {
    let v = Number(n);
    if (!Number.isFinite(v) || Math.abs(v) < 0.5 * Math.pow(10, -d)) v = 0;
    const [i, f] = Math.abs(v).toFixed(d).split('.');
    return (v < 0 ? '-' : '') + i.replace(/\B(?=(\d{3})+(?!\d))/g, '\u00A0') + (d > 0 ? ',' + f : '');
  };
}
if (typeof fmt === 'undefined') globalThis.fmt = (n) => fmtN_(n, 2);
if (typeof fmt0 === 'undefined') globalThis.fmt0 = (n) => fmtN_(n, 0);
if (typeof pct === 'undefined') {
  globalThis.pct = (n, d = 1) => (Number.isFinite(n) ? (n * 100).toFixed(d).replace('.', ',') + '%' : '—');
}
if (typeof esc === 'undefined') {
  globalThis.esc = (s) =>
    s == null ? '' : String(s).replace(/[&<>"']/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' })[c]);
}
if (typeof jsArg === 'undefined') globalThis.jsArg = (v) => esc(JSON.stringify(v === undefined ? null : v));
if (typeof MESES === 'undefined') {
  globalThis.MESES = ['Janeiro', 'Fevereiro', 'Março', 'Abril', 'Maio', 'Junho', 'Julho', 'Agosto', 'Setembro', 'Outubro', 'Novembro', 'Dezembro'];
}
if (typeof perKey === 'undefined') globalThis.perKey = (a, m) => a + '-' + String(m).padStart(2, '0');
if (typeof audit === 'undefined') {
  globalThis.audit = (acao, ref, det) => {
    if (!S.user) return;
    const k = 'log-' + (S.emp || 'geral') + '-' + new Date().getFullYear();
    const d = Store.get(k) || { ev: [] };
    d.ev.push({ t: new Date().toISOString(), u: S.user.user, acao, ref: ref ? String(ref) : '', det: String(det == null ? '' : det).slice(0, 200) });
    Store.put(k, d);
  };
}
globalThis.__toasts = [];
globalThis.__modais = [];
if (typeof ph === 'undefined') {
  globalThis.ph = (t, sub, acts) => `<div class="ph"><h1>${t}</h1>${sub ? `<div class="sub">${sub}</div>` : ''}${acts ? `<div class="acts">${acts}</div>` : ''}</div><!--/ph-->`;
}
if (typeof arred2 === 'undefined') {
  globalThis.arred2 = (x) => (Math.sign(Number(x) || 0) * Math.round(Math.abs(Number(x) || 0) * 100 + 1e-9)) / 100;
}
if (typeof TIPOS === 'undefined') {
  globalThis.TIPOS = {
    FT: { m: 'ven', stock: -1 }, FR: { m: 'ven', stock: -1 }, ND: { m: 'ven' }, NC: { m: 'ven', stock: 1 },
    RC: { m: 'ven' }, RE: { m: 'ven' }, PP: { m: 'ven' }, GR: { m: 'ven', stock: -1 }, AC: { m: 'ven', stock: -1 },
    AR: { m: 'ven', stock: -1 }, FAD: { m: 'ven' }, FG: { m: 'ven', stock: -1 }, GF: { m: 'ven', stock: -1 },
    ECF: { m: 'com' }, VFT: { m: 'com', stock: 1 }, VFR: { m: 'com', stock: 1 }, VNC: { m: 'com', stock: -1 },
    VND: { m: 'com' }, PAG: { m: 'com' }, AF: { m: 'com', stock: 1 },
    EI: { m: 'stk', stock: 1 }, SA: { m: 'stk', stock: -1 }, AJ: { m: 'stk', stock: 0 }, TR: { m: 'stk', stock: 0 },
  };
}
if (typeof ISENCOES === 'undefined') globalThis.ISENCOES = ['Regime de não sujeição'];
if (typeof docsTodos === 'undefined') {
  globalThis.docsTodos = (m) => {
    const pre = m + '-' + S.emp + '-';
    const out = [];
    for (const k of Object.keys(Store.docs).sort()) {
      if (k.startsWith(pre) && /^\d{4}-\d{2}$/.test(k.slice(pre.length))) out.push(...(Store.docs[k].docs || []));
    }
    const key = (d) => [String(d.data || ''), String(d.criado || '')];
    return out.sort((a, b) => {
      const [da, ca] = key(a);
      const [db, cb] = key(b);
      return da !== db ? (da < db ? -1 : 1) : ca === cb ? 0 : ca < cb ? -1 : 1;
    });
  };
}
if (typeof integ === 'undefined') {
  globalThis.integ = () =>
    Object.assign(
      {
        cliRaiz: '31121', cliDig: 4, forRaiz: '32121', forDig: 4, vendaS: '6211', vendaP: '6131', compraS: '7522',
        stock: '261', cmv: '716', ganhoStk: '6841', perdaStk: '7841', diarioS: '65', valorimetria: 'CMP',
        armazens: ['A1'], ivas: [14, 7, 5, 0], auto: true, certificado: '',
      },
      EMP().integ || {},
    );
}
if (typeof plano === 'undefined') {
  globalThis.plano = () => {
    const base = { 31: 'Clientes', 311: 'Clientes', 3112: 'Clientes', 31121: 'Nacionais', 261: 'Mercadorias em armazém', 716: 'Mercadorias', 6131: 'Mercado nacional', 6211: 'Mercado nacional', 6841: 'Sobras', 7841: 'Quebras' };
    const nomes = { ...base };
    for (const [c, a] of Object.entries(EMP().contas || {})) nomes[c] = a.nome;
    const map = {};
    const codes = Object.keys(nomes).sort();
    for (const c of codes) map[c] = { code: c, nome: nomes[c], children: [], tipoFix: (EMP().contas || {})[c]?.tipo || '' };
    for (const c of codes) {
      for (let i = c.length - 1; i > 0; i--) if (map[c.slice(0, i)]) { map[c.slice(0, i)].children.push(c); break; }
    }
    for (const c of codes) map[c].mov = !map[c].children.length && map[c].tipoFix !== 'A';
    return { map, order: codes };
  };
}
if (typeof garantirConta === 'undefined') {
  globalThis.garantirConta = (code, nome, tipo = 'M') => {
    if (plano().map[code]) return code;
    const e = EMP();
    e.contas = e.contas || {};
    e.contas[code] = { nome, tipo };
    Store.put('emp-' + S.emp, e);
    return code;
  };
}
if (typeof novaSubconta === 'undefined') {
  globalThis.novaSubconta = (raiz, nDig, nome) => {
    const map = plano().map;
    for (let n = 1; ; n++) {
      const c = raiz + String(n).padStart(nDig, '0');
      if (!map[c] && !(EMP().contas || {})[c]) return garantirConta(c, nome);
    }
  };
}
if (typeof contaInt === 'undefined') globalThis.contaInt = (k) => integ()[k];
if (typeof lancDeRef === 'undefined') {
  globalThis.lancDeRef = (ref) => {
    for (const k of Object.keys(Store.docs)) {
      if (!k.startsWith('mov-' + S.emp + '-')) continue;
      const l = (Store.docs[k].lancs || []).find((x) => x.ref === ref);
      if (l) return l;
    }
    return null;
  };
}
if (typeof lancGen === 'undefined') {
  globalThis.lancGen = (reg) => {
    if ((EMP().bloqueios || {})[reg.data.slice(0, 7)]) {
      throw new Error('O período ' + reg.data.slice(0, 7) + ' está bloqueado. Desbloqueie em Exercícios e bloqueios.');
    }
    const k = 'mov-' + S.emp + '-' + reg.data.slice(0, 4);
    const d = Store.get(k) || { lancs: [] };
    d.lancs = d.lancs.filter((l) => l.ref !== reg.ref);
    const l = { id: uid(), data: reg.data, diario: reg.diario, num: String(d.lancs.length + 1), desc: reg.desc, gen: reg.gen, ref: reg.ref, linhas: reg.linhas.map((x) => ({ ...x, d: Math.round(x.d * 100) / 100, c: Math.round(x.c * 100) / 100 })) };
    d.lancs.push(l);
    Store.put(k, d);
    return l;
  };
}
if (typeof toast === 'undefined') globalThis.toast = () => {};
if (typeof modal === 'undefined') globalThis.modal = () => {};
if (typeof fecharModal === 'undefined') globalThis.fecharModal = () => {};
if (typeof render === 'undefined') globalThis.render = () => {};
if (typeof ir === 'undefined') globalThis.ir = () => {};
if (typeof confirmar === 'undefined') globalThis.confirmar = async () => true;
