// The receipt printer's own language: text in the printer's code page, bold,
// double size, the paper cut and the cash drawer's pulse. Receipts and
// session reports are laid out here from the same rows as their PDF forms.

// Bytes 0x80–0xFF of each code page the settings offer, as the printer
// draws them; ESC t takes the number beside it.
const ESCPOS_PAGINAS = {
  860: {
    n: 3,
    alto: 'ÇüéâãàÁçêÊèÍÔìÃÂÉÀÈôõòÚùÌÕÜ¢£Ù₧ÓáíóúñÑªº¿Ò¬½¼¡«»'
      + '░▒▓│┤╡╢╖╕╣║╗╝╜╛┐└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀'
      + 'αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00a0',
  },
  850: {
    n: 2,
    alto: 'ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜø£Ø×ƒáíóúñÑªº¿®¬½¼¡«»'
      + '░▒▓│┤ÁÂÀ©╣║╗╝¢¥┐└┴┬├─┼ãÃ╚╔╩╦╠═╬¤ðÐÊËÈıÍÎÏ┘┌█▄¦Ì▀'
      + 'ÓßÔÒõÕµþÞÚÛÙýÝ¯´\u00ad±‗¾¶§÷¸°¨·¹³²■\u00a0',
  },
};

// Characters no page here holds, written as their nearest plain form, one
// column each so that the layout's widths hold.
const ESCPOS_TROCAS = { '—': '-', '–': '-', '\u202f': ' ', '\u00a0': ' ', '’': "'", '‘': "'", '“': '"', '”': '"' };

function escposTabela(pagina) {
  const p = ESCPOS_PAGINAS[pagina] || ESCPOS_PAGINAS[860];
  if (!p.mapa) {
    p.mapa = new Map();
    Array.from(p.alto).forEach((ch, i) => p.mapa.set(ch, 0x80 + i));
  }
  return p;
}

// Text in the code page; a letter the page lacks goes without its accent,
// and anything else as "?", so a line never loses its length.
function escposTexto(s, pagina) {
  const p = escposTabela(pagina);
  const out = [];
  for (const ch of String(s)) {
    const troca = ESCPOS_TROCAS[ch];
    if (troca !== undefined) {
      out.push(troca.charCodeAt(0));
      continue;
    }
    const c = ch.codePointAt(0);
    if (c >= 0x20 && c < 0x7f) out.push(c);
    else if (p.mapa.has(ch)) out.push(p.mapa.get(ch));
    else {
      const base = ch.normalize('NFD').charAt(0);
      out.push(base.charCodeAt(0) >= 0x20 && base.charCodeAt(0) < 0x7f ? base.charCodeAt(0) : 0x3f);
    }
  }
  return out;
}

// The width of a text as the printer lays it out: one column per character.
function escposLargura(s) {
  return Array.from(String(s)).length;
}

// Lines of at most `w` columns, broken at a space where one is near.
function escposPartir(s, w) {
  let resto = Array.from(String(s));
  const out = [];
  while (resto.length > w) {
    let corte = resto.lastIndexOf(' ', w);
    if (corte < w / 2) corte = w;
    out.push(resto.slice(0, corte).join('').trimEnd());
    resto = Array.from(resto.slice(corte).join('').trimStart());
  }
  out.push(resto.join(''));
  return out;
}

function escposColunas(cfg) {
  return Number(cfg && cfg.largura) === 58 ? 32 : 48;
}

// A job for the printer: `linhas(rows)` adds receipt rows, the rest raw
// commands; `bytes()` gives the whole.
function escposTrabalho(cfg) {
  const pagina = Number(cfg && cfg.pagina) === 850 ? 850 : 860;
  const cols = escposColunas(cfg);
  const b = [];
  const cmd = (...xs) => b.push(...xs);
  const linha = (s) => {
    b.push(...escposTexto(s, pagina), 0x0a);
  };
  const j = {
    cols,
    iniciar() {
      cmd(0x1b, 0x40, 0x1b, 0x74, escposTabela(pagina).n);
      return j;
    },
    // Pin 2, 50 ms on and 500 ms off: the drawer's usual wiring.
    gaveta() {
      cmd(0x1b, 0x70, 0x00, 0x19, 0xfa);
      return j;
    },
    linhas(rows) {
      for (const r of rows) j.linha(r);
      return j;
    },
    linha(r) {
      if (r.k === 'esp') return j;
      if (r.k === 'regra') {
        linha('-'.repeat(cols));
        return j;
      }
      if (r.bold) cmd(0x1b, 0x45, 1);
      if (r.grande) cmd(0x1d, 0x21, 0x11);
      const w = r.grande ? Math.floor(cols / 2) : cols;
      if (r.k === 'c') {
        for (const p of escposPartir(r.t, w)) {
          const falta = w - escposLargura(p);
          linha(' '.repeat(Math.floor(falta / 2)) + p);
        }
      } else if (r.k === 'l') {
        for (const p of escposPartir(r.t, w)) linha(p);
      } else if (r.k === 'par') {
        const esq = (r.x ? '  ' : '') + r.t;
        const dir = r.r || '';
        if (escposLargura(esq) + 1 + escposLargura(dir) <= w) {
          linha(esq + ' '.repeat(w - escposLargura(esq) - escposLargura(dir)) + dir);
        } else {
          for (const p of escposPartir(esq, w)) linha(p);
          if (dir) for (const p of escposPartir(dir, w)) linha(' '.repeat(Math.max(0, w - escposLargura(p))) + p);
        }
      }
      if (r.grande) cmd(0x1d, 0x21, 0x00);
      if (r.bold) cmd(0x1b, 0x45, 0);
      return j;
    },
    texto(s) {
      linha(s);
      return j;
    },
    // Feeds the last line past the cutter, then cuts leaving a hinge.
    cortar() {
      cmd(0x1b, 0x64, 4, 0x1d, 0x56, 0x01);
      return j;
    },
    bytes() {
      return Uint8Array.from(b);
    },
  };
  return j;
}

// The receipt, `copias` times, each cut; the drawer opens once, first, so
// the change can be counted out while the receipt prints.
function escposTalao(d, e, cert, cfg, gaveta) {
  const j = escposTrabalho(cfg).iniciar();
  if (gaveta) j.gaveta();
  const rows = talaoLinhas(d, e, cert);
  const copias = Math.min(5, Math.max(1, Math.floor(num(cfg && cfg.copias)) || 1));
  for (let i = 0; i < copias; i++) j.linhas(rows).cortar();
  return j.bytes();
}
