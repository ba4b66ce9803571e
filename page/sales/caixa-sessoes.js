// Cash sessions: the opening float, the summary of a session's sales, the
// closing count and the list of past sessions. Sales point to their session
// through `pos`; the session record itself is written only at opening and
// closing.

// The counter sells on the computer's own calendar day, not UTC's: a sale at
// 23:30 in Luanda belongs to that day.
function hojeISO() {
  return posDataLocal(new Date().toISOString());
}

function posDoisDigitos(n) {
  return String(n).padStart(2, '0');
}

function posDataLocal(iso) {
  const d = new Date(iso);
  if (!iso || !Number.isFinite(d.getTime())) return '';
  return d.getFullYear() + '-' + posDoisDigitos(d.getMonth() + 1) + '-' + posDoisDigitos(d.getDate());
}

function posHoraLocal(iso) {
  const d = new Date(iso);
  if (!iso || !Number.isFinite(d.getTime())) return '';
  return posDoisDigitos(d.getHours()) + ':' + posDoisDigitos(d.getMinutes());
}

function posDataHoraLocal(iso) {
  const d = posDataLocal(iso);
  return d ? d + ' ' + posHoraLocal(iso) : '';
}

function POSD() {
  const d = Store.get('pos-' + S.emp);
  return d && Array.isArray(d.sessoes) ? d : { sessoes: [] };
}

function sessaoAberta() {
  const u = S.user && S.user.user;
  if (!u) return null;
  return POSD().sessoes.find((s) => s && !s.fechada && s.user === u) || null;
}

// The opening card, drawn by the point of sale while the operator has no
// open session.
function posCartaoAbrir() {
  const nome = (S.user && (S.user.nome || S.user.user)) || '';
  return '<div class="card pos-abrir"><h3>Abrir caixa</h3>'
    + '<p class="muted">Indique o fundo de caixa inicial. As vendas ficam associadas a esta sessão até ao fecho, com o resumo por meio de pagamento.</p>'
    + '<div class="grid3">'
    + '<label class="f">Fundo de caixa (Kz)<input id="cx-fundo" inputmode="decimal" value="0,00" onkeydown="if(event.key===\'Enter\'){event.preventDefault();abrirCaixa()}"></label>'
    + '<label class="f">Operador<input value="' + esc(nome) + '" readonly tabindex="-1"></label>'
    + '<label class="f">Data<input value="' + esc(hojeISO()) + '" readonly tabindex="-1"></label>'
    + '</div><div class="err" id="cx-fundo-err"></div><div class="row-r" style="margin-top:14px">'
    + '<button class="btn" onclick="posVerSessoes()">Sessões anteriores</button>'
    + '<button class="btn primary" onclick="abrirCaixa()">Abrir caixa</button></div></div>';
}

function posVerSessoes() {
  S.posHist = true;
  render();
}

function abrirCaixa() {
  // A second press (Enter and a click) must not leave the operator with two
  // open sessions: sales would follow only the first.
  if (!S.user || sessaoAberta()) return;
  const el = document.getElementById('cx-fundo');
  // An empty float is a till opened with nothing in it; text that is not an
  // amount is refused, never opened as 0.
  const lido = lerValor(el ? el.value : '', { vazio: 0 });
  marcarCampo(el, lido.ok ? '' : lido.erro);
  const err = document.getElementById('cx-fundo-err');
  if (err) err.textContent = lido.ok ? '' : 'Fundo de caixa: ' + lido.erro;
  if (!lido.ok) return;
  const fundo = lido.valor;
  const d = POSD();
  const s = {
    id: uid(),
    user: S.user.user,
    nome: S.user.nome || S.user.user,
    aberta: new Date().toISOString(),
    fundo,
  };
  d.sessoes.push(s);
  Store.put('pos-' + S.emp, d, { m: 'sessoes', ids: [s.id] });
  audit('Caixa aberta', 'POS', fmt(fundo));
  render();
  posFocoDepois(50);
}

// Sales of a session, found without walking every document: each sales
// container is indexed once by session id, and a container that only grew
// since (a sale at the counter) has just its new records added. Records are
// read live, so an annulment in place shows at once.
const RESUMO_IDX = new Map();

function resumoIndice(k, c) {
  const docs = c && Array.isArray(c.docs) ? c.docs : [];
  let e = RESUMO_IDX.get(k);
  if (!e || e.c !== c || e.docs !== docs || docs.length < e.n) {
    e = { c, docs, n: 0, porPos: new Map() };
    RESUMO_IDX.set(k, e);
  }
  for (let i = e.n; i < docs.length; i++) {
    const d = docs[i];
    if (!d || !d.pos) continue;
    let l = e.porPos.get(d.pos);
    if (!l) e.porPos.set(d.pos, (l = []));
    l.push(d);
  }
  e.n = docs.length;
  return e;
}

