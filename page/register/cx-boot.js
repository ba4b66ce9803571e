// The register's start: one operator, one company, the counter first, and
// the timers that keep the shell alive and the sales flowing.

const CX_PING_MS = 30000;
const CX_SYNC_MS = 180000;
const CX_SYNC_INICIAL_MS = 2500;

const CX_OPERADOR = { id: 'cx', nome: 'Operador de caixa', user: 'caixa', perfil: 'admin', empresas: '*', modulos: '*' };

// The shell ends itself when the pings stop; a failed one only means it has
// already gone.
// The answer also says whether this window still holds the register, and
// each ping gives a save that failed another go.
function cxPing() {
  try {
    const url = '/local/ping' + (Store.escritor ? '?escritor=' + encodeURIComponent(Store.escritor) : '');
    Promise.resolve(fetch(url, { cache: 'no-store' }))
      .then((r) => (r && r.ok && typeof r.json === 'function' ? r.json() : null))
      .then((j) => cxRespostaPing(j))
      .catch(() => { if (Store.porGravar() && !GRAVA.voo) cxAlterarJa(); });
  } catch (e) {}
}

function cxTimerSync() {
  return setInterval(() => cxSync(true), CX_SYNC_MS);
}

// A register works without a login: the first user of cfg is the operator,
// and a first start gets one.
function cxUtilizador() {
  const cfg = Store.get('cfg') || { users: [], params: {} };
  if (!Array.isArray(cfg.users) || !cfg.users.length) {
    cfg.users = [Object.assign({}, CX_OPERADOR)];
    if (!cfg.params) cfg.params = {};
    Store.escrever('cfg', cfg);
  }
  return cfg.users[0];
}

function cxEmpresaMinima(id, nome) {
  if (Store.get('emp-' + id)) return;
  Store.escrever('emp-' + id, { id, nome, nif: '', pgc: 'base', efetivos: [], prestadores: [], contas: {}, ccustos: [] });
}

function cxBoot() {
  const m = CXM();
  if (!m) return;
  const user = cxUtilizador();
  if (!m.caixa) cxDemo();
  S.user = user;
  const ligado = cxLigado();
  S.emp = ligado ? m.caixa.emp : 'demo';
  cxEmpresaMinima(S.emp, ligado ? m.caixa.empresa : 'LOJA');
  document.documentElement.classList.add('tavikcx');
  document.title = 'Tavik Caixa';
  const hoje = new Date();
  S.ano = hoje.getFullYear();
  S.mes = hoje.getMonth() + 1;
  S.view = 'ven-pos';
  S.side = false;
  cxPrepararVendas(S.emp);
  setInterval(cxPing, CX_PING_MS);
  if (ligado) {
    setTimeout(() => cxSync(true), CX_SYNC_INICIAL_MS);
    cxTimerSync();
  }
}
