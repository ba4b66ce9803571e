// Synchronisation: the unsent sales and cash sessions go up through the
// shell; the cloud's confirmations, articles, customers and the register
// identity come back. A sale is marked sent only when the cloud names it,
// and nothing the cloud sends may take away a sale, a mark or a number.

const CX_MSG_SEM_REDE = 'Sem ligação à internet: as vendas ficam guardadas neste computador e seguem quando houver rede.';
const CX_MSG_DESLIGADO = 'Este caixa foi desligado no Tavik Software. Ligue-o de novo.';

function cxObjecto(v) {
  return !!v && typeof v === 'object' && !Array.isArray(v);
}

// An answer that is not a JSON object counts as an empty one; null tells
// the caller it was not one.
async function cxLerJson(r, semObjecto = {}) {
  try {
    const j = await r.json();
    return cxObjecto(j) ? j : semObjecto;
  } catch (e) {
    return semObjecto;
  }
}

function cxSessoesPorEnviar(emp) {
  const p = Store.get('pos-' + emp);
  return p && Array.isArray(p.sessoes) ? p.sessoes.filter((s) => s && !s.sync) : [];
}

function cxMarcarVendas(emp, recebidos) {
  if (!recebidos.size) return;
  const agora = agoraISO();
  for (const k of cxChavesVendas(emp)) {
    const c = Store.get(k);
    if (!c || !Array.isArray(c.docs)) continue;
    const ids = [];
    c.docs.forEach((d) => {
      if (d && !d.sync && recebidos.has(d.id)) {
        d.sync = agora;
        ids.push(d.id);
      }
    });
    if (ids.length) Store.escrever(k, c, { m: 'docs', ids });
  }
}

// fechadas: the ids of the sessions that were already closed in the copy
// sent. One closed while the request was under way goes again, closed.
function cxMarcarSessoes(emp, fechadas) {
  const p = Store.get('pos-' + emp);
  if (!p || !Array.isArray(p.sessoes) || !fechadas.size) return;
  const ids = [];
  p.sessoes.forEach((s) => {
    if (s && fechadas.has(s.id)) {
      s.sync = true;
      if (s.id !== undefined && s.id !== null && s.id !== '') ids.push(s.id);
    }
  });
  Store.escrever('pos-' + emp, p, ids.length === fechadas.size ? { m: 'sessoes', ids } : undefined);
}

// Files only this register writes: its sales, its cash sessions, its
// series counters and its printer. Replacing them from outside would lose
// unsent sales and marks, hand out a number twice, or point the counter at
// another shop's printer.
const CX_SO_LOCAIS = /^(ven|pos|ser|imp)-/;

// Catalogue files must still be lists, or every screen that reads them fails.
function cxDocAceite(k, v) {
  if (!cxObjecto(v) || CX_SO_LOCAIS.test(k)) return false;
  if (/^(art|cli|for)-/.test(k)) return Array.isArray(v.itens);
  return true;
}

function cxAplicarDados(dados) {
  if (!cxObjecto(dados)) return;
  for (const k of Object.keys(dados)) {
    const v = dados[k];
    if (v && cxDocAceite(k, v)) Store.escrever(k, v);
  }
}

function cxJuntarIdentidade(caixa) {
  const m = CXM();
  // Unlinked during the wait: the answer must not link it again.
  if (!cxObjecto(caixa) || !m || !m.caixa) return;
  Object.keys(caixa).forEach((k) => { m.caixa[k] = caixa[k]; });
}

function cxFalhou(r, j) {
  CXS.erro = typeof j.e === 'string' && j.e ? j.e : 'Erro ' + r.status;
  CXS.estado = r.status === 503 ? 'sem internet' : 'erro';
  if (r.status === 401) {
    cxVoltarDemo();
    toast(CX_MSG_DESLIGADO, 'bad');
  }
}

// Marks follow what the cloud acknowledges: sales by their ids; sessions,
// which have no list of their own, only when the answer acknowledges at all.
function cxAplicar(emp, fechadas, j, silencioso) {
  const acusou = Array.isArray(j.recebidos);
  const lista = acusou ? j.recebidos : [];
  const recebidos = new Set(lista.filter((id) => typeof id === 'string' || typeof id === 'number'));
  cxMarcarVendas(emp, recebidos);
  if (acusou) cxMarcarSessoes(emp, fechadas);
  cxAplicarDados(j.dados);
  cxJuntarIdentidade(j.caixa);
  Store.ver++;
  Store.flush();
  CXS.ult = agoraISO();
  CXS.erro = '';
  CXS.estado = 'sincronizado';
  if (!silencioso) {
    toast((recebidos.size ? recebidos.size + ' venda(s) enviada(s). ' : '') + 'Artigos e clientes actualizados.');
  }
}

async function cxSync(silencioso) {
  const m = CXM();
  // A window that no longer holds the register leaves the sync to the one that does.
  if (!m || !m.caixa || CXS.aSinc || Store.soLeitura()) return;
  CXS.aSinc = true;
  CXS.estado = 'a sincronizar';
  renderSoon();
  // Unsent sales may sit in any month: the history is read first.
  try {
    await Store.carregarTudo();
  } catch (e) {}
  // The company of the copy sent; the answer is applied to it even if the
  // register was linked elsewhere meanwhile.
  const emp = S.emp;
  try {
    const vendas = cxPendentes();
    const sessoes = cxSessoesPorEnviar(emp);
    const fechadas = new Set(sessoes.filter((s) => s.fechada).map((s) => s.id));
    const r = await fetch('/local/sync', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ vendas, sessoes }),
    });
    const ok = r.status >= 200 && r.status <= 299;
    const j = await cxLerJson(r, ok ? null : {});
    // A success that is not a JSON object (a proxy's or a portal's page)
    // says nothing about what the cloud received: nothing is marked.
    if (!j) throw new Error(CX_MSG_SEM_REDE);
    if (ok) cxAplicar(emp, fechadas, j, silencioso);
    else cxFalhou(r, j);
  } catch (e) {
    CXS.estado = 'sem internet';
    CXS.erro = CX_MSG_SEM_REDE;
  }
  CXS.aSinc = false;
  render();
}
