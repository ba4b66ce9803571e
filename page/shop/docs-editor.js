// ---- the document editor: one draft at a time, issued through gravarDocumento ----
// The draft lives in DF from one opening of the editor to the next, so a
// failed issue or a closed dialog loses nothing the user typed. Header fields
// write straight into DF; only the body below them is redrawn on a change.

let DF = null;
// Editor state that is not part of the draft: an issue in flight, the
// origin documents of the chosen entity, kept while the store is unchanged,
// and the lines an advance invoice filled in, which belong to that origin.
const DFX = { emitindo: false, orig: null, deduzidas: null, motivo: '' };

function dfTipo() {
  return (DF && TIPOS[DF.tipo]) || {};
}

function dfStock() {
  return dfTipo().m === 'stk';
}

// Today in the working period: the local calendar date when the period is
// this month, else that month with today's day, kept to a day every month has.
function hojeNoPer() {
  const hoje = hojeISO();
  const ano = Number(S.ano);
  const mes = Number(S.mes);
  if (Number(hoje.slice(0, 4)) === ano && Number(hoje.slice(5, 7)) === mes) return hoje;
  const dia = Math.min(Number(hoje.slice(8, 10)), 28);
  return String(ano).padStart(4, '0') + '-' + String(mes).padStart(2, '0') + '-' + String(dia).padStart(2, '0');
}

// A calendar date plus whole days, as a date text; calendar arithmetic, so
// no time zone can move it.
function dataMaisDias(data, dias) {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(String(data || ''));
  if (!m) return '';
  return new Date(Date.UTC(Number(m[1]), Number(m[2]) - 1, Number(m[3]) + Math.trunc(dias))).toISOString().slice(0, 10);
}

function novaLinha() {
  const ivas = integ().ivas;
  return {
    art: '', cod: '', desc: '', qtd: 1, un: 'UN', preco: 0, descPct: 0,
    iva: Array.isArray(ivas) && ivas.length ? num(ivas[0]) : 14,
    isencao: '', conta: '', servico: false, stock: false, custo: 0,
  };
}

function modalDoc(tipo, preset) {
  const T = TIPOS[tipo];
  if (!T) return;
  const cfg = integ();
  const arms = Array.isArray(cfg.armazens) ? cfg.armazens : [];
  DF = {
    tipo,
    serie: String(S.ano),
    data: hojeNoPer(),
    venc: '',
    ent: null,
    linhas: [],
    reter: false,
    retPct: cfg.retPct === undefined || cfg.retPct === '' ? 6.5 : num(cfg.retPct),
    meio: 'Transferência',
    obs: '',
    ref: [],
    liq: [],
    arm: arms[0] || '',
    arm2: arms[1] || '',
  };
  if (preset && typeof preset === 'object') Object.assign(DF, JSON.parse(JSON.stringify(preset)));
  if (!DF.linhas.length && !T.liq) DF.linhas.push(novaLinha());
  DFX.orig = null;
  DFX.deduzidas = null;
  dfAbrir();
}

function dfOpcoes(lista, actual) {
  return lista.map((v) => `<option value="${esc(v)}"${String(v) === String(actual) ? ' selected' : ''}>${esc(v)}</option>`).join('');
}

