
// ---- stock valuation: the replay of every stock movement ----
// Stock is never stored. Quantities and values come from replaying the
// movements through the company's valuation method. The point of sale asks
// for them on every redraw, so the last replay is kept and, when the only
// news is documents dated at or after the last movement (a sale at the
// counter), it is extended instead of replayed from the first document.

const STK_QMIN = 0.0000001;
const STK_MODULOS = ['ven', 'com', 'stk'];

function stockMetodo() {
  const m = integ().valorimetria;
  return m === 'FIFO' || m === 'PADRAO' ? m : 'CMP';
}

// One article's state: quantity, value, FIFO layers, quantity per warehouse
// and the last unit cost known while there was stock (ult).
function stockEstadoNovo() {
  return { q: 0, v: 0, lay: [], porArm: {}, ult: null };
}

// What a unit sold beyond the stock costs: under standard cost its standard;
// under FIFO the standard when there is one; else the last average known
// while there was stock, or the standard when there never was any.
function stockCustoFalta(E, s, pc) {
  if (E.metodo === 'PADRAO') return pc;
  if (E.metodo === 'FIFO' && pc !== 0) return pc;
  return s.ult != null ? s.ult : pc;
}

// Values one movement against the running state E {arts, metodo, st, sai};
// the movement gets its valor, outgoing ones also land in E.sai.
//
// The value of an article is always the sum of its movements' valor and
// acerto, since the monthly posting moves exactly those through the stock
// account: nothing is dropped when the quantity returns to zero. An exit
// never costs less than nothing, and never takes out more value than the
// stock holds; the last unit out takes what is left. Units sold beyond the
// stock are costed as above, and the entry that later covers them carries in
// acerto the difference between what they really cost and what was charged.
function stockPasso(E, mv) {
  const a = E.arts.get(mv.art);
  if (!a) return;
  let s = E.st[mv.art];
  if (!s) s = E.st[mv.art] = stockEstadoNovo();
  s.porArm[mv.arm] = (s.porArm[mv.arm] || 0) + mv.q;
  if (mv.tipo === 'TR') return;
  const pc = num(a.pc);
  if (mv.q > 0) stockEntrada(E, s, mv, pc);
  else stockSaida(E, s, mv, pc);
  if (s.q > STK_QMIN && s.v >= 0) s.ult = s.v / s.q;
}

function stockEntrada(E, s, mv, pc) {
  let c;
  if (mv.custo != null) c = mv.custo;
  else if (E.metodo === 'PADRAO') c = pc;
  else if (s.q > STK_QMIN) c = s.v / s.q;
  else c = s.ult != null ? s.ult : pc;
  mv.valor = mv.q * c;
  if (s.q < -STK_QMIN) {
    // The units that cover the shortfall were charged at the shortfall's cost.
    const k = Math.min(mv.q, -s.q);
    const cobrado = (s.v / s.q) * k;
    const acerto = k * c - cobrado;
    if (Math.abs(acerto) > 1e-9) mv.acerto = acerto;
    s.q += mv.q;
    s.v += mv.valor - acerto;
    stockZerar(s);
    s.lay = s.q > STK_QMIN ? [{ q: s.q, c }] : [];
    return;
  }
  s.q += mv.q;
  s.v += mv.valor;
  s.lay.push({ q: mv.q, c });
}

// Nothing left is exactly nothing; a value is only the float dust of the
// sums that brought the quantity back to zero, never an amount posted.
function stockZerar(s) {
  if (Math.abs(s.q) >= STK_QMIN) return;
  s.q = 0;
  if (Math.abs(s.v) < 1e-6) s.v = 0;
}

