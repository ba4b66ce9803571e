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

function cxBarra() {
  const m = CXM();
  if (!m) return '';
  if (!m.caixa) {
    return '<div class="cxbar demo"><b>MODO DEMONSTRAÇÃO</b><span> · as vendas não têm validade fiscal · </span>'
      + '<a onclick="ir(' + jsArg('cx-ligacao') + ')">Ligar este caixa ao Tavik Software</a></div>';
  }
  const c = m.caixa;
  const n = cxPendentes().length;
  return '<div class="cxbar' + (CXS.estado === 'sem internet' ? ' off' : '') + '">'
    + '<span>' + cxNotr(c.nome) + ' · série ' + cxNotr(c.serie) + ' · ' + cxEstadoHtml() + '</span>'
    + (n ? '<span>· <b>' + n + ' venda(s) por enviar</b></span>' : '')
    + '<a onclick="cxSync()">Sincronizar agora</a></div>';
}
