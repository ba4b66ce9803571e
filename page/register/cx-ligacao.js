// The link page, and the two operations behind its buttons: linking with a
// one-time code and unlinking. Only the shell talks to the cloud service;
// the page never sees the token.

const CX_MSG_CODIGO = 'Escreva o código de 8 caracteres que aparece no Tavik Software.';
const CX_MSG_LIGAR = 'Não foi possível ligar.';
const CX_MSG_RESPOSTA = 'Resposta inválida do servidor.';
// The shell keeps the link sealed for this Windows user on this computer;
// moved elsewhere, or after a password reset, it can no longer be opened.
const CX_MSG_PERDIDA = 'A ligação deste caixa perdeu-se neste computador (por exemplo, ao mudar de computador ou depois de repor a palavra-passe do Windows). Gere um novo código no Tavik Software e ligue o caixa de novo. As vendas guardadas neste computador não se perderam.';

// Names the service the way its users know it: by the host they type.
function cxWebHost() {
  try { return new URL(CX_WEB).hostname; } catch (e) { return String(CX_WEB); }
}

function cxAvisoVersao(m) {
  if (!m.novaVersao) return '';
  return '<div class="warnbar">Há uma nova versão do Tavik Caixa (' + esc(m.novaVersao) + '). '
    + '<a href="' + esc(CX_WEB + '/download/Tavik-Caixa-Setup.exe') + '" target="_blank" rel="noopener">Descarregar</a>'
    + ' e instalar por cima.</div>';
}

// The note is markup, so a series inside it can stand in an element of its
// own that the translator leaves alone.
function cxTile(caption, valor, notaHtml) {
  return '<div class="kpi"><div class="k">' + esc(caption) + '</div><div class="v">' + esc(valor) + '</div>'
    + '<div class="d">' + notaHtml + '</div></div>';
}

function cxPaginaDemo(m) {
  return ph('Ligar este caixa', 'Tavik Caixa ' + esc(m.versao)) + cxAvisoVersao(m)
    + (m.ligacaoPerdida ? '<div class="warnbar" id="cx-perdida">' + esc(CX_MSG_PERDIDA) + '</div>' : '')
    + '<div class="cxlig"><div class="card cxl-a"><h3>Ligar ao Tavik Software</h3><ol class="cxpassos">'
    + '<li>No Tavik Software (' + esc(cxWebHost()) + '), abra a empresa e vá a <b>Vendas → Caixas das lojas</b>.</li>'
    + '<li>Carregue em <b>«Ligar novo caixa»</b> e dê um nome (ex.: Caixa 1 — Loja do Kilamba).</li>'
    + '<li>Escreva aqui o código que aparece (válido 30 minutos).</li></ol>'
    + '<label class="f">Código de ligação<input id="cx-cod" class="cxcod" maxlength="9" placeholder="XXXX-XXXX" autocomplete="off"'
    + ' oninput="this.value=this.value.toUpperCase()" onkeydown="if(event.key===\'Enter\')cxLigar()"></label>'
    + '<div class="err" id="cx-e"></div>'
    + '<button class="btn primary" id="cx-bl" onclick="cxLigar()">Ligar este caixa</button>'
    + '<p class="small muted" style="margin-top:10px">Precisa de internet só neste momento. Depois o caixa trabalha sem rede e sincroniza sozinho quando a rede voltar.</p>'
    + '</div><div class="card cxl-b"><h3>Enquanto não liga</h3>'
    + '<p>O Tavik Caixa funciona em <b>demonstração</b>: pode experimentar vendas, talões e fecho de caixa com artigos de exemplo. Os talões saem marcados «Demonstração — sem validade fiscal».</p>'
    + '<p>Ao ligar, os dados de exemplo são apagados e o caixa recebe os artigos, preços e clientes da sua empresa.</p>'
    + '</div></div>';
}

function cxNumArtigos() {
  const a = Store.get('art-' + S.emp);
  return a && Array.isArray(a.itens) ? a.itens.length : 0;
}

