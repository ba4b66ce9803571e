// The point-of-sale screen: search and tiles on the left, the cart, customer,
// payment and the finalise button on the right. The cart lives in memory
// only; it survives a change of view, not a reload.

const POS = {
  cart: [],
  cli: '',
  meio: 'Numerário',
  entregue: '',
  q: '',
  fam: '',
  ult: null,
};

const POS_MAX_TILES = 60;
const POS_MEIOS = ['Numerário', 'Multicaixa', 'Transferência'];
const NIF_CONSUMIDOR = '999999999';

// What a keystroke needs from the article list (lower-cased search texts and
// the families), worked out once per list and store version: typing never
// changes the store, so it never pays for this again.
const POS_IDX = { itens: null, ver: -1, lista: [], hay: [], fams: [] };

function posIndice() {
  const bruto = ART().itens;
  if (POS_IDX.itens === bruto && POS_IDX.ver === Store.ver) return POS_IDX;
  const itens = (Array.isArray(bruto) ? bruto : []).filter((a) => a && typeof a === 'object');
  const fams = new Set();
  POS_IDX.lista = itens;
  POS_IDX.hay = itens.map((a) => (posTxt(a.cod) + ' ' + posTxt(a.desc) + ' ' + posTxt(a.barras)).toLowerCase());
  itens.forEach((a) => { if (posTxt(a.familia)) fams.add(posTxt(a.familia)); });
  // Plain code-unit order, as the chips are listed.
  POS_IDX.fams = Array.from(fams).sort((x, y) => (x < y ? -1 : x > y ? 1 : 0));
  POS_IDX.itens = bruto;
  POS_IDX.ver = Store.ver;
  return POS_IDX;
}

function posTxt(v) {
  return v === null || v === undefined ? '' : String(v);
}

// The first 60 articles of the chosen family whose code, description or
// barcode hold the search text.
function posFiltrar() {
  const ix = posIndice();
  const q = String(POS.q || '').trim().toLowerCase();
  const out = [];
  for (let i = 0; i < ix.lista.length && out.length < POS_MAX_TILES; i++) {
    const a = ix.lista[i];
    if (POS.fam && posTxt(a.familia) !== POS.fam) continue;
    if (q && !ix.hay[i].includes(q)) continue;
    out.push(a);
  }
  return out;
}

function posPrecoIVA(a) {
  return num(a.pv) * (1 + num(a.iva) / 100);
}

// Stock on a tile: two decimals at most, no trailing zeros, decimal comma.
function posQtdStock(q) {
  const r = Math.round(num(q) * 100) / 100;
  return String(r === 0 ? 0 : r).replace('.', ',');
}

function posTiles(lista, st) {
  if (!lista.length) return '<div class="muted pos-nada">Nenhum artigo encontrado.</div>';
  let html = '';
  for (const a of lista) html += posTile(a, st);
  return html;
}

// Each tile's markup, kept with everything it shows: redraws and keystrokes
// show mostly the same articles again, and formatting prices and escaping
// names for each of them would be done over and over for the same text.
// An article whose names, price or stock moved is drawn anew.
const POS_TILES = new WeakMap();

function posTile(a, st) {
  let q = null;
  if (a.stock && st === null) {
    q = '…';
  } else if (a.stock) {
    const s = st && st[a.id];
    q = s ? num(s.q) : 0;
  }
  const c = POS_TILES.get(a);
  if (c && c.q === q && c.f === moedaFactor && c.id === a.id && c.desc === a.desc && c.cod === a.cod
    && c.pv === a.pv && c.iva === a.iva) return c.html;
  const badge = q === null ? '' : q === '…' ? '<span class="pos-stk">stock …</span>'
    : '<span class="pos-stk' + (q <= 0 ? ' zero' : '') + '">stock ' + posQtdStock(q) + '</span>';
  const html = '<button type="button" class="pos-tile" onclick="posAdd(' + jsArg(a.id) + ')">'
    + '<b>' + esc(a.desc) + '</b><span class="mono small">' + esc(a.cod) + '</span>'
    + '<span class="pos-pr">' + fmt(posPrecoIVA(a)) + '</span>' + badge + '</button>';
  POS_TILES.set(a, { q, f: moedaFactor, id: a.id, desc: a.desc, cod: a.cod, pv: a.pv, iva: a.iva, html });
  return html;
}

// null while the history is being read: the tiles then show no figure
// rather than one counted over part of it.
function posStock() {
  if (!Store.completo) return null;
  try {
    return valorizar().st;
  } catch (e) {
    // Stock figures are a help for the operator; a replay that fails must
    // not stop the sale.
    return {};
  }
}

