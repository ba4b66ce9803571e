// The shop's receipt printer: its settings, the sending through the shell,
// the receipt and the session reports on it, and the settings screen.
// Printing always follows a sale already issued and stored: a printer that
// fails costs the receipt, never the sale, and the cashier gets the PDF.

// Kept apart from the company's files: the printer belongs to this computer,
// and the key survives linking, unlinking and every sync.
const IMP_CHAVE = 'imp-caixa';
const IMP_LIGACOES = {
  '': 'Nenhuma (talão em PDF)',
  janela: 'Impressora do sistema, pela janela do caixa',
  rede: 'Impressora de talões em rede (TCP)',
  fila: 'Impressora de talões instalada no sistema',
  dispositivo: 'Impressora de talões ligada por USB (dispositivo)',
};
// The page waits a little longer than the shell's own limit, so the shell's
// clearer message arrives first.
const IMP_ESPERA_MS = 15000;
// The sale whose drawer has already opened: a second print of it does not
// open the drawer again.
const IMP = { gaveta: '' };

function impCfg() {
  const c = Store.get(IMP_CHAVE);
  return c && typeof c === 'object' && !Array.isArray(c) ? c : {};
}

// A receipt printer that takes the printer's own commands.
function impTermica(c) {
  c = c || impCfg();
  return ['rede', 'fila', 'dispositivo'].includes(c.ligacao) && !!String(c.destino || '').trim();
}

function impDefinida() {
  const c = impCfg();
  return impTermica(c) || c.ligacao === 'janela';
}

function impAutomatica() {
  return impDefinida() && !!impCfg().auto;
}

function impBase64(bytes) {
  let s = '';
  for (let i = 0; i < bytes.length; i += 0x8000) s += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
  return btoa(s);
}

// Sends bytes to the thermal printer; { ok } or { ok: false, e: message }.
async function impEnviar(bytes, cfg) {
  const c = cfg || impCfg();
  if (!impTermica(c)) return { ok: false, e: 'Não há impressora de talões definida.' };
  const ctl = typeof AbortController === 'function' ? new AbortController() : null;
  const t = ctl ? setTimeout(() => ctl.abort(), IMP_ESPERA_MS) : null;
  try {
    const r = await fetch('/local/imprimir', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ ligacao: c.ligacao, destino: String(c.destino).trim(), porta: String(c.porta || ''), dados: impBase64(bytes) }),
      signal: ctl ? ctl.signal : undefined,
    });
    if (r.ok) return { ok: true };
    let e = '';
    try {
      const j = await r.json();
      e = j && typeof j.e === 'string' ? j.e : '';
    } catch (x) {}
    return { ok: false, e: e || 'A impressora não imprimiu (erro ' + r.status + ').' };
  } catch (x) {
    return { ok: false, e: 'A impressora não respondeu.' };
  } finally {
    if (t) clearTimeout(t);
  }
}

// The rows as an 80 mm page in a hidden frame, printed by the window itself
// (the register's window prints without a dialog).
function impJanela(rows, cfg) {
  const mm = Number(cfg && cfg.largura) === 58 ? 58 : 80;
  const html = rows.map((r) => {
    if (r.k === 'esp') return '';
    if (r.k === 'regra') return '<hr>';
    const cls = (r.k === 'c' ? 'c' : '') + (r.bold ? ' b' : '') + (r.grande ? ' g' : '');
    if (r.k === 'par') return '<div class="p' + cls + '"><span>' + esc(r.t) + '</span><span>' + esc(r.r || '') + '</span></div>';
    return '<div class="' + cls + '">' + esc(r.t) + '</div>';
  }).join('');
  const doc = '<!doctype html><html><head><meta charset="utf-8"><style>@page{size:' + mm + 'mm auto;margin:3mm}'
    + 'body{font:11px/1.35 monospace;margin:0;color:#000}.c{text-align:center}.b{font-weight:bold}.g{font-size:15px}'
    + '.p{display:flex;justify-content:space-between;gap:8px}hr{border:0;border-top:1px dashed #000}</style></head><body>'
    + html + '</body></html>';
  const f = document.createElement('iframe');
  f.setAttribute('aria-hidden', 'true');
  f.style.cssText = 'position:fixed;right:0;bottom:0;width:0;height:0;border:0;visibility:hidden';
  document.body.appendChild(f);
  f.contentDocument.open();
  f.contentDocument.write(doc);
  f.contentDocument.close();
  // No focus to the frame: the counter keeps its own, and Enter its meaning.
  try {
    f.contentWindow.print();
  } finally {
    setTimeout(() => f.remove(), 1000);
  }
  return { ok: true };
}