function dfCabecalho(T) {
  const cfg = integ();
  const arms = Array.isArray(cfg.armazens) && cfg.armazens.length ? cfg.armazens : ['A1'];
  const stk = T.m === 'stk';
  const com = T.m === 'com';
  const f = [];
  if (!stk) {
    const sel = DF.ent && DF.ent.id;
    const ops = entidadesDe(T.m)
      .map((e) => `<option value="${esc(e.id)}"${e.id === sel ? ' selected' : ''}>${esc(e.cod)} · ${esc(e.nome)}</option>`)
      .join('');
    f.push(
      `<label class="f" style="grid-column:span 2">${com ? 'Fornecedor' : 'Cliente'}` +
        `<select id="df-ent" onchange="dfEnt(this.value)"><option value="">— escolher —</option>${ops}</select></label>`,
    );
  }
  f.push(`<label class="f">Data<input type="date" id="df-data" value="${esc(DF.data)}" onchange="dfCampo('data',this.value)"></label>`);
  if (!stk && !T.liq) {
    f.push(`<label class="f">Vencimento<input type="date" id="df-venc" value="${esc(DF.venc)}" onchange="dfCampo('venc',this.value)"></label>`);
  }
  if (T.m === 'ven' || T.emit) {
    f.push(`<label class="f">Série<input id="df-serie" value="${esc(DF.serie)}" onchange="dfCampo('serie',this.value)"></label>`);
  } else if (com) {
    f.push(
      `<label class="f">Nº do documento do fornecedor<input id="df-docext" value="${esc(DF.docExt || '')}" onchange="dfCampo('docExt',this.value)"></label>`,
    );
  }
  if (T.paga || T.liq) {
    f.push(`<label class="f">Meio de pagamento<select id="df-meio" onchange="dfCampo('meio',this.value)">${dfOpcoes(MEIOS, DF.meio)}</select></label>`);
  }
  if (stk || T.stock) {
    f.push(`<label class="f">Armazém<select id="df-arm" onchange="dfCampo('arm',this.value)">${dfOpcoes(arms, DF.arm)}</select></label>`);
  }
  if (DF.tipo === 'TR') {
    f.push(`<label class="f">Para o armazém<select id="df-arm2" onchange="dfCampo('arm2',this.value)">${dfOpcoes(arms, DF.arm2)}</select></label>`);
  }
  return `<div class="grid4">${f.join('')}</div>`;
}

// Draws the editor from DF as it stands; F4's account picker replaces the
// dialog, and the editor comes back from here with nothing lost.
function dfAbrir() {
  const T = dfTipo();
  const arts = (ART().itens || [])
    .filter((a) => a && a.cod != null)
    .map((a) => `<option value="${esc(a.cod)}" label="${esc(a.desc)}"></option>`)
    .join('');
  modal(
    `<h3>${esc(T.n)} <span class="pill">${esc(DF.tipo)}</span></h3>` +
      `<datalist id="df-arts">${arts}</datalist>` +
      `<datalist id="df-isen">${ISENCOES.map((i) => `<option value="${esc(i)}"></option>`).join('')}</datalist>` +
      dfCabecalho(T) +
      `<div id="df-body">${dfCorpo()}</div>` +
      `<label class="f">Observações<textarea id="df-obs" rows="2" onchange="dfCampo('obs',this.value)">${esc(DF.obs)}</textarea></label>` +
      `<div class="err" id="df-err"></div>` +
      `<div class="ft"><button class="btn" onclick="fecharModal()">Cancelar</button>` +
      `<button class="btn primary" id="df-emitir" onclick="emitirDoc()">${T.m === 'stk' ? 'Registar' : 'Emitir'}</button></div>`,
    'xwide',
  );
}

function dfCampo(k, v) {
  if (!DF) return;
  DF[k] = k === 'serie' ? String(v || '').trim() : v;
}

function dfEnt(id) {
  if (!DF) return;
  const T = dfTipo();
  const rec = id ? entidadesDe(T.m).find((e) => String(e.id) === String(id)) : null;
  const antes = DF.ent && DF.ent.id;
  DF.ent = rec
    ? {
        id: rec.id,
        cod: rec.cod,
        nome: rec.nome,
        nif: rec.nif,
        morada: [rec.morada, rec.cidade].filter((x) => x != null && String(x).trim() !== '').join(', '),
        pais: rec.pais,
        conta: rec.conta,
      }
    : null;
  // Settlements and origins belong to the entity they were chosen for; a
  // receipt or credit note must never name another entity's documents.
  if ((DF.ent && DF.ent.id) !== antes) {
    DF.liq = [];
    DF.ref = [];
    DFX.orig = null;
    dfSemDeducao();
  }
  if (rec) {
    DF.reter = !!rec.ret;
    const prazo = num(rec.prazo);
    if (prazo && !T.liq) {
      DF.venc = dataMaisDias(DF.data, prazo);
      const el = document.getElementById('df-venc');
      if (el) el.value = DF.venc;
    }
  }
  dfBody();
}

function dfBody() {
  const html = dfCorpo();
  const el = document.getElementById('df-body');
  if (el) el.innerHTML = html;
  return html;
}

function dfCorpo() {
  if (!DF) return '';
  return dfTipo().liq ? dfCorpoLiq() : dfCorpoLinhas();
}

