// Document digest chain and the index of series that issuing numbers from.

// Fixed prefix of every digest text; changing it breaks every stored chain.
const HASH_PREFIXO = 'TVKCX01';

function textoHash(d) {
  const total = Number((d.totais && d.totais.total) || 0).toFixed(2);
  return HASH_PREFIXO + [d.data, d.criado, d.numero, total, d.prevHash || ''].join(';');
}

function hashDjb2(txt) {
  let h = 5381;
  // One UTF-16 unit per character: the high surrogate outside the BMP.
  for (const ch of txt) h = (h * 33 + ch.charCodeAt(0)) >>> 0;
  return ('x' + h.toString(16)).slice(0, 64);
}

async function hashDoc(d) {
  const txt = textoHash(d);
  const sub = typeof crypto !== 'undefined' && crypto ? crypto.subtle : null;
  if (sub && typeof sub.digest === 'function' && typeof TextEncoder === 'function') {
    try {
      const buf = await sub.digest('SHA-256', new TextEncoder().encode(txt));
      return Array.from(new Uint8Array(buf), (b) => b.toString(16).padStart(2, '0'))
        .join('')
        .slice(0, 64);
    } catch (e) {}
  }
  return hashDjb2(txt);
}

// Issuing must not walk every document of every year to find the last one of
// a series, so each module of each company keeps an index: the last document
// and the highest number of each type and series, and the count per type and
// year. It remembers which container objects it was built from and is
// rebuilt whenever a container appears, goes, is replaced or changes length
// behind its back (a load, a sync, a link). Issued records never change the
// fields it reads, so in-place marks (sync, lanc, annulment) keep it valid.
const IDX_SERIES = new Map();

function idxSeries(m) {
  const chave = m + '|' + S.emp;
  let ix = IDX_SERIES.get(chave);
  if (!ix || !idxValido(ix)) {
    ix = idxConstruir(m, S.emp);
    IDX_SERIES.set(chave, ix);
  }
  return ix;
}

function idxConstruir(m, emp) {
  const ix = { m, emp, conts: new Map(), pares: new Map(), anos: new Map() };
  for (const k of chavesDocsM(m, emp)) {
    const c = Store.docs[k];
    const docs = c && Array.isArray(c.docs) ? c.docs : null;
    ix.conts.set(k, { c, docs, n: docs ? docs.length : 0 });
    if (docs) for (const d of docs) idxJuntar(ix, d);
  }
  return ix;
}

function idxEntradaActual(e, c) {
  const docs = c && Array.isArray(c.docs) ? c.docs : null;
  return !!e && e.c === c && e.docs === docs && e.n === (docs ? docs.length : 0);
}

function idxValido(ix) {
  const pre = ix.m + '-' + ix.emp + '-';
  const docs = Store.docs;
  const conts = ix.conts;
  const comp = pre.length + 7;
  let n = 0;
  for (const k in docs) {
    if (k.length !== comp || !k.startsWith(pre) || !/^\d{4}-\d{2}$/.test(k.slice(pre.length))) continue;
    n++;
    const e = conts.get(k);
    const c = docs[k];
    if (!e || e.c !== c) return false;
    const lista = c && Array.isArray(c.docs) ? c.docs : null;
    if (e.docs !== lista || e.n !== (lista ? lista.length : 0)) return false;
  }
  return n === conts.size;
}

function idxJuntar(ix, d) {
  if (!d || !d.tipo) return;
  if (!tipoEncadeado(d.tipo)) {
    const ak = d.tipo + '|' + String(d.data || '').slice(0, 4);
    ix.anos.set(ak, (ix.anos.get(ak) || 0) + 1);
    return;
  }
  // Keyed by type, then series: no key text is built per document.
  let porSerie = ix.pares.get(d.tipo);
  if (!porSerie) ix.pares.set(d.tipo, (porSerie = new Map()));
  const n = typeof d.num === 'number' ? Math.trunc(d.num) : Math.trunc(num(d.num));
  const p = porSerie.get(d.serie);
  if (!p) {
    porSerie.set(d.serie, { ult: d, max: n });
    return;
  }
  if (cmpDocData(d, p.ult) >= 0) p.ult = d;
  if (n > p.max) p.max = n;
}

// The last document and highest number of a type and series, or null.
function idxPar(ix, tipo, serie) {
  const porSerie = ix.pares.get(tipo);
  return (porSerie && porSerie.get(serie)) || null;
}

// Documents of a type counted in a year (purchases and stock).
function idxNoAno(ix, tipo, ano) {
  return ix.anos.get(tipo + '|' + ano) || 0;
}

// Whether container k (`c`, possibly absent) is as the index knows it;
// asked right before a record is appended to it.
function idxConhece(ix, k, c) {
  const e = ix.conts.get(k);
  return e ? idxEntradaActual(e, c) : !c;
}

// After a record is appended to container k, keep the index in step, or drop
// it when the container had moved on behind its back.
function idxAcrescentar(ix, k, conhecido, c, rec) {
  if (!conhecido) {
    IDX_SERIES.delete(ix.m + '|' + ix.emp);
    return;
  }
  ix.conts.set(k, { c, docs: c.docs, n: c.docs.length });
  idxJuntar(ix, rec);
}
