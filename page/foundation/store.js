// The document store: the whole persistent state of the page is one map
// from document key to document. Inside the shell the map lives on disk as
// dados.json plus a journal of changes: the page reads the documents the
// counter needs at start, the rest in the background, and sends each burst
// of changes as a small delta to /local/alterar.

const FLUSH_MS = 450;
const MSG_SEM_DISCO = 'Não foi possível gravar no disco deste computador.';
const MSG_CONSULTA = 'Perfil de consulta: não é possível alterar dados.';
const MSG_OUTRA_JANELA = 'Esta caixa está aberta noutra janela.';
const MSG_SO_LEITURA = 'Esta caixa está aberta noutra janela: esta janela só pode consultar.';
const MSG_A_CARREGAR = 'A carregar o histórico…';
const MSG_SEM_DADOS = 'Não foi possível ler os dados deste computador.';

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
  // Register mode: every key on disk (key -> size of its text), loaded or not.
  chaves: null,
  completo: true,
  escritor: '',
  // Why the page cannot work at all: 'outra' (another window holds the
  // register) or 'leitura' (the shell could not be read); else ''.
  bloqueio: '',
  deslocado: false,

  async init() {
    // The probe tells a web deployment's server apart from the shell and a
    // plain browser; the shell answers 404 and a dead link counts the same.
    try {
      const r = await fetch('api/state?t=' + encodeURIComponent(local.get('tavik_tenant') || ''), { cache: 'no-store' });
      if (r.ok) await r.json().catch(() => null);
    } catch (e) {}
    this.mode = 'local';
    if (modoCaixa()) {
      await cxIniciarStore();
    } else {
      this.docs = lerMapaLocal();
      this.completo = true;
    }
    this.ready = true;
  },

  get(k) {
    return this.docs[k];
  },

  // Whether k exists, read or not.
  existe(k) {
    return Object.prototype.hasOwnProperty.call(this.docs, k) || !!(this.chaves && this.chaves.has(k));
  },

  // Of keys, those that exist on disk but are not read yet.
  falta(keys) {
    if (!this.chaves || this.completo) return [];
    return keys.filter((k) => this.chaves.has(k) && !Object.prototype.hasOwnProperty.call(this.docs, k));
  },

  // Every existing key that starts with pre, read or not.
  chavesCom(pre) {
    const out = [];
    if (this.chaves) {
      for (const k of this.chaves.keys()) if (k.startsWith(pre)) out.push(k);
      for (const k in this.docs) if (k.startsWith(pre) && !this.chaves.has(k)) out.push(k);
    } else {
      for (const k in this.docs) if (k.startsWith(pre)) out.push(k);
    }
    return out;
  },

  carregar(keys) {
    return cxCarregar(keys);
  },

  carregarTudo() {
    return cxCarregarTudo();
  },

  soLeitura() {
    return this.deslocado || !!this.bloqueio;
  },

  // hint {m, ids}: only the records with these ids inside the array member m
  // changed (appended at its end, changed in place or removed), so the save
  // can carry them instead of the whole document.
  put(k, obj, hint) {
    if (S.user && S.user.perfil === 'cliente' && k !== 'cfg') {
      if (!String(k).startsWith('log-')) toast(MSG_CONSULTA, 'bad');
      return;
    }
    if (this.soLeitura()) {
      if (!String(k).startsWith('log-')) toast(MSG_SO_LEITURA, 'bad');
      return;
    }
    // A document not read yet would be replaced by what the caller made of
    // nothing: a month of sales by one sale.
    if (this.falta([k]).length) throw new Error('Os dados de ' + k + ' ainda não foram lidos.');
    try { carimbar(k, obj, this.json[k], hint); } catch (e) {}
    this.escrever(k, obj, hint);
  },

  // Stores without refusals or stamps: the register's own writes (start-up,
  // linking, synchronisation results).
  escrever(k, obj, hint) {
    const novo = !this.existe(k);
    this.docs[k] = obj;
    textosMudou(k);
    if (modoCaixa()) cxMudou(k, novo ? null : hint, obj);
    this.dirty.add(k);
    clearTimeout(this.t);
    this.t = setTimeout(() => this.flush(), FLUSH_MS);
  },

  async del(k) {
    if (this.soLeitura()) {
      toast(MSG_SO_LEITURA, 'bad');
      return;
    }
    delete this.docs[k];
    textosMudou(k);
    if (modoCaixa()) {
      if (this.chaves) this.chaves.delete(k);
      cxMudouDel(k);
      if (this.chaves) cxVerCompleto();
    }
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
      // After a failure the next try keeps its wait; the changes join it.
      if (!GRAVA.falhas || !GRAVA.t) cxAlterarJa();
      return;
    }
    try {
      localStorage.setItem('tavik_app_v2', JSON.stringify(this.docs));
    } catch (e) {
      toast(MSG_SEM_DISCO, 'bad');
    }
  },

  // Resolves once every change made so far is on disk; rejects when this
  // window is no longer the register's writer.
  gravarJa() {
    if (this.t) this.flush();
    if (!modoCaixa()) return Promise.resolve(true);
    return cxEsperarDisco();
  },

  // Changes not yet on disk (register mode).
  porGravar() {
    return GRAVA.pend.size + (GRAVA.voo ? GRAVA.voo.size : 0);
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

function textosMudou() {
  Store.ver++;
}

// Computations over every document of a kind (balances, stock, profit,
// lists, exports) must never run on part of the history: a month not read
// yet would count as a month without documents.
function exigirHistorico() {
  if (Store.completo) return;
  const e = new Error(MSG_A_CARREGAR);
  e.aCarregar = true;
  throw e;
}

// ---- register mode: reading ----

// What the counter needs before its first sale: settings, catalogues,
// counters and sessions, this and last month's documents, this year's log.
// A company's later months (a date typed ahead) count as this month's, so
// the months read always reach the newest one. This year's ledger, tens of
// MiB in a busy shop, is the first thing read after boot (cxPrimeiras); a
// sale made before it is in waits for it.
function cxChavesDeTrabalho(chaves, agora = new Date()) {
  const ano = agora.getFullYear();
  const m = agora.getMonth();
  const ant = m === 0 ? ano - 1 + '-12' : ano + '-' + String(m).padStart(2, '0');
  return chaves.filter((k) => {
    if (k === 'cfg' || k === 'cambios' || k.startsWith('agt')) return true;
    if (/^(emp|logo|art|cli|for|ser|pos)-/.test(k)) return true;
    let x = /^(ven|com|stk)-.+-(\d{4}-\d{2})$/.exec(k);
    if (x) return x[2] >= ant;
    x = /^log-.+-(\d{4})$/.exec(k) || /^ag-tar-(\d{4})$/.exec(k);
    if (x) return Number(x[1]) >= ano;
    return false;
  });
}

function cxPrimeiras(chaves, agora = new Date()) {
  const ano = agora.getFullYear();
  return chaves.filter((k) => {
    const x = /^mov-.+-(\d{4})$/.exec(k);
    return !!x && Number(x[1]) >= ano;
  });
}

// Newest first: months and years by the date at the end of the key, the
// rest after them.
function cxOrdemCarga(a, b) {
  const da = (/\d{4}(-\d{2})?$/.exec(a) || [''])[0];
  const db = (/\d{4}(-\d{2})?$/.exec(b) || [''])[0];
  if (da !== db) return da < db ? 1 : -1;
  return a < b ? -1 : a > b ? 1 : 0;
}

// Answers of hundreds of MiB are read as bytes: a text of that size costs
// several times more to make than the bytes, and is not needed.
async function cxLerBytes(r, semObjecto = {}) {
  try {
    const buf = await r.arrayBuffer();
    const j = JSON.parse(new TextDecoder().decode(buf));
    return j && typeof j === 'object' && !Array.isArray(j) ? j : semObjecto;
  } catch (e) {
    return semObjecto;
  }
}

async function cxPedirLer(chaves) {
  const r = await fetch('/local/ler', {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ chaves }),
  });
  const j = r.ok ? await cxLerBytes(r, null) : null;
  if (!j || !j.docs || typeof j.docs !== 'object') throw new Error(MSG_SEM_DADOS);
  return j.docs;
}

