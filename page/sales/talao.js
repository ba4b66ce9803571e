// The 80 mm till receipt of a point-of-sale sale, and the fiscal marks that
// both printed forms share.

// Four characters of the digest, at positions 1, 11, 21 and 31; a short
// fallback digest yields only those that exist.
function excertoHash(h) {
  const s = String(h || '');
  return [0, 10, 20, 30].map((i) => s.charAt(i)).join('');
}

function nifEmpresa(e) {
  return (e && ((e.saft && e.saft.nif) || e.nif)) || '';
}

// Quantities and rates print as the number's shortest text, decimal comma.
function numCurto(v) {
  return String(num(v)).replace('.', ',');
}

function horaLocal(iso) {
  const d = new Date(iso);
  if (!Number.isFinite(d.getTime())) return '';
  return String(d.getHours()).padStart(2, '0') + ':' + String(d.getMinutes()).padStart(2, '0');
}

const TALAO_W = 226.77;
const TALAO_CINZA = '#999999';
const VERMELHO_FISCAL = '#B3362F';

function talaoAltura(nLinhas) {
  return Math.max(360, 300 + 24 * nLinhas);
}

// Every button that prints a sale's receipt again (the counter, the
// session's sales, the document list) comes through here, so they all take
// the same road to paper.
function reimprimirTalao(id) {
  const { d } = acharDoc('ven', id);
  if (!d || d.tipo !== 'FR') {
    toast('Só uma factura-recibo tem talão.', 'bad');
    return;
  }
  talaoPDF(id);
}

// Goes to the shop's receipt printer when one is set; otherwise, or when the
// printing piece is missing, the PDF as before.
function talaoPDF(id) {
  const imprimir = opcional('impTalao');
  const definida = opcional('impDefinida');
  if (imprimir && definida && definida()) {
    imprimir(id);
    return;
  }
  talaoDescarregar(id);
}

function talaoDescarregar(id) {
  const { d } = acharDoc('ven', id);
  if (!d) return;
  const doc = talaoDesenhar(d, EMP() || {}, String(integ().certificado || ''));
  guardarFicheiro(slug(d.numero) + '_talao.pdf', doc.output());
}

// The receipt as rows, the one source of the PDF and of the printer's form,
// so that the two cannot say different things. Kinds: 'c' a centred text,
// 'l' a text at the left, 'par' a label at the left and a value at the
// right, 'regra' a rule, 'esp' space only. `dy` is the PDF's advance after
// the row; the other fields are the PDF's style, which the printer reads as
// it can (bold, `grande` in double size).
function talaoLinhas(d, e, cert) {
  const L = [];
  const c = (t, o) => L.push(Object.assign({ k: 'c', t }, o));
  c(e.nome || '', { size: 8.5, bold: true, maxW: true, dy: 11 });
  c('NIF ' + nifEmpresa(e), { size: 7.5, dy: 10 });
  const morada = (e.saft && e.saft.morada) || e.morada || '';
  if (morada) c(String(morada).slice(0, 60), { size: 6.3, maxW: true, dy: 9 });
  L.push({ k: 'esp', dy: 4 }, { k: 'regra', dy: 12 });
  c('FACTURA-RECIBO', { size: 9, bold: true, dy: 11 });
  if (d.demo) c('DEMONSTRAÇÃO — SEM VALIDADE FISCAL', { size: 7.5, bold: true, dy: 11 });
  c(d.numero, { size: 7.5, bold: true, dy: 10 });
  c(d.data + ' ' + horaLocal(d.criado), { size: 7, dy: 10 });
  const ent = d.ent || {};
  c('Cliente: ' + (ent.nome || '') + ' · NIF ' + (ent.nif || ''), { size: 6.8, maxW: true, dy: 8 });
  L.push({ k: 'regra', dy: 11 });
  for (const l of d.linhas || []) {
    L.push({ k: 'l', t: l.desc || '', size: 7, maxW: true, dy: 9 });
    const det = numCurto(l.qtd) + ' x ' + fmt(num(l.preco)) + '  IVA ' + numCurto(l.iva) + '%';
    L.push({ k: 'par', t: det, r: fmt(l.liq), x: 12, size: 6.6, cor: '#444444', rsize: 7, dy: 11 });
  }
  L.push({ k: 'regra', dy: 12 });
  const t = d.totais || {};
  L.push({ k: 'par', t: 'Base', r: fmt(t.base), size: 7.5, dy: 10 });
  L.push({ k: 'par', t: 'IVA', r: fmt(t.iva), size: 7.5, dy: 10 });
  L.push({ k: 'par', t: 'TOTAL', r: fmt(t.total), size: 9, bold: true, grande: true, dy: 13 });
  const entregue = num(d.entregue);
  let pago = '';
  if (d.meio === 'Numerário' && entregue !== 0) {
    const troco = Math.max(0, entregue - num(t.total));
    pago = 'Entregue ' + fmt(entregue) + ' · Troco ' + fmt(troco);
  }
  L.push({ k: 'par', t: 'Pago: ' + (d.meio || ''), r: pago, size: 7, dy: 14 });
  for (const [taxa, v] of Object.entries(t.porTaxa || {})) {
    c('IVA ' + taxa.replace('.', ',') + '%: base ' + fmt(v.b) + ' · imposto ' + fmt(v.v), { size: 6.3, dy: 8 });
  }
  L.push({ k: 'esp', dy: 6 });
  if (d.hash) {
    const marca = cert ? 'Processado por programa validado n.º ' + cert + '/AGT' : 'Tavik Software';
    c(excertoHash(d.hash) + ' - ' + marca, { size: 6.3, dy: 9 });
  }
  if (!cert) {
    c('Documento emitido por programa não certificado', { size: 6.3, cor: VERMELHO_FISCAL, dy: 8 });
    c('pela AGT — sem validade fiscal', { size: 6.3, cor: VERMELHO_FISCAL, dy: 8 });
  }
  c('Obrigado pela preferência', { size: 7, dy: 0 });
  return L;
}

function talaoDesenhar(d, e, cert) {
  const linhas = d.linhas || [];
  const doc = new PDF.Doc();
  const W = TALAO_W;
  doc.W = W;
  doc.H = talaoAltura(linhas.length);
  const estilo = (r, size) => {
    const o = { size: size || r.size };
    if (r.bold) o.bold = true;
    if (r.maxW) o.maxW = W - 16;
    if (r.cor) o.color = r.cor;
    return o;
  };
  let y = 20;
  for (const r of talaoLinhas(d, e, cert)) {
    if (r.k === 'c') doc.text(r.t, W / 2, y, Object.assign({ align: 'center' }, estilo(r)));
    else if (r.k === 'l') doc.text(r.t, 8, y, estilo(r));
    else if (r.k === 'regra') doc.line(8, y, W - 8, y, { color: TALAO_CINZA, lw: 0.5 });
    else if (r.k === 'par') {
      doc.text(r.t, r.x || 8, y, estilo(r));
      const o = estilo(r, r.rsize);
      delete o.color;
      if (r.r) doc.text(r.r, W - 8, y, Object.assign({ align: 'right' }, o));
    }
    y += r.dy;
  }
  return doc;
}
