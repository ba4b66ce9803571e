// The page's own PDF writer: receipts, documents and reports are drawn with
// the two standard fonts, which every reader has, so no font is embedded and
// a receipt stays a few kilobytes. Nothing here touches the DOM.
const PDF = (() => {
  const DEFAULT_COR = '#141923';

  // Unicode characters outside Latin-1 that WinAnsi still has a code for.
  const WINANSI = {
    0x20ac: 128, 0x201a: 130, 0x0192: 131, 0x201e: 132, 0x2026: 133, 0x2020: 134, 0x2021: 135,
    0x02c6: 136, 0x2030: 137, 0x0160: 138, 0x2039: 139, 0x0152: 140, 0x017d: 142, 0x2018: 145,
    0x2019: 146, 0x201c: 147, 0x201d: 148, 0x2022: 149, 0x2013: 150, 0x2014: 151, 0x02dc: 152,
    0x2122: 153, 0x0161: 154, 0x203a: 155, 0x0153: 156, 0x017e: 158, 0x0178: 159, 0x2212: 45,
  };
  const ESPACOS = [0x202f, 0x00a0, 0x2009];
  const RETICENCIAS = 133;

  // The WinAnsi byte of every UTF-16 unit, so that encoding costs one lookup
  // per character; a pair of surrogates is dealt with where it is read.
  const BYTE = new Uint8Array(0x10000).fill(63);
  for (let c = 32; c <= 126; c++) BYTE[c] = c;
  for (let c = 160; c <= 255; c++) BYTE[c] = c;
  for (const k of Object.keys(WINANSI)) BYTE[k] = WINANSI[k];
  for (const c of ESPACOS) BYTE[c] = 32;

  // ASCII that goes into a string literal as it is.
  const LIVRE = new Uint8Array(128);
  for (let c = 32; c <= 126; c++) LIVRE[c] = 1;
  LIVRE[40] = LIVRE[41] = LIVRE[92] = 0;

  // Widths indexed by the byte itself; the table starts at 32.
  function larguras(t) {
    const a = new Float64Array(256).fill(556);
    for (let b = 32; b <= 255; b++) a[b] = t[b - 32];
    return a;
  }
  const NORMAL = larguras(PDF_METRICAS.normal);
  const NEGRITO = larguras(PDF_METRICAS.negrito);

  // The encoded bytes of the text at hand, reused by every text.
  let BYTES = new Uint8Array(256);

  // One byte per character into BYTES, returning the count; what WinAnsi
  // lacks prints as "?".
  function codificar(t) {
    const n = t.length;
    if (BYTES.length < n + 1) BYTES = new Uint8Array(2 * n + 1);
    const b = BYTES;
    let m = 0;
    for (let i = 0; i < n; i++) {
      const c = t.charCodeAt(i);
      // A character beyond the basic plane is one character, printed once.
      if (c >= 0xd800 && c <= 0xdbff && i + 1 < n) {
        const lo = t.charCodeAt(i + 1);
        if (lo >= 0xdc00 && lo <= 0xdfff) {
          b[m++] = 63;
          i++;
          continue;
        }
      }
      b[m++] = BYTE[c];
    }
    return m;
  }

  function texto(s) {
    return s == null ? '' : typeof s === 'string' ? s : String(s);
  }

  function unidades(nb, t) {
    const b = BYTES;
    let u = 0;
    for (let i = 0; i < nb; i++) u += t[b[i]];
    return u;
  }

  // The line being laid out; content lines are ASCII, so any decoder turns
  // it into text.
  let LINHA = new Uint8Array(1024);
  const ASCII = new TextDecoder();

  // Copies an ASCII text at p, keeping room for `folga` more bytes after it.
  function poeTexto(s, p, folga) {
    const n = s.length;
    if (LINHA.length < p + n + folga) crescer(p + n + folga);
    const l = LINHA;
    for (let i = 0; i < n; i++) l[p++] = s.charCodeAt(i);
    return p;
  }

  // Copies bytes at p; the caller has made room for them.
  function poeBytes(b, p) {
    const l = LINHA;
    for (let i = 0; i < b.length; i++) l[p++] = b[i];
    return p;
  }

  function crescer(n) {
    const l = new Uint8Array(2 * n);
    l.set(LINHA);
    LINHA = l;
    VISTAS = [];
  }

  // The start of LINHA up to p, as a view kept for each length: lines come
  // in a few dozen lengths, and a new view per line is garbage the collector
  // has to sweep while the document's own lines pile up.
  let VISTAS = [];

  function linha(p) {
    let v = VISTAS[p];
    if (v === undefined) {
      v = LINHA.subarray(0, p);
      if (p < 512) VISTAS[p] = v;
    }
    return ASCII.decode(v);
  }

  // The first nb bytes of BYTES, escaped for a string literal, at p; the
  // caller has made room for four bytes each.
  function poeLiteral(nb, p) {
    const b = BYTES;
    const l = LINHA;
    for (let i = 0; i < nb; i++) {
      const c = b[i];
      if (c > 126) {
        l[p++] = 92;
        l[p++] = 48 + (c >> 6);
        l[p++] = 48 + ((c >> 3) & 7);
        l[p++] = 48 + (c & 7);
      } else {
        if (c === 40 || c === 41 || c === 92) l[p++] = 92;
        l[p++] = c;
      }
    }
    return p;
  }

  function literal(nb) {
    if (LINHA.length < 4 * nb + 2) crescer(4 * nb + 2);
    LINHA[0] = 40;
    const p = poeLiteral(nb, 1);
    LINHA[p] = 41;
    return linha(p + 1);
  }

  // Plain ASCII without ( ) \ is its own literal.
  function livre(t) {
    for (let i = 0; i < t.length; i++) {
      const c = t.charCodeAt(i);
      if (c > 126 || LIVRE[c] === 0) return false;
    }
    return true;
  }

  function width(s, bold, size) {
    const t = bold ? NEGRITO : NORMAL;
    return (unidades(codificar(texto(s)), t) * size) / 1000;
  }

  function lit(s) {
    const t = texto(s);
    return livre(t) ? '(' + t + ')' : literal(codificar(t));
  }

  // Two decimals, halves up, in the shortest form that reads back as the
  // value; a negative zero is 0. Within nine digits the hundredths read off
  // the integer give exactly what String(r / 100) would, without the cost of
  // turning a double into text.
  const CENTESIMOS = Array.from({ length: 100 }, (_, i) =>
    i === 0 ? '' : i % 10 === 0 ? '.' + i / 10 : i < 10 ? '.0' + i : '.' + i
  );

  function f(n) {
    const r = Math.round(n * 100);
    if (r >= 0 && r < 1e9) {
      const q = (r / 100) | 0;
      return q + CENTESIMOS[r - q * 100];
    }
    if (r < 0 && r > -1e9) {
      const q = (-r / 100) | 0;
      return '-' + q + CENTESIMOS[-r - q * 100];
    }
    return String(r / 100);
  }

  // f(n) written at p in LINHA, given r = Math.round(n * 100): an integer
  // passes without a box of its own. Room is left for at least one more
  // byte after the number.
  function poeCentesimos(r, p) {
    if (!(r > -1e9 && r < 1e9)) return poeTexto(String(r / 100), p, 16);
    if (LINHA.length < p + 16) crescer(p + 16);
    const l = LINHA;
    if (r < 0) {
      l[p++] = 45;
      r = -r;
    }
    const q = (r / 100) | 0;
    const c = r - q * 100;
    if (q >= 10) {
      let d = 1;
      while (d * 10 <= q) d *= 10;
      for (; d >= 1; d = (d / 10) | 0) l[p++] = 48 + (((q / d) | 0) % 10);
    } else l[p++] = 48 + q;
    if (c !== 0) {
      l[p++] = 46;
      l[p++] = 48 + ((c / 10) | 0);
      if (c % 10 !== 0) l[p++] = 48 + (c % 10);
    }
    return p;
  }

  // A report uses a handful of colours thousands of times.
  const CORES = new Map();

  function cor(hex) {
    const k = hex || DEFAULT_COR;
    let c = CORES.get(k);
    if (c === undefined) {
      const h = String(k).replace('#', '');
      c = [0, 2, 4].map((i) => f(parseInt(h.slice(i, i + 2), 16) / 255)).join(' ');
      CORES.set(k, c);
    }
    return c;
  }

  // The start of a text line, "BT /F1 8 Tf 0.08 0.1 0.14 rg ", as bytes, by
  // colour and size: a table repeats the same few thousands of times.
  const INICIOS = new Map();
  let ultimo = { color: undefined, size: NaN, par: null };

  function inicio(color, size, bold) {
    if (ultimo.color === color && ultimo.size === size) return ultimo.par[bold ? 1 : 0];
    let porTam = INICIOS.get(color);
    if (porTam === undefined) {
      if (INICIOS.size > 64) INICIOS.clear();
      porTam = new Map();
      INICIOS.set(color, porTam);
    }
    let par = porTam.get(size);
    if (par === undefined) {
      if (porTam.size > 256) porTam.clear();
      const resto = ` ${size} Tf ${cor(color)} rg `;
      par = [bytesAscii('BT /F1' + resto), bytesAscii('BT /F2' + resto)];
      porTam.set(size, par);
    }
    ultimo = { color, size, par };
    return par[bold ? 1 : 0];
  }

  function bytesAscii(s) {
    return Uint8Array.from(s, (c) => c.charCodeAt(0));
  }

  const B64 = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/';

  // Accepts plain base64 or a data address; anything else is not a JPEG.
  function base64Bytes(b64) {
    const s = String(b64 ?? '');
    const t = s.slice(s.indexOf(',') + 1).replace(/[\s=]+/g, '');
    if (/[^A-Za-z0-9+/]/.test(t) || t.length % 4 === 1) throw new Error('imagem JPEG inválida');
    const u = new Uint8Array((t.length * 3) >> 2);
    let bits = 0;
    let n = 0;
    let o = 0;
    for (let i = 0; i < t.length; i++) {
      bits = (bits << 6) | B64.indexOf(t[i]);
      n += 6;
      if (n >= 8) {
        n -= 8;
        u[o++] = (bits >> n) & 255;
      }
    }
    return u;
  }

  // Text cut from the end until it fits with "…" after it (at least one
  // character stays); the ellipsis takes the place after the kept bytes and
  // the new byte count is returned.
  function cortar(nb, u, t, size, maxW) {
    const ret = t[RETICENCIAS];
    let n = nb;
    while (n > 1 && ((u + ret) * size) / 1000 > maxW) {
      n--;
      u -= t[BYTES[n]];
    }
    BYTES[n] = RETICENCIAS;
    return n + 1;
  }

  const SEM_OPCOES = {};
  const UTF8 = new TextEncoder();
  // After the version line, four bytes above 127 tell transfer programs that
  // the file is binary.
  const CABECALHO_BINARIO = new Uint8Array([0xc3, 0xa2, 0xc3, 0xa3, 0xc3, 0x8f, 0xc3, 0x93]);

  class Doc {
    constructor(o = {}) {
      this.W = o.landscape ? 841.89 : 595.28;
      this.H = o.landscape ? 595.28 : 841.89;
      this.pages = [[]];
      this.cur = this.pages[0];
      this.imgs = [];
    }

    addPage() {
      this.cur = [];
      this.pages.push(this.cur);
      return this;
    }

    text(s, x, y, o = SEM_OPCOES) {
      let size = o.size || 8;
      const t = o.bold ? NEGRITO : NORMAL;
      const maxW = o.maxW;
      const str = texto(s);
      let u = 0;
      let i = 0;
      const n = str.length;
      for (; i < n; i++) {
        const c = str.charCodeAt(i);
        if (c > 126 || LIVRE[c] === 0) break;
        u += t[c];
      }
      // Plain ASCII drawn whole is copied as it is; anything else is encoded,
      // maybe cut, and escaped.
      const direto = i === n && !(maxW && (u * size) / 1000 > maxW && !o.fit);
      let nb = 0;
      if (!direto) {
        nb = codificar(str);
        u = unidades(nb, t);
        if (maxW && (u * size) / 1000 > maxW && !o.fit) {
          nb = cortar(nb, u, t, size, maxW);
          u = unidades(nb, t);
        }
      }
      let w = (u * size) / 1000;
      if (maxW && w > maxW && o.fit) {
        while (w > maxW && size > 3.6) {
          size -= 0.2;
          w = (u * size) / 1000;
        }
      }
      const px = o.align === 'right' ? x - w : o.align === 'center' ? x - w / 2 : x;
      // The line is laid out in bytes and made a string once: one flat string
      // per line instead of a chain of pieces that lives until the output.
      const ini = inicio(o.color, size, o.bold);
      if (LINHA.length < ini.length + 32) crescer(ini.length + 32);
      let p = poeBytes(ini, 0);
      p = poeCentesimos(Math.round(px * 100), p);
      LINHA[p++] = 32;
      p = poeCentesimos(Math.round((this.H - y) * 100), p);
      p = poeTexto(' Td (', p, 4 * n + 16);
      if (direto) p = poeTexto(str, p, 16);
      else p = poeLiteral(nb, p);
      p = poeTexto(') Tj ET', p, 0);
      this.cur.push(linha(p));
      return w;
    }

    rect(x, y, w, h, o = SEM_OPCOES) {
      // A table draws one behind every other row: laid out in bytes, like text.
      let p = 0;
      if (o.fill) p = poeTexto(' rg ', poeTexto(cor(o.fill), p, 0), 0);
      if (o.stroke) {
        p = poeTexto(' RG ', poeTexto(cor(o.stroke), p, 0), 0);
        p = poeTexto(' w ', poeCentesimos(Math.round((o.lw ?? 0.5) * 100), p), 0);
      }
      p = poeCentesimos(Math.round(x * 100), p);
      LINHA[p++] = 32;
      p = poeCentesimos(Math.round((this.H - y - h) * 100), p);
      LINHA[p++] = 32;
      p = poeCentesimos(Math.round(w * 100), p);
      LINHA[p++] = 32;
      p = poeCentesimos(Math.round(h * 100), p);
      p = poeTexto(o.fill && o.stroke ? ' re B' : o.fill ? ' re f' : ' re S', p, 0);
      this.cur.push(linha(p));
    }

    line(x1, y1, x2, y2, o = {}) {
      this.cur.push(
        [cor(o.color || '#555555'), 'RG', f(o.lw ?? 0.5), 'w', f(x1), f(this.H - y1), 'm', f(x2), f(this.H - y2), 'l', 'S'].join(' ')
      );
    }

    addJpeg(b64, pw, ph) {
      this.imgs.push({ u: base64Bytes(b64), pw, ph });
      return this.imgs.length - 1;
    }

    image(i, x, y, w, h) {
      this.cur.push(['q', f(w), 0, 0, f(h), f(x), f(this.H - y - h), 'cm', '/Im' + i, 'Do', 'Q'].join(' '));
    }

    output() {
      // Pieces first, each an ASCII text or bytes, so the total length is
      // known before the one buffer is made.
      const partes = [];
      const offsets = [];
      let pos = 0;
      const por = (p) => {
        partes.push(p);
        pos += p.length;
      };

      const nI = this.imgs.length;
      const nP = this.pages.length;
      const T = 4 + nI + 2 * nP;
      const paginaN = (i) => 5 + nI + 2 * i;

      por('%PDF-1.4\n%');
      por(CABECALHO_BINARIO);
      por('\n');

      const fixos = [
        '<< /Type /Catalog /Pages 2 0 R >>',
        `<< /Type /Pages /Kids [${this.pages.map((_, i) => paginaN(i) + ' 0 R').join(' ')}] /Count ${nP} >>`,
        '<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>',
        '<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold /Encoding /WinAnsiEncoding >>',
      ];
      fixos.forEach((corpo, i) => {
        offsets[i + 1] = pos;
        por(`${i + 1} 0 obj\n${corpo}\nendobj\n`);
      });
      this.imgs.forEach((img, i) => {
        offsets[5 + i] = pos;
        por(
          `${5 + i} 0 obj\n<< /Type /XObject /Subtype /Image /Width ${img.pw} /Height ${img.ph} /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode /Length ${img.u.length} >>\nstream\n`
        );
        por(img.u);
        por('\nendstream\nendobj\n');
      });
      const xobj = nI ? '/XObject << ' + this.imgs.map((_, i) => `/Im${i} ${5 + i} 0 R`).join(' ') + ' >>' : '';
      const caixa = `/MediaBox [0 0 ${f(this.W)} ${f(this.H)}]`;
      this.pages.forEach((linhas, i) => {
        const n = paginaN(i);
        offsets[n] = pos;
        por(
          `${n} 0 obj\n<< /Type /Page /Parent 2 0 R ${caixa} /Resources << /Font << /F1 3 0 R /F2 4 0 R >> ${xobj} >> /Contents ${n + 1} 0 R >>\nendobj\n`
        );
        // Content lines are ASCII (lit escapes every byte above 126), so the
        // string length is the byte count.
        const conteudo = linhas.join('\n');
        offsets[n + 1] = pos;
        por(`${n + 1} 0 obj\n<< /Length ${conteudo.length} >>\nstream\n`);
        por(conteudo);
        por('\nendstream\nendobj\n');
      });

      const X = pos;
      const xref = [`xref\n0 ${T + 1}\n0000000000 65535 f \n`];
      for (let n = 1; n <= T; n++) xref.push(String(offsets[n]).padStart(10, '0') + ' 00000 n \n');
      por(xref.join(''));
      por(`trailer\n<< /Size ${T + 1} /Root 1 0 R >>\nstartxref\n${X}\n%%EOF`);

      // Every text piece is ASCII, so encoding it writes exactly its length
      // in bytes.
      const out = new Uint8Array(pos);
      let o = 0;
      for (const p of partes) {
        if (typeof p === 'string') UTF8.encodeInto(p, o ? out.subarray(o) : out);
        else out.set(p, o);
        o += p.length;
      }
      return out;
    }
  }

  return { Doc, width, lit };
})();