const CARGA = {
  emVoo: new Map(), // key -> promise of its read
  tudo: null, // the promise of the whole history
  lote: 4 << 20, // bytes of documents asked for in one read
  ouvintes: [],
};

// Reads keys that exist and are not read yet; resolves when all are in.
function cxCarregar(keys) {
  const falta = Store.falta(keys);
  const esperar = [];
  const pedir = [];
  for (const k of falta) {
    if (CARGA.emVoo.has(k)) esperar.push(CARGA.emVoo.get(k));
    else pedir.push(k);
  }
  if (pedir.length) {
    const p = cxPedirLer(pedir).then((docs) => {
      for (const k of pedir) {
        // Deleted meanwhile, or written by the page: what was read is stale.
        if (!Store.chaves.has(k) || Object.prototype.hasOwnProperty.call(Store.docs, k)) continue;
        if (Object.prototype.hasOwnProperty.call(docs, k)) Store.docs[k] = docs[k];
        else Store.chaves.delete(k);
      }
      Store.ver++;
      cxVerCompleto();
      const el = typeof document === 'object' && document.getElementById ? document.getElementById('carga-pct') : null;
      if (el) el.textContent = cxCargaPct() + '%';
    });
    const fim = p.finally(() => { for (const k of pedir) CARGA.emVoo.delete(k); });
    for (const k of pedir) CARGA.emVoo.set(k, fim);
    esperar.push(fim);
  }
  return Promise.all(esperar).then(() => undefined);
}

