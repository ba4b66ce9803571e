// Draws the program's icon (a receipt over a rounded tile) and writes it as
// one .ico holding 256, 48, 32 and 16 pixel images, PNG-compressed, or, for
// the Linux desktop entries, as the one 256 pixel PNG.
// Usage: node icone.mjs <output.ico> | node icone.mjs --png <output.png>
import fs from 'node:fs';
import zlib from 'node:zlib';

const TAMANHOS = [256, 48, 32, 16];
const AMOSTRAS = 4; // per axis: smooth edges at every size

// Shapes in a 0..1 square, painted in order; each returns true when a point is inside.
const redondo = (x0, y0, x1, y1, r) => (x, y) => {
  if (x < x0 || x > x1 || y < y0 || y > y1) return false;
  const cx = Math.min(Math.max(x, x0 + r), x1 - r);
  const cy = Math.min(Math.max(y, y0 + r), y1 - r);
  return (x - cx) ** 2 + (y - cy) ** 2 <= r * r;
};
const recibo = (x, y) => {
  if (x < 0.28 || x > 0.72 || y < 0.16) return false;
  // A torn lower edge: small teeth.
  const dente = 0.04 * Math.abs(((x - 0.28) / 0.055) % 2 - 1);
  return y <= 0.8 + dente;
};
const linha = (y0, x1) => (x, y) => x >= 0.35 && x <= x1 && y >= y0 && y <= y0 + 0.045;
const CAMADAS = [
  [redondo(0.04, 0.04, 0.96, 0.96, 0.2), [13, 110, 110, 255]],
  [recibo, [250, 250, 245, 255]],
  [linha(0.28, 0.65), [13, 110, 110, 255]],
  [linha(0.4, 0.58), [150, 160, 160, 255]],
  [linha(0.5, 0.62), [150, 160, 160, 255]],
  [linha(0.63, 0.65), [240, 170, 30, 255]],
];

function pixel(x, y) {
  let cor = [0, 0, 0, 0];
  for (const [dentro, c] of CAMADAS) if (dentro(x, y)) cor = c;
  return cor;
}

function desenhar(n) {
  const rgba = Buffer.alloc(n * n * 4);
  for (let py = 0; py < n; py++) {
    for (let px = 0; px < n; px++) {
      const soma = [0, 0, 0, 0];
      for (let sy = 0; sy < AMOSTRAS; sy++) {
        for (let sx = 0; sx < AMOSTRAS; sx++) {
          const c = pixel((px + (sx + 0.5) / AMOSTRAS) / n, (py + (sy + 0.5) / AMOSTRAS) / n);
          for (let k = 0; k < 3; k++) soma[k] += c[k] * c[3];
          soma[3] += c[3];
        }
      }
      const i = (py * n + px) * 4;
      const a = soma[3] / (AMOSTRAS * AMOSTRAS);
      for (let k = 0; k < 3; k++) rgba[i + k] = soma[3] ? Math.round(soma[k] / soma[3]) : 0;
      rgba[i + 3] = Math.round(a);
    }
  }
  return rgba;
}

const CRC = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
function crc32(buf) {
  let c = 0xffffffff;
  for (const b of buf) c = CRC[(c ^ b) & 255] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}
function bloco(tipo, dados) {
  const cab = Buffer.alloc(8);
  cab.writeUInt32BE(dados.length, 0);
  cab.write(tipo, 4, 'latin1');
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(Buffer.concat([cab.subarray(4), dados])));
  return Buffer.concat([cab, dados, crc]);
}
function png(n, rgba) {
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(n, 0);
  ihdr.writeUInt32BE(n, 4);
  ihdr.set([8, 6, 0, 0, 0], 8); // 8-bit RGBA
  const linhas = Buffer.alloc(n * (n * 4 + 1));
  for (let y = 0; y < n; y++) rgba.copy(linhas, y * (n * 4 + 1) + 1, y * n * 4, (y + 1) * n * 4);
  return Buffer.concat([
    Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]),
    bloco('IHDR', ihdr),
    bloco('IDAT', zlib.deflateSync(linhas, { level: 9 })),
    bloco('IEND', Buffer.alloc(0)),
  ]);
}

if (process.argv[2] === '--png') {
  fs.writeFileSync(process.argv[3], png(256, desenhar(256)));
  process.exit(0);
}

const imagens = TAMANHOS.map((n) => png(n, desenhar(n)));
const cabecalho = Buffer.alloc(6);
cabecalho.writeUInt16LE(1, 2); // icon
cabecalho.writeUInt16LE(imagens.length, 4);
let deslocamento = 6 + 16 * imagens.length;
const entradas = imagens.map((img, i) => {
  const e = Buffer.alloc(16);
  e[0] = TAMANHOS[i] & 255; // 0 stands for 256
  e[1] = TAMANHOS[i] & 255;
  e.writeUInt16LE(1, 4); // planes
  e.writeUInt16LE(32, 6); // bits per pixel
  e.writeUInt32LE(img.length, 8);
  e.writeUInt32LE(deslocamento, 12);
  deslocamento += img.length;
  return e;
});
fs.writeFileSync(process.argv[2], Buffer.concat([cabecalho, ...entradas, ...imagens]));
