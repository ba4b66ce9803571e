// ---- the document office: list of a module's documents and the document view ----

// The list's filter lives as long as the page, across views; it is not stored.
const DV = { m: 'ven', mes: 0, tipo: '', q: '' };

// A busy shop issues tens of thousands of sales a year, and the browser's
// table layout grows faster than the rows (a thousand rows took over a second
// against a quarter of that for three hundred), so the list shows the newest
// and the filters find the rest. Count and total cover the whole filter.
const DV_MAX_LINHAS = 300;

const DV_TXT = {
  ven: {
    titulo: 'Documentos de venda', ent: 'Cliente', hint: 'Número ou cliente', total: 'Total facturado (líq. de NC)',
    vazio: 'Escolha «Novo documento» para emitir facturas, notas de crédito ou recibos.',
  },
  com: {
    titulo: 'Documentos de compra', ent: 'Fornecedor', hint: 'Número ou fornecedor', total: 'Total comprado (líq. de NC)',
    vazio: 'Escolha «Novo documento» para emitir encomendas, facturas de fornecedor ou pagamentos.',
  },
};

function dvTipos(m) {
  return Object.keys(TIPOS).filter((k) => TIPOS[k].m === m);
}

// The year's documents that pass the filter, newest first.
function dvFiltrar(todos) {
  const ano = String(S.ano);
  const mes = Number(DV.mes) || 0;
  const mm = mes ? ano + '-' + String(mes).padStart(2, '0') : '';
  const q = String(DV.q || '').trim().toLowerCase();
  const out = [];
  // The documents come in date order: only the year's stretch is read.
  const de = desdeData(todos, mm || ano);
  for (let i = desdeData(todos, (mm || ano) + '.') - 1; i >= de; i--) {
    const d = todos[i];
    if (!d) continue;
    const data = String(d.data || '');
    if (mm ? data.slice(0, 7) !== mm : data.slice(0, 4) !== ano) continue;
    if (DV.tipo && d.tipo !== DV.tipo) continue;
    if (q && !((d.numero || '') + ' ' + ((d.ent && d.ent.nome) || '')).toLowerCase().includes(q)) continue;
    out.push(d);
  }
  return out;
}

function dvTotal(docs) {
  let t = 0;
  for (const d of docs) {
    const T = TIPOS[d.tipo];
    if (d.estado === 'A' || !T || !T.sinal) continue;
    t += num(d.totais && d.totais.total) * T.sinal;
  }
  return t;
}

function dvEstado(d, T, aberto) {
  let p;
  if (d.estado === 'A') p = '<span class="pill bad">Anulado</span>';
  else if (aberto > 0.005) p = '<span class="pill warn">Em aberto</span>';
  else if (T.cc || T.paga) p = '<span class="pill ok">Liquidado</span>';
  else p = '<span class="pill">Emitido</span>';
  if (d.lanc) p += ' <span class="pill">contab.</span>';
  // Sales rung up at a register wait for the network; the operator sees which.
  if (d.cx) p += d.sync ? ' <span class="pill">enviada</span>' : ' <span class="pill">por enviar</span>';
  return p;
}

function dvLinha(m, d, todos) {
  const T = TIPOS[d.tipo] || {};
  const t = d.totais || {};
  const ab = pendente(d, todos);
  const id = jsArg(d.id);
  const mm = jsArg(m);
  const ext = m === 'com' && d.docExt ? ` <span class="small muted">${esc(d.docExt)}</span>` : '';
  return (
    `<tr><td class="mono">${esc(d.numero)}</td><td>${esc(d.data)}</td><td>${esc(d.ent && d.ent.nome)}${ext}</td>` +
    `<td class="n">${fmt(t.base)}</td><td class="n">${fmt(t.iva)}</td><td class="n">${fmt(t.total)}</td>` +
    `<td class="n">${Math.abs(ab) < 0.005 ? '' : fmt(ab)}</td><td>${dvEstado(d, T, ab)}</td>` +
    `<td><button class="btn sm" onclick="verDoc(${mm},${id})">Ver</button> ` +
    `<button class="btn sm" onclick="pdfDoc(${mm},${id})">PDF</button>` +
    (m === 'ven' && d.tipo === 'FR' ? ` <button class="btn sm" onclick="reimprimirTalao(${id})">Talão</button>` : '') +
    '</td></tr>'
  );
}

