// The view table: which page each view key draws. Pages that other areas
// build are looked up by name, so a view whose page has not landed yet shows
// a plain card instead of breaking the application.

const VISTAS = {
  'cx-ligacao': { pg: 'pgCaixaLigacao' },
  'cx-copias': { pg: 'pgCaixaCopias' },
  'ven-pos': { pg: 'pgPOS' },
  'cx-imp': { pg: 'pgImpressora' },
  'ven-docs': { pg: 'pgDocs', arg: 'ven', kpi: 'ven' },
  'ven-agt': { pg: 'pgAGT', caixa: pgAGTCaixa },
  'ven-caixas': { pg: 'pgCaixas' },
  'ven-lucro': { pg: 'pgLucro' },
  'ven-cli': { pg: 'pgEntidades', arg: 'cli' },
  'ven-art': { pg: 'pgArtigos' },
  'ven-cc': { pg: 'pgCC', arg: 'ven' },
  'stk': { pg: 'pgStock', kpi: 'stk' },
  'stk-mov': { pg: 'pgStockMov' },
  'stk-int': { pg: 'pgStockInt' },
  'com-docs': { pg: 'pgDocs', arg: 'com' },
  'com-for': { pg: 'pgEntidades', arg: 'for' },
};

function grupoDaVista(v) {
  const g = MENU.find(([, itens]) => itens.some(([k]) => k === v));
  return g ? g[0] : 'Geral';
}

function rotuloDaVista(v) {
  for (const [, itens] of MENU) {
    const it = itens.find(([k]) => k === v);
    if (it) return it[1];
  }
  return v;
}

function pgSemAcesso(titulo, texto) {
  return ph('Sem acesso') + '<div class="card empty"><h3>' + esc(titulo) + '</h3><p>' + esc(texto) + '</p></div>';
}

function pgEmPreparacao(v) {
  return ph(esc(rotuloDaVista(v))) + '<div class="card empty">Em preparação.</div>';
}

// Any harmless page will do for a view the register never asks for.
function pgPainel() {
  const e = EMP();
  return ph('Painel', esc(e.nome || '')) + '<div class="card empty">Escolha uma opção no menu.</div>';
}

// Electronic invoicing needs the web deployment's server, which the shell
// does not offer; the register says where it happens instead.
function pgAGTCaixa() {
  return ph('Facturação electrónica (AGT)') + '<div class="card"><p>A facturação electrónica é feita no Tavik Software. '
    + 'As vendas deste caixa seguem para lá na sincronização e são comunicadas a partir daí.</p></div>';
}

function paginaDaVista(v) {
  const def = VISTAS[v];
  if (!def) return pgPainel();
  if (def.caixa && modoCaixa()) return def.caixa();
  const f = opcional(def.pg);
  if (!f) return pgEmPreparacao(v);
  let html = def.arg === undefined ? f() : f(def.arg);
  if (def.kpi && opcional('comKpi')) html = opcional('comKpi')(html, def.kpi);
  return html;
}

// Views that run on the documents the counter reads at start; every other
// one waits for the whole history.
const VISTAS_DE_TRABALHO = new Set(['ven-pos', 'cx-ligacao', 'ven-agt', 'cx-copias']);

function pgACarregar(v) {
  return ph(esc(rotuloDaVista(v))) + '<div class="card empty" id="a-carregar">' + esc(MSG_A_CARREGAR)
    + ' <span id="carga-pct">' + cxCargaPct() + '%</span></div>';
}

function primeiraVistaPermitida() {
  for (const [g, itens] of MENU) {
    if (g === 'Tavik Caixa' || !grupoVisivel(g)) continue;
    const it = itens.find(([k]) => itemVisivel(k));
    if (it) return it[0];
  }
  return null;
}

function vPage() {
  moedaFactor = 1;
  let v = S.view;
  if (!itemOk(v)) {
    v = primeiraVistaPermitida();
    if (!v) return pgSemAcesso('Sem acesso ao Tableau de bord', 'Peça ao administrador para lho atribuir.');
  }
  const g = grupoDaVista(v);
  if (!modOk(g) || (g === 'Sistema' && isCliente())) {
    return pgSemAcesso('Sem acesso ao módulo ' + g, 'Peça ao administrador para lhe atribuir este módulo.');
  }
  const barra = modoCaixa() && opcional('cxBarra') ? opcional('cxBarra')() : '';
  let html;
  try {
    if (!Store.completo && !VISTAS_DE_TRABALHO.has(v)) {
      html = pgACarregar(v);
      Store.carregarTudo().catch(() => {});
    } else {
      html = paginaDaVista(v);
    }
  } catch (e) {
    // One broken page must not take the menu and the other views with it.
    if (e && e.aCarregar) return barra + pgACarregar(v);
    html = ph(esc(rotuloDaVista(v))) + '<div class="card"><p class="err">Não foi possível mostrar esta página.</p><p class="small muted">'
      + esc(e && e.message) + '</p></div>';
  }
  return barra + html;
}
