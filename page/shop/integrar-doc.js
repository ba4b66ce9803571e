// Turns an issued sales or purchase document into its balanced ledger entry.

function artigoDe(id) {
  if (!id) return null;
  return (ART().itens || []).find((a) => a && a.id === id) || null;
}

// An account field holding only blanks counts as empty, never as an account.
function codigoConta(v) {
  return String(v === undefined || v === null ? '' : v).trim();
}

function contaLinhaVenda(l) {
  if (codigoConta(l.conta)) return contaUsada(l.conta);
  const a = artigoDe(l.art);
  if (a && codigoConta(a.contaVenda)) return contaUsada(a.contaVenda);
  return contaInt(a && a.tipo === 'P' ? 'vendaP' : 'vendaS');
}

function contaLinhaCompra(l) {
  if (codigoConta(l.conta)) return contaUsada(l.conta);
  const a = artigoDe(l.art);
  if (a && codigoConta(a.contaCompra)) return contaUsada(a.contaCompra);
  return contaInt((a ? a.stock : l.stock) ? 'stock' : 'compraS');
}

function origemAdiantamento(d) {
  const id = Array.isArray(d.ref) ? d.ref[0] : null;
  if (!id) return false;
  const o = acharDoc('ven', id);
  return !!(o && o.d && o.d.tipo === 'FAD');
}

// Net amounts summed per account, in ascending code order.
function somarPorConta(linhas, contaDaLinha) {
  const soma = new Map();
  for (const l of linhas || []) {
    if (!l) continue;
    const c = contaDaLinha(l);
    soma.set(c, (soma.get(c) || 0) + (Number(l.liq) || 0));
  }
  return Array.from(soma.keys()).sort().map((c) => ({ conta: c, v: soma.get(c) }));
}

// The customer's (supplier's) ledger account. The walk-in customer that the
// point of sale creates has none, and a cloud record may name an account the
// local chart lacks: the first gets its own sub-account under the root of
// the settings, stored on its record, the second is created. The document
// keeps the account it was posted to.
function contaEntidade(d, m) {
  const ent = d.ent && typeof d.ent === 'object' ? d.ent : null;
  const nomeEnt = (ent && ent.nome) || (m === 'com' ? 'Fornecedor' : 'Cliente');
  if (ent && codigoConta(ent.conta)) return (ent.conta = contaUsada(ent.conta, nomeEnt));
  const lista = m === 'com' ? FOR() : CLI();
  const rec = ent && ent.id ? (lista.itens || []).find((x) => x && x.id === ent.id) : null;
  let code;
  if (rec && codigoConta(rec.conta)) {
    code = contaUsada(rec.conta, rec.nome || nomeEnt);
  } else {
    const s = integ();
    const kRaiz = m === 'com' ? 'forRaiz' : 'cliRaiz';
    const kDig = m === 'com' ? 'forDig' : 'cliDig';
    // A root cleared on the settings page would put the account at the top.
    const raiz = codigoConta(s[kRaiz]) || INTEG_BASE[kRaiz];
    // Records synchronised from the cloud may hold accounts the local chart
    // lacks; they are entered first, so their codes are never handed out again.
    const mapa = plano().map;
    for (const x of lista.itens || []) if (x && codigoConta(x.conta) && !mapa[codigoConta(x.conta)]) contaUsada(x.conta, x.nome);
    code = novaSubconta(raiz, s[kDig], (rec && rec.nome) || nomeEnt);
    if (rec) {
      rec.conta = code;
      Store.put((m === 'com' ? 'for-' : 'cli-') + S.emp, lista);
    }
  }
  if (ent) ent.conta = code;
  return code;
}

function linhaD(conta, v) {
  return { conta, d: v, c: 0 };
}

function linhaC(conta, v) {
  return { conta, d: 0, c: v };
}

function naoZero(v) {
  return Math.abs(Number(v) || 0) >= 0.005;
}

function valoresDoc(d) {
  const t = d.totais || {};
  const total = Number(t.total) || 0;
  const ret = Number(t.ret) || 0;
  return { total, iva: Number(t.iva) || 0, ret, pagar: total - ret };
}

