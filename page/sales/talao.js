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

function talaoPDF(id) {
  const { d } = acharDoc('ven', id);
  if (!d) return;
  const doc = talaoDesenhar(d, EMP() || {}, String(integ().certificado || ''));
  guardarFicheiro(slug(d.numero) + '_talao.pdf', doc.output());
}

function talaoDesenhar(d, e, cert) {
  const linhas = d.linhas || [];
  const doc = new PDF.Doc();
  const W = TALAO_W;
  doc.W = W;
  doc.H = talaoAltura(linhas.length);
  const meio = W / 2;
  const maxW = W - 16;
  const centro = (s, y, o) => doc.text(s, meio, y, Object.assign({ align: 'center' }, o));
  const regra = (y) => doc.line(8, y, W - 8, y, { color: TALAO_CINZA, lw: 0.5 });
  const par = (rot, val, y, o) => {
    doc.text(rot, 8, y, o);
    doc.text(val, W - 8, y, Object.assign({ align: 'right' }, o));
  };
  let y = 20;
  centro(e.nome || '', y, { size: 8.5, bold: true, maxW });
  y += 11;
  centro('NIF ' + nifEmpresa(e), y, { size: 7.5 });
  y += 10;
  const morada = (e.saft && e.saft.morada) || e.morada || '';
  if (morada) {
    centro(String(morada).slice(0, 60), y, { size: 6.3, maxW });
    y += 9;
  }
  y += 4;
  regra(y);
  y += 12;
  centro('FACTURA-RECIBO', y, { size: 9, bold: true });
  y += 11;
  if (d.demo) {
    centro('DEMONSTRAÇÃO — SEM VALIDADE FISCAL', y, { size: 7.5, bold: true });
    y += 11;
  }
  centro(d.numero, y, { size: 7.5, bold: true });
  y += 10;
  centro(d.data + ' ' + horaLocal(d.criado), y, { size: 7 });
  y += 10;
  const ent = d.ent || {};
  centro('Cliente: ' + (ent.nome || '') + ' · NIF ' + (ent.nif || ''), y, { size: 6.8, maxW });
  y += 8;
  regra(y);
  y += 11;
  for (const l of linhas) {
    doc.text(l.desc || '', 8, y, { size: 7, maxW });
    y += 9;
    const det = numCurto(l.qtd) + ' x ' + fmt(num(l.preco)) + '  IVA ' + numCurto(l.iva) + '%';
    doc.text(det, 12, y, { size: 6.6, color: '#444444' });
    doc.text(fmt(l.liq), W - 8, y, { size: 7, align: 'right' });
    y += 11;
  }
  regra(y);
  y += 12;
  const t = d.totais || {};
  par('Base', fmt(t.base), y, { size: 7.5 });
  y += 10;
  par('IVA', fmt(t.iva), y, { size: 7.5 });
  y += 10;
  par('TOTAL', fmt(t.total), y, { size: 9, bold: true });
  y += 13;
  doc.text('Pago: ' + (d.meio || ''), 8, y, { size: 7 });
  const entregue = num(d.entregue);
  if (d.meio === 'Numerário' && entregue !== 0) {
    const troco = Math.max(0, entregue - num(t.total));
    doc.text('Entregue ' + fmt(entregue) + ' · Troco ' + fmt(troco), W - 8, y, { size: 7, align: 'right' });
  }
  y += 14;
  for (const [taxa, v] of Object.entries(t.porTaxa || {})) {
    centro('IVA ' + taxa.replace('.', ',') + '%: base ' + fmt(v.b) + ' · imposto ' + fmt(v.v), y, { size: 6.3 });
    y += 8;
  }
  y += 6;
  if (d.hash) {
    const marca = cert ? 'Processado por programa validado n.º ' + cert + '/AGT' : 'Tavik Software';
    centro(excertoHash(d.hash) + ' - ' + marca, y, { size: 6.3 });
    y += 9;
  }
  if (!cert) {
    centro('Documento emitido por programa não certificado', y, { size: 6.3, color: VERMELHO_FISCAL });
    y += 8;
    centro('pela AGT — sem validade fiscal', y, { size: 6.3, color: VERMELHO_FISCAL });
    y += 8;
  }
  centro('Obrigado pela preferência', y, { size: 7 });
  return doc;
}