// A failure stays on screen long enough to read, with the PDF beside it.
function impAviso(msg, pdf) {
  const el = document.createElement('div');
  el.className = 'toast bad imp-aviso';
  el.setAttribute('role', 'alert');
  const t = document.createElement('span');
  t.textContent = 'Talão não impresso: ' + msg + ' ';
  el.appendChild(t);
  if (pdf) {
    const b = document.createElement('button');
    b.type = 'button';
    b.className = 'btn sm';
    b.textContent = 'Descarregar PDF';
    b.addEventListener('click', () => { el.remove(); pdf(); });
    el.appendChild(b);
  }
  document.body.appendChild(el);
  setTimeout(() => el.remove(), 12000);
  return el;
}

// Prints a sale's receipt on the printer set; `gaveta` opens the drawer
// when the settings ask for it and the sale was paid in cash.
async function impTalao(id, gaveta) {
  const { d } = acharDoc('ven', id);
  if (!d) return { ok: false, e: 'Documento não encontrado.' };
  const c = impCfg();
  const cert = String(integ().certificado || '');
  let r;
  try {
    if (c.ligacao === 'janela') r = impJanela(talaoLinhas(d, EMP() || {}, cert), c);
    else {
      const abrir = !!gaveta && !!c.gaveta && d.meio === 'Numerário' && IMP.gaveta !== d.id;
      r = await impEnviar(escposTalao(d, EMP() || {}, cert, c, abrir), c);
      if (r.ok && abrir) IMP.gaveta = d.id;
    }
  } catch (x) {
    r = { ok: false, e: (x && x.message) || String(x) };
  }
  if (!r.ok) impAviso(r.e, () => talaoDescarregar(id));
  return r;
}

// The session's summary for the receipt printer: the Z report at closing,
// the X report of the open session at any time.
function impRelatorioLinhas(s, r, tipo) {
  const e = EMP() || {};
  const L = [];
  const c = (t, o) => L.push(Object.assign({ k: 'c', t }, o));
  c(e.nome || '', { bold: true });
  c('NIF ' + nifEmpresa(e));
  L.push({ k: 'regra' });
  c(tipo === 'Z' ? 'FECHO DE CAIXA (Z)' : 'LEITURA DE CAIXA (X)', { bold: true });
  c('Operador ' + (s.nome || ''));
  c('Aberta ' + posDataHoraLocal(s.aberta));
  c(tipo === 'Z' ? 'Fechada ' + posDataHoraLocal(s.fechada) : 'Lida ' + posDataHoraLocal(new Date().toISOString()));
  c(r.V.length + ' vendas' + (r.an ? ' · ' + r.an + ' anuladas' : ''));
  L.push({ k: 'regra' });
  for (const [rot, v, bold] of relCaixaLinhas(s, r, tipo !== 'Z')) L.push({ k: 'par', t: rot, r: fmt(v), bold: !!bold });
  if (tipo === 'Z' && s.obs) L.push({ k: 'l', t: 'Observações: ' + s.obs });
  return L;
}

