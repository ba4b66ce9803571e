// Reads what a receipt printer was sent, as the printer would: commands
// taken apart, text decoded in the code page the job selected. Written
// apart from the page's encoder, and decoding with the system's iconv
// tables, so that a fault in the page's tables shows here.
import { execFileSync } from 'node:child_process';

// ESC t n → the code page iconv knows it by.
const PAGINAS = { 0: 'CP437', 2: 'CP850', 3: 'CP860' };

function decodificar(bytes, pagina) {
  return execFileSync('iconv', ['-f', pagina, '-t', 'UTF-8'], { input: Buffer.from(bytes) }).toString('utf8');
}

// { linhas: [{ t, bold, grande, pagina }], cortes, gavetas, paginas, estado }
// `cortes` and `gavetas` count the cut and drawer commands in order of
// appearance, with the line count before each.
export function lerEscPos(buf) {
  const b = Uint8Array.from(buf);
  const linhas = [];
  const cortes = [];
  const gavetas = [];
  const paginas = [];
  let estado = 0;
  let pagina = 'CP437';
  let bold = false;
  let grande = false;
  let atual = [];
  const fimDeLinha = () => {
    linhas.push({ bytes: atual, bold, grande, pagina });
    atual = [];
  };
  for (let i = 0; i < b.length; ) {
    const c = b[i];
    if (c === 0x0a) {
      fimDeLinha();
      i += 1;
    } else if (c === 0x1b) {
      const op = b[i + 1];
      if (op === 0x40) {
        bold = false;
        grande = false;
        pagina = 'CP437';
        i += 2;
      } else if (op === 0x74) {
        if (!(b[i + 2] in PAGINAS)) throw new Error('unknown code page ' + b[i + 2]);
        pagina = PAGINAS[b[i + 2]];
        paginas.push(pagina);
        i += 3;
      } else if (op === 0x45) {
        bold = b[i + 2] === 1;
        i += 3;
      } else if (op === 0x64) i += 3;
      else if (op === 0x70) {
        gavetas.push({ pino: b[i + 2], antes: linhas.length });
        i += 5;
      } else throw new Error('unknown ESC command 0x' + op.toString(16) + ' at ' + i);
    } else if (c === 0x1d) {
      const op = b[i + 1];
      if (op === 0x21) {
        grande = b[i + 2] === 0x11;
        i += 3;
      } else if (op === 0x56) {
        cortes.push({ antes: linhas.length });
        i += b[i + 2] >= 65 ? 4 : 3;
      } else throw new Error('unknown GS command 0x' + op.toString(16) + ' at ' + i);
    } else if (c === 0x10 && b[i + 1] === 0x04) {
      estado++;
      i += 3;
    } else if (c < 0x20) {
      throw new Error('stray control byte 0x' + c.toString(16) + ' at ' + i);
    } else {
      atual.push(c);
      i += 1;
    }
  }
  if (atual.length) fimDeLinha();
  for (const l of linhas) {
    l.t = decodificar(l.bytes, l.pagina);
    l.colunas = l.bytes.length;
    delete l.bytes;
  }
  return { linhas, cortes, gavetas, paginas, estado };
}

// The words of a text, in order, as a person reads them: rules, spacing and
// the dashes no receipt code page has are left out.
export function palavras(txt) {
  return String(txt).replace(/[—–]/g, '-').split(/\s+/).filter((w) => w && !/^-+$/.test(w));
}
