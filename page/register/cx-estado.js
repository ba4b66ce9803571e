// Register mode: the page inside the desktop shell. The shell's injected
// object is the only sign of it, and the register identity in it the only
// sign of a link to the cloud service.

function CXM() {
  return window.TAVIK_CAIXA || null;
}

function cxLigado() {
  const m = CXM();
  return !!(m && m.caixa);
}

// Sync state, in memory only: a reload starts again from ''.
const CXS = { estado: '', ult: '', erro: '', aSinc: false };

function cxEscRe(s) {
  return String(s).replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
}

// The company's monthly sales containers. The key must end in the month, so
// a company whose id merely begins with this one's (loja, loja-2) never
// lends it its sales.
function cxChavesVendas(emp) {
  const re = new RegExp('^ven-' + cxEscRe(emp) + '-\\d{4}-\\d{2}$');
  return Object.keys(Store.docs).filter((k) => re.test(k));
}

// Sales made while linked (they carry the register id) that the cloud
// service has not confirmed yet, in the order they stand in the docs map.
function cxPendentes() {
  if (!S.emp) return [];
  const out = [];
  for (const k of cxChavesVendas(S.emp)) {
    const c = Store.get(k);
    if (!c || !Array.isArray(c.docs)) continue;
    c.docs.forEach((d) => { if (d && d.cx && !d.sync) out.push(d); });
  }
  return out;
}

function cxHora(v) {
  if (!v) return '—';
  const d = new Date(v);
  if (!Number.isFinite(d.getTime())) return '—';
  return d.toLocaleString('pt-PT', { day: '2-digit', month: '2-digit', hour: '2-digit', minute: '2-digit', hour12: false });
}
