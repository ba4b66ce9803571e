// The common frame of the page's reports: header with the company, footer
// with page numbers, and a table that flows over as many pages as it needs.

const PDF_MARGEM = 28;

// Outside register mode no company may be selected; the report then carries
// the maker's name.
function pdfEmpresa() {
  const e = typeof EMP === 'function' ? EMP() : null;
  return e && (e.id || e.nome) ? e : { nome: 'Morvane Consultores', sigla: 'Tavik' };
}

function pdfLogo(doc, e) {
  if (doc.logoIdx != null) return doc.logoIdx;
  try {
    const l = typeof logoDe === 'function' ? logoDe(e) : null;
    if (!l || !l.jpg) return null;
    doc.logoIdx = doc.addJpeg(l.jpg, l.w, l.h);
    return doc.logoIdx;
  } catch {
    // A damaged logo must not cost the user the report itself.
    return null;
  }
}

function pdfHead(doc, titulo, sub) {
  const e = pdfEmpresa();
  const logo = pdfLogo(doc, e);
  let x = PDF_MARGEM;
  if (logo != null) {
    doc.image(logo, PDF_MARGEM, 22, 58, 38);
    x = 96;
  }
  doc.text(e.nome || '', x, 36, { size: 10, bold: true, color: '#043A49' });
  doc.text(titulo, x, 50, { size: 12, bold: true });
  if (sub) doc.text(sub, x, 62, { size: 8, color: '#5A6B73' });
  doc.line(PDF_MARGEM, 70, doc.W - PDF_MARGEM, 70, { color: '#AA9465', lw: 1 });
  return 82;
}

function pdfFoot(doc) {
  const n = doc.pages.length;
  const o = { size: 6.5, color: '#7A8890' };
  doc.pages.forEach((p, i) => {
    doc.cur = p;
    doc.text('Processado por Tavik Software · Morvane Consultores', PDF_MARGEM, doc.H - 16, o);
    doc.text('Página ' + (i + 1) + ' de ' + n, doc.W - PDF_MARGEM, doc.H - 16, { ...o, align: 'right' });
  });
  doc.cur = doc.pages[n - 1];
}

function pdfColunas(doc, cols) {
  const total = doc.W - 2 * PDF_MARGEM;
  const peso = (c) => (c.w > 0 ? c.w : 1);
  const soma = cols.reduce((s, c) => s + peso(c), 0);
  let x = PDF_MARGEM;
  return cols.map((c) => {
    const w = (total * peso(c)) / soma;
    const r = { x, w, dir: c.a === 'r' };
    x += w;
    return r;
  });
}

// Row backgrounds, shared by every row that has one.
const PDF_FUNDO_TOT = { fill: '#F2EBD9' };
const PDF_FUNDO_GRP = { fill: '#E6EEF0' };
const PDF_FUNDO_IMPAR = { fill: '#F8F8F6' };

function pdfTable(doc, y, cols, rows, o = {}) {
  const size = o.size || 7;
  const rh = o.rh || size + 6;
  const headH = o.headH || rh + 4;
  const top = o.top ?? 30;
  const largura = doc.W - 2 * PDF_MARGEM;
  const pos = pdfColunas(doc, cols);

  const cabecalho = (yc) => {
    doc.rect(PDF_MARGEM, yc, largura, headH, { fill: '#043A49' });
    cols.forEach((c, k) => {
      const p = pos[k];
      const t = { size: size - 0.5, bold: true, color: '#FFFFFF', maxW: p.w - 4 };
      String(c.h ?? '')
        .split('\n')
        .forEach((linha, j) => {
          const yy = yc + 9 + j * (size + 1.5);
          if (p.dir) doc.text(linha, p.x + p.w - 3, yy, { ...t, align: 'right' });
          else doc.text(linha, p.x + 3, yy, t);
        });
    });
    return yc + headH;
  };

  // What each column's cells need, made once: a long table draws tens of
  // thousands of cells. Built by push, so that every export makes the same
  // kind of array and the optimised loop below keeps fitting it.
  const celulas = [];
  cols.forEach((c, k) => {
    const p = pos[k];
    const maxW = p.w - 5;
    const fit = p.dir || !!c.fit;
    const align = p.dir ? 'right' : undefined;
    celulas.push({
      k,
      x: p.dir ? p.x + p.w - 3 : p.x + 3,
      ind: !!c.ind && !p.dir,
      normal: { size, bold: false, maxW, fit, align },
      negrito: { size, bold: true, maxW, fit, align },
    });
  });

  y = cabecalho(y);
  const n = rows.length;
  for (let i = 0; i < n; i++) {
    // Holes are skipped, as forEach would, and still count for the stripes.
    if (!(i in rows)) continue;
    const r = rows[i];
    if (y + rh > doc.H - 34) {
      doc.addPage();
      y = cabecalho(top);
    }
    const fundo = r._s === 'tot' ? PDF_FUNDO_TOT : r._s === 'grp' ? PDF_FUNDO_GRP : i % 2 ? PDF_FUNDO_IMPAR : null;
    if (fundo) doc.rect(PDF_MARGEM, y, largura, rh, fundo);
    const bold = r._s === 'tot' || r._s === 'grp' || !!r._b;
    const base = y + rh - 4;
    for (let j = 0; j < celulas.length; j++) {
      const c = celulas[j];
      const v = r[c.k];
      if (v == null || v === '') continue;
      doc.text(v, c.ind ? c.x + 6 * (r._ind || 0) : c.x, base, bold ? c.negrito : c.normal);
    }
    y += rh;
  }
  return y;
}
