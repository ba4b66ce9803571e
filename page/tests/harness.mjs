// Loads the register page's script pieces into a fresh V8 context, without a
// browser, so that logic tests can call the page's global functions.
// The pieces are taken from page/manifest.txt in document order; only the
// .js pieces are evaluated, as one script, just as the browser would.
import fs from 'node:fs';
import path from 'node:path';
import vm from 'node:vm';
import { fileURLToPath } from 'node:url';
import { webcrypto } from 'node:crypto';

export const PAGE_DIR = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');

export function scriptPieces() {
  return fs
    .readFileSync(path.join(PAGE_DIR, 'manifest.txt'), 'utf8')
    .split('\n')
    .map((l) => l.trim())
    .filter((l) => l && !l.startsWith('#') && l.endsWith('.js'));
}

function memoryStorage() {
  const m = new Map();
  return {
    getItem: (k) => (m.has(k) ? m.get(k) : null),
    setItem: (k, v) => m.set(k, String(v)),
    removeItem: (k) => m.delete(k),
    clear: () => m.clear(),
    key: (i) => [...m.keys()][i] ?? null,
    get length() {
      return m.size;
    },
  };
}

function fakeElement(tag = 'div') {
  const el = {
    tagName: tag.toUpperCase(),
    innerHTML: '',
    textContent: '',
    value: '',
    style: {},
    dataset: {},
    children: [],
    attrs: {},
    classList: {
      set: new Set(),
      add(...c) { c.forEach((x) => this.set.add(x)); },
      remove(...c) { c.forEach((x) => this.set.delete(x)); },
      toggle(c, on) { (on ?? !this.set.has(c)) ? this.set.add(c) : this.set.delete(c); },
      contains(c) { return this.set.has(c); },
    },
    setAttribute(k, v) { this.attrs[k] = String(v); },
    getAttribute(k) { return k in this.attrs ? this.attrs[k] : null; },
    removeAttribute(k) { delete this.attrs[k]; },
    addEventListener() {},
    removeEventListener() {},
    appendChild(c) { this.children.push(c); return c; },
    remove() {},
    querySelector: () => null,
    querySelectorAll: () => [],
    closest: () => null,
    contains: () => false,
    focus() {},
    click() {},
    getBoundingClientRect: () => ({ left: 0, top: 0, right: 0, bottom: 0, width: 0, height: 0 }),
  };
  return el;
}

// The page posts its saves as Blobs, and the shell's stand-ins read a body
// at once, as text: a Blob made in the page also keeps the text it holds.
class ReadableBlob extends Blob {
  constructor(parts = [], options = undefined) {
    super(parts, options);
    const decoder = new TextDecoder();
    this.text_ = Array.from(parts, (p) => {
      if (p instanceof ReadableBlob) return p.text_;
      if (p instanceof ArrayBuffer || ArrayBuffer.isView(p)) return decoder.decode(p);
      return String(p);
    }).join('');
  }

  toString() {
    return this.text_;
  }
}

// options.globals: extra or replacing globals (fetch, TAVIK_CAIXA, timers...).
// options.pieces: an explicit list of script pieces, relative to page/.
export function loadPage(options = {}) {
  const root = fakeElement('div');
  const byId = { root };
  const documentElement = fakeElement('html');
  const document = {
    documentElement,
    body: fakeElement('body'),
    head: fakeElement('head'),
    title: '',
    activeElement: null,
    getElementById: (id) => byId[id] ?? null,
    querySelector: () => null,
    querySelectorAll: () => [],
    createElement: (t) => fakeElement(t),
    addEventListener() {},
    removeEventListener() {},
  };
  const sandbox = {
    console,
    document,
    navigator: { userAgent: 'node', language: 'pt-AO', clipboard: {} },
    location: { hostname: '127.0.0.1', pathname: '/', search: '', protocol: 'http:', href: 'http://127.0.0.1:47231/', reload() {} },
    localStorage: memoryStorage(),
    sessionStorage: memoryStorage(),
    setTimeout, clearTimeout, clearInterval,
    // The register's ping and sync repeat for the page's whole life; a test
    // must still end when its own work is done.
    setInterval: (...a) => { const t = setInterval(...a); t.unref?.(); return t; },
    requestAnimationFrame: (f) => setTimeout(() => f(Date.now()), 0),
    cancelAnimationFrame: (h) => clearTimeout(h),
    fetch: async () => ({ ok: false, status: 404, json: async () => ({}), text: async () => '404 page not found\n' }),
    matchMedia: () => ({ matches: false, addEventListener() {}, addListener() {} }),
    MutationObserver: class { observe() {} disconnect() {} },
    TextEncoder, TextDecoder, URL, Blob: ReadableBlob,
    crypto: webcrypto,
    addEventListener() {},
    removeEventListener() {},
    getComputedStyle: () => ({}),
    innerWidth: 1280,
    innerHeight: 800,
    ...options.globals,
  };
  sandbox.window = sandbox;
  sandbox.self = sandbox;
  sandbox.globalThis = sandbox;
  const ctx = vm.createContext(sandbox);
  const pieces = options.pieces ?? scriptPieces();
  const code = pieces.map((p) => fs.readFileSync(path.join(PAGE_DIR, p), 'utf8')).join('\n');
  vm.runInContext(code, ctx, { filename: 'pagina.js' });
  ctx.__elements = byId;
  exposeLexicals(ctx, code);
  return ctx;
}

