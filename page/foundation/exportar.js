// Export of any on-screen table to PDF or spreadsheet, and the one way in
// which a file reaches the user.

function slug(s) {
  return String(s ?? '')
    .normalize('NFD')
    .replace(/[\u0300-\u036f]/g, '')
    .replace(/[^A-Za-z0-9]+/g, '_')
    .replace(/^_/, '')
    .replace(/_$/, '');
}

function exportNome(titulo) {
  return slug((pdfEmpresa().sigla || '') + '_' + titulo);
}

function exportTexto(el) {
  return String(el.textContent ?? '').trim();
}

function exportCelula(td) {
  const campo = td.querySelector('input,textarea');
  return campo ? String(campo.value ?? '').trim() : exportTexto(td);
}

function exportVisivel(tr) {
  return !tr.hidden && !tr.classList.contains('hide') && !(tr.style && tr.style.display === 'none');
}

// Reads the table as the user sees it: the last heading row gives the
// columns, hidden rows stay out, inputs give their current values.
function lerTabela(id) {
  const t = document.getElementById(id);
  if (!t) return null;
  const cab = t.tHead && t.tHead.rows.length ? t.tHead.rows[t.tHead.rows.length - 1] : null;
  const cols = cab
    ? Array.from(cab.cells, (c) => {
        const n = c.classList.contains('n');
        const w = parseFloat(c.getAttribute('data-w'));
        const col = { h: exportTexto(c), w: w > 0 ? w : n ? 1 : 2 };
        if (n) col.a = 'r';
        return col;
      })
    : [];
  const rows = [];
  const juntar = (tr, pe) => {
    if (!exportVisivel(tr)) return;
    const r = Array.from(tr.cells, exportCelula);
    if (pe || tr.classList.contains('tot')) r._s = 'tot';
    else if (tr.classList.contains('grp')) r._s = 'grp';
    r._ind = parseInt(tr.getAttribute('data-lvl'), 10) || 0;
    rows.push(r);
  };
  for (const b of Array.from(t.tBodies || [])) for (const tr of Array.from(b.rows)) juntar(tr, false);
  if (t.tFoot) for (const tr of Array.from(t.tFoot.rows)) juntar(tr, true);
  return { cols, rows };
}

function exportPDF(id, titulo, land) {
  const t = lerTabela(id);
  if (!t || !t.cols.length) {
    toast('Nada para exportar.');
    return;
  }
  const doc = new PDF.Doc({ landscape: !!land });
  const sub = document.getElementById(id).getAttribute('data-sub') || '';
  const y = pdfHead(doc, titulo, sub);
  pdfTable(doc, y + 4, t.cols, t.rows, { size: t.cols.length > 9 ? 6.5 : 7.5 });
  pdfFoot(doc);
  return guardarFicheiro(exportNome(titulo) + '.pdf', new Blob([doc.output()], { type: 'application/pdf' }));
}

function exportLinhas(t) {
  return [t.cols.map((c) => c.h), ...t.rows.map((r) => t.cols.map((_, k) => (r[k] == null ? '' : String(r[k]))))];
}

// A spreadsheet reads a cell that starts with = + - @ as a formula, and the
// names in our tables come from outside; such a text gets a leading
// apostrophe, while displayed figures (-1 234,50) stay as they are.
function csvCelula(v) {
  let s = String(v);
  if (/^[=+\-@\t\r]/.test(s) && !/^[-+]?[\d\s\u00a0\u202f.,]+%?$/.test(s)) s = "'" + s;
  return '"' + s.replace(/"/g, '""') + '"';
}

function exportCSV(linhas) {
  return '\uFEFF' + linhas.map((l) => l.map(csvCelula).join(';')).join('\n');
}

function folhaNome(titulo) {
  const s = String(titulo ?? '').replace(/[\\/?*[\]:]/g, ' ').trim().slice(0, 31);
  return s || 'Folha1';
}

// The xlsx writer ships inside the page; should it be missing or fail, the
// user still gets the same table as CSV.
async function exportXLS(id, titulo) {
  const t = lerTabela(id);
  if (!t) return;
  const nome = exportNome(titulo);
  const linhas = exportLinhas(t);
  const escrever = window.writeXlsxFile;
  if (typeof escrever === 'function') {
    try {
      const dados = linhas.map((l, i) => l.map((v) => (i === 0 ? { value: v, fontWeight: 'bold' } : v)));
      const blob = await escrever(dados, { sheet: folhaNome(titulo) }).toBlob();
      return guardarFicheiro(nome + '.xlsx', blob);
    } catch {}
  }
  return guardarFicheiro(nome + '.csv', new Blob([exportCSV(linhas)], { type: 'text/csv;charset=utf-8' }));
}

// The table id and title go into the handler as JavaScript literals and the
// whole call is escaped for the attribute: the browser decodes entities
// before it runs the handler, so escaping inside a quoted string is not enough.
function expBtns(id, titulo, land = true) {
  const chamada = (fn, ...a) => esc(fn + '(' + a.map((v) => JSON.stringify(v)).join(',') + ')');
  return (
    `<button class="btn" onclick="${chamada('exportPDF', id, titulo, !!land)}">PDF</button>` +
    `<button class="btn" onclick="${chamada('exportXLS', id, titulo)}">Excel</button>`
  );
}

// The web deployment's host may offer its own download service; it rejects
// with an error whose code says why. The shell offers none.
const PONTE_SEGUE = { unavailable: 1, not_granted: 1 };

async function guardarFicheiro(nome, data) {
  const ponte = window.tavikHost;
  if (ponte && typeof ponte.download === 'function') {
    try {
      await ponte.download({ filename: nome, data });
      toast('Ficheiro entregue: ' + nome);
      return;
    } catch (e) {
      const code = (e && e.code) || 'erro';
      if (code === 'declined') return;
      if (!PONTE_SEGUE[code]) {
        toast('Não foi possível guardar o ficheiro (' + code + ').', 'bad');
        return;
      }
    }
  }
  const blob = data instanceof Blob ? data : new Blob([data]);
  const url = URL.createObjectURL(blob);
  const a = document.createElement('a');
  a.href = url;
  a.download = nome;
  a.style.display = 'none';
  document.body.appendChild(a);
  a.click();
  a.remove();
  // The click has handed the file to the browser; let it read it first.
  setTimeout(() => URL.revokeObjectURL(url), 60000);
}
