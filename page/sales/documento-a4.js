// The A4 form of any sales or purchase document.
const A4_TEAL = '#043A49';
const A4_CINZA = '#5A6B73';

function pdfDoc(m, id) {
  const { d } = acharDoc(m, id);
  if (!d) return;
  const doc = documentoA4(m, d, EMP() || {}, String(integ().certificado || ''));
  guardarFicheiro(slug(d.numero) + '.pdf', doc.output());
}

function documentoA4(m, d, e, cert) {
  const doc = new PDF.Doc();
  const W = doc.W;
  const T = TIPOS[d.tipo] || {};
  a4Cabecalho(doc, d, e, T);
  let y = a4Nota(doc, d, 110);
  y = a4Entidade(doc, m, d, y);
  y = a4Referencia(doc, m, d, y);
  if ((d.linhas || []).length) y = a4Linhas(doc, d, y) + 10;
  if ((d.liq || []).length) y = a4Liquidacao(doc, m, d, y);
  if (!T.liq) y = a4Totais(doc, d, y);
  if (d.obs) {
    y = a4Espaco(doc, y, 14);
    doc.text('Observações: ' + d.obs, 28, y + 6, { size: 8, maxW: W - 56 });
  }
  a4Rodape(doc, d, cert);
  return doc;
}

function a4Cabecalho(doc, d, e, T) {
  const W = doc.W;
  a4Logo(doc, e);
  doc.text(e.nome || '', 110, 40, { size: 10, bold: true, color: A4_TEAL, maxW: 275.28, fit: true });
  doc.text('NIF ' + nifEmpresa(e), 110, 53, { size: 8 });
  const morada = (e.saft && e.saft.morada) || '';
  if (morada) doc.text(String(morada).slice(0, 95), 110, 64, { size: 7, color: A4_CINZA, maxW: 300 });
  const dir = { align: 'right' };
  doc.text(String(T.n || d.tipo || '').toUpperCase(), W - 28, 40, Object.assign({ size: 12, bold: true, color: A4_TEAL, maxW: 200, fit: true }, dir));
  doc.text(d.numero || '', W - 28, 56, Object.assign({ size: 11, bold: true }, dir));
  if (d.estado === 'A') doc.text('ANULADO', W - 28, 70, Object.assign({ size: 8, color: VERMELHO_FISCAL }, dir));
  else doc.text('Original', W - 28, 70, Object.assign({ size: 8, color: A4_CINZA }, dir));
  doc.line(28, 96, W - 28, 96, { color: '#AA9465', lw: 1 });
}

// A damaged logo must not cost the shop its invoice.
function a4Logo(doc, e) {
  try {
    const logo = logoDe(e);
    if (logo && logo.jpg) doc.image(doc.addJpeg(logo.jpg, logo.w, logo.h), 28, 28, 70, 46);
  } catch (err) {}
}

function a4Nota(doc, d, y) {
  let nota = '';
  if (d.tipo === 'RE') {
    const rc = acharDoc('ven', (d.ref || [])[0]).d;
    nota = 'Estorno do recibo ' + ((rc && rc.numero) || '') + ' — ' + (d.motivo || '');
  } else if (d.tipo === 'AF') {
    nota = 'Autofacturação: documento emitido pelo adquirente em nome e por conta do fornecedor, com o acordo deste.';
  } else if (d.tipo === 'FAD') {
    nota = 'Factura de adiantamento: o valor será deduzido na factura final da operação.';
  }
  if (!nota) return y;
  doc.text(nota, 28, y - 4, { size: 7.5, color: A4_CINZA });
  return y + 8;
}

function a4Entidade(doc, m, d, y) {
  const W = doc.W;
  const x = W / 2 + 18;
  const ent = d.ent || {};
  const maxW = W / 2 - 56;
  doc.rect(W / 2 + 10, y - 4, W / 2 - 38, 58, { stroke: '#C9CED0' });
  doc.text(m === 'com' ? 'Fornecedor' : 'Exmo.(s) Sr.(s)', x, y + 8, { size: 7, color: A4_CINZA });
  doc.text(ent.nome || '', x, y + 21, { size: 9, bold: true, maxW });
  doc.text(ent.morada || '', x, y + 33, { size: 7.5, maxW });
  doc.text('NIF ' + (ent.nif || '999999999'), x, y + 45, { size: 8 });
  const campos = [
    ['Data', d.data || ''],
    ['Vencimento', d.venc || '—'],
    ['Moeda', 'AOA'],
  ];
  if (m === 'com' && d.docExt) campos.push(['Doc. fornecedor', d.docExt]);
  campos.forEach(([rot, val], i) => {
    doc.text(rot, 28, y + 8 + 12 * i, { size: 7.5, color: A4_CINZA });
    doc.text(val, 100, y + 8 + 12 * i, { size: 8.5 });
  });
  return y + 72;
}