// Top-level const, let and class names of the page (Store, S, MENU...) are
// not properties of the global object; a getter for each lets tests write
// page.Store while the context stays a plain vm context for vm.runInContext.
function exposeLexicals(ctx, code) {
  for (const m of code.matchAll(/^(?:const|let|class)\s+([A-Za-z_$][\w$]*)/gm)) {
    const name = m[1];
    if (Object.prototype.hasOwnProperty.call(ctx, name)) continue;
    Object.defineProperty(ctx, name, {
      configurable: true,
      enumerable: false,
      get: () => vm.runInContext(name, ctx),
      set: (v) => {
        ctx.__valor = v;
        vm.runInContext(`${name} = __valor`, ctx);
      },
    });
  }
}

// Applies a save's body to a docs map as the shell does: whole documents,
// removed keys, then records replaced by id in place or appended, and the
// members set beside them.
export function aplicarAlterar(estado, b) {
  for (const [k, v] of Object.entries(b.put || {})) estado[k] = v;
  for (const k of b.del || []) delete estado[k];
  for (const [k, r] of Object.entries(b.rec || {})) {
    const doc = estado[k] && typeof estado[k] === 'object' ? estado[k] : (estado[k] = {});
    if (!Array.isArray(doc[r.m])) doc[r.m] = [];
    const arr = doc[r.m];
    for (const x of r.put || []) {
      const i = arr.findIndex((y) => y && y.id === x.id);
      if (i >= 0) arr[i] = x;
      else arr.push(x);
    }
    const fora = new Set(r.del || []);
    if (fora.size) doc[r.m] = arr.filter((y) => !(y && fora.has(y.id)));
    Object.assign(doc, r.campos || {});
  }
  return estado;
}

// A stand-in for the shell's local API, holding its own copy of the docs
// map. `alterar(body, n)` decides the answer of the n-th save (a status
// number, an Error to throw, or a promise of either); `guardar` the same for
// the old whole-map route. Every request is recorded in `calls`, every save's
// body in `posts`; `estado` is what the shell has on disk; `escritor` the
// window that holds the register (null: none).
export function fakeShell({ docs = {}, alterar = () => 200, guardar = () => 200, escritor = null } = {}) {
  const calls = [];
  const posts = [];
  const sh = { calls, posts, estado: JSON.parse(JSON.stringify(docs)), escritor, seq: 0, leituras: [] };
  const answer = (status, body) => {
    const txt = typeof body === 'string' ? body : JSON.stringify(body);
    return {
      ok: status >= 200 && status < 300,
      status,
      json: async () => JSON.parse(txt),
      text: async () => txt,
      arrayBuffer: async () => new TextEncoder().encode(txt).buffer,
    };
  };
  const OUTRA = { erro: 'Esta caixa está aberta noutra janela.', escritor: false };
  sh.fetch = async (url, opts = {}) => {
    const u = String(url);
    const body = opts.body === undefined || opts.body === null ? opts.body : String(opts.body);
    calls.push({ url: u, method: opts.method || 'GET', body, keepalive: !!opts.keepalive });
    if (u.includes('local/guardar')) {
      posts.push(body);
      const status = await guardar(body, posts.length);
      if (status instanceof Error) throw status;
      if (status === 200) sh.estado = JSON.parse(body);
      return answer(status, status === 200 ? '{"ok":true}\n' : '{"e":"falhou"}\n');
    }
    if (u.includes('local/chaves')) {
      const chaves = {};
      for (const [k, v] of Object.entries(sh.estado)) chaves[k] = JSON.stringify(v).length;
      return answer(200, { seq: sh.seq, chaves });
    }
    if (u.includes('local/ler')) {
      const b = JSON.parse(body);
      const out = {};
      const ks = b.todas ? Object.keys(sh.estado) : b.chaves;
      sh.leituras.push(ks);
      for (const k of ks) if (Object.prototype.hasOwnProperty.call(sh.estado, k)) out[k] = sh.estado[k];
      return answer(200, { seq: sh.seq, docs: JSON.parse(JSON.stringify(out)) });
    }
    if (u.includes('local/escritor')) {
      const b = JSON.parse(body);
      if (b.libertar) {
        if (sh.escritor === b.escritor) sh.escritor = null;
        return answer(200, { ok: true });
      }
      if (sh.escritor && sh.escritor !== b.escritor && !b.tomar) return answer(409, OUTRA);
      sh.escritor = b.escritor;
      return answer(200, { ok: true });
    }
    if (u.includes('local/alterar')) {
      const b = JSON.parse(body);
      posts.push(b);
      if (sh.escritor !== null && b.escritor !== sh.escritor) return answer(409, OUTRA);
      const status = await alterar(b, posts.length);
      if (status instanceof Error) throw status;
      if (status !== 200) return answer(status, { e: 'falhou' });
      aplicarAlterar(sh.estado, JSON.parse(body));
      sh.seq++;
      return answer(200, { ok: true, seq: sh.seq });
    }
    if (u.includes('local/ping')) {
      const m = /[?&]escritor=([^&]*)/.exec(u);
      const j = { ok: true };
      if (m) j.escritor = sh.escritor === decodeURIComponent(m[1]);
      return answer(200, j);
    }
    return answer(404, '404 page not found\n');
  };
  return sh;
}