function cxVerCompleto() {
  if (Store.completo) return;
  for (const k of Store.chaves.keys()) if (!Object.prototype.hasOwnProperty.call(Store.docs, k)) return;
  Store.completo = true;
  const o = CARGA.ouvintes.splice(0);
  o.forEach((f) => { try { f(); } catch (e) {} });
}

function aoCompletar(f) {
  if (Store.completo) f();
  else CARGA.ouvintes.push(f);
}

// The history behind the working set, newest first, a few MiB at a time,
// letting the counter run between reads. A failed read is tried again.
function cxCarregarTudo() {
  if (Store.completo) return Promise.resolve();
  if (CARGA.tudo) return CARGA.tudo;
  CARGA.tudo = (async () => {
    let espera = 500;
    let primeiro = true;
    while (!Store.completo) {
      if (!primeiro) await new Promise((r) => setTimeout(r, 0));
      primeiro = false;
      const todas = Store.falta(Array.from(Store.chaves.keys()));
      // The ledger goes alone: a sale may be waiting for it.
      const primeiras = cxPrimeiras(todas);
      const falta = primeiras.length ? primeiras : todas.sort(cxOrdemCarga);
      if (!falta.length) {
        cxVerCompleto();
        break;
      }
      const lote = [];
      let n = 0;
      for (const k of falta) {
        const t = Store.chaves.get(k) || 0;
        if (lote.length && n + t > CARGA.lote) break;
        lote.push(k);
        n += t;
      }
      try {
        await cxCarregar(lote);
        espera = 500;
      } catch (e) {
        await new Promise((r) => setTimeout(r, espera));
        espera = Math.min(espera * 2, 30000);
      }
    }
  })();
  CARGA.tudo.then(() => renderSoon());
  return CARGA.tudo;
}

// Share of the history read, for the loading screens.
function cxCargaPct() {
  if (Store.completo || !Store.chaves) return 100;
  let t = 0;
  let lido = 0;
  for (const [k, n] of Store.chaves) {
    t += n;
    if (Object.prototype.hasOwnProperty.call(Store.docs, k)) lido += n;
  }
  return t ? Math.floor((lido * 100) / t) : 100;
}

// ---- register mode: the one writer ----

// A reload of the same tab keeps its id, and with it the register. A tab
// duplicated from a live one copies its session storage, flag included, and
// so takes an id of its own.
function cxIdEscritor() {
  let id = '';
  try {
    id = sessionStorage.getItem('tavik_escritor') || '';
    if (sessionStorage.getItem('tavik_escritor_vivo')) id = '';
    if (!id) id = uid() + uid();
    sessionStorage.setItem('tavik_escritor', id);
    sessionStorage.setItem('tavik_escritor_vivo', '1');
  } catch (e) {
    if (!id) id = uid() + uid();
  }
  return id;
}

async function cxPedirEscritor(tomar) {
  try {
    const r = await fetch('/local/escritor', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ escritor: Store.escritor, tomar: !!tomar }),
    });
    return r.status;
  } catch (e) {
    return 0;
  }
}

// Taking over: the page starts again as the writer, reading what the other
// window left on disk.
async function cxTomarCaixa() {
  const st = await cxPedirEscritor(true);
  if (st === 200) location.reload();
  else toast(MSG_SEM_DADOS, 'bad');
}

function cxDeslocado() {
  if (Store.deslocado) return;
  Store.deslocado = true;
  Store.erro = MSG_SO_LEITURA;
  toast(MSG_SO_LEITURA, 'bad');
  GRAVA.esperas.splice(0).forEach((w) => w.rej(new Error(MSG_OUTRA_JANELA)));
  render();
}

