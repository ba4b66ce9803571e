// Interface languages. The screens are written in Portuguese only; for
// English, Spanish or French a translator watches what the page draws and
// swaps each visible Portuguese text for its entry in I18N_DATA, keyed by
// the Portuguese text itself. Generated documents never reach the screen,
// so receipts and reports stay in Portuguese.
//
// This piece runs before the formats and the store are evaluated: its
// top-level code may only use what it declares itself.

const LANGS = {
  pt: ['PT', 'Português'],
  en: ['EN', 'English'],
  es: ['ES', 'Español'],
  fr: ['FR', 'Français'],
};

const LANG = (function lerIdioma() {
  try {
    const l = localStorage.getItem('tavik_lang');
    return l && Object.prototype.hasOwnProperty.call(LANGS, l) ? l : 'pt';
  } catch (e) {
    return 'pt';
  }
})();

// The month names again, because MESES is declared after this piece and
// the body is translated before it exists.
const I18N_MESES = ['Janeiro', 'Fevereiro', 'Março', 'Abril', 'Maio', 'Junho', 'Julho',
  'Agosto', 'Setembro', 'Outubro', 'Novembro', 'Dezembro'];
const I18N_SEPARADORES = [' · ', ' — ', ': '];
const I18N_NUMERO = /\d(?:[\d ., \u00A0\u202F]*\d)?/g;
const I18N_TRES_LETRAS = /[A-Za-zÀ-ú]{3}/;
const I18N_DUAS_LETRAS = /[A-Za-zÀ-ú]{2}/;
const I18N_SO_VALOR = /^[\d\s.,%/€$Kz-]*$/;
const I18N_EXCLUIDOS = 'script,style,textarea,pre,.mono,.notr,[contenteditable]';
const I18N_ATRIBUTOS = ['placeholder', 'title', 'aria-label'];

let i18nMapa;

// A Map rather than the plain object, so a text such as "constructor" can
// never find an inherited member.
function i18nDict() {
  if (LANG === 'pt') return null;
  if (i18nMapa === undefined) {
    const dados = typeof I18N_DATA !== 'undefined' && I18N_DATA ? I18N_DATA[LANG] : null;
    i18nMapa = dados ? new Map(Object.entries(dados)) : null;
  }
  return i18nMapa;
}