function dvNovoMenu(m) {
  return dvTipos(m)
    .map((k) => {
      const acao = TIPOS[k].est ? 'escolherRCEstorno()' : `modalDoc(${JSON.stringify(k)})`;
      return `<button onclick="${esc(acao)}">${esc(k)} · ${esc(TIPOS[k].n)}</button>`;
    })
    .join('');
}

function dvAlternar(b) {
  const menu = b && b.nextElementSibling;
  if (menu) menu.hidden = !menu.hidden;
}

function dvMudar(k, v) {
  if (k === 'mes') DV.mes = Number(v) || 0;
  else if (k === 'tipo') DV.tipo = TIPOS[v] ? v : '';
  else if (k === 'q') {
    if (DV.q === String(v || '')) return;
    DV.q = String(v || '');
  }
  render();
}

function dvFiltros(m, X) {
  const meses = ['<option value="0">Todos</option>']
    .concat(MESES.map((n, i) => `<option value="${i + 1}"${Number(DV.mes) === i + 1 ? ' selected' : ''}>${esc(n)}</option>`))
    .join('');
  const tipos = ['<option value="">Todos</option>']
    .concat(dvTipos(m).map((k) => `<option value="${esc(k)}"${DV.tipo === k ? ' selected' : ''}>${esc(k)} · ${esc(TIPOS[k].n)}</option>`))
    .join('');
  return (
    `<div class="filters"><label>Mês <select onchange="dvMudar('mes',this.value)">${meses}</select></label>` +
    `<label>Tipo <select onchange="dvMudar('tipo',this.value)">${tipos}</select></label>` +
    `<label>Pesquisar <input value="${esc(DV.q)}" placeholder="${X.hint}" onchange="dvMudar('q',this.value)" ` +
    `onkeydown="if(event.key==='Enter')dvMudar('q',this.value)"></label></div>`
  );
}

function pgDocs(m) {
  m = m === 'com' ? 'com' : 'ven';
  DV.m = m;
  const X = DV_TXT[m];
  const emp = EMP() || {};
  const ix = pendIndice(m);
  const docs = dvFiltrar(ix.todos);
  const acts =
    (m === 'ven' ? `<button class="btn" onclick="ir('ven-pos')">Modo caixa (POS)</button>` : '') +
    `<div class="dd"><button class="btn primary" onclick="dvAlternar(this)">+ Novo documento ▾</button>` +
    `<div class="ddm" hidden>${dvNovoMenu(m)}</div></div>`;
  let html = ph(X.titulo, esc(emp.nome || '') + ' · ' + esc(S.ano), acts);
  if (m === 'ven' && !String(integ().certificado || '').trim()) {
    html +=
      '<div class="warnbar">O Tavik Software ainda não está certificado pela AGT. Os documentos de venda levam a menção ' +
      '«sem validade fiscal» até haver número de certificação (Integração contabilística).</div>';
  }
  html += dvFiltros(m, X);
  if (!docs.length) {
    return html + `<div class="card empty"><h3>Sem documentos em ${esc(S.ano)}</h3><p>${X.vazio}</p></div>`;
  }
  const vistos = docs.length > DV_MAX_LINHAS ? docs.slice(0, DV_MAX_LINHAS) : docs;
  const aviso =
    vistos.length < docs.length
      ? `<p class="hint">Mostrados os ${grp3(vistos.length)} documentos mais recentes de ${grp3(docs.length)}. ` +
        'Use os filtros para encontrar os outros.</p>'
      : '';
  const exportar =
    vistos.length < docs.length
      ? `<button class="btn" onclick="dvExportar('pdf')">PDF</button><button class="btn" onclick="dvExportar('xls')">Excel</button>`
      : expBtns('tbl-docs', X.titulo);
  return (
    html +
    `<div class="kpis"><div class="kpi"><div class="k">Documentos</div><div class="v">${grp3(docs.length)}</div><div class="d">no filtro</div></div>` +
    `<div class="kpi"><div class="k">${X.total}</div><div class="v">${fmt0(dvTotal(docs))}</div><div class="d">Kz com IVA</div></div></div>` +
    `<div class="card tblcard">${dvTabela(m, vistos, ix.todos, 'tbl-docs')}${aviso}` +
    `<div class="acts">${exportar}</div></div>`
  );
}

