// The document store: the whole persistent state of the page is one map
// from document key to document. Inside the shell it is posted whole to
// /local/guardar after each burst of changes.

const FLUSH_MS = 450;
const GUARDAR_MS = 500;
const MSG_SEM_DISCO = 'Não foi possível gravar no disco deste computador.';
const MSG_CONSULTA = 'Perfil de consulta: não é possível alterar dados.';

function modoCaixa() {
  return !!window.TAVIK_CAIXA;
}

const Store = {
  mode: '',
  docs: {},
  dirty: new Set(),
  t: null,
  ver: 0,
  ready: false,
  erro: null,
  json: {},

  async init() {
    // The probe tells a web deployment's server apart from the shell and a
    // plain browser; the shell answers 404 and a dead link counts the same.
    try {
      const r = await fetch('api/state?t=' + encodeURIComponent(local.get('tavik_tenant') || ''), { cache: 'no-store' });
      if (r.ok) await r.json().catch(() => null);
    } catch (e) {}
    this.mode = 'local';
    if (modoCaixa()) {
      const d = window.TAVIK_CAIXA.docs;
      this.docs = d && typeof d === 'object' && !Array.isArray(d) ? d : {};
    } else {
      this.docs = lerMapaLocal();
    }
    this.ready = true;
  },

  get(k) {
    return this.docs[k];
  },

  put(k, obj) {
    if (S.user && S.user.perfil === 'cliente' && k !== 'cfg') {
      if (!String(k).startsWith('log-')) toast(MSG_CONSULTA, 'bad');
      return;
    }
    try { carimbar(k, obj, this.json[k]); } catch (e) {}
    this.docs[k] = obj;
    textosMudou(k);
    this.dirty.add(k);
    clearTimeout(this.t);
    this.t = setTimeout(() => this.flush(), FLUSH_MS);
  },

  async del(k) {
    delete this.docs[k];
    textosMudou(k);
    this.saveLocal();
  },

  flush() {
    clearTimeout(this.t);
    this.t = null;
    this.dirty.clear();
    this.saveLocal();
  },

  saveLocal() {
    if (modoCaixa()) {
      cxGuardar(this.docs);
      return;
    }
    try {
      localStorage.setItem('tavik_app_v2', JSON.stringify(this.docs));
    } catch (e) {
      toast(MSG_SEM_DISCO, 'bad');
    }
  },
};

function lerMapaLocal() {
  try {
    const d = JSON.parse(localStorage.getItem('tavik_app_v2') || '{}');
    return d && typeof d === 'object' && !Array.isArray(d) ? d : {};
  } catch (e) {
    return {};
  }
}

// Saves to the shell. Only one post is ever in flight: the shell writes
// posts in the order they arrive, so two overlapping posts could leave an
// older map on disk. A save asked for meanwhile waits and then sends the
// newest map once.
const GUARDA = { t: null, emCurso: false, pendente: false, docs: null };

function cxGuardar(docs) {
  GUARDA.docs = docs;
  clearTimeout(GUARDA.t);
  GUARDA.t = setTimeout(guardarAgora, GUARDAR_MS);
}

// A busy shop's map is some 200 MB of text, and a sale changes a few of its
// keys. So the text of each key is kept from one save to the next (as a Blob
// where there are Blobs: its bytes then live outside the page's heap and
// are not encoded again), and a save writes anew only the keys put or
// deleted since. Writers that go around put (register start, linking, a
// sync) raise Store.ver themselves or hand in new objects: either makes
// the save start over from the whole map.
const TEXTOS = {
  mapa: null, // the map the parts were made from
  ver: 0, // Store.ver as far as puts and deletes account for it
  partes: new Map(), // key -> { doc, parte }
  sujos: new Set(), // keys put or deleted since their part was made
  fatiaMs: 12, // longest stretch a save holds the page before it yields
  fatiaMin: 1 << 18, // characters written before the clock counts: small maps never wait
  lote: 400, // records of a long list written between two looks at the clock
  blob: typeof Blob === 'function',
};

function textosMudou(k) {
  const seguia = TEXTOS.ver === Store.ver;
  Store.ver++;
  if (seguia) TEXTOS.ver = Store.ver;
  TEXTOS.sujos.add(k);
}

// Lets a click or a key in between. Timers of a hidden page wait up to a
// minute, so a hidden page never yields (see corpoDoMapa).
function cederVez() {
  if (typeof MessageChannel === 'function') {
    return new Promise((r) => {
      const c = new MessageChannel();
      c.port1.onmessage = () => r();
      c.port2.postMessage(0);
    });
  }
  return new Promise((r) => setTimeout(r, 0));
}

function relogio() {
  return typeof performance === 'object' && performance && performance.now ? performance.now() : Date.now();
}