// ---- settlement body ----

// Open documents of the chosen entity that a receipt can settle, oldest first.
function dfAbertos() {
  const T = dfTipo();
  if (!DF.ent) return [];
  const ix = pendIndice(T.m);
  return (ix.porEnt.get(DF.ent.id) || []).filter((d) => {
    const t = TIPOS[d.tipo] || {};
    return t.sinal === 1 && t.cc && pendente(d, ix.todos) > 0.005;
  });
}

function dfCorpoLiq() {
  const com = dfTipo().m === 'com';
  const docs = dfAbertos();
  const ix = DF.ent ? pendIndice(dfTipo().m) : null;
  const entrada = (id) => (DF.liq || []).find((e) => e && e.doc === id);
  let corpo;
  if (!docs.length) {
    corpo = `<p class="muted">${DF.ent ? 'Sem documentos em aberto.' : 'Escolha primeiro a entidade.'}</p>`;
  } else {
    corpo =
      `<table class="s"><thead><tr><th></th><th>Documento</th><th>Data</th><th class="n">Total</th><th class="n">Em aberto</th>` +
      `<th class="n">${com ? 'Retenção a reter' : 'Retenção sofrida'}</th><th class="n">${com ? 'Valor a pagar' : 'Valor a receber'}</th></tr></thead><tbody>` +
      docs
        .map((d) => {
          const p = pendente(d, ix.todos);
          const ret = num(d.totais && d.totais.ret);
          const e = entrada(d.id);
          const id = jsArg(d.id);
          const campo = (k) =>
            e ? `<input class="n" style="width:110px" value="${esc(fmt(e[k]))}" onchange="dfLiqV(${id},'${k}',this.value,this)">` : '';
          return (
            `<tr><td><input type="checkbox"${e ? ' checked' : ''} onchange="dfLiq(${id},this.checked,${p},${ret})"></td>` +
            `<td class="mono">${esc(d.numero)}</td><td>${esc(d.data)}</td><td class="n">${fmt(d.totais && d.totais.total)}</td>` +
            `<td class="n">${fmt(p)}</td><td class="n">${campo('ret')}</td><td class="n">${campo('valor')}</td></tr>`
          );
        })
        .join('') +
      `</tbody></table>`;
  }
  let valor = 0;
  let ret = 0;
  for (const e of DF.liq || []) {
    valor += num(e && e.valor);
    ret += num(e && e.ret);
  }
  return (
    corpo +
    `<div class="tots"><span><b>${com ? 'Total pago' : 'Total recebido'}: ${fmt(valor)}</b> · retenções ${fmt(ret)}</span></div>`
  );
}

function dfLiq(id, on, p, ret) {
  if (!DF) return;
  DF.liq = (DF.liq || []).filter((e) => e && e.doc !== id);
  if (on) DF.liq.push({ doc: id, valor: arred2(num(p) - num(ret)), ret: arred2(num(ret)) });
  dfBody();
}

function dfLiqV(id, k, v, el) {
  if (!DF || (k !== 'valor' && k !== 'ret')) return;
  const e = (DF.liq || []).find((x) => x && x.doc === id);
  if (!e) return;
  const r = lerValor(v, { vazio: 0 });
  if (!dfCampoLido(el, r, k === 'valor' ? 'Valor' : 'Retenção')) return;
  e[k] = r.valor;
  dfBody();
}

// A refused amount stays in its field, marked, with the message on the
// form's error line; the draft keeps its last good value, and the field
// must be put right before the document is issued.
function dfCampoLido(el, r, rotulo) {
  marcarCampo(el, r.ok ? '' : r.erro);
  const err = document.getElementById('df-err');
  if (err) err.textContent = r.ok ? '' : rotulo + ': ' + r.erro;
  return r.ok;
}

// ---- lines body ----

// Documents of the chosen entity a credit note may start from.
function dfOrigens() {
  const T = dfTipo();
  if (!DF.ent) return [];
  const ver = Store.ver;
  if (DFX.orig && DFX.orig.ver === ver && DFX.orig.ent === DF.ent.id) return DFX.orig.docs;
  const docs = docsDoModulo(T.m).filter(
    (d) => d && d.estado !== 'A' && d.ent && d.ent.id === DF.ent.id && (TIPOS[d.tipo] || {}).sinal === 1,
  );
  DFX.orig = { ver, ent: DF.ent.id, docs };
  return docs;
}

