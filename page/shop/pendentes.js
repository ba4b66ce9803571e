// ---- open items, current account and receipt reversal ----
// Nothing here is stored: what a document still owes comes from the
// receipts, reversals and credit notes that name it. One pass over a
// module's documents builds all of it, and the pass is kept until the store
// changes, so a page that asks for many open amounts walks the documents once.

const PEND = { ver: -1, emp: null, porModulo: {}, avulso: null };

function pendTipo(d) {
  return (d && TIPOS[d.tipo]) || {};
}

function pendNotaCredito(tipo) {
  return tipo === 'NC' || tipo === 'VNC';
}

// Settlement entries that name a document: amount plus withholding.
function pendValorEntrada(e) {
  return num(e && e.valor) + num(e && e.ret);
}

function pendSomar(mapa, id, v) {
  if (id == null || !v) return;
  mapa.set(id, (mapa.get(id) || 0) + v);
}

// What the other documents take from (or give back to) each document, the
// documents per entity, the reversal of each receipt and each entity's balance.
function pendConstruir(todos) {
  const ix = { todos, delta: new Map(), porEnt: new Map(), estorno: new Map(), saldos: {} };
  for (const o of todos) {
    if (!o || o.estado === 'A') continue;
    const T = pendTipo(o);
    const entId = o.ent && o.ent.id;
    if (entId != null && T.cc) {
      let l = ix.porEnt.get(entId);
      if (!l) ix.porEnt.set(entId, (l = []));
      l.push(o);
    }
    const entradas = Array.isArray(o.liq) ? o.liq : [];
    let efeito = 0;
    if (T.liq) {
      for (const e of entradas) {
        const v = pendValorEntrada(e);
        pendSomar(ix.delta, e && e.doc, -v);
        efeito -= v;
      }
    } else if (T.est) {
      for (const e of entradas) pendSomar(ix.delta, e && e.doc, pendValorEntrada(e));
      const rc = (o.ref || [])[0];
      if (rc != null && !ix.estorno.has(rc)) ix.estorno.set(rc, o);
      efeito = num(o.totais && o.totais.total);
    } else {
      efeito = num(o.totais && o.totais.total) * (T.sinal || 0);
    }
    if (pendNotaCredito(o.tipo)) {
      const total = num(o.totais && o.totais.total);
      for (const r of new Set(Array.isArray(o.ref) ? o.ref : [])) pendSomar(ix.delta, r, -total);
    }
    if (entId != null && T.cc && efeito) ix.saldos[entId] = (ix.saldos[entId] || 0) + efeito;
  }
  return ix;
}

function pendFresco() {
  const ver = typeof Store === 'object' && Store ? Store.ver : undefined;
  if (PEND.ver !== ver || PEND.emp !== S.emp) {
    PEND.ver = ver;
    PEND.emp = S.emp;
    PEND.porModulo = {};
    PEND.avulso = null;
  }
}

// First index of a date-ordered list whose date text is not below t.
function desdeData(todos, t) {
  let lo = 0;
  let hi = todos.length;
  while (lo < hi) {
    const m = (lo + hi) >> 1;
    if (String((todos[m] && todos[m].data) || '') < t) lo = m + 1;
    else hi = m;
  }
  return lo;
}

// All documents of a module in date order, kept while the store is unchanged.
function docsDoModulo(m) {
  return pendIndice(m).todos;
}

function pendIndice(m) {
  pendFresco();
  let ix = PEND.porModulo[m];
  if (!ix) ix = PEND.porModulo[m] = pendConstruir(docsTodos(m));
  return ix;
}

// A caller may hand its own list of documents; a list seen before reuses its pass.
function pendIndiceDe(doc, todos) {
  const m = pendTipo(doc).m || 'ven';
  if (!todos) return pendIndice(m);
  pendFresco();
  const ix = PEND.porModulo[m];
  if (ix && ix.todos === todos) return ix;
  if (!PEND.avulso || PEND.avulso.todos !== todos) PEND.avulso = pendConstruir(todos);
  return PEND.avulso;
}

function pendente(doc, todos) {
  const T = pendTipo(doc);
  if (!doc || !T.cc || T.liq || T.est || doc.estado === 'A') return 0;
  const ix = pendIndiceDe(doc, todos);
  return arred2(num(doc.totais && doc.totais.total) * (T.sinal || 0) + (ix.delta.get(doc.id) || 0));
}

// A settlement takes from each document at most what it still owes, amount
// plus withholding over all the settlement's entries for it; otherwise the
// document would show a negative open amount while marked settled. Gives
// the refusal, or '' when the settlement is sound.
function liqExcesso(m, liq) {
  const ix = pendIndice(m);
  const porDoc = new Map();
  for (const e of Array.isArray(liq) ? liq : []) {
    if (!e) continue;
    const v = num(e.valor);
    const r = num(e.ret);
    if (v < 0 || r < 0) return 'O valor e a retenção de uma liquidação não podem ser negativos.';
    porDoc.set(e.doc, (porDoc.get(e.doc) || 0) + v + r);
  }
  for (const [id, soma] of porDoc) {
    const d = acharDoc(m, id).d;
    const aberto = d ? pendente(d, ix.todos) : 0;
    if (arred2(soma) > Math.max(aberto, 0) + 0.005) {
      return `O valor liquidado de ${d ? d.numero : id} (${fmt(soma)}) excede o valor em aberto (${fmt(aberto)}).`;
    }
  }
  return '';
}