function linhasVenda(d, t) {
  const v = valoresDoc(d);
  const L = [];
  if (t.liq) {
    L.push(linhaD(contaMeio(d.meio), v.pagar));
    if (naoZero(v.ret)) L.push(linhaD(contaInt('retCli'), v.ret));
    L.push(linhaC(contaEntidade(d, 'ven'), v.pagar + v.ret));
    return L;
  }
  if (t.est) {
    L.push(linhaD(contaEntidade(d, 'ven'), v.pagar + v.ret));
    L.push(linhaC(contaMeio(d.meio), v.pagar));
    if (naoZero(v.ret)) L.push(linhaC(contaInt('retCli'), v.ret));
    return L;
  }
  const adiant = t.adiant || (d.tipo === 'NC' && origemAdiantamento(d));
  const receitas = receitasAcertadas(somarPorConta(d.linhas, adiant ? () => contaInt('adiantCli') : contaLinhaVenda), v.total - v.iva);
  const nc = (t.sinal || 0) < 0;
  const rec = nc ? linhaD : linhaC;
  if (t.paga) {
    L.push(linhaD(contaMeio(d.meio), v.pagar));
    if (naoZero(v.ret)) L.push(linhaD(contaInt('retCli'), v.ret));
  } else {
    L.push((nc ? linhaC : linhaD)(contaEntidade(d, 'ven'), v.total));
  }
  for (const r of receitas) L.push(rec(r.conta, r.v));
  if (naoZero(v.iva)) L.push(rec(contaInt('ivaLiq'), v.iva));
  return L;
}

// The IVA line carries exactly the document's IVA; revenue takes what the
// total leaves after it. Rounded line amounts may sum a cent or two away
// from that, and the difference goes to the largest revenue line, never to
// the tax.
function receitasAcertadas(receitas, alvo) {
  const out = receitas.map((r) => ({ conta: r.conta, v: arred2(r.v) }));
  if (!out.length) return out;
  let soma = 0;
  for (const r of out) soma += r.v;
  const dif = arred2(alvo - soma);
  if (dif) {
    let maior = out[0];
    for (const r of out) if (Math.abs(r.v) > Math.abs(maior.v)) maior = r;
    maior.v = arred2(maior.v + dif);
  }
  return out;
}

const IVA_DED_ORDEM = ['ivaDedE', 'ivaDedO', 'ivaDedI'];

function grupoIvaDed(conta) {
  if (conta[0] === '2') return 'ivaDedE';
  if (conta[0] === '1') return 'ivaDedI';
  return 'ivaDedO';
}

function linhasCompra(d, t) {
  const v = valoresDoc(d);
  const L = [];
  if (t.liq) {
    L.push(linhaD(contaEntidade(d, 'com'), v.pagar + v.ret));
    L.push(linhaC(contaMeio(d.meio), v.pagar));
    if (naoZero(v.ret)) L.push(linhaC(contaInt('retFor'), v.ret));
    return L;
  }
  const nc = (t.sinal || 0) < 0;
  const custo = nc ? linhaC : linhaD;
  const ivaGr = { ivaDedE: 0, ivaDedO: 0, ivaDedI: 0 };
  const porConta = somarPorConta(d.linhas, (l) => {
    const c = contaLinhaCompra(l);
    ivaGr[grupoIvaDed(c)] += (Number(l.liq) || 0) * (Number(l.iva) || 0) / 100;
    return c;
  });
  for (const r of porConta) L.push(custo(r.conta, r.v));
  for (const k of IVA_DED_ORDEM) if (ivaGr[k] > 0.004) L.push(custo(contaInt(k), ivaGr[k]));
  if (t.paga) {
    L.push(linhaC(contaMeio(d.meio), v.pagar));
    if (naoZero(v.ret)) L.push(linhaC(contaInt('retFor'), v.ret));
  } else {
    L.push((nc ? linhaD : linhaC)(contaEntidade(d, 'com'), v.total));
  }
  return L;
}

function integrarDoc(d) {
  const t = d && TIPOS[d.tipo];
  if (!t || !t.lanc || (t.m !== 'ven' && t.m !== 'com')) return null;
  // Refused before any account or sub-account is created for it.
  if (periodoBloqueado(d.data)) throw new Error(msgBloqueio(d.data));
  const tes = !!(t.liq || t.est);
  const nome = (d.ent && d.ent.nome) || '';
  const reg = { data: d.data, gen: t.m, ref: 'doc-' + d.id };
  if (t.m === 'ven') {
    Object.assign(reg, {
      diario: diarioInt(tes ? 'diarioT' : 'diarioV'),
      diarioNome: tes ? 'Tesouraria' : 'Vendas',
      desc: d.numero + ' · ' + nome,
      linhas: linhasVenda(d, t),
    });
  } else {
    Object.assign(reg, {
      diario: diarioInt(tes ? 'diarioT' : 'diarioC'),
      diarioNome: tes ? 'Tesouraria' : 'Compras',
      desc: d.numero + (d.docExt ? ' (' + d.docExt + ')' : '') + ' · ' + nome,
      linhas: linhasCompra(d, t),
    });
  }
  return lancGen(reg);
}
