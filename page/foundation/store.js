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
    this.ver++;
    this.dirty.add(k);
    clearTimeout(this.t);
    this.t = setTimeout(() => this.flush(), FLUSH_MS);
  },

  async del(k) {
    delete this.docs[k];
    this.ver++;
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

// The one post of the whole map to the shell; every save goes through here,
// so posts never overlap. Says whether the shell stored it.
async function postarMapa(docs) {
  GUARDA.emCurso = true;
  let ok = false;
  try {
    const r = await fetch('/local/guardar', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify(docs || {}),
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