async function impRelatorio(s, tipo) {
  const c = impCfg();
  const rows = impRelatorioLinhas(s, resumoSessao(s), tipo);
  let r;
  if (c.ligacao === 'janela') r = impJanela(rows, c);
  else r = await impEnviar(escposTrabalho(c).iniciar().linhas(rows).cortar().bytes(), c);
  if (!r.ok) impAviso(r.e, tipo === 'Z' ? () => relCaixaPDF(s.id) : () => impRelatorioXPDF(s));
  return r;
}

// The X report: on the printer when one is set, else as an A4 PDF.
function impRelatorioX() {
  const s = sessaoAberta();
  if (!s) return;
  if (impDefinida()) {
    impRelatorio(s, 'X').then((r) => { if (r.ok) toast('Leitura X impressa.', 'ok'); });
    return;
  }
  impRelatorioXPDF(s);
}

function impRelatorioXPDF(s) {
  const doc = relCaixaDesenhar(s, resumoSessao(s), 'X');
  const e = EMP() || {};
  guardarFicheiro(slug((e.sigla || '') + '_Leitura_caixa_' + posDataLocal(s.aberta)) + '.pdf', doc.output());
}

// ---- settings screen ----

function impValor(id) {
  const el = document.getElementById(id);
  if (!el) return '';
  return el.type === 'checkbox' ? el.checked : String(el.value || '').trim();
}

function impLerForm() {
  const copias = Math.min(5, Math.max(1, Math.floor(num(impValor('imp-copias'))) || 1));
  const porta = String(impValor('imp-porta'));
  return {
    ligacao: impValor('imp-lig'),
    destino: impValor('imp-dest'),
    porta: /^\d{1,5}$/.test(porta) && Number(porta) > 0 && Number(porta) < 65536 ? porta : '9100',
    largura: impValor('imp-larg') === '58' ? 58 : 80,
    pagina: impValor('imp-pag') === '850' ? 850 : 860,
    auto: !!impValor('imp-auto'),
    gaveta: !!impValor('imp-gav'),
    copias,
  };
}

function impGuardar() {
  if (!isAdmin()) return;
  const c = impLerForm();
  if (['rede', 'fila', 'dispositivo'].includes(c.ligacao) && !c.destino) {
    toast('Indique a impressora.', 'bad');
    return;
  }
  Store.put(IMP_CHAVE, c);
  toast('Definições da impressora guardadas.', 'ok');
  render();
}

async function impTeste() {
  const c = impLerForm();
  const e = EMP() || {};
  const rows = [
    { k: 'c', t: e.nome || '', bold: true },
    { k: 'c', t: 'TESTE DE IMPRESSÃO', bold: true },
    { k: 'regra' },
    { k: 'l', t: 'Acentos: ç ã õ á é ê í ó ú à Ç Ã Õ Á É Ê Í Ó Ú À' },
    { k: 'l', t: 'Página de código ' + c.pagina + ', ' + escposColunas(c) + ' colunas' },
    { k: 'par', t: 'TOTAL', r: fmt(1234.5), bold: true, grande: true },
    { k: 'regra' },
  ];
  if (c.ligacao === 'janela') return impJanela(rows, c);
  if (!impTermica(c)) {
    toast('Escolha uma impressora de talões.', 'bad');
    return;
  }
  const r = await impEnviar(escposTrabalho(c).iniciar().linhas(rows).cortar().bytes(), c);
  if (r.ok) toast('Teste enviado à impressora.', 'ok');
  else toast('Não imprimiu: ' + r.e, 'bad');
}

async function impAbrirGaveta() {
  const c = impLerForm();
  if (!impTermica(c)) {
    toast('A gaveta abre pela impressora de talões.', 'bad');
    return;
  }
  const r = await impEnviar(escposTrabalho(c).iniciar().gaveta().bytes(), c);
  if (r.ok) toast('Gaveta aberta.', 'ok');
  else toast('A gaveta não abriu: ' + r.e, 'bad');
}