function a4Referencia(doc, m, d, y) {
  const o = acharDoc(m, (d.ref || [])[0]).d;
  if (!o) return y;
  doc.text('Referente a: ' + o.numero + (d.motivo ? ' · Motivo: ' + d.motivo : ''), 28, y, { size: 8 });
  return y + 12;
}

function a4Linhas(doc, d, y) {
  const cols = [
    { h: 'Código', w: 0.9 },
    { h: 'Descrição', w: 3.4 },
    { h: 'Qtd.', w: 0.6, a: 'r' },
    { h: 'Un.', w: 0.5 },
    { h: 'Preço unit.', w: 1.1, a: 'r' },
    { h: 'Desc.%', w: 0.6, a: 'r' },
    { h: 'IVA', w: 0.5, a: 'r' },
    { h: 'Total', w: 1.2, a: 'r' },
  ];
  const rows = d.linhas.map((l) => [
    l.cod || '',
    (l.desc || '') + (l.isencao ? ' (' + l.isencao + ')' : ''),
    numCurto(l.qtd),
    l.un || '',
    fmt(num(l.preco)),
    num(l.descPct) ? numCurto(l.descPct) : '',
    numCurto(l.iva) + '%',
    fmt(l.liq),
  ]);
  return pdfTable(doc, y, cols, rows, { size: 7.5, rh: 14 });
}

function a4Liquidacao(doc, m, d, y) {
  const cols = [
    { h: 'Documento', w: 2 },
    { h: 'Data', w: 1 },
    { h: 'Retenção', w: 1, a: 'r' },
    { h: 'Valor', w: 1, a: 'r' },
  ];
  const rows = d.liq.map((e) => {
    const o = acharDoc(m, e.doc).d || {};
    return [o.numero || '', o.data || '', fmt(num(e.ret)), fmt(num(e.valor))];
  });
  y = pdfTable(doc, y, cols, rows, { size: 8, rh: 14 }) + 10;
  y = a4Espaco(doc, y, 14);
  doc.text('Meio de pagamento: ' + (d.meio || ''), 28, y, { size: 8 });
  return y + 14;
}

function a4Totais(doc, d, y) {
  const W = doc.W;
  const t = d.totais || {};
  const taxas = Object.entries(t.porTaxa || {});
  const dir = [
    ['Base tributável', fmt(t.base), false],
    ['IVA', fmt(t.iva), false],
    ['Total', fmt(t.total), true],
  ];
  if (Math.abs(num(t.ret)) >= 0.005) {
    const pctRet = String(num(d.retPct) || 6.5).replace('.', ',');
    dir.push(['Retenção na fonte ' + pctRet + '%', fmt(-num(t.ret)), false]);
    dir.push(['Total a pagar', fmt(t.pagar), true]);
  }
  const altEsq = taxas.length ? 12 + 11 * taxas.length : 0;
  y = a4Espaco(doc, y, Math.max(14 * dir.length, altEsq) + 10);
  if (taxas.length) {
    doc.text('Quadro de IVA', 28, y, { size: 7.5, bold: true });
    taxas.forEach(([taxa, v], i) => {
      const txt = taxa.replace('.', ',') + '%  base ' + fmt(v.b) + '  IVA ' + fmt(v.v);
      doc.text(txt, 28, y + 12 + 11 * i, { size: 7.5 });
    });
  }
  dir.forEach(([rot, val, bold], i) => {
    doc.text(rot, W - 198, y + 14 * i, { size: 8.5, bold });
    doc.text(val, W - 28, y + 14 * i, { size: 8.5, bold, align: 'right' });
  });
  // A long IVA table must not run into the remarks below it.
  return y + Math.max(14 * dir.length, altEsq) + 10;
}

// Blocks after a long table start a new page rather than run over the foot.
function a4Espaco(doc, y, alt) {
  if (y + alt <= doc.H - 56) return y;
  doc.addPage();
  return 40;
}

function a4Rodape(doc, d, cert) {
  const W = doc.W;
  const H = doc.H;
  doc.cur = doc.pages[doc.pages.length - 1];
  if (cert) {
    doc.text('Processado por programa validado n.º ' + cert + '/AGT · Tavik Software · Morvane Consultores', W / 2, H - 40, {
      size: 7,
      color: A4_CINZA,
      align: 'center',
    });
  } else {
    doc.text('Documento emitido por programa não certificado pela AGT — sem validade fiscal · Tavik Software', W / 2, H - 40, {
      size: 7,
      color: VERMELHO_FISCAL,
      align: 'center',
    });
  }
  if (d.hash) {
    doc.text(excertoHash(d.hash) + ' · ' + d.numero, W / 2, H - 28, { size: 6.5, color: '#7A8890', align: 'center' });
  }
}
