/* global cxLigado */
// Finalising a sale: the customer, the series, the draft, the issue and the
// success dialog.

// One issue at a time from this screen: F9 held down or pressed again, or
// the button clicked twice, while the first issue is still running must not
// sell the same cart twice.
const POS_VENDA = { emCurso: false, espera: [] };

function consumidorFinal() {
  const lst = CLI();
  if (!Array.isArray(lst.itens)) lst.itens = [];
  const c = lst.itens.find((x) => x && String(x.nif) === NIF_CONSUMIDOR);
  if (c) return c;
  const novo = {
    id: uid(),
    cod: proxCod(lst, 'C'),
    nome: 'Consumidor final',
    nif: NIF_CONSUMIDOR,
    morada: '',
    cidade: '',
    pais: 'AO',
    prazo: 0,
    conta: '',
  };
  lst.itens.push(novo);
  Store.put('cli-' + S.emp, lst, { m: 'itens', ids: [novo.id] });
  return novo;
}

// The first sale after a load would build the index of series and the
// ledger's indexes, hundreds of milliseconds over a busy shop's history,
// while the customer waits. The page builds them once it is idle after boot.
function posPreparar() {
  if (!S.emp) return;
  try {
    idxSeries('ven');
    ledgerCache();
  } catch (e) {
    // Only a head start: the sale builds what is missing itself.
  }
}

// The register identity while linked, else null.
function posCaixaLigada() {
  const m = window.TAVIK_CAIXA;
  const ligado = typeof cxLigado === 'function' ? cxLigado() : !!(m && m.caixa);
  return ligado && m && m.caixa ? m.caixa : null;
}

// Each register numbers on a series of its own: it sells offline and cannot
// share a numbering with the other registers of the company.
function posSerie(ano) {
  if (!modoCaixa()) return 'POS' + ano;
  const cx = posCaixaLigada();
  if (!cx) return 'DEMO-' + ano;
  const agt = cx.agt && typeof cx.agt === 'object' ? String(cx.agt[ano] || '').trim() : '';
  return agt || cx.serie + '-' + ano;
}

function posEntidade(c) {
  return {
    id: c.id,
    cod: c.cod,
    nome: c.nome,
    nif: String(c.nif || '') || NIF_CONSUMIDOR,
    morada: [c.morada, c.cidade].filter((x) => x !== null && x !== undefined && String(x) !== '').join(', '),
    pais: c.pais || 'AO',
    conta: c.conta || '',
  };
}

function posRascunho(s, c, entregue) {
  const data = hojeISO();
  const cx = modoCaixa() ? posCaixaLigada() : null;
  const DF = {
    tipo: 'FR',
    serie: posSerie(data.slice(0, 4)),
    data,
    venc: '',
    ent: posEntidade(c),
    linhas: JSON.parse(JSON.stringify(POS.cart)),
    reter: false,
    retPct: 0,
    meio: POS.meio,
    obs: '',
    ref: [],
    liq: [],
    arm: integ().armazens[0],
    pos: s.id,
    // Cash handed over, or the total to the cent where none was typed or the
    // means is not cash.
    entregue,
  };
  if (cx) DF.cx = cx.id;
  else if (modoCaixa()) DF.demo = 1;
  return DF;
}