// What each grid element was last given. A keystroke that leaves the same
// tiles (a trailing space, a letter that narrows nothing) then costs no new
// markup to parse and lay out.
const POS_GRADE = new WeakMap();

function posLista() {
  const g = document.getElementById('pos-grid');
  if (!g) return;
  const html = posTiles(posFiltrar(), posStock());
  if (POS_GRADE.get(g) === html) return;
  g.innerHTML = html;
  POS_GRADE.set(g, html);
}

function posFoco() {
  const q = document.getElementById('pos-q');
  if (q && document.activeElement !== q) q.focus();
}

// The point of sale is selling and nothing stands over it: the search box
// is where the keys belong.
function posAtivo() {
  return S.view === 'ven-pos' && !!document.getElementById('pos-q') && !document.querySelector('.mb');
}

// Nothing that takes typed text holds the focus: the page itself, or a
// button or link, which has no use for letters and digits.
function posFocoLivre() {
  const a = document.activeElement;
  if (!a || a === document.body || a === document.documentElement) return true;
  if (a.tagName === 'BUTTON' || a.tagName === 'A') return true;
  // The top bar's choices (language, period) would take a code's letters
  // as a new choice; a language chosen that way reloads the page.
  return a.tagName === 'SELECT' && !!a.closest && !a.closest('#main');
}

// A scanner types at any moment. Whatever closed a dialog, redrew the
// screen or took the field away, the search box takes the focus back, so
// the next code is not typed into nothing.
function posGuardarFoco() {
  if (!posAtivo()) return false;
  posFoco();
  return true;
}

function posFocoAposDesenho() {
  const a = document.activeElement;
  if (!a || a === document.body || a === document.documentElement) posGuardarFoco();
}

POS_RENDER.push(posFocoAposDesenho);

// The focus asked for again a moment later, once whatever the click or the
// dialog left behind has settled. By then the cashier may have tapped the
// amount given or the quantity and be typing there: only a focus that no
// field holds is taken.
function posFocoDepois(ms) {
  setTimeout(() => { if (posFocoLivre()) posGuardarFoco(); }, ms);
}

// The cart scrolls in its panel. A redraw draws it anew at the top, which
// would hide the line being changed; the line just scanned is brought into
// view, and otherwise the cart stays where the operator left it.
const POS_VISTA = { cartTop: 0, mostrar: -1 };

function posCartDepois() {
  const c = document.querySelector('.pos-cart');
  const i = POS_VISTA.mostrar;
  POS_VISTA.mostrar = -1;
  if (!POS.cart.length) POS_VISTA.cartTop = 0;
  if (!c) return;
  const l = i >= 0 ? c.children[i] : null;
  if (l && l.scrollIntoView) l.scrollIntoView({ block: 'nearest' });
  else if (POS_VISTA.cartTop) c.scrollTop = POS_VISTA.cartTop;
}

POS_RENDER.push(posCartDepois);

// A key that reached the page instead of the box goes on into the box, at
// the end of what it holds, as if the box had had the focus.
function posLevarTecla(ch) {
  const q = document.getElementById('pos-q');
  if (!q) return;
  q.focus();
  q.value = String(q.value || '') + ch;
  const n = q.value.length;
  if (q.setSelectionRange) q.setSelectionRange(n, n);
  posBusca(q.value);
}

function posSubtitulo(e, s) {
  // Names stand in elements of their own, so the words around them can be
  // shown in another language.
  const loja = '<span class="notr">' + esc(e.nome || '') + '</span>';
  if (!s) return loja + ' · caixa';
  let r;
  try {
    r = resumoSessao(s);
  } catch (e) {
    if (!e || !e.aCarregar) throw e;
    return loja + ' · caixa aberta por <span class="notr">' + esc(s.nome) + '</span> às ' + esc(posHoraLocal(s.aberta)) + ' · …';
  }
  return loja + ' · caixa aberta por <span class="notr">' + esc(s.nome) + '</span> às ' + esc(posHoraLocal(s.aberta))
    + ' · ' + r.V.length + ' vendas · ' + fmt(r.total) + ' Kz';
}