// The system's printers, offered as the queue's name.
async function impListar() {
  const dl = document.getElementById('imp-lista');
  if (!dl) return;
  try {
    const r = await fetch('/local/impressoras', { cache: 'no-store' });
    const j = await r.json();
    const nomes = j && Array.isArray(j.impressoras) ? j.impressoras.filter((x) => typeof x === 'string') : [];
    dl.innerHTML = nomes.map((n) => '<option value="' + esc(n) + '"></option>').join('');
    const info = document.getElementById('imp-sis');
    if (info) info.textContent = nomes.length ? nomes.length + ' impressora(s) no sistema.' : 'O sistema não indica impressoras.';
  } catch (x) {}
}

function impMudarLigacao() {
  const lig = impValor('imp-lig');
  const rot = document.getElementById('imp-dest-rot');
  const porta = document.getElementById('imp-porta-f');
  const dest = document.getElementById('imp-dest-f');
  const textos = { rede: 'Endereço da impressora (IP ou nome)', fila: 'Nome da impressora no sistema', dispositivo: 'Dispositivo (por exemplo /dev/usb/lp0)' };
  if (rot) rot.textContent = textos[lig] || 'Impressora';
  if (porta) porta.style.display = lig === 'rede' ? '' : 'none';
  if (dest) dest.style.display = textos[lig] ? '' : 'none';
  if (lig === 'fila') impListar();
}

function pgImpressora() {
  if (!isAdmin()) return pgSemAcesso('Sem acesso à impressora', 'Só o administrador muda a impressora.');
  const c = impCfg();
  const lig = Object.prototype.hasOwnProperty.call(IMP_LIGACOES, c.ligacao) ? c.ligacao || '' : '';
  const opc = (v, t, sel) => '<option value="' + esc(v) + '"' + (String(sel) === String(v) ? ' selected' : '') + '>' + esc(t) + '</option>';
  const marca = (id, rot, v) => '<label class="f"><span><input type="checkbox" id="' + id + '"' + (v ? ' checked' : '') + '> ' + rot + '</span></label>';
  setTimeout(impMudarLigacao, 0);
  return ph('Impressora', 'Talões e relatórios de caixa')
    + '<div class="card"><div class="grid2">'
    + '<label class="f">Ligação<select id="imp-lig" onchange="impMudarLigacao()">'
    + Object.keys(IMP_LIGACOES).map((k) => opc(k, IMP_LIGACOES[k], lig)).join('') + '</select></label>'
    + '<label class="f" id="imp-dest-f"><span id="imp-dest-rot">Impressora</span><input id="imp-dest" list="imp-lista" autocomplete="off" value="' + esc(c.destino || '') + '"><datalist id="imp-lista"></datalist><span class="small muted" id="imp-sis"></span></label>'
    + '<label class="f" id="imp-porta-f">Porta<input id="imp-porta" inputmode="numeric" value="' + esc(c.porta || '9100') + '"></label>'
    + '<label class="f">Largura do papel<select id="imp-larg">' + opc('80', '80 mm (48 colunas)', c.largura || 80) + opc('58', '58 mm (32 colunas)', c.largura || 80) + '</select></label>'
    + '<label class="f">Página de código<select id="imp-pag">' + opc('860', 'CP860 (português)', c.pagina || 860) + opc('850', 'CP850 (multilingue)', c.pagina || 860) + '</select></label>'
    + '<label class="f">Cópias<input id="imp-copias" inputmode="numeric" value="' + esc(c.copias || 1) + '"></label>'
    + '</div><div class="grid2" style="margin-top:10px">'
    + marca('imp-auto', 'Imprimir o talão automaticamente após cada venda', c.auto)
    + marca('imp-gav', 'Abrir a gaveta nas vendas a numerário', c.gaveta)
    + '</div><div class="row-r" style="margin-top:14px">'
    + '<button class="btn" onclick="impAbrirGaveta()">Abrir gaveta</button>'
    + '<button class="btn" onclick="impTeste()">Imprimir teste</button>'
    + '<button class="btn primary" id="imp-guardar" onclick="impGuardar()">Guardar</button></div></div>';
}