function cxPaginaLigado(m) {
  const c = m.caixa;
  const n = cxPendentes().length;
  return ph('Caixa ligado', esc(c.empresa) + ' · Tavik Caixa ' + esc(m.versao)) + cxAvisoVersao(m)
    + '<div class="kpis">'
    + cxTile('Caixa', c.nome, 'série ' + cxNotr(c.serie))
    + cxTile('Última sincronização', cxHora(CXS.ult), esc(CXS.estado))
    + cxTile('Vendas por enviar', String(n), n ? 'seguem quando houver internet' : 'tudo enviado')
    + cxTile('Artigos', String(cxNumArtigos()), 'recebidos do Tavik Software')
    + '</div>'
    + (CXS.erro ? '<div class="warnbar">' + esc(CXS.erro) + '</div>' : '')
    + '<div class="card"><h3>Como funciona</h3><ul class="cxlist">'
    + '<li>As vendas são gravadas neste computador no momento, com ou sem internet.</li>'
    + '<li>De 3 em 3 minutos, se houver rede, o caixa envia as vendas e as sessões de caixa para o Tavik Software e recebe os artigos, preços e clientes actualizados.</li>'
    + '<li>No Tavik Software as vendas aparecem em Documentos de venda (série ' + cxNotr(c.serie) + ') e são contabilizadas automaticamente.</li>'
    + '</ul><div class="row-b">'
    + '<button class="btn primary" onclick="cxSync()">Sincronizar agora</button>'
    + '<button class="btn" onclick="ir(' + jsArg('ven-pos') + ')">Ir para o caixa</button>'
    + '<button class="btn danger" onclick="cxDesligar()">Desligar este caixa</button>'
    + '</div></div>';
}

function pgCaixaLigacao() {
  const m = CXM();
  if (!m) return ph('Tavik Caixa') + '<div class="card"><p>Esta página só existe na aplicação Tavik Caixa para Windows.</p></div>';
  return m.caixa ? cxPaginaLigado(m) : cxPaginaDemo(m);
}

// In the register the shops' registers page is this register's own.
VISTAS['ven-caixas'].caixa = pgCaixaLigacao;

function cxEl(id) {
  return document.getElementById(id);
}

function cxErroLigar(msg) {
  const e = cxEl('cx-e');
  // As text: the message may come from the cloud service.
  if (e) e.textContent = msg;
}

function cxBotaoLigar(aLigar) {
  const b = cxEl('cx-bl');
  if (!b) return;
  b.disabled = aLigar;
  b.textContent = aLigar ? 'A ligar…' : 'Ligar este caixa';
}

// A company id the rest of the page can build keys from.
function cxIdentidadeValida(c) {
  return !!c && typeof c === 'object' && !Array.isArray(c) && typeof c.emp === 'string' && c.emp !== '';
}

// The demonstration company's files, sales and sessions included; a company
// whose id only begins with "demo" (demo2) is not the demonstration.
function cxApagarDemo() {
  const ks = new Set(Store.chavesCom(''));
  for (const k of Object.keys(Store.docs)) ks.add(k);
  ks.forEach((k) => { if (/-demo(-|$)/.test(k)) Store.del(k); });
}

async function cxLigar() {
  const campo = cxEl('cx-cod');
  const codigo = campo ? String(campo.value || '') : '';
  if (codigo.replace(/[^A-Za-z0-9]/g, '').length < 8) {
    cxErroLigar(CX_MSG_CODIGO);
    return;
  }
  cxErroLigar('');
  cxBotaoLigar(true);
  try {
    const r = await fetch('/local/ligar', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ codigo }),
    });
    const j = await cxLerJson(r);
    if (!r.ok) throw new Error(typeof j.e === 'string' && j.e ? j.e : CX_MSG_LIGAR);
    // Nothing of the demonstration goes before the answer is known to be
    // usable: a link without a company would leave the register with neither.
    if (!cxIdentidadeValida(j.caixa)) throw new Error(CX_MSG_RESPOSTA);
    cxApagarDemo();
    cxBalcaoLimpo();
    const m = CXM();
    m.caixa = j.caixa;
    m.ligacaoPerdida = false;
    S.emp = j.caixa.emp;
    cxEmpresaMinima(S.emp, j.caixa.empresa);
    Store.ver++;
    Store.flush();
    await cxSync(true);
    const c = m.caixa || j.caixa;
    toast('Caixa ligado a ' + c.empresa + '. Série ' + c.serie + '.');
    S.view = 'ven-pos';
    render();
    cxTimerSync();
  } catch (e) {
    cxErroLigar(e && e.message ? e.message : CX_MSG_LIGAR);
    cxBotaoLigar(false);
  }
}

async function cxDesligar() {
  try {
    await Store.carregarTudo();
  } catch (e) {}
  const n = cxPendentes().length;
  if (n && !(await confirmar('Há ' + n + ' venda(s) por enviar. Desligar mesmo assim? (ficam neste computador)', 'Desligar', true))) return;
  try {
    await fetch('/local/desligar', { method: 'POST' });
  } catch (e) {}
  cxVoltarDemo();
  toast('Caixa desligado.');
  render();
}