// The text of one document as pieces whose join is JSON.stringify(doc): a
// long list member is written a batch of records at a time, so the clock
// can be looked at between batches. Yields where the save may let the page
// run; gives null when the document changed while it waited.
function* textoEmPedacos(doc, pausa) {
  if (!doc || typeof doc !== 'object' || Array.isArray(doc) || typeof doc.toJSON === 'function') {
    return [JSON.stringify(doc)];
  }
  const out = [];
  let primeiro = true;
  for (const m of Object.keys(doc)) {
    const v = doc[m];
    const longa = Array.isArray(v) && v.length > TEXTOS.lote && typeof v.toJSON !== 'function';
    if (!longa) {
      const t = JSON.stringify(v);
      if (t === undefined) continue;
      out.push(pedaco((primeiro ? '{' : ',') + JSON.stringify(m) + ':' + t));
      primeiro = false;
      if (!(yield* pausa(t.length))) return null;
      continue;
    }
    out.push((primeiro ? '{' : ',') + JSON.stringify(m) + ':[');
    primeiro = false;
    for (let i = 0; i < v.length; i += TEXTOS.lote) {
      // Holes and undefined write null in a slice as in the whole list.
      const t = JSON.stringify(v.slice(i, i + TEXTOS.lote));
      out.push(pedaco((i ? ',' : '') + t.slice(1, -1)));
      if (!(yield* pausa(t.length))) return null;
    }
    out.push(']');
  }
  out.push(primeiro ? '{}' : '}');
  return out;
}

// Each piece is encoded as it is written, inside the slice that wrote it:
// encoding a long list's text at once would hold the page as long as
// writing it did. Blobs made of Blobs copy nothing.
function pedaco(t) {
  return TEXTOS.blob ? new Blob([t]) : t;
}

function parteDe(pedacos) {
  return TEXTOS.blob ? new Blob(pedacos) : pedacos.join('');
}

// The body of a save: the map as one JSON text, every key as at one moment.
// Keys are written a slice of time at a time, yielding in between; a key put
// while the save waited is written again, and the body is put together only
// once every part is current, in one stretch, so no change can fall between
// parts. Most saves write a few keys and never yield.
function* corpoDoMapa(docs) {
  // A map other than the store's has no parts kept.
  if (docs !== Store.docs) return JSON.stringify(docs || {});
  let t0 = relogio();
  let escrito = 0;
  let k = null;
  const emDia = () => TEXTOS.mapa === Store.docs && TEXTOS.ver === Store.ver;
  const pausa = function* (n) {
    escrito += n;
    if (escrito < TEXTOS.fatiaMin || relogio() - t0 < TEXTOS.fatiaMs) return true;
    if (typeof document === 'object' && document && document.hidden) return true;
    yield;
    t0 = relogio();
    escrito = 0;
    // Put or replaced meanwhile: what was written of it is stale.
    return emDia() && !TEXTOS.sujos.has(k);
  };
  for (;;) {
    if (Store.docs !== docs) return JSON.stringify(docs || {});
    if (!emDia()) {
      TEXTOS.partes.clear();
      TEXTOS.sujos.clear();
      TEXTOS.mapa = Store.docs;
      TEXTOS.ver = Store.ver;
    }
    k = null;
    for (const x of Object.keys(docs)) {
      const p = TEXTOS.partes.get(x);
      if (!p || p.doc !== docs[x] || TEXTOS.sujos.has(x)) {
        k = x;
        break;
      }
    }
    if (k === null) return juntarPartes(docs);
    TEXTOS.sujos.delete(k);
    const doc = docs[k];
    const pedacos = yield* textoEmPedacos(doc, pausa);
    if (pedacos && emDia() && docs[k] === doc && !TEXTOS.sujos.has(k)) {
      TEXTOS.partes.set(k, { doc, parte: pedacos[0] === undefined ? undefined : parteDe(pedacos) });
    }
  }
}

// Keys whose document writes no JSON (undefined) are left out, as
// JSON.stringify leaves them out of the whole map.
function juntarPartes(docs) {
  for (const k of TEXTOS.partes.keys()) if (!Object.prototype.hasOwnProperty.call(docs, k)) TEXTOS.partes.delete(k);
  const out = ['{'];
  let primeiro = true;
  for (const k of Object.keys(docs)) {
    const p = TEXTOS.partes.get(k).parte;
    if (p === undefined) continue;
    out.push((primeiro ? '' : ',') + JSON.stringify(k) + ':', p);
    primeiro = false;
  }
  out.push('}');
  return TEXTOS.blob ? new Blob(out) : out.join('');
}