function dvTabela(m, docs, todos, id) {
  const X = DV_TXT[m];
  return (
    `<table class="s" id="${esc(id)}"><thead><tr><th>Número</th><th>Data</th><th data-w="3">${X.ent}</th>` +
    `<th class="n">Base</th><th class="n">IVA</th><th class="n">Total</th><th class="n">Em aberto</th><th>Estado</th><th></th></tr></thead>` +
    `<tbody>${docs.map((d) => dvLinha(m, d, todos)).join('')}</tbody></table>`
  );
}

// The screen holds only the newest rows, but a file is taken to be the whole
// filter, as the count and total above it are: the export reads a full copy
// of the table, out of sight, made for it and dropped once read.
function dvExportar(formato) {
  const m = DV.m === 'com' ? 'com' : 'ven';
  const ix = pendIndice(m);
  const caixa = document.createElement('div');
  caixa.hidden = true;
  caixa.innerHTML = dvTabela(m, dvFiltrar(ix.todos), ix.todos, 'tbl-docs-todos');
  document.body.appendChild(caixa);
  try {
    // The copy is out of the translator's reach until the next frame, and the
    // file must read as the screen does.
    i18nAplicar(caixa);
    // Both read the table before they first wait, so it may go right after.
    return formato === 'pdf' ? exportPDF('tbl-docs-todos', DV_TXT[m].titulo, true) : exportXLS('tbl-docs-todos', DV_TXT[m].titulo);
  } finally {
    caixa.remove();
  }
}

// ---- the document view ----

// Markup. Each part is an element of its own and each digest, entry,
// user, time and reason one too (notr), so the translator sees the note's
// words alone: a part that a language writes as Portuguese then does not
// keep the next one from being translated.
function vdNota(d) {
  const dado = (v) => `<span class="notr">${esc(v)}</span>`;
  const partes = [];
  if (d.hash) {
    const h = String(d.hash);
    partes.push('Assinatura interna: ' + dado(h.slice(0, 4) + '…' + h.slice(-4)) + ' · ');
  }
  const l = d.lanc ? lancDeRef('doc-' + d.id) : null;
  partes.push(l ? 'Lançamento ' + dado((l.diario || '') + '/' + (l.num || '')) + ' na contabilidade' : 'Sem lançamento contabilístico');
  partes.push(' · emitido por ' + dado(d.user || '') + ' em ' + dado(String(d.criado || '').replace('T', ' ').slice(0, 16)));
  if (d.estado === 'A') partes.push(' · anulado: ' + dado(d.motivoAnul || ''));
  return partes.map((p) => `<span>${p}</span>`).join('');
}

function vdLinhas(d) {
  if (!Array.isArray(d.linhas) || !d.linhas.length) return '';
  return (
    '<table class="s"><thead><tr><th>Descrição</th><th class="n">Qtd.</th><th class="n">Preço</th><th class="n">IVA</th><th class="n">Total</th></tr></thead><tbody>' +
    d.linhas
      .map(
        (l) =>
          `<tr><td>${esc(l.desc)}${l.isencao ? `<div class="small muted">${esc(l.isencao)}</div>` : ''}</td>` +
          `<td class="n">${esc(numCurto(l.qtd))}</td><td class="n">${fmt(l.preco)}</td>` +
          `<td class="n">${esc(numCurto(l.iva))}%</td><td class="n">${fmt(l.liq)}</td></tr>`,
      )
      .join('') +
    '</tbody></table>'
  );
}

