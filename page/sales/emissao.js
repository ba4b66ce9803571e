/* global estornoDe, adiantRestante, liqExcesso */
// Issuing: validation, totals, numbering, digest, posting and storing of one
// document. Issues run one at a time for the whole page: each waits for the
// digest between taking its number and storing its record, and two that
// overlapped there would chain to the same previous document or each create
// the same month's container.
let FILA_EMISSAO = Promise.resolve();

function gravarDocumento(DF) {
  const vez = FILA_EMISSAO.then(() => emissaoDocumento(DF));
  FILA_EMISSAO = vez.catch(() => {});
  return vez;
}

function erroEmissao(msg) {
  return new Error(msg);
}

function perfilConsulta() {
  return !!(S.user && S.user.perfil === 'cliente');
}

async function emissaoDocumento(DF) {
  // The store would refuse the writes one by one; refuse the issue whole
  // instead of reporting a sale that was never kept.
  if (perfilConsulta()) throw erroEmissao('Perfil de consulta: não é possível alterar dados.');
  if (Store.soLeitura()) throw erroEmissao(MSG_SO_LEITURA);
  if (!DF.data || !/^\d{4}-\d{2}-\d{2}$/.test(String(DF.data))) throw erroEmissao('Indique a data.');
  if (periodoBloqueado(DF.data)) throw erroEmissao(msgBloqueio(DF.data));
  const T = TIPOS[DF.tipo];
  if (!T) throw erroEmissao('Tipo de documento desconhecido.');
  if (T.m !== 'stk' && !DF.ent && !T.est) {
    throw erroEmissao(T.m === 'com' ? 'Escolha o fornecedor.' : 'Escolha o cliente.');
  }
  await lerParaEmitir(DF, T);
  if (T.est) prepararEstorno(DF);
  if (T.liq || T.est) totaisLiquidacao(DF);
  else validarLinhas(DF, T);

  const k = docKeyM(T.m, DF.data);
  // Never put a new list over a month's documents that cannot be read.
  const cont = Store.get(k);
  if (cont && cont.docs !== undefined && !Array.isArray(cont.docs)) {
    throw erroEmissao('Os documentos de ' + k + ' estão danificados.');
  }
  const ix = idxSeries(T.m);
  if (tipoEncadeado(DF.tipo)) await numerarEmSerie(DF, ix);
  else numerarNoAno(DF, ix);

  const rec = JSON.parse(JSON.stringify(DF));
  rec.id = uid();
  rec.estado = 'N';
  rec.user = (S.user && S.user.user) || '';
  if (T.lanc && integ().auto) {
    try {
      const l = await integrarDoc(rec);
      if (l && l.id) rec.lanc = l.id;
    } catch (e) {
      throw erroEmissao('Integração contabilística: ' + ((e && e.message) || e));
    }
  }
  guardarNoContentor(ix, k, rec);
  audit('Documento emitido', rec.numero, (rec.ent ? (rec.ent.nome || '') + ' · ' : '') + fmt(rec.totais.total));
  await documentoEmDisco();
  return rec;
}

// A document is reported issued only once it is on disk: a power cut after
// the success dialog must not take it. A shell that does not answer in time
// leaves the save retrying and the caller told (Store.porGravar); a window
// that lost the register never kept the document.
const EMISSAO_DISCO_MS = 8000;

async function documentoEmDisco() {
  if (!modoCaixa()) return;
  let t = null;
  const limite = new Promise((r) => { t = setTimeout(() => r(false), EMISSAO_DISCO_MS); });
  try {
    await Promise.race([Store.gravarJa(), limite]);
  } catch (e) {
    throw erroEmissao(MSG_OUTRA_JANELA + ' O documento não foi guardado.');
  } finally {
    clearTimeout(t);
  }
}

// What issuing reads must be in memory first. A sale at the counter needs
// its month, its year's ledger and log, the counters and the last document
// of its series; anything else (receipts, credit notes, purchases, a new
// customer account, a date outside the months read) waits for the whole
// history.
async function lerParaEmitir(DF, T) {
  if (Store.completo) return;
  const contaSabida = !(T.lanc && integ().auto) || contaEntidadeSabida(DF, T);
  const simples = T.m === 'ven' && tipoEncadeado(DF.tipo) && !T.est && !T.liq
    && !(DF.ref || []).length && !(DF.liq || []).length && contaSabida;
  if (!simples) {
    await Store.carregarTudo();
    return;
  }
  const ano = DF.data.slice(0, 4);
  await Store.carregar([docKeyM(T.m, DF.data), 'mov-' + S.emp + '-' + ano, 'ser-' + S.emp,
    'log-' + (S.emp || 'geral') + '-' + new Date().getFullYear()]);
  await lerCaudaSerie(T.m, DF.tipo, DF.serie || ano);
}