// A ping answer that says this window is no longer the writer.
function cxRespostaPing(j) {
  if (j && j.escritor === false) cxDeslocado();
  else if (Store.porGravar() && !GRAVA.voo) cxAlterarJa();
}

async function cxIniciarStore() {
  Store.escritor = cxIdEscritor();
  const st = await cxPedirEscritor(false);
  if (st === 409) {
    Store.bloqueio = 'outra';
    return;
  }
  await cxReenviarAoArrancar();
  try {
    const r = await fetch('/local/chaves', { cache: 'no-store' });
    const j = r.ok ? await cxLerBytes(r, null) : null;
    if (!j || !j.chaves || typeof j.chaves !== 'object') throw new Error(MSG_SEM_DADOS);
    Store.chaves = new Map(Object.keys(j.chaves).map((k) => [k, Number(j.chaves[k]) || 0]));
    Store.completo = !Store.chaves.size;
    Store.docs = {};
    const ws = cxChavesDeTrabalho(Array.from(Store.chaves.keys()));
    if (ws.length) {
      const docs = await cxPedirLer(ws);
      for (const k of ws) {
        if (Object.prototype.hasOwnProperty.call(docs, k)) Store.docs[k] = docs[k];
        else Store.chaves.delete(k);
      }
    }
    cxVerCompleto();
  } catch (e) {
    // An empty map here would become a new demonstration shop saved over
    // the real one: the page stops instead.
    Store.docs = {};
    Store.bloqueio = 'leitura';
  }
}

// The documents the next sale adds a record to, each with its list. The
// shell splits the large ones in the background, so the first sale of the
// day does not wait while a year's ledger is parsed apart.
function cxChavesDaVenda(emp, agora = new Date()) {
  const ano = String(agora.getFullYear());
  const mes = ano + '-' + String(agora.getMonth() + 1).padStart(2, '0');
  return {
    ['ven-' + emp + '-' + mes]: 'docs',
    ['mov-' + emp + '-' + ano]: 'lancs',
    ['log-' + emp + '-' + ano]: 'ev',
    ['pos-' + emp]: 'sessoes',
    ['cli-' + emp]: 'itens',
  };
}

// Only a head start: a sale works the same without it.
function cxPrepararVendas(emp) {
  if (!modoCaixa() || Store.bloqueio || !emp) return;
  fetch('/local/preparar', {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify(cxChavesDaVenda(emp)),
  }).catch(() => {});
}

// ---- register mode: saving ----

// Changes not yet on disk, key -> {t: 'put' | 'del' | 'rec', m, ids}. A rec
// names records of the array member m; at send time each is found in the
// document (sent) or not (sent as removed).
const GRAVA = {
  pend: new Map(),
  voo: null, // the changes in flight
  gen: 0, // changes made so far
  feito: 0, // changes known to be on disk
  falhas: 0,
  t: null,
  esperas: [],
  limiteKeepalive: 60000,
};

function cxJuntar(mapa, k, e) {
  const a = mapa.get(k);
  if (!a || e.t !== 'rec') {
    mapa.set(k, e.t === 'rec' ? { t: 'rec', m: e.m, ids: new Set(e.ids) } : { t: e.t });
    return;
  }
  if (a.t === 'put') return;
  if (a.t === 'rec' && a.m === e.m) {
    for (const id of e.ids) a.ids.add(id);
    return;
  }
  mapa.set(k, { t: 'put' });
}

function cxHintValido(h) {
  return !!h && typeof h === 'object' && typeof h.m === 'string' && Array.isArray(h.ids) && h.ids.every((id) => id !== undefined && id !== null && id !== '');
}

function cxMudou(k, hint, obj) {
  const rec = cxHintValido(hint) && obj && Array.isArray(obj[hint.m]);
  cxJuntar(GRAVA.pend, k, rec ? { t: 'rec', m: hint.m, ids: hint.ids } : { t: 'put' });
  if (Store.chaves && !Store.chaves.has(k)) Store.chaves.set(k, 0);
  GRAVA.gen++;
  cxAvisoGravar();
}

function cxMudouDel(k) {
  GRAVA.pend.set(k, { t: 'del' });
  GRAVA.gen++;
  cxAvisoGravar();
}

const CX_CARIMBOS_DOC = ['_uP', '_uE'];