function dfCorpoOrigem() {
  const ref = (DF.ref || [])[0] || '';
  const ops = dfOrigens()
    .map(
      (d) =>
        `<option value="${esc(d.id)}"${d.id === ref ? ' selected' : ''}>${esc(d.numero)} · ${esc(d.data)} · ${fmt(d.totais && d.totais.total)}</option>`,
    )
    .join('');
  return (
    `<div class="grid2"><label class="f">Documento de origem (obrigatório)<select id="df-ref" onchange="dfRef(this.value)">` +
    `<option value="">—</option>${ops}</select></label>` +
    `<label class="f">Motivo<input id="df-motivo" value="${esc(DF.motivo || '')}" onchange="dfCampo('motivo',this.value)"></label></div>`
  );
}

// Lines deducted from an advance invoice go with the origin they came from.
function dfSemDeducao() {
  if (DFX.deduzidas && DF.linhas === DFX.deduzidas) {
    DF.linhas = [novaLinha()];
    if (DF.motivo === DFX.motivo) DF.motivo = '';
  }
  DFX.deduzidas = null;
}

function dfRef(id) {
  if (!DF) return;
  DF.ref = id ? [id] : [];
  dfSemDeducao();
  if (id) ncDeOrigem(id);
  else dfBody();
}

function dfLinhaTotal(l) {
  return num(l.qtd) * num(l.preco) * (1 - num(l.descPct) / 100);
}

function dfCorpoLinhas() {
  const T = dfTipo();
  const stk = T.m === 'stk';
  const aj = DF.tipo === 'AJ';
  const ivas = (Array.isArray(integ().ivas) && integ().ivas.length ? integ().ivas : [14, 7, 5, 0]).map(num);
  const cab =
    `<th>Artigo</th><th>Descrição</th>${stk ? '' : '<th>Conta · F4</th>'}<th class="n">Qtd.</th>` +
    (aj ? '' : `<th class="n">${stk ? 'Custo unit.' : 'Preço unit.'}</th>`) +
    (stk ? '' : '<th class="n">Desc. %</th><th>IVA %</th><th>Isenção</th>') +
    '<th class="n">Total</th><th></th>';
  const linhas = (DF.linhas || []).map((l, i) => {
    const c = (k, extra) => `onchange="dfLinha(${i},'${k}',this.value,this)"${extra || ''}`;
    const ivaSel = ivas.map((v) => `<option value="${v}"${num(l.iva) === v ? ' selected' : ''}>${numCurto(v)}</option>`).join('');
    return (
      `<tr><td><input list="df-arts" style="width:100px" value="${esc(l.cod)}" onchange="dfArt(${i},this.value)"></td>` +
      `<td><input style="width:100%" value="${esc(l.desc)}" ${c('desc')}></td>` +
      (stk
        ? ''
        : `<td><input class="acc-in mono" style="width:90px" value="${esc(l.conta)}" placeholder="${l.art ? 'do artigo' : 'conta'}" ${c('conta')}></td>`) +
      `<td><input class="n" style="width:70px" value="${esc(numCurto(l.qtd))}" ${c('qtd')}></td>` +
      (aj ? '' : `<td><input class="n" style="width:100px" value="${esc(fmt(l.preco))}" ${c('preco')}></td>`) +
      (stk
        ? ''
        : `<td><input class="n" style="width:55px" value="${esc(numCurto(l.descPct))}" ${c('descPct')}></td>` +
          `<td><select ${c('iva')}>${ivaSel}</select></td>` +
          `<td>${num(l.iva) === 0 ? `<input list="df-isen" style="width:150px" value="${esc(l.isencao)}" ${c('isencao')}>` : ''}</td>`) +
      `<td class="n">${fmt(dfLinhaTotal(l))}</td>` +
      `<td><button class="btn sm danger" title="Apagar a linha" onclick="dfTirar(${i})">×</button></td></tr>`
    );
  });
  const rodape = [`<button class="btn sm" onclick="dfMaisLinha()">+ Linha</button>`];
  if (T.lanc && !stk) {
    rodape.push(
      `<label class="chk"><input type="checkbox"${DF.reter ? ' checked' : ''} onchange="DF.reter=this.checked;dfBody()"> ` +
        `Retenção na fonte ${esc(numCurto(DF.retPct))}% sobre serviços</label>`,
    );
  }
  if (aj) rodape.push('<span class="hint">Quantidade positiva = sobra, negativa = quebra.</span>');
  const guia = !T.refObr && T.stock < 0 && (DF.ref || []).length ? acharDoc('ven', DF.ref[0]).d : null;
  return (
    (T.refObr ? dfCorpoOrigem() : '') +
    (guia && guia.tipo === 'GR'
      ? `<p class="note">Factura da guia de remessa <span class="notr">${esc(guia.numero)}</span>: a mercadoria saiu com a guia e não sai outra vez.</p>`
      : '') +
    `<div class="tblwrap"><table class="s"><thead><tr>${cab}</tr></thead><tbody>${linhas.join('')}</tbody></table></div>` +
    `<div class="row-b">${rodape.join(' ')}</div>` +
    (stk ? '' : dfTotais())
  );
}