// The customer's ledger account is known without the chart: a new one would
// be chosen among every code the ledger ever used.
function contaEntidadeSabida(DF, T) {
  const ent = DF.ent && typeof DF.ent === 'object' ? DF.ent : null;
  if (ent && String(ent.conta == null ? '' : ent.conta).trim()) return true;
  const lista = T.m === 'com' ? FOR() : CLI();
  const rec = ent && ent.id ? (lista.itens || []).find((x) => x && x.id === ent.id) : null;
  return !!(rec && String(rec.conta == null ? '' : rec.conta).trim());
}

// Reads sales months, newest first, until the last document of the series
// is certainly among those read: containers are kept by month of the
// document's date and a series never goes back in date, so once the newest
// document found sits in a month newer than every month not read, nothing
// unread can come after it.
async function lerCaudaSerie(m, tipo, serie) {
  const pre = m + '-' + S.emp + '-';
  // The tail is nearly always in the newest month not read; a series left
  // idle for long gets more months per read.
  let n = 1;
  for (;;) {
    if (Store.completo) return;
    const falta = Store.falta(Store.chavesCom(pre).filter((k) => /^\d{4}-\d{2}$/.test(k.slice(pre.length)))).sort();
    if (!falta.length) return;
    const ix = idxSeries(m);
    const par = idxPar(ix, tipo, serie);
    if (par && docKeyM(m, par.ult.data) > falta[falta.length - 1]) return;
    if (!par && serieNuncaNumerada(ix, tipo, serie)) return;
    await Store.carregar(falta.slice(-n));
    n = Math.min(n * 2, 12);
  }
}

// Counters are stored before a number is used, so a series without one was
// never numbered here, as long as the counters agree with every series of
// the documents read.
function serieNuncaNumerada(ix, tipo, serie) {
  const ser = Store.get('ser-' + S.emp);
  const s = ser && ser.s && typeof ser.s === 'object' ? ser.s : null;
  if (!s || s[tipo + '|' + serie]) return false;
  for (const [t, porSerie] of ix.pares) {
    for (const [se, p] of porSerie) {
      const c = s[t + '|' + se];
      if (!c || Math.trunc(num(c.ult)) < p.max) return false;
    }
  }
  return true;
}

function prepararEstorno(DF) {
  const rc = acharDoc('ven', (DF.ref || [])[0]).d;
  if (!rc || rc.tipo !== 'RC' || rc.estado === 'A') throw erroEmissao('Indique um recibo válido a estornar.');
  if (estornoDe(rc.id)) throw erroEmissao('O recibo ' + rc.numero + ' já foi estornado.');
  if (DF.data < rc.data) {
    throw erroEmissao('A data do estorno não pode ser anterior à do recibo (' + rc.data + ').');
  }
  if (!String(DF.motivo || '').trim()) throw erroEmissao('Indique o motivo do estorno.');
  DF.ent = JSON.parse(JSON.stringify(rc.ent || null));
  DF.meio = rc.meio;
  DF.liq = JSON.parse(JSON.stringify(rc.liq || []));
}

function totaisLiquidacao(DF) {
  if (!Array.isArray(DF.liq) || !DF.liq.length) throw erroEmissao('Seleccione os documentos a liquidar.');
  const T = TIPOS[DF.tipo];
  if (T.liq) {
    const excesso = liqExcesso(T.m, DF.liq);
    if (excesso) throw erroEmissao(excesso);
  }
  DF.linhas = [];
  let valor = 0;
  let ret = 0;
  for (const e of DF.liq) {
    valor += num(e.valor);
    ret += num(e.ret);
  }
  DF.totais = { base: 0, iva: 0, total: arred2(valor + ret), ret: arred2(ret), pagar: arred2(valor) };
}

function contaExiste(c) {
  const mp = plano().map;
  return mp instanceof Map ? mp.has(c) : !!(mp && Object.prototype.hasOwnProperty.call(mp, c));
}