// The body of one save: whole documents, removed keys and changed records,
// each as it stands now.
function cxCorpoAlterar(mapa) {
  const put = {};
  const del = [];
  const rec = {};
  let nPut = 0;
  let nRec = 0;
  for (const [k, e] of mapa) {
    const doc = Store.docs[k];
    if (e.t === 'del' || doc === undefined) {
      del.push(k);
      continue;
    }
    const arr = e.t === 'rec' && doc && Array.isArray(doc[e.m]) ? doc[e.m] : null;
    if (!arr) {
      put[k] = doc;
      nPut++;
      continue;
    }
    const achados = [];
    const resto = new Set(e.ids);
    for (let i = arr.length - 1; i >= 0 && resto.size; i--) {
      const r = arr[i];
      if (r && typeof r === 'object' && resto.has(r.id)) {
        achados.push(r);
        resto.delete(r.id);
      }
    }
    achados.reverse();
    rec[k] = { m: e.m, put: achados, del: Array.from(resto) };
    // The document's stamps live beside its records: they travel with them.
    const campos = {};
    for (const c of CX_CARIMBOS_DOC) if (c !== e.m && doc[c] !== undefined) campos[c] = doc[c];
    if (Object.keys(campos).length) rec[k].campos = campos;
    nRec++;
  }
  const b = { escritor: Store.escritor };
  if (nPut) b.put = put;
  if (del.length) b.del = del;
  if (nRec) b.rec = rec;
  return JSON.stringify(b);
}

function cxAlterarJa() {
  clearTimeout(GRAVA.t);
  GRAVA.t = null;
  cxAlterar();
}

// One save in flight at a time: the shell applies saves in the order they
// arrive, and a later one must never land before an earlier one. Changes
// made meanwhile go together in the next.
async function cxAlterar() {
  if (GRAVA.voo || Store.deslocado || Store.bloqueio) return;
  if (!GRAVA.pend.size) {
    GRAVA.feito = GRAVA.gen;
    cxAcordar();
    return;
  }
  const voo = GRAVA.pend;
  const gen = GRAVA.gen;
  GRAVA.pend = new Map();
  GRAVA.voo = voo;
  let status = 0;
  try {
    const r = await fetch('/local/alterar', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: cxCorpoAlterar(voo),
    });
    status = r.status;
  } catch (e) {}
  GRAVA.voo = null;
  if (status === 200) {
    GRAVA.feito = Math.max(GRAVA.feito, gen);
    if (GRAVA.falhas) renderSoon();
    GRAVA.falhas = 0;
    try { sessionStorage.removeItem('tavik_por_gravar'); } catch (e) {}
    cxAcordar();
    cxAvisoGravar();
    if (GRAVA.pend.size) cxAlterar();
    return;
  }
  // Not on disk: the same changes go again, under whatever came since.
  const junto = new Map(voo);
  for (const [k, e] of GRAVA.pend) cxJuntar(junto, k, e);
  GRAVA.pend = junto;
  cxAvisoGravar();
  if (status === 409) {
    cxDeslocado();
    return;
  }
  if (!GRAVA.falhas) toast(MSG_SEM_DISCO, 'bad');
  GRAVA.falhas++;
  // A refusal or a dead shell does not get better by asking at once; the
  // ping tries again too.
  const espera = Math.min(1000 * 2 ** (GRAVA.falhas - 1), 30000);
  clearTimeout(GRAVA.t);
  GRAVA.t = setTimeout(cxAlterarJa, espera);
  GRAVA.esperas.forEach((w) => { if (!w.falhou) { w.falhou = true; w.avisar(); } });
}

function cxAcordar() {
  GRAVA.esperas = GRAVA.esperas.filter((w) => {
    if (w.alvo > GRAVA.feito) return true;
    w.res(true);
    return false;
  });
}

function cxEsperarDisco() {
  if (Store.deslocado) return Promise.reject(new Error(MSG_OUTRA_JANELA));
  const alvo = GRAVA.gen;
  if (alvo <= GRAVA.feito && !GRAVA.pend.size && !GRAVA.voo) return Promise.resolve(true);
  return new Promise((res, rej) => {
    // avisar: the first failure of the save waited for.
    const w = { alvo, res, rej, falhou: false, avisar: () => res(false) };
    GRAVA.esperas.push(w);
    cxAlterarJa();
  });
}

// The status bar's count of changes not on disk, kept in step without a
// redraw of the page.
function cxAvisoGravar() {
  const el = typeof document === 'object' && document.getElementById ? document.getElementById('cx-porgravar') : null;
  const t = cxTextoPorGravar();
  if (el) el.textContent = t;
  else if (t && Store.ready) renderSoon();
}

