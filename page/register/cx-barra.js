// The status bar over every page of the register: demonstration mode, or
// the link with its sync state and the sales still waiting to go.

// Names, series and times stand in elements of their own (notr), so the
// translator finds only the bar's words in its text nodes.
function cxNotr(v) {
  return '<span class="notr">' + esc(v) + '</span>';
}

function cxEstadoHtml() {
  if (CXS.estado === 'a sincronizar') return 'a sincronizar…';
  if (CXS.estado === 'sem internet') return 'sem internet';
  // After an error the bar keeps showing the last success; the link page
  // shows the error itself.
  return 'sincronizado ' + cxNotr(cxHora(CXS.ult));
}

// Changes the shell has not written yet; kept in step by the store.
function cxPorGravarHtml() {
  const t = cxTextoPorGravar();
  return t ? '<b id="cx-porgravar" class="cx-porgravar">' + esc(t) + '</b>' : '';
}

function cxBarra() {
  const m = CXM();
  if (!m) return '';
  if (!m.caixa) {
    return '<div class="cxbar demo"><b>MODO DEMONSTRAÇÃO</b><span> · as vendas não têm validade fiscal · </span>'
      + cxPorGravarHtml()
      + '<a onclick="ir(' + jsArg('cx-ligacao') + ')">Ligar este caixa ao Tavik Software</a></div>';
  }
  const c = m.caixa;
  // Counted over the whole history only: a part of it would say too few.
  const n = Store.completo ? cxPendentes().length : 0;
  return '<div class="cxbar' + (CXS.estado === 'sem internet' ? ' off' : '') + '">'
    + '<span>' + cxNotr(c.nome) + ' · série ' + cxNotr(c.serie) + ' · ' + cxEstadoHtml() + '</span>'
    + (n ? '<span>· <b>' + n + ' venda(s) por enviar</b></span>' : '')
    + cxPorGravarHtml()
    + '<a onclick="cxSync()">Sincronizar agora</a></div>';
}