function dfTotais() {
  const t = calcDoc(DF);
  const par = (k, v) => `<div><span class="muted">${k}</span> <b>${fmt(v)}</b></div>`;
  return (
    `<div class="tots">${par('Base tributável', t.base)}${par('IVA', t.iva)}${par('Total', t.total)}` +
    (t.ret ? par('Retenção', t.ret) + par('A pagar', t.pagar) : '') +
    `</div>`
  );
}

const DF_NUMEROS = { qtd: 1, preco: 1, descPct: 1, iva: 1 };

// How each typed number of a line is read. Quantities go negative in a
// stock adjustment (a shortage), and a price may be negative on a line that
// takes something off.
const DF_LEITURA = {
  qtd: ['Quantidade', { casas: 3, max: QTD_MAX, negativo: true, vazio: 0 }],
  preco: ['Preço', { casas: 2, negativo: true, vazio: 0 }],
  descPct: ['Desconto', { casas: 2, max: 100, vazio: 0 }],
};

function dfLinha(i, k, v, el) {
  const l = DF && DF.linhas && DF.linhas[i];
  if (!l) return;
  if (DF_LEITURA[k]) {
    const r = lerValor(v, DF_LEITURA[k][1]);
    if (!dfCampoLido(el, r, DF_LEITURA[k][0] + ' (linha ' + (i + 1) + ')')) return;
    l[k] = r.valor;
  } else if (DF_NUMEROS[k]) l[k] = num(v);
  else l[k] = k === 'conta' ? String(v || '').trim() : v;
  // An account chosen with F4 arrives after the picker took the dialog's place.
  if (!document.getElementById('df-body')) {
    dfAbrir();
    return;
  }
  if (DF_NUMEROS[k]) dfBody();
}

function dfMaisLinha() {
  if (!DF) return;
  DF.linhas.push(novaLinha());
  dfBody();
}

function dfTirar(i) {
  if (!DF) return;
  DF.linhas.splice(i, 1);
  dfBody();
}

function dfArt(i, cod) {
  const l = DF && DF.linhas && DF.linhas[i];
  if (!l) return;
  l.cod = String(cod == null ? '' : cod).trim();
  const a = l.cod ? (ART().itens || []).find((x) => x && String(x.cod) === l.cod) : null;
  if (a) {
    const venda = dfTipo().m === 'ven';
    l.art = a.id;
    l.desc = a.desc;
    l.un = a.un || 'UN';
    l.preco = venda ? num(a.pv) : num(a.pc) || num(a.pv);
    l.iva = num(a.iva);
    l.isencao = a.isencao || '';
    l.servico = a.tipo === 'S';
    l.stock = !!a.stock;
    l.conta = '';
  } else {
    l.art = '';
    l.stock = false;
  }
  dfBody();
}

// ---- advance invoices ----

function adiantRestante(faId, excl) {
  const fa = acharDoc('ven', faId).d;
  if (!fa) return null;
  let ncs = 0;
  for (const d of docsDoModulo('ven')) {
    if (d && d.tipo === 'NC' && d.estado !== 'A' && d.id !== excl && (d.ref || [])[0] === faId) ncs += num(d.totais && d.totais.total);
  }
  return { fa, resto: arred2(num(fa.totais && fa.totais.total) - ncs) };
}

