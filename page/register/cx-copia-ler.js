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

// Index just past the string that opens at `i` (its quote).
function cxFimTexto(b, i, fim) {
  for (i++; i < fim; i++) {
    if (b[i] === 92) i++;
    else if (b[i] === 34) return i + 1;
  }
  throw new Error('texto por terminar');
}

// The members of the JSON object in b[ini, fim), one at a time: [name,
// start, end] of each value's bytes. The values themselves are not checked
// here: whoever parses one finds its faults.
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
    for (; i < fim; i++) {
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
  let pausa = Date.now();
  for (const [k, v0, v1] of cxMembros(b, ini, fim)) {
    if (CX_CHAVE_VENDAS.test(k)) {
      const c = JSON.parse(dec.decode(b.subarray(v0, v1)));
      if (cada) await cada(k, c);
      else docs[k] = c;
    }
    if (Date.now() - pausa > 50) {
      if (avancar) avancar(Math.floor(((v1 - ini) * 100) / (fim - ini || 1)));
      await new Promise((r) => setTimeout(r, 0));
      pausa = Date.now();
    }
  }
  return docs;
}

// A recovery file: when it was made, and its sales (or each container to
// `cada`, as above).
async function cxLerFicheiroCopia(b, avancar = null, cada = null) {
  const dec = new TextDecoder();
  const m = new Map(Array.from(cxMembros(b), ([k, v0, v1]) => [k, [v0, v1]]));
  const docs = m.get('docs');
  if (!docs || b[docs[0]] !== 123) throw new Error('sem docs');
  const criado = m.get('criado');
  return {
    criado: criado ? JSON.parse(dec.decode(b.subarray(criado[0], criado[1]))) : '',
    docs: await cxVendasDoMapa(b, docs[0], docs[1], avancar, cada),
  };
}
