// Drawing: every screen is a function of the state that returns markup;
// render replaces the whole application inside #root.

function vBoot() {
  return '<div class="boot">' + (BOOTLOGO ? '<img class="bootlogo" alt="Tavik" src="' + esc(BOOTLOGO) + '">' : '')
    + '<div class="bootname">TAVIK SOFTWARE</div><p>A carregar…</p></div>';
}

function render() {
  const root = document.getElementById('root');
  if (!root) return;
  if (!Store.ready) {
    root.innerHTML = vBoot();
    return;
  }
  if (Store.bloqueio) {
    root.innerHTML = vBloqueio();
    return;
  }
  const side = document.querySelector('nav.side');
  const main = document.getElementById('main');
  const sideTop = side ? side.scrollTop : 0;
  const mainTop = main ? main.scrollTop : 0;
  const winY = window.scrollY || 0;
  const foco = focoAntes(root);
  // A focused field that is removed fires its pending change, whose handler
  // redraws in the middle of this redraw and breaks it. Let it fire first.
  const a = document.activeElement;
  if (a && a !== document.body && a.blur && root.contains && root.contains(a)) a.blur();
  root.innerHTML = vApp();
  // Writing a scroll offset lays the new markup out at once. Fresh elements
  // already stand at the top, so only an offset away from it is written, and
  // the usual redraw is laid out once, in the frame, after the translator
  // has put in its texts.
  const manter = S._keepScroll || S.view === S._lv;
  const novoMain = document.getElementById('main');
  if (manter && novoMain) {
    if (mainTop) novoMain.scrollTop = mainTop;
    if (winY && window.scrollTo) window.scrollTo(0, winY);
  }
  const novoSide = document.querySelector('nav.side');
  if (novoSide && sideTop) novoSide.scrollTop = sideTop;
  S._keepScroll = false;
  S._lv = S.view;
  focoDepois(foco);
  afterRender();
}

// A redraw replaces every element, the focused one too, and would leave the
// focus on nothing: a sync's redraw while the operator types would swallow
// the next keys. The field of the same id in the new markup takes it back,
// with its cursor.
function focoAntes(root) {
  const a = document.activeElement;
  if (!a || !a.id || !root.contains || !root.contains(a)) return null;
  let ini = null;
  let fim = null;
  try {
    ini = a.selectionStart;
    fim = a.selectionEnd;
  } catch (e) {
    // Fields without a text cursor (numbers, choices) have none to keep.
  }
  return { id: a.id, ini, fim };
}

function focoDepois(f) {
  if (!f) return;
  const el = document.getElementById(f.id);
  if (!el || !el.focus) return;
  el.focus({ preventScroll: true });
  if (f.ini === null || f.ini === undefined || !el.setSelectionRange) return;
  try {
    const n = String(el.value || '').length;
    el.setSelectionRange(Math.min(f.ini, n), Math.min(f.fim, n));
  } catch (e) {
    // As above.
  }
}

// The register cannot be used from this window: another window holds it,
// or the shell's data could not be read.
function vBloqueio() {
  const outra = Store.bloqueio === 'outra';
  const texto = outra
    ? '<h3>' + esc(MSG_OUTRA_JANELA) + '</h3><p>Continue a trabalhar na outra janela, ou passe a usar esta: a outra fica só para consulta.</p>'
      + '<button class="btn primary" id="cx-tomar" onclick="cxTomarCaixa()">Usar esta janela</button>'
    : '<h3>' + esc(MSG_SEM_DADOS) + '</h3><p>Verifique se o Tavik Caixa está aberto e tente de novo.</p>'
      + '<button class="btn primary" onclick="location.reload()">Tentar de novo</button>';
  return '<div class="boot"><div class="bootname">TAVIK CAIXA</div><div class="card" id="cx-bloqueio">' + texto + '</div></div>';
}

// Hooks for other areas' post-draw steps (charts, focus); each is guarded so
// one failing screen cannot stop the consultation lock.
const POS_RENDER = [];

function afterRender() {
  POS_RENDER.forEach((f) => { try { f(); } catch (e) {} });
  if (isCliente()) bloquearConsulta();
}

// The consultation profile sees data but changes nothing: buttons that act
// on data are hidden and inputs outside filters and tabs are disabled.
function bloquearConsulta() {
  const main = document.getElementById('main');
  if (!main) return;
  main.querySelectorAll('button, .btn').forEach((b) => {
    if (b.closest('.filters, .tabs, .ph .acts .keep, .dd') || b.classList.contains('keep')) return;
    if (b.classList.contains('primary') || b.classList.contains('danger') || b.classList.contains('danger-fill')
      || /gravar|guardar|apagar|eliminar|novo|nova|emitir|anular|finalizar/i.test(b.textContent || '')) {
      b.style.display = 'none';
    }
  });
  main.querySelectorAll('input, select, textarea').forEach((f) => {
    if (!f.closest('.filters, .tabs')) f.disabled = true;
  });
}

function vApp() {
  const cls = (S.side ? '' : ' collapsed') + (isCliente() ? ' ro' : '');
  return '<div id="app" class="' + cls.trim() + '">' + vTopbar() + vSide()
    + '<main id="main">' + (Store.erro ? '<div class="warnbar" id="store-erro">' + esc(Store.erro)
      + (Store.deslocado ? ' <button class="btn sm keep" onclick="cxTomarCaixa()">Usar esta janela</button>' : '') + '</div>' : '')
    + vPage() + '</main></div>';
}