function pgPOS() {
  const e = EMP() || {};
  const s = sessaoAberta();
  const empresa = '<button class="btn" onclick="ir(\'ven-docs\')">Modo empresa (facturação)</button>';
  if (!s) return ph('Ponto de venda (POS)', posSubtitulo(e, null), empresa) + posCartaoAbrir() + (S.posHist ? histCaixa() : '');
  const acts = empresa + '<button class="btn" onclick="ir(\'ven-lucro\')">Apuramento do lucro</button>'
    + '<button class="btn" onclick="modalVendasSessao(' + jsArg(s.id) + ')">Vendas da sessão</button>'
    + '<button class="btn" onclick="impRelatorioX()">Leitura X</button>'
    + '<button class="btn danger" onclick="modalFecharCaixa()">Fechar caixa</button>';
  return ph('Ponto de venda (POS)', posSubtitulo(e, s), acts)
    + '<div class="pos"><div class="pos-esq card">' + posPesquisa() + '<p class="note pos-nota">' + posNota() + '</p></div>'
    + '<div class="pos-dir card">' + posClientes() + posCarrinho() + posTotais() + posPagamento() + '</div></div>';
}

function posPesquisa() {
  const ix = posIndice();
  const chip = (v, rot) => '<button type="button" class="pos-chip' + (POS.fam === v ? ' on' : '') + '" onclick="posFam(' + jsArg(v) + ')">' + esc(rot) + '</button>';
  return '<input id="pos-q" class="pos-q" autocomplete="off" placeholder="Código de barras, código ou nome do artigo — Enter adiciona · F2 volta aqui"'
    + ' value="' + esc(POS.q) + '" oninput="posBusca(this.value)" onkeydown="posTeclaBusca(event)">'
    + '<div class="pos-chips">' + chip('', 'Todos') + ix.fams.map((f) => chip(f, f)).join('') + '</div>'
    + '<div id="pos-grid" class="pos-grid">' + posTiles(posFiltrar(), posStock()) + '</div>';
}

function posClienteExiste(id) {
  return (CLI().itens || []).some((c) => c && c.id === id);
}

function posClientes() {
  const opts = (CLI().itens || [])
    .filter((c) => c && String(c.nif) !== NIF_CONSUMIDOR)
    .map((c) => '<option value="' + esc(c.id) + '"' + (c.id === POS.cli ? ' selected' : '') + '>'
      + esc(c.nome) + (c.nif ? ' · ' + esc(c.nif) : '') + '</option>')
    .join('');
  const sumiu = POS.cli && !posClienteExiste(POS.cli)
    ? '<div class="warnbar pos-aviso">O cliente escolhido já não existe na lista (sincronização). A venda segue para o consumidor final.</div>'
    : '';
  return '<label class="pos-cli">Cliente<select id="pos-cli" onchange="posCli(this.value)">'
    + '<option value="">Consumidor final (NIF 999999999)</option>' + opts + '</select></label>' + sumiu;
}

function posCarrinho() {
  if (!POS.cart.length) return '<div class="pos-cart muted pos-vazio">Sem artigos. Pesquise ou toque num artigo para adicionar.</div>';
  const linhas = POS.cart.map((l, i) => {
    const v = num(l.qtd) * num(l.preco) * (1 - num(l.descPct) / 100) * (1 + num(l.iva) / 100);
    return '<div class="pos-linha"><div class="pos-ld"><b>' + esc(l.desc) + '</b>'
      + '<span class="small muted">' + fmt(l.preco) + ' + IVA ' + esc(String(num(l.iva)).replace('.', ',')) + '%</span></div>'
      + '<div class="pos-qb"><button type="button" class="btn sm" aria-label="Menos" onclick="posQtd(' + i + ',-1)">−</button>'
      + '<input class="pos-qi" inputmode="decimal" value="' + esc(String(num(l.qtd)).replace('.', ',')) + '" onchange="posQtdTxt(' + i + ',this.value,this)" onkeydown="posTeclaQtd(event)">'
      + '<button type="button" class="btn sm" aria-label="Mais" onclick="posQtd(' + i + ',1)">+</button></div>'
      + '<span class="pos-lv">' + fmt(v) + '</span>'
      + '<button type="button" class="btn sm pos-x" aria-label="Retirar" onclick="posRetirar(' + i + ')">×</button></div>';
  }).join('');
  return '<div class="pos-cart" onscroll="POS_VISTA.cartTop=this.scrollTop">' + linhas + '</div>';
}

function posTotais() {
  const t = posTot();
  // Base and IVA share a row: the height goes to the cart.
  return '<div class="pos-tot"><div class="pos-tot-bi"><span><span>Base</span><span>' + fmt(t.base) + '</span></span>'
    + '<span><span>IVA</span><span>' + fmt(t.iva) + '</span></span></div>'
    + '<div class="pos-total"><span>Total</span><span>' + fmt(t.total) + ' Kz</span></div></div>';
}