function cxTextoPorGravar() {
  const n = Store.porGravar();
  return n && GRAVA.falhas ? '· ' + n + ' alteração(ões) por gravar no disco' : '';
}

// A closing page sends what is not on disk yet, in flight included (saves
// are idempotent), with a request that outlives the page. A copy stays in
// the tab's storage for a reload of it to send first. The lease is given
// up only with nothing left to send: the shell might see it before the save.
function cxAoSair() {
  try { sessionStorage.removeItem('tavik_escritor_vivo'); } catch (e) {}
  if (!modoCaixa() || Store.deslocado || Store.bloqueio || !Store.escritor) return;
  if (Store.t) {
    clearTimeout(Store.t);
    Store.t = null;
  }
  const mapa = new Map(GRAVA.voo || []);
  for (const [k, e] of GRAVA.pend) cxJuntar(mapa, k, e);
  const h = { 'Content-Type': 'application/json' };
  try {
    if (mapa.size) {
      const corpo = cxCorpoAlterar(mapa);
      try { sessionStorage.setItem('tavik_por_gravar', JSON.stringify({ t: Date.now(), corpo })); } catch (e) {}
      const keepalive = corpo.length < GRAVA.limiteKeepalive;
      fetch('/local/alterar', { method: 'POST', headers: h, body: corpo, keepalive }).catch(() => {});
    } else {
      try { sessionStorage.removeItem('tavik_por_gravar'); } catch (e) {}
      const corpo = JSON.stringify({ escritor: Store.escritor, libertar: true });
      fetch('/local/escritor', { method: 'POST', headers: h, body: corpo, keepalive: true }).catch(() => {});
    }
  } catch (e) {}
}

// Back from the page cache: the page lives on, so nothing it left for a
// reload may be sent over its later changes.
function cxAoVoltar() {
  try {
    sessionStorage.setItem('tavik_escritor_vivo', '1');
    sessionStorage.removeItem('tavik_por_gravar');
  } catch (e) {}
}

// What the previous page of this tab could not see on disk. Only a fresh
// copy: after the lease's 75 s another window may have written since.
async function cxReenviarAoArrancar() {
  let g = null;
  try { g = JSON.parse(sessionStorage.getItem('tavik_por_gravar') || 'null'); } catch (e) {}
  if (!g || typeof g.corpo !== 'string') return;
  if (Date.now() - Number(g.t) < 60000) {
    try {
      await fetch('/local/alterar', { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: g.corpo });
    } catch (e) {}
  }
  try { sessionStorage.removeItem('tavik_por_gravar'); } catch (e) {}
}

if (typeof addEventListener === 'function') {
  addEventListener('pagehide', cxAoSair);
  addEventListener('pageshow', (e) => { if (e && e.persisted) cxAoVoltar(); });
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

function carimbar(k, obj, oldTxt, hint) {
  if (!S.user || !obj || typeof obj !== 'object') return;
  if (k === 'cfg' || String(k).startsWith('log-')) return;
  const who = S.user.nome || S.user.user;
  const now = agoraISO();
  let old = null;
  if (oldTxt) {
    try { old = JSON.parse(oldTxt); } catch (e) { old = null; }
  }
  // A save that carries only the named records must find every stamp it
  // made on them: records outside the hint are left as they are on disk.
  if (!old && cxHintValido(hint) && Array.isArray(obj[hint.m])) {
    const ids = new Set(hint.ids);
    const arr = obj[hint.m];
    for (let i = arr.length - 1; i >= 0 && ids.size; i--) {
      const r = arr[i];
      if (!temId(r) || !ids.has(r.id)) continue;
      ids.delete(r.id);
      if (!r._cE) { r._cP = who; r._cE = now; }
    }
    obj._uP = who;
    obj._uE = now;
    return;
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
    // Events carry an id so that a save can append one instead of the
    // whole year's log.
    const ev = {
      id: uid(),
      t: agoraISO(),
      u: S.user.user,
      acao,
      ref: ref === null || ref === undefined ? '' : String(ref),
      // Cut by characters, not UTF-16 units, so an emoji is never split.
      det: Array.from(det === null || det === undefined ? '' : String(det)).slice(0, 200).join(''),
    };
    d.ev.push(ev);
    const ids = [ev.id];
    if (d.ev.length > AUDIT_MAX) {
      for (const x of d.ev.splice(0, d.ev.length - AUDIT_MAX)) ids.push(x && x.id);
    }
    Store.put(k, d, { m: 'ev', ids });
  } catch (e) {}
}
