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
  const ESPACOS = { 0x202f: 1, 0x00a0: 1, 0x2009: 1 };
  const RETICENCIAS = 133;

  function codigo(cp) {
    if (ESPACOS[cp]) return 32;
    if ((cp >= 32 && cp <= 126) || (cp >= 160 && cp <= 255)) return cp;
    return WINANSI[cp] || 63;
  }

  // One byte per character; what WinAnsi lacks prints as "?".
  function enc(s) {
    if (s == null) return [];
    const t = typeof s === 'string' ? s : String(s);
    const out = new Array(t.length);
    let n = 0;
    for (let i = 0; i < t.length; i++) {
      let cp = t.charCodeAt(i);
      if (cp >= 32 && cp <= 126) {
        out[n++] = cp;
        continue;
      }
      // A character beyond the basic plane is one character, printed once.
      if (cp >= 0xd800 && cp <= 0xdbff && i + 1 < t.length) {
        const lo = t.charCodeAt(i + 1);
        if (lo >= 0xdc00 && lo <= 0xdfff) {
          cp = 0x10000 + ((cp - 0xd800) << 10) + (lo - 0xdc00);
          i++;
        }
      }
      out[n++] = codigo(cp);
    }
    out.length = n;
    return out;
  }

  function unidades(bytes, bold) {
    const t = bold ? PDF_METRICAS.negrito : PDF_METRICAS.normal;
    let u = 0;
    for (const b of bytes) u += b >= 32 && b <= 255 ? t[b - 32] : 556;
    return u;
  }

  function largura(bytes, bold, size) {
    return (unidades(bytes, bold) * size) / 1000;
  }

  function width(s, bold, size) {
    return largura(enc(s), bold, size);
  }

  function simples(bytes) {
    for (const b of bytes) if (b < 32 || b > 126 || b === 40 || b === 41 || b === 92) return false;
    return true;
  }

  function litBytes(bytes) {
    // Most table cells are plain ASCII and need no escaping.
    if (bytes.length < 4096 && simples(bytes)) return '(' + String.fromCharCode.apply(null, bytes) + ')';
    let o = '(';
    for (const b of bytes) {
      if (b === 40 || b === 41 || b === 92) o += '\\' + String.fromCharCode(b);
      else if (b > 126) o += '\\' + b.toString(8).padStart(3, '0');
      else o += String.fromCharCode(b);
    }
    return o + ')';
  }

  function lit(s) {
    return litBytes(enc(s));
  }

  // Two decimals, halves up; String() already gives the shortest form and
  // writes a negative zero as 0.
  function f(n) {
    return String(Math.round(n * 100) / 100);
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
  // character stays).
  function cortar(bytes, bold, size, maxW) {
    const t = bold ? PDF_METRICAS.negrito : PDF_METRICAS.normal;
    const ret = t[RETICENCIAS - 32];
    let u = unidades(bytes, bold);
    let n = bytes.length;
    while (n > 1 && ((u + ret) * size) / 1000 > maxW) {
      n--;
      u -= t[bytes[n] - 32];
    }
    return bytes.slice(0, n).concat(RETICENCIAS);
  }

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

    text(s, x, y, o = {}) {
      let size = o.size || 8;
      let bytes = enc(s);
      let w = largura(bytes, o.bold, size);
      if (o.maxW && w > o.maxW) {
        if (o.fit) {
          while (w > o.maxW && size > 3.6) {
            size -= 0.2;
            w = largura(bytes, o.bold, size);
          }
        } else {
          bytes = cortar(bytes, o.bold, size, o.maxW);
          w = largura(bytes, o.bold, size);
        }
      }
      const px = o.align === 'right' ? x - w : o.align === 'center' ? x - w / 2 : x;
      this.cur.push(
        `BT /F${o.bold ? 2 : 1} ${size} Tf ${cor(o.color)} rg ${f(px)} ${f(this.H - y)} Td ${litBytes(bytes)} Tj ET`
      );
      return w;
    }

    rect(x, y, w, h, o = {}) {
      const t = [];
      if (o.fill) t.push(cor(o.fill), 'rg');
      if (o.stroke) t.push(cor(o.stroke), 'RG', f(o.lw ?? 0.5), 'w');
      t.push(f(x), f(this.H - y - h), f(w), f(h), 're', o.fill && o.stroke ? 'B' : o.fill ? 'f' : 'S');
      this.cur.push(t.join(' '));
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
      const partes = [];
      const offsets = [];
      let pos = 0;
      const ascii = (s) => {
        partes.push(s);
        pos += s.length;
      };
      const bytes = (u) => {
        partes.push(u);
        pos += u.length;
      };
      const objeto = (n, corpo) => {
        offsets[n] = pos;
        ascii(`${n} 0 obj\n`);
        corpo();
        ascii('\nendobj\n');
      };

      const nI = this.imgs.length;
      const nP = this.pages.length;
      const T = 4 + nI + 2 * nP;
      const paginaN = (i) => 5 + nI + 2 * i;

      ascii('%PDF-1.4\n%');
      bytes(new Uint8Array([0xc3, 0xa2, 0xc3, 0xa3, 0xc3, 0x8f, 0xc3, 0x93]));
      ascii('\n');

      objeto(1, () => ascii('<< /Type /Catalog /Pages 2 0 R >>'));
      const kids = this.pages.map((_, i) => paginaN(i) + ' 0 R').join(' ');
      objeto(2, () => ascii(`<< /Type /Pages /Kids [${kids}] /Count ${nP} >>`));
      objeto(3, () => ascii('<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>'));
      objeto(4, () => ascii('<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold /Encoding /WinAnsiEncoding >>'));
      this.imgs.forEach((img, i) =>
        objeto(5 + i, () => {
          ascii(
            `<< /Type /XObject /Subtype /Image /Width ${img.pw} /Height ${img.ph} /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode /Length ${img.u.length} >>\nstream\n`
          );
          bytes(img.u);
          ascii('\nendstream');
        })
      );
      const xobj = nI ? '/XObject << ' + this.imgs.map((_, i) => `/Im${i} ${5 + i} 0 R`).join(' ') + ' >>' : '';
      this.pages.forEach((linhas, i) => {
        objeto(paginaN(i), () =>
          ascii(
            `<< /Type /Page /Parent 2 0 R /MediaBox [0 0 ${f(this.W)} ${f(this.H)}] /Resources << /Font << /F1 3 0 R /F2 4 0 R >> ${xobj} >> /Contents ${paginaN(i) + 1} 0 R >>`
          )
        );
        // Content lines are ASCII (lit escapes every byte above 126), so the
        // string length is the byte count.
        const conteudo = linhas.join('\n');
        objeto(paginaN(i) + 1, () => ascii(`<< /Length ${conteudo.length} >>\nstream\n${conteudo}\nendstream`));
      });

      const X = pos;
      let xref = `xref\n0 ${T + 1}\n0000000000 65535 f \n`;
      for (let n = 1; n <= T; n++) xref += String(offsets[n]).padStart(10, '0') + ' 00000 n \n';
      ascii(xref);
      ascii(`trailer\n<< /Size ${T + 1} /Root 1 0 R >>\nstartxref\n${X}\n%%EOF`);

      // One join at the end; every text piece is ASCII, so encoding it
      // writes exactly its length in bytes.
      const out = new Uint8Array(pos);
      const te = new TextEncoder();
      let o = 0;
      for (const p of partes) {
        if (typeof p === 'string') te.encodeInto(p, out.subarray(o));
        else out.set(p, o);
        o += p.length;
      }
      return out;
    }
  }

  return { Doc, width, lit };
})();
