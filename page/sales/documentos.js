// Monthly document containers, totals and lookup.

function docKeyM(m, data) {
  return m + '-' + S.emp + '-' + String(data || '').slice(0, 7);
}

// Container keys of one module and company, in month order. Walks the keys
// of the docs map, never the documents inside them.
function chavesDocsM(m, emp) {
  const pre = m + '-' + (emp === undefined ? S.emp : emp) + '-';
  const out = [];
  for (const k in Store.docs) {
    if (k.startsWith(pre) && /^\d{4}-\d{2}$/.test(k.slice(pre.length))) out.push(k);
  }
  return out.sort();
}

function docsContentor(k) {
  const c = Store.docs[k];
  return c && Array.isArray(c.docs) ? c.docs : [];
}

function cmpDocData(a, b) {
  if (a.data !== b.data && typeof a.data === 'string' && typeof b.data === 'string') return a.data < b.data ? -1 : 1;
  const da = String(a.data || '');
  const db = String(b.data || '');
  if (da !== db) return da < db ? -1 : 1;
  const ca = String(a.criado || '');
  const cb = String(b.criado || '');
  return ca === cb ? 0 : ca < cb ? -1 : 1;
}

function docsTodos(m) {
  exigirHistorico();
  const out = [];
  for (const k of chavesDocsM(m)) for (const d of docsContentor(k)) out.push(d);
  return out.sort(cmpDocData);
}

// Ids are unique, so the order of the walk only decides its speed: the
// newest months first, since a receipt is printed right after its sale.
function acharDoc(m, id) {
  if (!id) return {};
  for (const k of chavesDocsM(m).reverse()) {
    const d = docsContentor(k).find((x) => x && x.id === id);
    if (d) return { d, k };
  }
  // Not among the months read so far is not "not there".
  exigirHistorico();
  return {};
}

// Totals per IVA rate. Sums stay unrounded until the end, so the total can
// differ by a cent from base + IVA, as the tax rules expect.
function calcDoc(d) {
  let base = 0;
  let iva = 0;
  let baseRet = 0;
  const taxas = [];
  const soma = {};
  for (const l of d.linhas || []) {
    const net = num(l.qtd) * num(l.preco) * (1 - num(l.descPct) / 100);
    const taxa = num(l.iva);
    const v = (net * taxa) / 100;
    l.liq = arred2(net);
    base += net;
    iva += v;
    const k = String(taxa);
    if (!soma[k]) {
      soma[k] = { b: 0, v: 0 };
      taxas.push(k);
    }
    soma[k].b += net;
    soma[k].v += v;
    if (l.servico) baseRet += net;
  }
  const ret = d.reter ? (baseRet * (num(d.retPct) || 6.5)) / 100 : 0;
  d.totais = {
    base: arred2(base),
    iva: arred2(iva),
    total: arred2(base + iva),
    ret: arred2(ret),
    pagar: arred2(base + iva - ret),
    porTaxa: porTaxaOrdenado(taxas, soma),
  };
  return d.totais;
}

// Whole-number rates first in ascending order, then any other rate in the
// order the lines brought it: receipts print the rates in this order.
function porTaxaOrdenado(taxas, soma) {
  const inteira = (k) => /^(0|[1-9]\d*)$/.test(k);
  const ord = taxas.filter(inteira).sort((a, b) => Number(a) - Number(b));
  const out = {};
  for (const k of ord.concat(taxas.filter((k) => !inteira(k)))) out[k] = soma[k];
  return out;
}