function saldosEntidades(m) {
  const s = pendIndice(m || 'ven').saldos;
  const out = {};
  for (const k in s) out[k] = arred2(s[k]);
  return out;
}

function estornoDe(rcId, all) {
  if (rcId == null) return null;
  if (Array.isArray(all)) {
    return all.find((d) => d && d.tipo === 'RE' && d.estado !== 'A' && (d.ref || [])[0] === rcId) || null;
  }
  return pendIndice('ven').estorno.get(rcId) || null;
}

// ---- current account page ----

// The customers, or for purchases the suppliers, that documents can name.
function entidadesDe(m) {
  return ((m === 'com' ? FOR() : CLI()).itens || []).filter((e) => e && e.id != null);
}

// Debit and credit of one row, for the customer's side; suppliers swap them.
function ccMovimento(d) {
  const T = pendTipo(d);
  const total = num(d.totais && d.totais.total);
  if (T.liq) {
    let c = 0;
    for (const e of Array.isArray(d.liq) ? d.liq : []) c += pendValorEntrada(e);
    return { deb: 0, cred: c };
  }
  return { deb: T.sinal === 1 || T.est ? total : 0, cred: T.sinal === -1 ? total : 0 };
}

function ccDados(m, ent, hoje) {
  const ix = pendIndice(m);
  const docs = ix.porEnt.get(ent.id) || [];
  let saldo = 0;
  let vencido = 0;
  const linhas = docs.map((d) => {
    const T = pendTipo(d);
    const mv = ccMovimento(d);
    saldo += mv.deb - mv.cred;
    const ab = T.liq ? 0 : pendente(d, ix.todos);
    if (ab > 0.005 && d.venc && String(d.venc) < hoje) vencido += ab;
    return { d, T, deb: mv.deb, cred: mv.cred, saldo, ab };
  });
  return { linhas, saldo, vencido };
}

function ccSaldoConta(conta, m) {
  if (!conta) return 0;
  try {
    const v = sb(agg(CUM(S.ano, 15)), [conta]);
    return m === 'com' ? -v : v;
  } catch (e) {
    return 0;
  }
}

function ccEscolher(id) {
  S.ccEnt = id;
  render();
}

function pgCC(m) {
  m = m === 'com' ? 'com' : 'ven';
  const forn = m === 'com';
  const emp = EMP() || {};
  const lista = entidadesDe(m);
  if (!lista.length) {
    return ph('Conta corrente', esc(emp.nome || '')) + `<div class="card empty"><h3>${forn ? 'Sem fornecedores' : 'Sem clientes'}</h3></div>`;
  }
  const ent = lista.find((e) => e.id === S.ccEnt) || lista[0];
  const { linhas, saldo, vencido } = ccDados(m, ent, hojeISO());
  const sg = forn ? -1 : 1;
  const corpo = linhas.length
    ? linhas
        .map((r) => {
          const [a, b] = forn ? [r.cred, r.deb] : [r.deb, r.cred];
          return (
            `<tr><td>${esc(r.d.data)}</td><td class="mono">${esc(r.d.numero)}</td><td>${esc(r.T.n || r.d.tipo)}</td>` +
            `<td>${esc(r.d.venc || '')}</td><td class="n">${fmtD(a)}</td><td class="n">${fmtD(b)}</td>` +
            `<td class="n">${fmt(r.saldo * sg)}</td><td class="n">${r.T.liq ? '' : fmtD(r.ab)}</td></tr>`
          );
        })
        .join('')
    : '<tr><td colspan="8" class="muted">Sem movimentos.</td></tr>';
  const titulo = forn ? 'Conta corrente de fornecedores' : 'Conta corrente de clientes';
  const acts = opcional('expBtns') ? expBtns('tbl-cc2', 'Conta corrente ' + (ent.nome || '')) : '';
  const filtro =
    `<div class="filters"><label>${forn ? 'Fornecedor' : 'Cliente'} <select onchange="ccEscolher(this.value)">` +
    lista
      .map((e) => `<option value="${esc(e.id)}"${e === ent ? ' selected' : ''}>${esc(e.cod)} · ${esc(e.nome)}</option>`)
      .join('') +
    `</select></label></div>`;
  const kpis =
    `<div class="kpis">` +
    `<div class="kpi"><div class="k">Saldo</div><div class="v">${fmt0(saldo * sg)}</div><div class="d">Kz em aberto</div></div>` +
    `<div class="kpi"><div class="k">Vencido</div><div class="v"${vencido > 0 ? ' style="color:var(--bad)"' : ''}>${fmt0(vencido)}</div>` +
    `<div class="d">documentos com vencimento ultrapassado</div></div>` +
    `<div class="kpi"><div class="k">Conta contabilística</div><div class="v mono">${esc(ent.conta || '')}</div>` +
    `<div class="d">saldo na contabilidade: ${fmt(ccSaldoConta(ent.conta, m))}</div></div></div>`;
  return (
    ph(titulo, esc(emp.nome || ''), acts) +
    filtro +
    kpis +
    `<div class="card tblcard"><table class="s" id="tbl-cc2" data-sub="${esc((ent.nome || '') + ' · NIF ' + (ent.nif || '—'))}">` +
    `<thead><tr><th>Data</th><th>Documento</th><th>Tipo</th><th>Vencimento</th><th class="n">Débito</th>` +
    `<th class="n">Crédito</th><th class="n">Saldo</th><th class="n">Em aberto</th></tr></thead>` +
    `<tbody>${corpo}</tbody></table></div>`
  );
}