// The one post of the whole map to the shell; every save goes through here,
// so posts never overlap. Says whether the shell stored it. The request
// leaves in the same stretch as the body's last part.
async function postarMapa(docs) {
  GUARDA.emCurso = true;
  let ok = false;
  try {
    const g = corpoDoMapa(docs);
    let passo = g.next();
    while (!passo.done) {
      await cederVez();
      passo = g.next();
    }
    const r = await fetch('/local/guardar', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: passo.value,
    });
    ok = r.ok;
  } catch (e) {}
  GUARDA.emCurso = false;
  if (!ok) toast(MSG_SEM_DISCO, 'bad');
  return ok;
}

async function guardarAgora() {
  GUARDA.t = null;
  if (GUARDA.emCurso) {
    GUARDA.pendente = true;
    return;
  }
  await postarMapa(GUARDA.docs);
  if (GUARDA.pendente) {
    GUARDA.pendente = false;
    guardarAgora();
  }
}

let renderT = null;

// A redraw while the user types would replace the field under the cursor,
// so it waits until the focus leaves the work area's inputs.
function renderSoon() {
  clearTimeout(renderT);
  renderT = setTimeout(() => {
    const a = document.activeElement;
    const aEscrever = a && /^(INPUT|TEXTAREA|SELECT)$/.test(a.tagName || '') && a.closest && a.closest('main');
    if (aEscrever) renderSoon();
    else render();
  }, 250);
}

const CARIMBOS = ['_cP', '_cE', '_aP', '_aE'];

function semCarimbos(r) {
  const c = Object.assign({}, r);
  CARIMBOS.forEach((f) => delete c[f]);
  return JSON.stringify(c);
}

function temId(r) {
  return r && typeof r === 'object' && r.id !== undefined && r.id !== null && r.id !== '';
}

// Without a previous text only records that were never stamped need work,
// and a busy year's ledger holds tens of thousands of entries that every
// sale puts again. So each array remembers how far it has been stamped, and
// a put looks only past that mark. The mark holds while the array is the
// same object, has not shrunk, and still begins and ends its stamped part
// with the same records: writers append, change records in place, filter
// into a new array or splice, and each of these either keeps the stamped
// part as it was or trips one of the checks and gets a full walk.
const CARIMBADO = new WeakMap();

function carimbarNovos(arr, who, now) {
  const e = CARIMBADO.get(arr);
  const n = e && arr.length >= e.n && (e.n === 0 || (arr[0] === e.primeiro && arr[e.n - 1] === e.ultimo)) ? e.n : 0;
  for (let i = n; i < arr.length; i++) {
    const r = arr[i];
    if (temId(r) && !r._cE) { r._cP = who; r._cE = now; }
  }
  CARIMBADO.set(arr, { n: arr.length, primeiro: arr[0], ultimo: arr[arr.length - 1] });
}

function carimbar(k, obj, oldTxt) {
  if (!S.user || !obj || typeof obj !== 'object') return;
  if (k === 'cfg' || String(k).startsWith('log-')) return;
  const who = S.user.nome || S.user.user;
  const now = agoraISO();
  let old = null;
  if (oldTxt) {
    try { old = JSON.parse(oldTxt); } catch (e) { old = null; }
  }
  for (const m of Object.keys(obj)) {
    const arr = obj[m];
    if (!Array.isArray(arr)) continue;
    if (!old) {
      carimbarNovos(arr, who, now);
      continue;
    }
    const antes = new Map();
    if (old && Array.isArray(old[m])) old[m].filter(temId).forEach((p) => antes.set(p.id, p));
    for (const r of arr) {
      if (!temId(r)) continue;
      const p = antes.get(r.id);
      if (!p) {
        if (!r._cE) { r._cP = who; r._cE = now; }
        continue;
      }
      if (!r._cE && p._cE) { r._cP = p._cP; r._cE = p._cE; }
      if (semCarimbos(r) !== semCarimbos(p)) {
        r._aP = who;
        r._aE = now;
      } else if (!r._aE && p._aE) {
        r._aP = p._aP;
        r._aE = p._aE;
      }
    }
  }
  obj._uP = who;
  obj._uE = now;
}

const AUDIT_MAX = 3000;

// Logging never stops the action that logs: every error here is swallowed.
function audit(acao, ref, det) {
  try {
    if (!S.user) return;
    const k = 'log-' + (S.emp || 'geral') + '-' + new Date().getFullYear();
    const d = Store.get(k) || { ev: [] };
    if (!Array.isArray(d.ev)) d.ev = [];
    d.ev.push({
      t: agoraISO(),
      u: S.user.user,
      acao,
      ref: ref === null || ref === undefined ? '' : String(ref),
      // Cut by characters, not UTF-16 units, so an emoji is never split.
      det: Array.from(det === null || det === undefined ? '' : String(det)).slice(0, 200).join(''),
    });
    if (d.ev.length > AUDIT_MAX) d.ev.splice(0, d.ev.length - AUDIT_MAX);
    Store.put(k, d);
  } catch (e) {}
}