function vendasDaSessao(id) {
  const out = [];
  for (const k of chavesDocsM('ven')) {
    const l = resumoIndice(k, Store.docs[k]).porPos.get(id);
    if (l) for (const d of l) out.push(d);
  }
  return out.sort(cmpDocData);
}

// Whether every sales container from the month a session opened is read:
// its sales are dated on or after that day.
function vendasLidasDesde(iso) {
  if (Store.completo) return true;
  const mes = posDataLocal(iso).slice(0, 7);
  if (!mes) return false;
  const pre = 'ven-' + S.emp + '-';
  const ks = Store.chavesCom(pre).filter((k) => /^\d{4}-\d{2}$/.test(k.slice(pre.length)) && k.slice(pre.length) >= mes);
  return !Store.falta(ks).length;
}

function resumoSessao(s) {
  if (s && !vendasLidasDesde(s.aberta)) exigirHistorico();
  const V = [];
  const por = {};
  let total = 0;
  let iva = 0;
  let an = 0;
  for (const d of s ? vendasDaSessao(s.id) : []) {
    if (d.estado === 'A') {
      an++;
      continue;
    }
    V.push(d);
    const t = d.totais || {};
    const meio = d.meio || '';
    por[meio] = (por[meio] || 0) + num(t.total);
    total += num(t.total);
    iva += num(t.iva);
  }
  // Sums of cent amounts, kept to the cent: a binary remainder would show
  // as a difference of 0,00 that is not zero.
  for (const k of Object.keys(por)) por[k] = arred2(por[k]);
  return { V, por, total: arred2(total), iva: arred2(iva), an };
}

function esperadoSessao(s, r) {
  return arred2(num(s.fundo) + (r.por['Numerário'] || 0));
}

async function modalFecharCaixa() {
  let s = sessaoAberta();
  if (!s) return;
  if (!vendasLidasDesde(s.aberta)) {
    toast(MSG_A_CARREGAR);
    await Store.carregarTudo();
    s = sessaoAberta();
    if (!s) return;
  }
  const r = resumoSessao(s);
  const esp = esperadoSessao(s, r);
  const linha = (rot, v, b) => '<tr><td>' + (b ? '<b>' + rot + '</b>' : rot) + '</td><td class="n">' + (b ? '<b>' + fmt(v) + '</b>' : fmt(v)) + '</td></tr>';
  const meios = Object.keys(r.por).map((m) => linha('Vendas — ' + esc(m), r.por[m])).join('');
  modal('<h3>Fecho de caixa</h3>'
    + '<p class="muted">Sessão aberta às ' + esc(posHoraLocal(s.aberta)) + ' de ' + esc(posDataLocal(s.aberta)) + ' por <span class="notr">' + esc(s.nome) + '</span>'
    + ' · ' + r.V.length + ' vendas' + (r.an ? ' · ' + r.an + ' anuladas' : '') + '</p>'
    + '<table class="s"><tbody>' + linha('Fundo inicial', num(s.fundo)) + meios
    + '<tr class="tot"><td>Total vendido (com IVA)</td><td class="n">' + fmt(r.total) + '</td></tr>'
    + linha('Numerário esperado em caixa', esp, true) + '</tbody></table>'
    + '<div class="grid2" style="margin-top:14px">'
    + '<label class="f">Numerário contado<input id="fc-cont" inputmode="decimal" data-esp="' + esc(esp) + '" oninput="fcDif()"></label>'
    + '<div class="f"><span class="small muted">Diferença</span><b id="fc-dif" class="pos-dif">—</b></div></div>'
    + '<div class="err" id="fc-err"></div>'
    + '<label class="f" style="margin-top:10px">Observações<input id="fc-obs"></label>'
    + '<div class="ft"><button class="btn" onclick="fecharModal()">Cancelar</button>'
    + '<button class="btn primary" onclick="fecharCaixa()">Fechar caixa e emitir relatório</button></div>', 'wide');
}

// The count as typed: an empty field counts nothing (0); text that is not
// an amount is refused.
function fcContado(c) {
  return lerValor(c ? c.value : '', { vazio: 0 });
}

// Updates only the difference, so the count being typed keeps its cursor.
// The difference shown is worked out from the same reading that closing
// stores.
function fcDif() {
  const c = document.getElementById('fc-cont');
  const o = document.getElementById('fc-dif');
  if (!c || !o) return;
  const txt = String(c.value || '').trim();
  const lido = fcContado(c);
  marcarCampo(c, lido.ok ? '' : lido.erro);
  const err = document.getElementById('fc-err');
  if (err) err.textContent = lido.ok ? '' : 'Numerário contado: ' + lido.erro;
  const s = sessaoAberta();
  const esp = s ? esperadoSessao(s, resumoSessao(s)) : num(c.getAttribute('data-esp'));
  o.textContent = txt && lido.ok ? fmt(arred2(lido.valor - esp)) : '—';
}

