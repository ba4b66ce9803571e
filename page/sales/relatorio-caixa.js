// The closing ("Z") report of a cash session. Its sales are recomputed at
// printing time, so a reprint leaves out sales annulled since the closing.

const RELCX_COLS = [
  { h: 'Documento', w: 1.4 },
  { h: 'Hora', w: 0.6 },
  { h: 'Cliente', w: 2.4 },
  { h: 'Meio', w: 1 },
  { h: 'Base', w: 1, a: 'r' },
  { h: 'IVA', w: 1, a: 'r' },
  { h: 'Total', w: 1.1, a: 'r' },
];
const RELCX_LINHA = 14;
const RELCX_PE = 34;

// An open session (`aberta`) has no count yet: the summary stops at what
// the drawer should hold.
function relCaixaLinhas(s, r, aberta) {
  const esp = esperadoSessao(s, r);
  const contado = num(s.contado);
  const l = [['Fundo inicial', num(s.fundo)]]
    .concat(Object.keys(r.por).map((m) => ['Vendas — ' + m, r.por[m]]))
    .concat([
      ['Total vendido', r.total, true],
      ['Numerário esperado', esp],
    ]);
  return aberta ? l : l.concat([['Numerário contado', contado], ['Diferença', contado - esp, true]]);
}

// `tipo` 'X' reads an open session so far: no closing time, no count.
function relCaixaDesenhar(s, r, tipo) {
  const doc = new PDF.Doc();
  const x = tipo === 'X';
  const ate = x ? posDataHoraLocal(new Date().toISOString()) : posDataHoraLocal(s.fechada);
  const sub = 'Operador ' + (s.nome || '') + ' · ' + posDataHoraLocal(s.aberta) + ' a ' + ate;
  let y = pdfHead(doc, x ? 'RELATÓRIO DE LEITURA DE CAIXA (X)' : 'RELATÓRIO DE FECHO DE CAIXA (Z)', sub) + 6;
  const rows = r.V.map((d) => {
    const t = d.totais || {};
    return [d.numero || '', posHoraLocal(d.criado), (d.ent && d.ent.nome) || '', d.meio || '', fmt(t.base), fmt(t.iva), fmt(t.total)];
  });
  y = pdfTable(doc, y, RELCX_COLS, rows, { size: 7.5 }) + 14;
  const linhas = relCaixaLinhas(s, r, x);
  const obs = String(s.obs || '');
  // The summary belongs together: where it does not fit under the table it
  // starts a page of its own instead of running into the foot.
  const altura = (linhas.length - 1) * RELCX_LINHA + (obs ? 6 + RELCX_LINHA : 0);
  if (y + altura > doc.H - RELCX_PE) {
    doc.addPage();
    y = 40;
  }
  linhas.forEach(([rot, v, bold], i) => {
    const yy = y + i * RELCX_LINHA;
    doc.text(rot, 300, yy, { size: 9, bold: !!bold });
    doc.text(fmt(v), doc.W - PDF_MARGEM, yy, { size: 9, bold: !!bold, align: 'right' });
  });
  y += (linhas.length - 1) * RELCX_LINHA;
  if (obs) doc.text('Observações: ' + obs, PDF_MARGEM, y + 6 + RELCX_LINHA, { size: 8, maxW: doc.W - 2 * PDF_MARGEM });
  pdfFoot(doc);
  return doc;
}

function relCaixaNome(s) {
  const e = EMP() || {};
  return slug((e.sigla || '') + '_Fecho_caixa_' + posDataLocal(s.aberta)) + '.pdf';
}

function relCaixaPDF(id) {
  const s = POSD().sessoes.find((x) => x && x.id === id);
  if (!s) return;
  const doc = relCaixaDesenhar(s, resumoSessao(s));
  guardarFicheiro(relCaixaNome(s), doc.output());
}
