// The cart: finding articles by scan or search, quantities and totals.

// While a sale is being issued its cart must stay as it is: the success
// clears it, and anything added meanwhile would vanish unsold.
function posOcupado() {
  if (!POS_VENDA.emCurso) return false;
  toast('Aguarde: a venda está a ser emitida.', 'bad');
  return true;
}

function posBusca(v) {
  POS.q = v;
  posLista();
}

function posAchar(q) {
  const itens = posIndice().lista;
  const igual = itens.find((a) => (posTxt(a.barras) && posTxt(a.barras).toLowerCase() === q) || posTxt(a.cod).toLowerCase() === q);
  if (igual) return igual;
  return itens.find((a) => (posTxt(a.cod) + ' ' + posTxt(a.desc)).toLowerCase().includes(q)) || null;
}

// A scanner types the code and Enter; so does an operator at the keyboard.
function posEnter() {
  const el = document.getElementById('pos-q');
  if (el) POS.q = el.value;
  const txt = String(POS.q || '');
  const q = txt.trim().toLowerCase();
  if (!q) return;
  const a = posAchar(q);
  if (!a) {
    // Left in the box, the next scan would be typed after it and be lost
    // too; the toast keeps what was read.
    POS.q = '';
    if (el) el.value = '';
    posLista();
    toast('Artigo não encontrado: ' + txt, 'bad');
    return;
  }
  POS.q = '';
  posAdd(a.id);
}

function posLinhaNova(a) {
  return {
    art: a.id,
    cod: posTxt(a.cod),
    desc: posTxt(a.desc),
    qtd: 1,
    un: posTxt(a.un) || 'UN',
    preco: num(a.pv),
    descPct: 0,
    iva: num(a.iva),
    isencao: posTxt(a.isencao),
    conta: '',
    servico: a.tipo === 'S',
    stock: !!a.stock,
    custo: 0,
  };
}

// A code scanned while a sale is being issued belongs to the next customer:
// it waits and joins the cart once the issue is over, sold or refused.
function posAdd(id) {
  if (POS_VENDA.emCurso) {
    POS_VENDA.espera.push(id);
    return;
  }
  if (!posJuntar(id)) return;
  render();
  // The box is back at once, so the next scan's characters are not lost.
  posFoco();
  posFocoDepois(30);
}

function posJuntar(id) {
  const a = posIndice().lista.find((x) => x.id === id);
  if (!a) return false;
  const l = POS.cart.find((x) => x.art === id && !num(x.descPct));
  if (l) l.qtd = num(l.qtd) + 1;
  else POS.cart.push(posLinhaNova(a));
  POS_VISTA.mostrar = l ? POS.cart.indexOf(l) : POS.cart.length - 1;
  return true;
}

function posJuntarEspera() {
  const ids = POS_VENDA.espera.splice(0);
  ids.forEach(posJuntar);
  return ids.length > 0;
}

function posQtd(i, d) {
  if (posOcupado()) return;
  const l = POS.cart[i];
  if (!l) return;
  l.qtd = Math.max(0, num(l.qtd) + d);
  if (l.qtd <= 0) POS.cart.splice(i, 1);
  render();
}

// A typed quantity is read the Angolan way, up to three decimals. Text that
// is not a quantity, zero or a negative one (which would turn the sale into
// a refund that an invoice-receipt cannot be) is refused in the field: the
// line keeps its quantity and the sale cannot be finalised until the field
// is put right.
function posQtdTxt(i, v, el) {
  if (posOcupado()) return;
  const l = POS.cart[i];
  if (!l) return;
  const r = lerValor(v, { casas: 3, max: QTD_MAX, positivo: true });
  if (!r.ok) {
    marcarCampo(el, r.erro);
    posErro('Quantidade de «' + posTxt(l.desc) + '»: ' + r.erro);
    return;
  }
  l.qtd = r.valor;
  render();
}

function posRetirar(i) {
  if (posOcupado()) return;
  POS.cart.splice(i, 1);
  render();
}

function posLimpar() {
  if (posOcupado()) return;
  POS.cart = [];
  POS.entregue = '';
  render();
}

// The counter starts clean: the cart, the chosen customer and the amount
// given belong to the shop and the mode they were made in (linking and
// unlinking change both).
function posEsvaziar() {
  POS.cart = [];
  POS.cli = '';
  POS.entregue = '';
}

function posTot() {
  let base = 0;
  let iva = 0;
  for (const l of POS.cart) {
    const net = num(l.qtd) * num(l.preco) * (1 - num(l.descPct) / 100);
    base += net;
    iva += (net * num(l.iva)) / 100;
  }
  return { base, iva, total: base + iva };
}

// The cart's total as it is shown and stored: to the cent. The amount given
// is checked against it and the change worked out from it, so the total on
// the screen is always accepted.
function posTotalCent() {
  return arred2(posTot().total);
}

// The amount given as typed under "Numerário": {ok, valor} with valor null
// for an empty field (the sale is taken as paid exactly), or {ok: false,
// erro}. Under any other means there is no amount given.
function posEntregueLido() {
  if (POS.meio !== 'Numerário') return { ok: true, valor: null };
  return lerValor(POS.entregue, { vazio: null });
}

// Change is for cash only, and what the screen shows is what the sale will
// give back.
function posTroco() {
  const r = posEntregueLido();
  if (!r.ok || r.valor === null) return 0;
  return Math.max(0, arred2(r.valor - posTotalCent()));
}

// The change follows the amount as it is typed, without a redraw that
// would take the cursor away.
function posEntregue(v) {
  POS.entregue = v;
  const r = posEntregueLido();
  marcarCampo(document.getElementById('pos-ent'), r.ok ? '' : r.erro);
  posErro(r.ok ? '' : 'Valor entregue: ' + r.erro);
  const t = document.getElementById('pos-troco');
  if (t) t.textContent = r.ok ? fmt(posTroco()) : '—';
}

// An amount typed under "Numerário" is cash in the hand; it means nothing
// for a card or a transfer and must not follow the sale there.
function posMeio(m) {
  if (m !== POS.meio) POS.entregue = '';
  POS.meio = m;
  render();
}

function posCli(id) {
  POS.cli = id;
  render();
  // The choice is made; left on it, a scanned code would choose again.
  posGuardarFoco();
}

function posFam(f) {
  POS.fam = f;
  render();
  posFoco();
}

function posErro(msg) {
  const el = document.getElementById('pos-err');
  if (el) el.textContent = msg;
}