function validarLinhas(DF, T) {
  DF.linhas = (DF.linhas || []).filter((l) => l && (String(l.desc == null ? '' : l.desc).trim() || l.art));
  if (!DF.linhas.length) throw erroEmissao('Acrescente pelo menos uma linha.');
  for (const l of DF.linhas) {
    const desc = l.desc == null ? '' : l.desc;
    if (Math.abs(num(l.qtd)) < 1e-7) throw erroEmissao('Quantidade em falta: ' + desc);
    // A price or quantity from an old file or the cloud's catalogue can be
    // beyond what any sale holds; issued, it would stay in every later sum.
    if (Math.abs(num(l.qtd)) > QTD_MAX || Math.abs(num(l.preco)) > VALOR_MAX) {
      throw erroEmissao('Quantidade ou preço acima do máximo permitido: ' + desc);
    }
    if (T.m !== 'stk' && num(l.iva) === 0 && !String(l.isencao || '').trim()) {
      throw erroEmissao('IVA 0% exige motivo de isenção: ' + desc);
    }
    if (l.conta && !contaExiste(l.conta)) throw erroEmissao('Conta ' + l.conta + ' inexistente.');
    if (T.m === 'com' && T.lanc && !l.art && !l.conta) {
      throw erroEmissao('Linha sem artigo: indique a conta de custo (F4).');
    }
    if (T.m === 'stk' && !l.stock) throw erroEmissao('Use artigos com controlo de stock.');
  }
  if ((DF.tipo === 'NC' || DF.tipo === 'VNC') && !(DF.ref && DF.ref[0])) {
    throw erroEmissao('Indique o documento de origem.');
  }
  calcDoc(DF);
  if (Math.abs(DF.totais.total) > VALOR_MAX) {
    throw erroEmissao('O total do documento (' + fmt(DF.totais.total) + ') está acima do máximo permitido (' + fmt(VALOR_MAX) + ').');
  }
  if (DF.tipo === 'NC') {
    const ad = adiantRestante(DF.ref[0]);
    if (ad && ad.fa && ad.fa.tipo === 'FAD' && DF.totais.total > ad.resto + 0.01) {
      throw erroEmissao(
        'A nota de crédito (' + fmt(DF.totais.total) + ') excede o valor do adiantamento ainda por regularizar (' + fmt(ad.resto) + ').',
      );
    }
  }
}

// The counter is stored before the digest is awaited: a number once given is
// never given again, even when posting fails afterwards.
async function numerarEmSerie(DF, ix) {
  if (!DF.serie) DF.serie = DF.data.slice(0, 4);
  const pk = DF.tipo + '|' + DF.serie;
  const par = idxPar(ix, DF.tipo, DF.serie);
  const ant = par ? par.ult : null;
  if (ant && String(ant.data || '') > DF.data) {
    throw erroEmissao('A data não pode ser anterior à do último ' + DF.tipo + ' da série (' + ant.data + ').');
  }
  const chave = 'ser-' + S.emp;
  const ser = Store.get(chave) || { s: {} };
  if (!ser.s || typeof ser.s !== 'object') ser.s = {};
  const cont = ser.s[pk] || (ser.s[pk] = {});
  const n = 1 + Math.max(Math.trunc(num(cont.ult)), par ? par.max : 0);
  cont.ult = n;
  Store.put(chave, ser);
  DF.num = n;
  DF.numero = DF.tipo + ' ' + DF.serie + '/' + n;
  DF.prevHash = (ant && ant.hash) || '';
  DF.criado = instanteDepois(ant && ant.data === DF.data ? ant.criado : '');
  DF.hash = await hashDoc(DF);
}

// A till clock set back (a flat battery, a manual fix) must not put a new
// document before the previous one of its day: the chain follows date and
// instant order, and the next issue would fork from the older document.
function instanteDepois(anterior) {
  const agora = new Date();
  const t = Date.parse(anterior || '');
  if (Number.isFinite(t) && agora.getTime() <= t) return new Date(t + 1).toISOString();
  return agora.toISOString();
}

function numerarNoAno(DF, ix) {
  const ano = DF.data.slice(0, 4);
  const n = 1 + idxNoAno(ix, DF.tipo, ano);
  DF.num = n;
  DF.numero = DF.tipo + ' ' + ano + '/' + n;
  DF.criado = new Date().toISOString();
}

function guardarNoContentor(ix, k, rec) {
  const antes = Store.get(k);
  const conhecido = idxConhece(ix, k, antes);
  const c = antes || { docs: [] };
  if (c.docs === undefined) c.docs = [];
  c.docs.push(rec);
  Store.put(k, c, { m: 'docs', ids: [rec.id] });
  idxAcrescentar(ix, k, conhecido, c, rec);
}