// The last sale of this screen, or after a reload the open session's last:
// the customer who asks for the receipt again is usually the one just
// served.
function posUltima() {
  if (POS.ult) return POS.ult;
  const s = sessaoAberta();
  const v = s ? vendasDaSessao(s.id) : [];
  return v.length ? v[v.length - 1].id : null;
}

function posPagamento() {
  const ult = posUltima();
  const meios = POS_MEIOS.map((m) => '<button type="button" class="btn' + (POS.meio === m ? ' primary' : '') + '" onclick="posMeio(' + jsArg(m) + ')">' + esc(m) + '</button>').join('');
  const lido = posEntregueLido();
  const dinheiro = POS.meio === 'Numerário'
    ? '<div class="pos-ent"><label>Valor entregue<input id="pos-ent" inputmode="decimal" autocomplete="off" value="' + esc(POS.entregue) + '"'
      + (lido.ok ? '' : ' aria-invalid="true"') + ' oninput="posEntregue(this.value)"></label>'
      + '<div><span>Troco</span><b id="pos-troco" class="pos-troco">' + (lido.ok ? fmt(posTroco()) : '—') + '</b></div></div>'
    : '';
  return '<div class="pos-meios">' + meios + '</div>' + dinheiro
    + '<div class="err" id="pos-err">' + (lido.ok ? '' : esc('Valor entregue: ' + lido.erro)) + '</div>'
    + '<button type="button" id="pos-fin" class="btn primary pos-fin" onclick="finalizarVenda()"' + (POS.cart.length ? '' : ' disabled') + '>Finalizar venda · F9</button>'
    + '<div class="row-b pos-rodape"><button type="button" class="btn" onclick="posLimpar()">Limpar</button>'
    + (ult ? '<button type="button" class="btn" onclick="reimprimirTalao(' + jsArg(ult) + ')">Reimprimir último talão</button>' : '') + '</div>';
}

// The series the next sale takes, as the sale itself works it out: the
// operator sees whether the register sells linked, in demonstration or on
// the tax authority's series.
function posNota() {
  const serie = posSerie(hojeISO().slice(0, 4));
  let t = 'Cada venda gera uma Factura-recibo da série <span class="notr mono">' + esc(serie) + '</span>'
    + '<span>, com numeração sequencial e assinatura em cadeia, integrada na contabilidade (caixa ou banco, proveitos e IVA) e no stock.</span>';
  if (!String(integ().certificado || '').trim()) {
    t += ' <span>Enquanto o Tavik Software não tiver o número de certificação da AGT, os talões levam a menção «sem validade fiscal».</span>';
  }
  return t;
}

function posTeclaBusca(e) {
  if (e.key !== 'Enter') return;
  e.preventDefault();
  e.stopPropagation();
  posEnter();
}

// Enter confirms the quantity (leaving the box fires its change) and hands
// the keys back to the search box.
function posTeclaQtd(e) {
  if (e.key !== 'Enter') return;
  e.preventDefault();
  e.target.blur();
  posGuardarFoco();
}

const POS_TECLA_BUSCA = 'F2';

function posTeclaGlobal(e) {
  if (S.view !== 'ven-pos' || e.defaultPrevented) return;
  const aberto = document.querySelector('.mb');
  if (e.key === 'F9') {
    e.preventDefault();
    // A dialog holds the keys; the sale goes from the counter itself.
    if (!aberto) finalizarVenda();
    return;
  }
  // The sale's own dialog only shows what was sold: the way back to the box
  // (or the next customer's first code) closes it instead of being lost.
  const sucesso = aberto && aberto.querySelector('.pos-sucesso') && aberto === $$('.mb').pop();
  if (e.key === POS_TECLA_BUSCA) {
    e.preventDefault();
    if (sucesso) fecharModal();
    posGuardarFoco();
    return;
  }
  if (e.ctrlKey || e.altKey || e.metaKey || e.isComposing) return;
  const letra = e.key.length === 1;
  if (aberto) {
    if (!sucesso || !letra || e.key === ' ') return;
    e.preventDefault();
    fecharModal();
    posLevarTecla(e.key);
    return;
  }
  if (!document.getElementById('pos-q') || !posFocoLivre()) return;
  const naPagina = document.activeElement === document.body || !document.activeElement;
  if (letra && (e.key !== ' ' || naPagina)) {
    e.preventDefault();
    posLevarTecla(e.key);
  } else if (e.key === 'Enter' && naPagina) {
    e.preventDefault();
    posFoco();
    posEnter();
  }
}

document.addEventListener('keydown', posTeclaGlobal);