// ---- receipt reversal ----

const ESTORNO_MAX = 60;

function rcEstornaveis() {
  const ix = pendIndice('ven');
  return ix.todos.filter((d) => d && d.tipo === 'RC' && d.estado !== 'A' && !ix.estorno.has(d.id)).slice(-ESTORNO_MAX);
}

function escolherRCEstorno() {
  const rcs = rcEstornaveis().reverse();
  const corpo = rcs.length
    ? `<table class="s"><thead><tr><th>Recibo</th><th>Data</th><th>Cliente</th><th class="n">Valor</th><th></th></tr></thead><tbody>` +
      rcs
        .map(
          (d) =>
            `<tr><td class="mono">${esc(d.numero)}</td><td>${esc(d.data)}</td><td>${esc(d.ent && d.ent.nome)}</td>` +
            `<td class="n">${fmt(d.totais && d.totais.total)}</td>` +
            `<td><button class="btn sm" onclick="fecharModal();estornarRC(${jsArg(d.id)})">Estornar</button></td></tr>`,
        )
        .join('') +
      `</tbody></table>`
    : '<p class="muted">Não há recibos que possam ser estornados.</p>';
  modal(
    '<h3>Estorno de recibo</h3><p class="lead2">Escolha o recibo cujo recebimento vai ser desfeito.</p>' +
      corpo +
      '<div class="ft"><button class="btn" onclick="fecharModal()">Fechar</button></div>',
    'wide',
  );
}

// The document office's default date, unless that lies before the receipt.
function estornoDataInicial(rc) {
  const hoje = hojeNoPer();
  return hoje > String(rc.data || '') ? hoje : rc.data;
}

function estornarRC(id) {
  const rc = acharDoc('ven', id).d;
  if (!rc) return;
  modal(
    `<h3>Estornar ${esc(rc.numero)}</h3>` +
      '<p class="lead2">Use o estorno quando o recebimento tem de ser desfeito (cheque devolvido, transferência revertida, ' +
      'devolução do dinheiro ao cliente) e o recibo já não deve ser anulado. É emitido um documento novo «Estorno de recibo» ' +
      'que indica este recibo; as facturas voltam a ficar em dívida e é feito o lançamento inverso na tesouraria.</p>' +
      '<div class="grid3">' +
      `<label class="f">Data do estorno<input type="date" id="est-data" value="${esc(estornoDataInicial(rc))}"></label>` +
      `<label class="f">Valor<input id="est-valor" disabled value="${esc(fmt(rc.totais && rc.totais.total) + ' Kz')}"></label>` +
      '<label class="f">Motivo<input id="est-motivo" autocomplete="off" placeholder="Ex.: cheque devolvido sem cobertura"></label>' +
      '</div><div class="err" id="est-err"></div>' +
      '<div class="ft"><button class="btn" onclick="fecharModal()">Cancelar</button>' +
      `<button class="btn danger-fill" onclick="emitirEstorno(${jsArg(rc.id)})">Emitir estorno</button></div>`,
    'wide',
  );
}

function estornoCampo(id) {
  const el = document.getElementById(id);
  return el ? String(el.value || '') : '';
}

function estornoRascunho(rc, data, motivo) {
  return {
    tipo: 'RE',
    serie: data.slice(0, 4),
    data,
    venc: '',
    ent: rc.ent ? JSON.parse(JSON.stringify(rc.ent)) : null,
    ref: [rc.id],
    liq: [],
    linhas: [],
    meio: rc.meio,
    motivo,
    obs: 'Estorno do recibo ' + rc.numero + ' — ' + motivo,
    reter: false,
    retPct: 0,
  };
}

async function emitirEstorno(id) {
  const rc = acharDoc('ven', id).d;
  const err = document.getElementById('est-err');
  const falhar = (msg) => {
    if (err) err.textContent = msg;
    else toast(msg, 'bad');
  };
  if (!rc) {
    falhar('Indique um recibo válido a estornar.');
    return;
  }
  const motivo = estornoCampo('est-motivo').trim();
  try {
    const rec = await gravarDocumento(estornoRascunho(rc, estornoCampo('est-data'), motivo));
    fecharModal();
    toast(rec.numero + ' emitido', 'ok');
    render();
    setTimeout(() => verDoc('ven', rec.id), 100);
  } catch (e) {
    falhar((e && e.message) || String(e));
  }
}
