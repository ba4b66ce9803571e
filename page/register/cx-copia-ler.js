// Reading a shop's file (a copy, or a recovery file) as bytes. A file of
// years is longer than the longest string the page can make, so it is never
// decoded whole: its members are found in the bytes, and only the ones a
// screen needs are decoded and parsed.

// A month's sales container, of any company: what the backups screen counts
// and weighs, in a copy or in the shop itself.
const CX_CHAVE_VENDAS = /^ven-.+-\d{4}-\d{2}$/;

function cxEspaco(c) {
  return c === 32 || c === 9 || c === 10 || c === 13;
}

// Index just past the string that opens at `i` (its quote). The next quote
// is found by the typed array's own search, many times quicker than a loop
// here over every byte; it ends the string unless an odd run of
// backslashes escapes it.
function cxFimTexto(b, i, fim) {
  for (;;) {
    const q = b.indexOf(34, i + 1);
    if (q < 0 || q >= fim) throw new Error('texto por terminar');
    let barras = 0;
    while (b[q - 1 - barras] === 92) barras++;
    if (barras % 2 === 0) return q + 1;
    i = q;
  }
}

// How far into one value the search for its end goes before it lets its
// reader pause: a year's ledger is tens of MiB.
const CX_PASSO_MEMBRO = 1 << 20;

// The members of the JSON object in b[ini, fim), one at a time: [name,
// start, end] of each value's bytes. The values themselves are not checked
// here: whoever parses one finds its faults. Inside a long value it also
// gives [null, start, where it got to], so that its reader may let the page
// go on; such entries name no member.
function* cxMembros(b, ini = 0, fim = b.length) {
  const dec = new TextDecoder();
  let i = ini;
  const saltar = () => { while (i < fim && cxEspaco(b[i])) i++; };
  saltar();
  if (b[i] !== 123) throw new Error('não é um objecto');
  i++;
  saltar();
  if (b[i] === 125) return;
  for (;;) {
    saltar();
    if (b[i] !== 34) throw new Error('falta o nome de um membro');
    const n0 = i;
    i = cxFimTexto(b, i, fim);
    const nome = JSON.parse(dec.decode(b.subarray(n0, i)));
    saltar();
    if (b[i] !== 58) throw new Error('falta «:»');
    i++;
    saltar();
    const v0 = i;
    let prof = 0;
    let passo = i + CX_PASSO_MEMBRO;
    for (; i < fim; i++) {
      if (i >= passo) {
        yield [null, v0, i];
        passo = i + CX_PASSO_MEMBRO;
      }
      const c = b[i];
      if (c === 34) i = cxFimTexto(b, i, fim) - 1;
      else if (c === 123 || c === 91) prof++;
      else if (c === 125 || c === 93) {
        if (prof === 0) break;
        prof--;
      } else if (c === 44 && prof === 0) break;
    }
    if (i >= fim) throw new Error('objecto por terminar');
    let v1 = i;
    while (v1 > v0 && cxEspaco(b[v1 - 1])) v1--;
    if (v1 === v0) throw new Error('falta o valor de ' + nome);
    yield [nome, v0, v1];
    if (b[i] === 125) return;
    if (b[i] !== 44) throw new Error('objecto mal fechado');
    i++;
  }
}

// The sales containers of the docs map in b[ini, fim), parsed, and nothing
// else of it: what the backups screen weighs and counts. Years of sales take
// seconds to read: the page is let go between pieces, so it never freezes,
// and `avancar` is told the share read. Given `cada`, each container goes to
// it as soon as it is parsed and none is kept.
async function cxVendasDoMapa(b, ini = 0, fim = b.length, avancar = null, cada = null) {
  const dec = new TextDecoder();
  const docs = {};
  const pausar = cxPausas();
  for (const [k, v0, v1] of cxMembros(b, ini, fim)) {
    if (k !== null && CX_CHAVE_VENDAS.test(k)) {
      const c = JSON.parse(dec.decode(b.subarray(v0, v1)));
      if (cada) await cada(k, c);
      else docs[k] = c;
    }
    await pausar(() => avancar && avancar(Math.floor(((v1 - ini) * 100) / (fim - ini || 1))));
  }
  return docs;
}

// Lets the page go on once the work has held it for some 50 ms since the
// last pause; `antes`, when given, first says how far the work got.
function cxPausas() {
  let desde = Date.now();
  return async (antes) => {
    if (Date.now() - desde <= 50) return;
    if (antes) antes();
    await new Promise((r) => setTimeout(r, 0));
    desde = Date.now();
  };
}

// A recovery file: when it was made, and its sales (or each container to
// `cada`, as above).
async function cxLerFicheiroCopia(b, avancar = null, cada = null) {
  const dec = new TextDecoder();
  // The file's own members: its docs span nearly all of it.
  const m = new Map();
  const pausar = cxPausas();
  for (const [k, v0, v1] of cxMembros(b)) {
    if (k !== null) m.set(k, [v0, v1]);
    await pausar();
  }
  const docs = m.get('docs');
  if (!docs || b[docs[0]] !== 123) throw new Error('sem docs');
  const criado = m.get('criado');
  return {
    criado: criado ? JSON.parse(dec.decode(b.subarray(criado[0], criado[1]))) : '',
    docs: await cxVendasDoMapa(b, docs[0], docs[1], avancar, cada),
  };
}