const SOL = 'M12 4V2M12 22v-2M4 12H2M22 12h-2M5 5l1.5 1.5M17.5 17.5L19 19M5 19l1.5-1.5M17.5 6.5L19 5M12 8a4 4 0 1 0 0 8 4 4 0 0 0 0-8z';
const LUA = 'M20 14.5A8 8 0 1 1 9.5 4 6.5 6.5 0 0 0 20 14.5z';

function vTopbar() {
  const e = EMP();
  const logo = logoDe(e);
  const meses = MESES.map((m, i) => '<option value="' + (i + 1) + '"' + (S.mes === i + 1 ? ' selected' : '') + '>' + esc(m) + '</option>').join('');
  const lang = opcional('seletorIdioma') ? opcional('seletorIdioma')() : '';
  const fx = opcional('seletorMoeda') ? opcional('seletorMoeda')() : '';
  const tarefas = agendaPendentes();
  return '<header class="topbar"><div class="tb-l">'
    + '<button class="iconbtn" aria-label="Mostrar ou recolher o menu" title="Mostrar/recolher menu" onclick="toggleSide()">' + ico('M4 6h16M4 12h16M4 18h16') + '</button>'
    + '<div class="taviktopw sm" title="Morvane Consultores — Tavik Software"><img class="taviktop" alt="Morvane Consultores" src="' + MARCA + '"><span>TAVIK SOFTWARE</span></div>'
    + '<div class="sep"></div>'
    + (logo ? '<img class="tblogo" alt="" src="' + esc(logo.white) + '">' : '')
    + '<div class="empname">' + esc(e.nome || '') + '</div>'
    + '</div><div class="tb-r">'
    + '<label class="per">Período <select onchange="mudarMes(this.value)">' + meses + '</select>'
    + '<input type="number" min="2000" max="2100" value="' + esc(S.ano) + '" onchange="mudarAno(this.value)"></label>'
    + fx + lang
    + '<button class="iconbtn" title="Tema claro / escuro" aria-label="Alternar tema claro ou escuro" onclick="toggleTheme()">' + ico(temaActual() === 'dark' ? SOL : LUA) + '</button>'
    + '<button class="btn ghost sm cxno" onclick="ir(\'ger-agenda\')">Agenda' + (tarefas ? ' (' + tarefas + ')' : '') + '</button>'
    + '<button class="btn ghost sm cxno" onclick="trocarEmpresa()">Trocar empresa</button>'
    + '<span class="who">' + esc(S.user ? S.user.nome || S.user.user : '') + '</span>'
    + '<button class="btn ghost sm cxno" onclick="sair()">Sair</button>'
    + '</div></header>';
}

// Tasks due in the back office's agenda, counted on the hidden Agenda button.
function agendaPendentes() {
  const d = Store.get('ag-tar-' + S.ano);
  const hoje = new Date().toISOString().slice(0, 10);
  return d && Array.isArray(d.itens) ? d.itens.filter((t) => t && !t.feito && t.data && t.data <= hoje).length : 0;
}

function vSide() {
  const grupos = menuVisivel().map(([g, itens]) => {
    const aberto = grpAberto(g, itens);
    const cab = '<button class="grp' + (aberto ? '' : ' fechado') + '" aria-expanded="' + aberto + '" onclick="toggleGrp(' + jsArg(g) + ')">'
      + '<span>' + esc(g) + '</span><span>' + (aberto ? '−' : '+') + '</span></button>';
    if (!aberto) return cab;
    return cab + itens.map(([k, label, icon]) => '<a' + (k === S.view ? ' class="on"' : '') + ' title="' + esc(label) + '" onclick="ir(' + jsArg(k) + ')">'
      + ico(icon) + '<span>' + esc(label) + '</span></a>').join('');
  }).join('');
  // In the register the shell writes the data to this computer's disk; the
  // browser window keeps none of it.
  let onde = 'Dados guardados no servidor';
  if (modoCaixa()) onde = 'Dados guardados no disco deste computador';
  else if (Store.mode === 'local') onde = 'Dados guardados neste navegador';
  return '<nav class="side">' + grupos + '<div class="sidefoot"><a class="instsm">📱 Instalar a aplicação</a><div>' + esc(onde) + '</div></div></nav>';
}

function mudarMes(v) {
  const m = parseInt(v, 10);
  if (m >= 1 && m <= 12) S.mes = m;
  render();
}

function mudarAno(v) {
  const a = parseInt(v, 10);
  if (a >= 1900 && a <= 2999) S.ano = a;
  render();
}

function trocarEmpresa() {
  S.emp = null;
  render();
}

function sair() {
  if (modoCaixa()) {
    toast('No Tavik Caixa, feche a janela para sair. As vendas ficam guardadas neste computador.');
    return;
  }
  local.sset('tavik_ses', null);
  S.user = null;
  render();
}

function ph(t, sub, acts) {
  return '<div class="ph"><div><h1>' + t + '</h1>' + (sub ? '<div class="sub">' + sub + '</div>' : '') + '</div>'
    + (acts ? '<div class="acts">' + acts + '</div>' : '') + '</div><!--/ph-->';
}

function temaActual() {
  const t = document.documentElement.getAttribute('data-theme');
  if (t === 'light' || t === 'dark') return t;
  return matchMedia('(prefers-color-scheme: dark)').matches ? 'dark' : 'light';
}

function toggleTheme() {
  const t = temaActual() === 'dark' ? 'light' : 'dark';
  document.documentElement.setAttribute('data-theme', t);
  local.set('tavik_theme', t);
  render();
}

function aplicarTemaGuardado() {
  const t = local.get('tavik_theme');
  if (t === 'light' || t === 'dark') document.documentElement.setAttribute('data-theme', t);
}