function stockSaida(E, s, mv, pc) {
  const n = -mv.q;
  const disp = s.q > STK_QMIN ? s.q : 0;
  const t = Math.min(n, disp);
  const vPos = s.v > 0 ? s.v : 0;
  let custo = 0;
  if (t > 0) {
    if (t >= disp - STK_QMIN) {
      custo = vPos;
      s.lay = [];
    } else if (E.metodo === 'FIFO') {
      let r = t;
      while (r > STK_QMIN && s.lay.length) {
        const l = s.lay[0];
        const x = Math.min(r, l.q);
        custo += x * l.c;
        l.q -= x;
        r -= x;
        if (l.q <= STK_QMIN) s.lay.shift();
      }
      custo = Math.min(Math.max(custo, 0), vPos);
    } else if (E.metodo === 'PADRAO') {
      custo = Math.min(t * pc, vPos);
    } else {
      custo = (t * vPos) / disp;
    }
  }
  const falta = n - t;
  if (falta > STK_QMIN) custo += falta * Math.max(stockCustoFalta(E, s, pc), 0);
  s.q += mv.q;
  s.v -= custo;
  stockZerar(s);
  mv.valor = 0 - custo;
  E.sai.push(mv);
}

// The replay's position of a movement: date and creation instant as text,
// then the module, since equal instants keep sales before purchases before
// stock documents.
function stockOrdemCmp(a, b) {
  const ka = a.data + a.ord;
  const kb = b.data + b.ord;
  if (ka !== kb) return ka < kb ? -1 : 1;
  return STK_MODULOS.indexOf(a.m) - STK_MODULOS.indexOf(b.m);
}

const VAL = {
  res: null, // last result {st, sai, mov}
  E: null, // running state of that result
  emp: null,
  docs: null,
  ver: -1,
  metodo: '',
  assin: '', // the articles as the valuation sees them
  ultimo: null, // last movement replayed
  guias: null, // what each delivery note still has to bill, as the last replay left it
  cont: {}, // container key -> {arr: its documents, n: seen, anul: of them annulled}
  mudou: new Set(), // keys put since the last result
  puts: 0,
  cego: true, // a change happened that cannot be followed: replay
  vigia: false,
};

const STK_VAZIO = Object.freeze([]);

// Every write of the store goes through put (or del); counting them lets a
// later call tell whether Store.ver moved only by writes it knows of.
function stockVigiar() {
  if (VAL.vigia || typeof Store !== 'object' || !Store || typeof Store.put !== 'function') return;
  const put = Store.put;
  Store.put = function (k, obj) {
    VAL.puts++;
    VAL.mudou.add(k);
    return put.apply(this, arguments);
  };
  if (typeof Store.del === 'function') {
    const del = Store.del;
    Store.del = function () {
      VAL.cego = true;
      return del.apply(this, arguments);
    };
  }
  VAL.vigia = true;
}
stockVigiar();

function valorizar() {
  stockVigiar();
  // A replay of part of the history would be kept and extended as if whole.
  exigirHistorico();
  const ver = typeof Store === 'object' && Store ? Store.ver : undefined;
  // A docs map replaced as a whole (start-up, linking) may keep the version.
  if (VAL.res && !VAL.cego && VAL.emp === S.emp && VAL.docs === Store.docs) {
    if (ver === VAL.ver) return VAL.res;
    // Writes that bypass put (a synchronisation marks sales and replaces the
    // catalogue) leave no list of keys: then every container is checked,
    // which still costs far less than a replay.
    const sabido = VAL.vigia && ver - VAL.ver === VAL.puts;
    if (stockEstender(sabido ? VAL.mudou : stockChavesTodas(), !sabido)) return stockFechar(ver);
  }
  stockReplay();
  return stockFechar(ver);
}

function stockActual() {
  return valorizar().st;
}

function stockFechar(ver) {
  VAL.ver = ver;
  VAL.puts = 0;
  VAL.mudou.clear();
  VAL.cego = false;
  return VAL.res;
}

function stockArtigos() {
  const m = new Map();
  for (const a of ART().itens || []) if (a && a.id != null) m.set(a.id, a);
  return m;
}

// What of the articles the valuation depends on: which exist, and their standard cost.
function stockAssinatura() {
  let t = '';
  for (const a of ART().itens || []) if (a && a.id != null) t += a.id + '\u0001' + num(a.pc) + '\u0002';
  return t;
}

