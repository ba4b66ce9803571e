// Stand-ins for the page's foundation and accounting names that the sales
// documents use, for the logic tests only. Each is installed only where the
// page does not declare the name itself, so the real pieces win as they land.
/* global S, Store, EMP, docsTodos, acharDoc */
if (typeof S === 'undefined') globalThis.S = { user: null, emp: null };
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
if (typeof fmt === 'undefined') {
  globalThis.fmt = (n) => {
    let v = Number(n);
    if (!Number.isFinite(v) || Math.abs(v) < 0.005) v = 0;
    const [i, d] = Math.abs(v).toFixed(2).split('.');
    return (v < 0 ? '-' : '') + i.replace(/\B(?=(\d{3})+(?!\d))/g, '\u00A0') + ',' + d;
  };
}
if (typeof esc === 'undefined') {
  globalThis.esc = (s) => (s == null ? '' : String(s).replace(/[&<>"']/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' })[c]));
}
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
if (typeof integ === 'undefined') {
  globalThis.integ = () => Object.assign({ auto: true, certificado: '', armazens: ['A1'] }, EMP().integ || {});
}
if (typeof periodoBloqueado === 'undefined') {
  globalThis.periodoBloqueado = (data) => !!data && !!(EMP().bloqueios || {})[String(data).slice(0, 7)];
}
if (typeof msgBloqueio === 'undefined') {
  globalThis.msgBloqueio = (data) => 'O período ' + String(data).slice(0, 7) + ' está bloqueado. Desbloqueie em Exercícios e bloqueios.';
}
if (typeof plano === 'undefined') {
  globalThis.plano = () => ({ map: { 4511: {}, 6131: {}, 6211: {}, 34531: {} }, order: [] });
}
if (typeof integrarDoc === 'undefined') globalThis.integrarDoc = (d) => ({ id: 'L' + d.id });
if (typeof apagarLancRef === 'undefined') globalThis.apagarLancRef = () => 0;
if (typeof estornoDe === 'undefined') {
  globalThis.estornoDe = (rcId) =>
    docsTodos('ven').find((d) => d.tipo === 'RE' && d.estado !== 'A' && (d.ref || [])[0] === rcId) || null;
}
if (typeof adiantRestante === 'undefined') {
  globalThis.adiantRestante = (faId, excl) => {
    const fa = acharDoc('ven', faId).d;
    if (!fa) return null;
    const ncs = docsTodos('ven').filter((d) => d.tipo === 'NC' && d.estado !== 'A' && d.id !== excl && (d.ref || [])[0] === faId);
    return { fa, resto: Math.round((fa.totais.total - ncs.reduce((s, d) => s + d.totais.total, 0)) * 100) / 100 };
  };
}
if (typeof slug === 'undefined') {
  globalThis.slug = (s) =>
    String(s || '').normalize('NFD').replace(/[\u0300-\u036f]/g, '').replace(/[^A-Za-z0-9]+/g, '_').replace(/^_/, '').replace(/_$/, '');
}
if (typeof ART === 'undefined') globalThis.ART = () => Store.get('art-' + S.emp) || { itens: [] };
if (typeof CLI === 'undefined') globalThis.CLI = () => Store.get('cli-' + S.emp) || { itens: [] };
if (typeof FOR === 'undefined') globalThis.FOR = () => Store.get('for-' + S.emp) || { itens: [] };
if (typeof logoDe === 'undefined') globalThis.logoDe = () => null;
