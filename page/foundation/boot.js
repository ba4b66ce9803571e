// Boot: from the evaluated script to the first screen. init yields once, at
// the store's probe, so the rest of the script is evaluated meanwhile.

function vaiPendente() {
  const txt = local.sget('tavik_goto');
  if (!txt) return;
  local.sset('tavik_goto', null);
  let g;
  try { g = JSON.parse(txt); } catch (e) { return; }
  if (!g || !S.user || !g.emp || !Store.get('emp-' + g.emp)) return;
  const hoje = new Date();
  S.emp = g.emp;
  S.ano = hoje.getFullYear();
  S.mes = hoje.getMonth() + 1;
  S.view = g.view || 'painel';
}

async function init() {
  render();
  await Store.init();
  if (Store.bloqueio) {
    render();
    return;
  }
  const ses = local.sget('tavik_ses');
  if (ses) {
    const u = (CFGDOC().users || []).find((x) => x && x.id === ses);
    if (u) S.user = u;
  }
  if (modoCaixa()) {
    document.documentElement.classList.add('tavikcx');
    // A failing register start must still leave a usable screen.
    try { const cx = opcional('cxBoot'); if (cx) cx(); } catch (e) {}
  }
  vaiPendente();
  render();
  if (modoCaixa()) {
    const preparar = () => { const f = opcional('posPreparar'); if (f) f(); };
    quandoOcioso(preparar);
    // The history follows once the counter is up; the indexes a sale needs
    // are made again over it while the page is idle.
    setTimeout(() => {
      Store.carregarTudo().catch(() => {});
      aoCompletar(() => quandoOcioso(preparar));
    }, 0);
  }
}

function quandoOcioso(f) {
  if (typeof requestIdleCallback === 'function') requestIdleCallback(f, { timeout: 2000 });
  else setTimeout(f, 200);
}

aplicarTemaGuardado();
init();