function vdLiquidados(m, d) {
  if (!Array.isArray(d.liq) || !d.liq.length) return '';
  return (
    '<table class="s"><thead><tr><th>Documento liquidado</th><th class="n">Valor</th><th class="n">Retenção</th></tr></thead><tbody>' +
    d.liq
      .map((e) => {
        const o = acharDoc(m, e && e.doc).d;
        return `<tr><td class="mono">${esc(o ? o.numero : e && e.doc)}</td><td class="n">${fmt(e && e.valor)}</td><td class="n">${fmt(e && e.ret)}</td></tr>`;
      })
      .join('') +
    '</tbody></table>'
  );
}

function vdEstorno(m, d) {
  if (d.tipo === 'RE') {
    const rc = acharDoc(m, (d.ref || [])[0]).d;
    return `<p class="note">Estorno do recibo ${esc(rc ? rc.numero : (d.ref || [])[0])} · motivo: ${esc(d.motivo || '')}</p>`;
  }
  if (d.tipo === 'RC') {
    const re = estornoDe(d.id);
    if (re) return `<p class="note">Este recibo foi estornado pelo documento ${esc(re.numero)}.</p>`;
  }
  return '';
}

function verDoc(m, id) {
  const d = acharDoc(m, id).d;
  if (!d) return;
  const T = TIPOS[d.tipo] || {};
  const t = d.totais || {};
  const ent = d.ent || {};
  const anulado = d.estado === 'A';
  const estornado = d.tipo === 'RC' && !!estornoDe(d.id);
  const mm = jsArg(m);
  const did = jsArg(d.id);
  const botoes =
    (anulado ? '' : `<button class="btn danger" style="margin-right:auto" onclick="fecharModal();anularDoc(${mm},${did})">Anular</button>`) +
    (d.tipo === 'RC' && !anulado && !estornado ? `<button class="btn" onclick="estornarRC(${did})">Estornar</button>` : '') +
    (d.tipo === 'GR' && !anulado && !guiaFacturada(d.id) ? `<button class="btn" onclick="fecharModal();facturarGuia(${did})">Facturar</button>` : '') +
    (T.m === 'stk' ? '' : `<button class="btn" onclick="pdfDoc(${mm},${did})">PDF</button>`) +
    (m === 'ven' && d.tipo === 'FR' ? `<button class="btn" onclick="reimprimirTalao(${did})">Talão</button>` : '') +
    '<button class="btn" onclick="fecharModal()">Fechar</button>';
  modal(
    `<h3>${esc(T.n || d.tipo)} <span class="notr">${esc(d.numero)}</span>${anulado ? ' <span class="pill bad">Anulado</span>' : ''}</h3>` +
      '<div class="grid3">' +
      `<div><div class="small muted">Data</div><b>${esc(d.data)}</b></div>` +
      `<div><div class="small muted">${m === 'com' ? 'Fornecedor' : 'Cliente'}</div><b>${esc(ent.nome || '—')}</b>` +
      `<div class="small">NIF ${esc(ent.nif || '—')}</div></div>` +
      `<div><div class="small muted">Total</div><b>${fmt(t.total)} Kz</b>` +
      (num(t.ret) ? `<div class="small">retenção ${fmt(t.ret)}</div>` : '') +
      '</div></div>' +
      vdLinhas(d) +
      vdLiquidados(m, d) +
      `<p class="small muted">${vdNota(d)}</p>` +
      vdEstorno(m, d) +
      `<div class="ft">${botoes}</div>`,
    'wide',
  );
}