function stockReplay() {
  const guias = new Map();
  const mov = movimentosStock(guias);
  const E = { arts: stockArtigos(), metodo: stockMetodo(), st: {}, sai: [] };
  for (const mv of mov) stockPasso(E, mv);
  VAL.E = E;
  VAL.res = { st: E.st, sai: E.sai, mov };
  VAL.emp = S.emp;
  VAL.docs = Store.docs;
  VAL.metodo = E.metodo;
  VAL.assin = stockAssinatura();
  VAL.guias = guias;
  VAL.ultimo = mov.length ? mov[mov.length - 1] : null;
  VAL.cont = {};
  for (const k in Store.docs) {
    const c = stockContentor(k);
    if (c) VAL.cont[k] = { arr: c, n: c.length, anul: stockAnulados(c, 0, c.length) };
  }
}

// The documents of a stock-bearing container of the current company, or null.
function stockContentor(k) {
  const p = k.indexOf('-');
  if (p < 0 || STK_MODULOS.indexOf(k.slice(0, p)) < 0) return null;
  const pref = k.slice(p + 1, p + 2 + String(S.emp).length);
  if (pref !== S.emp + '-' || !/^\d{4}-\d{2}$/.test(k.slice(p + 2 + String(S.emp).length))) return null;
  const c = Store.docs[k];
  return c && Array.isArray(c.docs) ? c.docs : STK_VAZIO;
}

function stockAnulados(docs, de, ate) {
  let n = 0;
  for (let i = de; i < ate; i++) if (docs[i] && docs[i].estado === 'A') n++;
  return n;
}

// Every key that may have changed unseen: the containers now and before,
// the articles and the company record.
function stockChavesTodas() {
  const k = new Set(Object.keys(VAL.cont));
  for (const x in Store.docs) if (stockContentor(x)) k.add(x);
  k.add('art-' + S.emp);
  k.add('emp-' + S.emp);
  return k;
}

// Extends the last replay with documents appended since it. Gives false, and
// leaves the result untouched, whenever only a full replay gives the same
// figures: articles' costs or the method changed, a document was annulled or
// removed, a container was replaced unseen, or a new document lands before
// the last movement.
function stockEstender(chaves, cego) {
  const emp = S.emp;
  const novos = [];
  const novosDocs = [];
  const contNovo = {};
  let arts = false;
  for (const k of chaves) {
    if (k === 'art-' + emp) {
      if (stockAssinatura() !== VAL.assin) return false;
      arts = true;
      continue;
    }
    if (k === 'emp-' + emp) {
      if (stockMetodo() !== VAL.metodo) return false;
      continue;
    }
    const docs = stockContentor(k);
    if (!docs) continue;
    const antes = VAL.cont[k] || { arr: STK_VAZIO, n: 0, anul: 0 };
    if (docs.length === antes.n && docs === antes.arr) {
      if (stockAnulados(docs, 0, antes.n) !== antes.anul) return false;
      continue;
    }
    if (cego && antes.n && docs !== antes.arr) return false;
    if (docs.length < antes.n) return false;
    if (stockAnulados(docs, 0, antes.n) !== antes.anul) return false;
    const m = k.slice(0, k.indexOf('-'));
    for (let i = antes.n; i < docs.length; i++) novosDocs.push([docs[i], m]);
    contNovo[k] = { arr: docs, n: docs.length, anul: antes.anul + stockAnulados(docs, antes.n, docs.length) };
  }
  // Invoices bill their delivery notes in replay order; one that lands
  // before the last movement might bill what a later one already took.
  const ult = VAL.ultimo ? VAL.ultimo.data + VAL.ultimo.ord : '';
  for (const [d] of novosDocs) if (facturaDeGuia(d) && String(d.data || '') + (d.criado || '') < ult) return false;
  novosDocs.sort((a, b) => cmpDocData(a[0] || {}, b[0] || {}));
  for (const [d] of novosDocs) guiaRegistar(d, VAL.guias);
  for (const [d, m] of novosDocs) movimentosDoc(d, m, novos, VAL.guias);
  novos.sort(stockOrdemCmp);
  if (novos.length && VAL.ultimo && stockOrdemCmp(novos[0], VAL.ultimo) < 0) return false;
  // The article records may be new objects with the same costs.
  if (arts) VAL.E.arts = stockArtigos();
  for (const mv of novos) {
    stockPasso(VAL.E, mv);
    VAL.res.mov.push(mv);
  }
  if (novos.length) VAL.ultimo = novos[novos.length - 1];
  Object.assign(VAL.cont, contNovo);
  return true;
}