function ncDeOrigem(id) {
  if (!DF || DF.tipo !== 'NC') {
    dfBody();
    return;
  }
  const ad = adiantRestante(id);
  if (!ad || ad.fa.tipo !== 'FAD') {
    dfBody();
    return;
  }
  if (ad.resto <= 0.004) {
    toast('Este adiantamento já foi todo regularizado.', 'bad');
    dfBody();
    return;
  }
  const fa = ad.fa;
  const total = num(fa.totais && fa.totais.total);
  const k = total ? ad.resto / total : 0;
  if (!String(DF.motivo || '').trim()) DF.motivo = DFX.motivo = 'Regularização do adiantamento ' + fa.numero;
  DF.linhas = (fa.linhas || []).map((l) =>
    Object.assign(novaLinha(), {
      desc: 'Dedução do adiantamento ' + fa.numero + ' — ' + (l.desc || ''),
      qtd: 1,
      preco: arred2(num(l.liq) * k),
      iva: num(l.iva),
      isencao: l.isencao || '',
    }),
  );
  DFX.deduzidas = DF.linhas;
  const mot = document.getElementById('df-motivo');
  if (mot) mot.value = DF.motivo;
  dfBody();
  toast('Linhas preenchidas com o valor por regularizar (' + fmt(ad.resto) + ' Kz).');
}

// ---- invoices from delivery notes ----

// The invoice that names a delivery note among its origins, if any.
function guiaFacturada(grId) {
  return docsDoModulo('ven').find((d) => d && d.estado !== 'A' && d.tipo !== 'GR' && Array.isArray(d.ref) && d.ref.includes(grId)) || null;
}

// Opens an invoice for what the delivery note delivered. The goods left
// with the note, so the invoice moves no stock for them again.
function facturarGuia(grId) {
  const gr = acharDoc('ven', grId).d;
  if (!gr || gr.tipo !== 'GR' || gr.estado === 'A') return;
  modalDoc('FT', {
    ent: gr.ent,
    ref: [gr.id],
    arm: gr.arm || '',
    linhas: (gr.linhas || []).map((l) => Object.assign(novaLinha(), l)),
    obs: 'Guia de remessa ' + gr.numero,
  });
}

// ---- issue ----

// The last word on the open point of changing entity: whatever the dialog
// did, a document that settles or starts from another entity's document is
// never handed to issuing.
function dfAlheio() {
  const T = dfTipo();
  if (T.m === 'stk' || !DF.ent) return '';
  const ids = (DF.liq || []).map((e) => e && e.doc).concat(DF.ref || []);
  for (const id of ids) {
    if (id == null || id === '') continue;
    const d = acharDoc(T.m, id).d;
    if (!d) return 'O documento indicado já não existe.';
    if (!d.ent || d.ent.id !== DF.ent.id) return 'O documento ' + d.numero + ' pertence a outra entidade.';
  }
  return '';
}

async function emitirDoc() {
  if (!DF || DFX.emitindo) return;
  const el = document.getElementById('df-data');
  if (el) DF.data = el.value;
  const err = document.getElementById('df-err');
  const stk = dfStock();
  const marcado = document.querySelector && document.querySelector('#df-body [aria-invalid="true"]');
  if (marcado) {
    if (err) err.textContent = 'Corrija o valor assinalado: ' + (marcado.title || 'valor inválido.');
    return;
  }
  const alheio = dfAlheio() || (dfTipo().liq ? liqExcesso(dfTipo().m, DF.liq) : '');
  if (alheio) {
    if (err) err.textContent = alheio;
    return;
  }
  DFX.emitindo = true;
  try {
    const rec = await gravarDocumento(DF);
    fecharModal();
    toast(rec.numero + (stk ? ' registado' : ' emitido'), 'ok');
    render();
    if (TIPOS[rec.tipo].m === 'ven') setTimeout(() => verDoc('ven', rec.id), 100);
  } catch (e) {
    if (err) err.textContent = (e && e.message) || String(e);
  } finally {
    DFX.emitindo = false;
  }
}
