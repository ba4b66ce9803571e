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
  return Object.keys(Store.docs).filter((k) => re.test(k)).sort();
}

// The status bar asks on every redraw, and a busy shop's history holds a
// hundred thousand sales, nearly all of them long sent. So each container
// remembers the sales it held that were still unsent and how many records it
// had: a later call reads only the records appended since and checks the
// remembered ones again (a sync marks them in place). A container that was
// replaced, shrank or no longer ends its known part with the same record is
// read whole again.
const CX_PEND = new Map();

function cxPorEnviar(d) {
  return !!(d && d.cx && !d.sync);
}

function cxPendentesDe(k, c) {
  const docs = c && Array.isArray(c.docs) ? c.docs : null;
  let e = CX_PEND.get(k);
  if (!e || e.c !== c || e.docs !== docs || (docs ? docs.length : 0) < e.n || (e.n && docs[e.n - 1] !== e.ultimo)) {
    e = { c, docs, n: 0, ultimo: null, pend: [] };
    CX_PEND.set(k, e);
  }
  if (!docs) return e.pend;
  if (e.pend.length) e.pend = e.pend.filter(cxPorEnviar);
  for (let i = e.n; i < docs.length; i++) if (cxPorEnviar(docs[i])) e.pend.push(docs[i]);
  e.n = docs.length;
  e.ultimo = docs[e.n - 1];
  return e.pend;
}

// Sales made while linked (they carry the register id) that the cloud
// service has not confirmed yet, in the order they stand in the docs map.
function cxPendentes() {
  if (!S.emp) return [];
  const out = [];
  for (const k of cxChavesVendas(S.emp)) for (const d of cxPendentesDe(k, Store.get(k))) out.push(d);
  return out;
}

function cxHora(v) {
  if (!v) return '—';
  const d = new Date(v);
  if (!Number.isFinite(d.getTime())) return '—';
  return d.toLocaleString('pt-PT', { day: '2-digit', month: '2-digit', hour: '2-digit', minute: '2-digit', hour12: false });
}