function fecharCaixa() {
  const s = sessaoAberta();
  if (!s) return;
  const c = document.getElementById('fc-cont');
  const lido = fcContado(c);
  if (!lido.ok) {
    fcDif();
    return;
  }
  const r = resumoSessao(s);
  const o = document.getElementById('fc-obs');
  s.fechada = new Date().toISOString();
  s.contado = lido.valor;
  s.obs = o ? String(o.value || '') : '';
  s.total = r.total;
  s.por = r.por;
  s.n = r.V.length;
  s.esperado = esperadoSessao(s, r);
  Store.put('pos-' + S.emp, POSD(), s.id ? { m: 'sessoes', ids: [s.id] } : undefined);
  audit('Caixa fechada', 'POS', fmt(r.total));
  fecharModal();
  relCaixaPDF(s.id);
  // The summary also on the receipt printer, beside the A4 report.
  const imp = opcional('impRelatorio');
  if (imp && opcional('impDefinida') && impDefinida()) imp(s, 'Z');
  render();
}

function histCaixa() {
  const lst = POSD().sessoes.slice().reverse().slice(0, 30);
  const linhas = lst.map((s) => {
    const fechada = !!s.fechada;
    return '<tr><td>' + esc(posDataHoraLocal(s.aberta)) + '</td>'
      + '<td>' + (fechada ? esc(posDataHoraLocal(s.fechada)) : 'em aberto') + '</td>'
      + '<td>' + esc(s.nome) + '</td>'
      + '<td class="n">' + (fechada ? num(s.n) : 0) + '</td>'
      + '<td class="n">' + fmt(fechada ? num(s.total) : 0) + '</td>'
      + '<td class="n">' + (fechada ? fmt(num(s.contado) - num(s.esperado)) : '') + '</td>'
      + '<td class="acts-c"><button class="btn sm" onclick="modalVendasSessao(' + jsArg(s.id) + ')">Vendas</button>'
      + (fechada ? ' <button class="btn sm" onclick="relCaixaPDF(' + jsArg(s.id) + ')">PDF</button>' : '') + '</td></tr>';
  }).join('');
  return '<div class="card tblcard"><table class="s" id="tbl-caixas"><thead><tr><th>Abertura</th><th>Fecho</th><th>Operador</th>'
    + '<th class="n">Vendas</th><th class="n">Total</th><th class="n">Diferença</th><th></th></tr></thead><tbody>'
    + (linhas || '<tr><td colspan="7" class="muted">Sem sessões.</td></tr>') + '</tbody></table></div>';
}

// The sales of one session, newest first, each with its receipt to print
// again: the customer comes back for a copy long after the sale, and after
// the page was reloaded.
function modalVendasSessao(id) {
  const s = POSD().sessoes.find((x) => x && x.id === id);
  if (!s) return;
  const linhas = vendasDaSessao(s.id).slice().reverse().map((d) => {
    const t = d.totais || {};
    const anulada = d.estado === 'A' ? ' <span class="pill bad">Anulado</span>' : '';
    return '<tr><td class="mono"><span class="notr">' + esc(d.numero) + '</span>' + anulada + '</td>'
      + '<td>' + esc(posHoraLocal(d.criado)) + '</td>'
      + '<td><span class="notr">' + esc(d.ent && d.ent.nome) + '</span></td>'
      + '<td>' + esc(d.meio) + '</td>'
      + '<td class="n">' + fmt(t.total) + '</td>'
      + '<td class="acts-c">' + (d.tipo === 'FR' ? '<button class="btn sm" onclick="reimprimirTalao(' + jsArg(d.id) + ')">Talão</button>' : '') + '</td></tr>';
  }).join('');
  modal('<h3>Vendas da sessão</h3>'
    + '<p class="muted">Sessão aberta às ' + esc(posHoraLocal(s.aberta)) + ' de ' + esc(posDataLocal(s.aberta)) + ' por <span class="notr">' + esc(s.nome) + '</span></p>'
    + '<div class="tblwrap pos-vendas"><table class="s" id="tbl-vendas-sessao"><thead><tr><th>Documento</th><th>Hora</th><th>Cliente</th><th>Meio</th>'
    + '<th class="n">Total</th><th></th></tr></thead><tbody>'
    + (linhas || '<tr><td colspan="6" class="muted">Sem vendas nesta sessão.</td></tr>') + '</tbody></table></div>'
    + '<div class="ft"><button class="btn" onclick="fecharModal()">Fechar</button></div>', 'wide');
}