async function finalizarVenda() {
  if (POS_VENDA.emCurso) return;
  const s = sessaoAberta();
  if (!s || !POS.cart.length) return;
  // A quantity refused in its field is not in the cart; selling the cart
  // as it stands would sell what the operator did not mean.
  const qErr = document.querySelector && document.querySelector('.pos-qi[aria-invalid="true"]');
  if (qErr) {
    posErro('Corrija a quantidade assinalada: ' + (qErr.title || 'valor inválido.'));
    return;
  }
  const total = posTotalCent();
  const lido = posEntregueLido();
  if (!lido.ok) {
    posErro('Valor entregue: ' + lido.erro);
    return;
  }
  if (lido.valor !== null && lido.valor < total) {
    posErro('O valor entregue é inferior ao total.');
    return;
  }
  const entregue = lido.valor === null ? total : lido.valor;
  POS_VENDA.emCurso = true;
  const btn = document.getElementById('pos-fin');
  if (btn) btn.disabled = true;
  let rec;
  let sumiu = false;
  try {
    let c = POS.cli ? (CLI().itens || []).find((x) => x && x.id === POS.cli) : null;
    // A sync may have replaced the customer list since the choice; the sale
    // still needs a customer, and the operator is told who it went to.
    if (POS.cli && !c) sumiu = true;
    if (!c) c = consumidorFinal();
    rec = await gravarDocumento(posRascunho(s, c, entregue));
  } catch (e) {
    POS_VENDA.emCurso = false;
    if (btn) btn.disabled = false;
    if (posJuntarEspera()) render();
    posErro((e && e.message) || String(e));
    return;
  }
  POS_VENDA.emCurso = false;
  POS.ult = rec.id;
  // The sale is issued and stored: the printer is told now, and works while
  // the counter redraws; nothing below waits for it.
  const auto = opcional('impAutomatica');
  const impressao = auto && auto() ? opcional('impTalao')(rec.id, true) : null;
  const troco = rec.meio === 'Numerário' ? Math.max(0, arred2(entregue - num(rec.totais.total))) : 0;
  POS.cart = [];
  POS.entregue = '';
  POS.cli = '';
  posJuntarEspera();
  render();
  posSucesso(rec, troco, sumiu, impressao);
}

// `impressao`: the receipt's printing already under way, or null.
function posSucesso(rec, troco, sumiu, impressao) {
  const kpi = '<div class="kpi"><div class="k">' + esc(rec.numero) + '</div><div class="v">' + fmt(rec.totais.total) + '</div><div class="d">' + esc(rec.meio) + '</div></div>';
  const kTroco = troco > 0.004 ? '<div class="kpi pos-ktroco"><div class="k">Troco</div><div class="v">' + fmt(troco) + '</div><div class="d">Kz</div></div>' : '';
  let aviso = sumiu ? '<div class="warnbar">O cliente escolhido já não existia na lista: a venda foi emitida para o consumidor final.</div>' : '';
  if (modoCaixa() && Store.porGravar()) {
    aviso += '<div class="warnbar" id="pos-nao-gravada">A venda ainda não está gravada no disco deste computador: o Tavik Caixa continua a tentar. Não feche a janela.</div>';
  }
  const imprime = !!impressao;
  const estado = imprime ? '<p class="small muted" id="pos-impst">A imprimir o talão…</p>' : '';
  const mb = modal('<h3>Venda concluída</h3>' + aviso + '<div class="kpis">' + kpi + kTroco + '</div>' + estado
    + '<div class="ft"><button type="button" class="btn" id="pos-nova" onclick="posNovaVenda()">Nova venda</button>'
    + '<button type="button" class="btn primary" id="pos-imp" onclick="posImprimir(' + jsArg(rec.id) + ')">Imprimir talão</button></div>', 'pos-sucesso');
  // One key prints the receipt: Enter on the focused button; when the
  // receipt prints by itself, Enter starts the next sale instead.
  const b = mb && mb.querySelector ? mb.querySelector(imprime ? '#pos-nova' : '#pos-imp') : null;
  if (b) b.focus();
  // The dialog learns how the printing went whenever the printer answers.
  if (impressao) impressao.then((r) => posEstadoImpressao(rec.id, r));
}

function posEstadoImpressao(id, r) {
  const el = document.getElementById('pos-impst');
  if (!el) return;
  el.className = 'small ' + (r && r.ok ? 'ok' : 'err');
  el.textContent = r && r.ok ? 'Talão impresso.' : 'Talão não impresso: ' + ((r && r.e) || '') + ' ';
  if (r && r.ok) return;
  const b = document.createElement('button');
  b.type = 'button';
  b.className = 'btn sm';
  b.id = 'pos-imppdf';
  b.textContent = 'Descarregar PDF';
  b.addEventListener('click', () => talaoDescarregar(id));
  el.appendChild(b);
}

function posNovaVenda() {
  fecharModal();
  posFoco();
}

function posImprimir(id) {
  const imp = opcional('impTalao');
  const definida = opcional('impDefinida');
  // The first print from the sale's own dialog may open the drawer.
  if (imp && definida && definida()) imp(id, true);
  else talaoPDF(id);
  fecharModal();
  posFoco();
}