// A month name, alone or followed by a year (or by "#" inside a template).
// A month without an entry is written the same in that language (Abril,
// Agosto in Spanish), so it stands as it is.
function i18nMes(p, d, modelo) {
  const m = /^(\S+)(\s+(?:\d{4}|#))?$/.exec(p);
  if (!m || !I18N_MESES.includes(m[1]) || (m[2] && !modelo && m[2].trim() === '#')) return null;
  const t = d.get(m[1]);
  return (t === undefined ? m[1] : t) + (m[2] || '');
}

// Splits at the first separator whose every part is known, a bare value or
// a month; null when no separator works. Bare values are copied from kv,
// the text as shown, when it splits the same way. The ends of the text
// count as part boundaries, so a text that begins with "· " because a name
// stands in the element before it still splits.
function i18nPartes(k, d, modelo, kv) {
  const kp = ' ' + k + ' ';
  for (const sep of I18N_SEPARADORES) {
    if (!kp.includes(sep)) continue;
    const partes = kp.split(sep);
    const vistas = kv ? (' ' + kv + ' ').split(sep) : [];
    const feitas = [];
    for (const [i, bruta] of partes.entries()) {
      const p = bruta.trim();
      const t = d.get(p);
      if (t !== undefined) feitas.push(t);
      else if (!I18N_TRES_LETRAS.test(p) || I18N_SO_VALOR.test(p)) {
        feitas.push(vistas.length === partes.length ? vistas[i].trim() : p);
      }
      else {
        const m = i18nMes(p, d, modelo);
        if (m === null) break;
        feitas.push(m);
      }
    }
    if (feitas.length === partes.length) return feitas.join(sep).trim();
  }
  return null;
}

// Translates the pieces between the numbers one by one, for texts whose
// template as a whole has no entry.
function i18nPalavras(kk, d) {
  const pecas = kk.split('#').map((peca) => {
    const p = peca.trim();
    if (!p || !I18N_DUAS_LETRAS.test(p)) return peca;
    let t = d.get(p);
    if (t === undefined && /[:·,]$/.test(p)) {
      const sem = d.get(p.slice(0, -1));
      if (sem !== undefined) t = sem + p.slice(-1);
    }
    if (t === undefined) return null;
    const antes = peca.slice(0, peca.length - peca.trimStart().length);
    const depois = peca.slice(peca.trimEnd().length);
    return antes + t + depois;
  });
  return pecas.includes(null) ? null : pecas.join('#');
}

// Every redraw replaces the whole markup with mostly the same texts, so the
// answers are kept; the bound only matters on a page that lives for days
// with ever new amounts on screen.
const I18N_MEMO = new Map();
const I18N_MEMO_MAX = 20000;

function i18nTxt(s) {
  if (s === null || s === undefined || s === '' || !i18nDict()) return null;
  const chave = String(s);
  const visto = I18N_MEMO.get(chave);
  if (visto !== undefined) return visto;
  if (I18N_MEMO.size >= I18N_MEMO_MAX) I18N_MEMO.clear();
  const t = i18nBuscar(chave, i18nDict());
  I18N_MEMO.set(chave, t);
  return t;
}

function i18nBuscar(s, d) {
  // k is the lookup key; kv is the same text, character for character, but
  // keeps a lone no-break space, so an amount copied into the translation
  // still does not break across lines.
  const kv = String(s).replace(/\s+/g, (w) => (w === '\u00A0' || w === '\u202F' ? w : ' ')).trim();
  const k = kv.replace(/[\u00A0\u202F]/g, ' ');
  if (!k) return null;
  const inteiro = d.get(k);
  if (inteiro !== undefined) return inteiro;
  const partes = i18nPartes(k, d, false, kv);
  if (partes !== null) return partes;
  const numeros = k.match(I18N_NUMERO);
  if (numeros) {
    const kk = k.replace(I18N_NUMERO, '#');
    let modelo = d.get(kk);
    if (modelo === undefined) modelo = i18nPartes(kk, d, true);
    if (modelo === null) modelo = i18nPalavras(kk, d);
    if (modelo !== null && modelo.split('#').length - 1 === numeros.length) {
      // The numbers come from kv, so their no-break spaces survive.
      const originais = [];
      for (const m of k.matchAll(I18N_NUMERO)) originais.push(kv.slice(m.index, m.index + m[0].length));
      let i = 0;
      return modelo.replace(/#/g, () => originais[i++]);
    }
  }
  return i18nMes(k, d, false);
}

// What the translator last wrote into each text node and attribute: a
// node that still holds it is already translated, and is never looked up
// again (in Spanish, for one, a translation can itself be a Portuguese key).
const I18N_ESCRITO = new WeakMap();
const I18N_ESCRITO_ATR = new WeakMap();

function i18nExcluido(el) {
  return !el || !el.closest || !!el.closest(I18N_EXCLUIDOS);
}

function i18nTexto(no, comparar) {
  const atual = no.data;
  if (I18N_ESCRITO.get(no) === atual) return;
  const t = i18nTxt(atual);
  if (t === null || t === comparar(atual)) return;
  const novo = atual.slice(0, atual.length - atual.trimStart().length) + t + atual.slice(atual.trimEnd().length);
  no.data = novo;
  I18N_ESCRITO.set(no, novo);
}

function i18nAtributos(el) {
  let feitos = I18N_ESCRITO_ATR.get(el);
  for (const a of I18N_ATRIBUTOS) {
    const v = el.getAttribute(a);
    if (!v || (feitos && feitos[a] === v)) continue;
    const t = i18nTxt(v);
    if (t === null || t === v) continue;
    el.setAttribute(a, t);
    if (!feitos) I18N_ESCRITO_ATR.set(el, (feitos = {}));
    feitos[a] = t;
  }
}

function i18nAplicar(root) {
  if (LANG === 'pt' || !root || !i18nDict()) return;
  if (root.nodeType === 3) {
    if (!i18nExcluido(root.parentElement)) i18nTexto(root, (x) => x);
    return;
  }
  if (root.nodeType !== 1) return;
  if (!i18nExcluido(root)) {
    // A walker of text nodes alone runs inside the browser; a filter would
    // call back into the page for every element of a whole screen. Text
    // nodes side by side share their parent's answer.
    const textos = [];
    const w = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
    let pai = null;
    let fora = false;
    for (let n = w.nextNode(); n; n = w.nextNode()) {
      if (n.parentNode !== pai) {
        pai = n.parentNode;
        fora = i18nExcluido(pai);
      }
      if (!fora) textos.push(n);
    }
    for (const n of textos) i18nTexto(n, (x) => x.trim());
  }
  if (root.hasAttribute('placeholder') || root.hasAttribute('title') || root.hasAttribute('aria-label')) i18nAtributos(root);
  root.querySelectorAll('[placeholder],[title],[aria-label]').forEach(i18nAtributos);
}

// Nodes changed since the last frame; a burst of redraws is translated once,
// before the browser paints, so Portuguese never flashes on screen.
const I18N_FILA = { nos: new Set(), pedido: false, obs: null };

function i18nCorrer() {
  I18N_FILA.pedido = false;
  const nos = Array.from(I18N_FILA.nos);
  I18N_FILA.nos.clear();
  for (const n of nos) if (n.isConnected) i18nAplicar(n);
  // Our own writes have queued records too; they need no second look.
  if (I18N_FILA.obs) I18N_FILA.obs.takeRecords();
}

function i18nMudancas(registos) {
  for (const r of registos) {
    if (r.type === 'characterData') I18N_FILA.nos.add(r.target);
    else r.addedNodes.forEach((n) => I18N_FILA.nos.add(n));
  }
  if (I18N_FILA.nos.size && !I18N_FILA.pedido) {
    I18N_FILA.pedido = true;
    requestAnimationFrame(i18nCorrer);
  }
}

function i18nToast(original) {
  return function toastTraduzido(m, kind) {
    const t = typeof m === 'string' ? i18nTxt(m) : null;
    const el = original(t === null ? m : t, kind);
    const no = el && el.firstChild;
    if (no && no.nodeType === 3) I18N_ESCRITO.set(no, no.data);
    return el;
  };
}

function i18nArrancar() {
  document.documentElement.setAttribute('lang', LANG);
  i18nAplicar(document.body);
  I18N_FILA.obs = new MutationObserver(i18nMudancas);
  I18N_FILA.obs.observe(document.body, { childList: true, subtree: true, characterData: true });
  if (typeof toast === 'function') toast = i18nToast(toast);
}

function seletorIdioma(cls) {
  const opcoes = Object.keys(LANGS).map((l) => '<option value="' + l + '"' + (l === LANG ? ' selected' : '') + '>'
    + LANGS[l][0] + ' · ' + LANGS[l][1] + '</option>').join('');
  return '<select class="langsel' + (cls ? ' ' + esc(cls) : '') + '" title="Idioma" aria-label="Idioma" onchange="mudarIdioma(this.value)">'
    + opcoes + '</select>';
}

// The reload starts the page again from what the shell has on disk, so the
// changes still waiting for their save go first; when they cannot be saved
// the language stays as it is and nothing is lost.
async function mudarIdioma(l) {
  if (!Object.prototype.hasOwnProperty.call(LANGS, l) || l === LANG) return;
  // Off the choice: while the save waits, a scanned code would choose again.
  const a = document.activeElement;
  if (a && a.blur && a.tagName === 'SELECT') a.blur();
  const guarda = opcional('posGuardarFoco');
  if (guarda) guarda();
  if (!(await i18nGuardarPendentes())) return;
  try { localStorage.setItem('tavik_lang', l); } catch (e) {}
  location.reload();
}

async function i18nGuardarPendentes() {
  try {
    return (await Store.gravarJa()) !== false;
  } catch (e) {
    return false;
  }
}

if (LANG !== 'pt') {
  if (document.body) i18nArrancar();
  else document.addEventListener('DOMContentLoaded', i18nArrancar);
}
