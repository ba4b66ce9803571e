// Backups the shop can use: the register's daily copies, each read on
// demand to show what it holds; a restore that says plainly what it would
// lose; the whole shop saved to a file and recovered from one. The shell
// keeps the state it replaces as a copy of its own, so each of these can
// be undone from this same list.

const CX_MSG_SO_ADMIN = 'Só um administrador pode ver e repor as cópias de segurança.';

// In memory only: the list as last read, what each copy was found to hold,
// and the step under way ({texto, pct}: one at a time, every button off
// meanwhile, so a double click never starts a restore twice).
const CPS = { lista: null, aLer: false, erro: '', info: {}, passo: null, fora: null, erroFicheiro: '' };

function cxTextoPasso() {
  const p = CPS.passo;
  return p ? p.texto + (p.pct === null ? '' : ' ' + p.pct + '%') : '';
}

// Progress changes only its own line: a redraw per piece of a large
// transfer would cost more than the transfer.
function cxMostrarPasso(texto, pct = null) {
  if (!CPS.passo) return;
  if (texto !== undefined) CPS.passo = { texto, pct };
  else CPS.passo.pct = pct;
  const e = document.getElementById('cp-passo');
  if (e) e.textContent = cxTextoPasso();
}

// Runs one step; undefined, doing nothing, while another runs.
async function cxEmPasso(texto, fn) {
  if (CPS.passo) return undefined;
  CPS.passo = { texto, pct: null };
  cxRedesenharCopias();
  try {
    return await fn();
  } finally {
    CPS.passo = null;
    cxRedesenharCopias();
  }
}

function cxDesligado() {
  return CPS.passo ? ' disabled' : '';
}

// A link cannot be disabled: it is taken out of reach instead.
function cxLigacaoDesligada() {
  return CPS.passo ? ' aria-disabled="true" tabindex="-1" style="pointer-events:none;opacity:.55"' : '';
}

// A response's body with its percent shown as it arrives.
async function cxLerComProgresso(r) {
  const total = Number(r.headers.get('content-length')) || 0;
  if (!r.body || !total) return new Uint8Array(await r.arrayBuffer());
  const bytes = new Uint8Array(total);
  const leitor = r.body.getReader();
  let n = 0;
  for (;;) {
    const { done, value } = await leitor.read();
    if (done) break;
    if (n + value.length > total) throw new Error('A cópia não pôde ser lida.');
    bytes.set(value, n);
    n += value.length;
    cxMostrarPasso(undefined, Math.floor((n * 100) / total));
  }
  if (n !== total) throw new Error('A cópia chegou incompleta.');
  return bytes;
}

function cxTamanho(n) {
  const b = Number(n) || 0;
  if (b < 1024) return b + ' B';
  if (b < 1048576) return (b / 1024).toFixed(1) + ' KiB';
  return (b / 1048576).toFixed(1) + ' MiB';
}

function cxCopiaQuando(c) {
  if (c.hora) return c.data + ' ' + c.hora;
  const m = new Date(Number(c.mtime) || 0);
  const hh = String(m.getHours()).padStart(2, '0');
  const mm = String(m.getMinutes()).padStart(2, '0');
  return c.data + ' ' + hh + ':' + mm;
}

function cxCopiaTipo(c) {
  if (c.tipo === 'repor') return 'antes de repor';
  if (c.tipo === 'importar') return 'antes de recuperar';
  return 'do dia';
}

// Every sales document of a docs map, from its monthly containers.
function cxVendasDe(docs) {
  const r = [];
  for (const k of Object.keys(docs)) {
    if (!CX_CHAVE_VENDAS.test(k)) continue;
    const c = docs[k];
    if (c && Array.isArray(c.docs)) c.docs.forEach((d) => { if (d && typeof d === 'object') r.push(d); });
  }
  return r;
}

// What a copy holds, gathered one sales container at a time: years of
// parsed sales held together cost the page seconds of garbage collection.
// Only what the screen shows and the ids a restore weighs stay; `verificar`
// also checks the chains, which needs each document's digest.
function cxResumoNovo(verificar) {
  return { verificar, vendas: 0, ids: new Set(), ult: new Map(), elos: new Map(), digestos: true };
}

async function cxResumoJuntar(r, contentor) {
  const docs = contentor && Array.isArray(contentor.docs) ? contentor.docs : [];
  for (const d of docs) {
    if (!d || typeof d !== 'object') continue;
    r.vendas++;
    r.ids.add(d.id);
    const k = d.tipo + '|' + d.serie;
    const u = r.ult.get(k);
    if (!u || num(d.num) > num(u.num)) r.ult.set(k, { tipo: d.tipo, serie: d.serie, num: d.num, numero: d.numero, criado: d.criado });
    if (!r.verificar || !d.hash) continue;
    if (!r.elos.has(k)) r.elos.set(k, []);
    r.elos.get(k).push({ num: num(d.num), hash: d.hash, prev: d.prevHash || '' });
    if (r.digestos && (await hashDoc(d)) !== d.hash) r.digestos = false;
  }
}

// Each series must run from its first document, each one pointing at the
// one before and carrying the digest of its own fields.
function cxCadeiasInteiras(r) {
  if (!r.digestos) return false;
  for (const lista of r.elos.values()) {
    lista.sort((a, b) => a.num - b.num);
    for (let i = 0; i < lista.length; i++) if (lista[i].prev !== (i ? lista[i - 1].hash : '')) return false;
  }
  return true;
}

// The last number of each series, the register's own first.
function cxUltimosNumeros(ultimos) {
  const m = CXM();
  const propria = m && m.caixa ? String(m.caixa.serie || '') : '';
  return Array.from(ultimos)
    .sort((a, b) => (b.serie === propria) - (a.serie === propria) || String(b.criado || '').localeCompare(String(a.criado || '')))
    .map((d) => d.numero || d.tipo + ' ' + d.serie + '/' + d.num);
}

function cxResumoFim(r) {
  return { vendas: r.vendas, ultimos: cxUltimosNumeros(r.ult.values()), inteiras: r.verificar && cxCadeiasInteiras(r), ids: r.ids };
}

async function cxLerCopia(nome) {
  const r = await fetch('/local/copia?nome=' + encodeURIComponent(nome), { cache: 'no-store' });
  if (!r.ok) throw new Error('A cópia não pôde ser lida.');
  const bytes = await cxLerComProgresso(r);
  cxMostrarPasso('A verificar a cópia…', 0);
  try {
    const r = cxResumoNovo(true);
    await cxVendasDoMapa(bytes, 0, bytes.length, (pct) => cxMostrarPasso(undefined, pct), (k, c) => cxResumoJuntar(r, c));
    return cxResumoFim(r);
  } catch (e) {
    throw new Error('A cópia está danificada.', { cause: e });
  }
}

function cxRedesenharCopias() {
  if (S.view === 'cx-copias') render();
}

// Reads one copy and keeps only its summary: a shop's copy may be hundreds
// of MiB and the page holds the shop already.
async function cxExaminarCopia(nome, manter) {
  CPS.info[nome] = { estado: 'a-ler' };
  cxRedesenharCopias();
  try {
    const resumo = await cxLerCopia(nome);
    CPS.info[nome] = { estado: 'ok', vendas: resumo.vendas, ultimos: resumo.ultimos, inteiras: resumo.inteiras };
    cxRedesenharCopias();
    return manter ? resumo.ids : null;
  } catch (e) {
    CPS.info[nome] = { estado: 'erro', erro: e.message };
    cxRedesenharCopias();
    return null;
  }
}

function cxVerCopia(nome) {
  return cxEmPasso('A ler a cópia…', () => cxExaminarCopia(nome));
}

async function cxCarregarCopias() {
  if (CPS.aLer) return;
  CPS.aLer = true;
  try {
    const r = await fetch('/local/copias', { cache: 'no-store' });
    const j = await cxLerJson(r, null);
    if (!r.ok || !j || !Array.isArray(j.copias)) throw new Error('A lista de cópias não pôde ser lida.');
    CPS.lista = j.copias;
    CPS.erro = '';
    const f = await fetch('/local/copia-externa', { cache: 'no-store' });
    CPS.fora = f.ok ? await cxLerJson(f, null) : null;
  } catch (e) {
    CPS.lista = [];
    CPS.erro = e.message;
  }
  CPS.aLer = false;
  cxRedesenharCopias();
}

function cxCelulaCopia(c) {
  const i = CPS.info[c.nome];
  if (!i) return '<td colspan="3"><button class="btn sm"' + cxDesligado() + ' onclick="cxVerCopia(' + jsArg(c.nome) + ')">Ver conteúdo</button></td>';
  if (i.estado === 'a-ler') return '<td colspan="3" class="muted">A ler…</td>';
  if (i.estado === 'erro') return '<td colspan="3" class="err">' + esc(i.erro) + '</td>';
  return '<td class="n">' + esc(String(i.vendas)) + '</td><td>' + esc(i.ultimos.slice(0, 3).join(', ') || '—') + '</td>'
    + '<td>' + (i.inteiras ? '<span class="pill ok">íntegras</span>' : '<span class="pill bad">QUEBRADAS</span>') + '</td>';
}

function cxLinhaCopia(c) {
  return '<tr data-copia="' + esc(c.nome) + '"><td>' + esc(cxCopiaQuando(c)) + '</td><td>' + esc(cxCopiaTipo(c)) + '</td>'
    + '<td class="n">' + esc(cxTamanho(c.bytes)) + '</td>' + cxCelulaCopia(c)
    + '<td class="row-b"><a class="btn sm" href="/local/copia?nome=' + esc(encodeURIComponent(c.nome)) + '" download="' + esc(c.nome) + '"' + cxLigacaoDesligada() + '>Descarregar</a>'
    + '<button class="btn sm danger"' + cxDesligado() + ' onclick="cxReporCopia(' + jsArg(c.nome) + ')">Repor</button></td></tr>';
}

function pgCaixaCopias() {
  if (!CXM()) return ph('Cópias de segurança') + '<div class="card"><p>Esta página só existe na aplicação Tavik Caixa para Windows.</p></div>';
  if (!isAdmin()) return pgSemAcesso('Cópias de segurança', CX_MSG_SO_ADMIN);
  if (CPS.lista === null) setTimeout(cxCarregarCopias, 0);
  const lista = CPS.lista || [];
  return ph('Cópias de segurança', 'Este computador guarda uma cópia por dia dos últimos 30 dias')
    + '<div class="card"><h3>Levar a loja para fora deste computador</h3>'
    + '<p>Guarde a loja inteira num ficheiro (numa pen ou noutro computador). Se este computador avariar, o ficheiro recupera a loja noutro.</p>'
    + '<div class="row-b"><a class="btn primary" id="cp-guardar" href="/local/exportar" download onclick="cxGuardarCopia(event)"' + cxLigacaoDesligada() + '>Guardar cópia</a>'
    + '<button class="btn" id="cp-recuperar"' + cxDesligado() + ' onclick="document.getElementById(\'cp-ficheiro\').click()">Recuperar de um ficheiro</button>'
    + '<input type="file" id="cp-ficheiro" accept=".json,application/json" hidden onchange="cxRecuperarFicheiro(this)"></div>'
    + '<p class="muted" id="cp-passo" role="status">' + esc(cxTextoPasso()) + '</p>'
    + '<div class="err" id="cp-e">' + esc(CPS.erroFicheiro || '') + '</div></div>'
    + cxCartaoFora()
    + '<div class="card"><h3>Cópias neste computador</h3>'
    + (CPS.erro ? '<div class="warnbar">' + esc(CPS.erro) + '</div>' : '')
    + (CPS.lista === null ? '<p class="muted">A ler…</p>'
      : !lista.length ? '<p class="muted">Ainda não há cópias.</p>'
        : '<table class="s" id="cp-lista"><thead><tr><th>Data</th><th>Cópia</th><th class="n">Tamanho</th><th class="n">Vendas</th>'
          + '<th>Último número</th><th>Cadeias</th><th></th></tr></thead><tbody>' + lista.map(cxLinhaCopia).join('') + '</tbody></table>')
    + '</div>';
}

// The sales of the current state that the copy does not hold (it holds the
// ids `naCopia`), and those of them the cloud has never received.
function cxPerdas(naCopia) {
  const perdidas = cxVendasDe(Store.docs).filter((d) => !naCopia.has(d.id));
  return { perdidas, porEnviar: perdidas.filter((d) => !d.sync) };
}

function cxTextoPerdas(p, alvo) {
  if (!p.perdidas.length) return 'Nenhum documento de venda actual fica de fora ' + alvo + '.';
  let t = p.perdidas.length + ' documento(s) de venda deixam de existir nesta caixa.';
  if (p.porEnviar.length) {
    t += ' Ainda não foram enviados ao Tavik Software, por isso perdem-se de vez: '
      + p.porEnviar.slice(0, 10).map((d) => d.numero || d.id).join(', ') + (p.porEnviar.length > 10 ? '…' : '') + '.';
  }
  return t;
}

// Whatever the page still has to save goes first, and the comparison runs
// on the whole history.
async function cxPrepararSubstituicao() {
  await Store.gravarJa();
  await cxCarregarTudo();
}

// The shell streams the file from its first byte; the browser's own
// download shows how far it got. The screen stays busy a moment, so a
// second click does not start a second file.
function cxGuardarCopia(ev) {
  if (CPS.passo) {
    ev.preventDefault();
    return;
  }
  // After the click: a redraw now would take the link away before the
  // browser follows it.
  setTimeout(() => cxEmPasso('A guardar a cópia: acompanhe a transferência no navegador.', () => new Promise((r) => setTimeout(r, 3000))), 0);
}

function cxReporCopia(nome) {
  return cxEmPasso('A carregar o histórico…', () => cxReporCopiaJa(nome));
}

async function cxReporCopiaJa(nome) {
  try {
    await cxPrepararSubstituicao();
    cxMostrarPasso('A ler a cópia…');
    const copia = await cxExaminarCopia(nome, true);
    if (!copia) return toast('A cópia não pôde ser lida: nada foi alterado.', 'bad');
    const i = CPS.info[nome];
    const texto = 'Repor a cópia de ' + esc(nome) + '? ' + esc(cxTextoPerdas(cxPerdas(copia), 'da cópia'))
      + (i && !i.inteiras ? ' <b>' + esc('Atenção: as cadeias de documentos desta cópia não estão íntegras.') + '</b>' : '')
      + ' ' + esc('O estado actual fica guardado como cópia «antes de repor».');
    if (!(await confirmar(texto, 'Repor', true))) return;
    cxMostrarPasso('A repor a cópia…');
    const r = await fetch('/local/repor', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ nome, escritor: Store.escritor }),
    });
    const j = await cxLerJson(r);
    if (!r.ok) return toast(j.e || j.erro || 'A cópia não foi reposta.', 'bad');
    location.reload();
  } catch (e) {
    toast(e.message || 'A cópia não foi reposta.', 'bad');
  }
}

// The file goes up as it is, its progress shown: the shell checks it and
// writes it to the disk as it arrives. It is read here only where its
// sales must be weighed against this register's own.
function cxJsonOuNada(t) {
  try {
    return JSON.parse(t);
  } catch (e) {
    return {};
  }
}

function cxEnviarFicheiro(f) {
  return new Promise((res) => {
    const x = new XMLHttpRequest();
    x.open('POST', '/local/importar?escritor=' + encodeURIComponent(Store.escritor || ''));
    x.setRequestHeader('Content-Type', 'application/json');
    x.upload.onprogress = (e) => {
      if (e.lengthComputable && e.total) cxMostrarPasso(undefined, Math.floor((e.loaded * 100) / e.total));
    };
    x.upload.onload = () => cxMostrarPasso('A recuperar a loja…');
    x.onload = () => {
      const j = cxJsonOuNada(x.responseText);
      res({ ok: x.status >= 200 && x.status < 300, j: j && typeof j === 'object' ? j : {} });
    };
    x.onerror = () => res({ ok: false, j: { e: 'A ligação à caixa falhou: nada foi alterado.' } });
    x.send(f);
  });
}

function cxRecuperarFicheiro(input) {
  const f = input.files && input.files[0];
  input.value = '';
  if (!f) return undefined;
  CPS.erroFicheiro = '';
  return cxEmPasso('A carregar o histórico…', () => cxRecuperarFicheiroJa(f).catch((e) => {
    CPS.erroFicheiro = e.message || 'O ficheiro não foi recuperado.';
  }));
}

// What a recovery over this register's own sales would replace; null for a
// file that is no copy. Only the words outlive the file's parsed text.
async function cxTextoSubstituir(f) {
  let ficheiro;
  const r = cxResumoNovo(false);
  try {
    ficheiro = await cxLerFicheiroCopia(new Uint8Array(await f.arrayBuffer()), (pct) => cxMostrarPasso(undefined, pct), (k, c) => cxResumoJuntar(r, c));
  } catch (e) {
    return null;
  }
  const p = cxPerdas(r.ids);
  return 'Esta caixa já tem vendas. Recuperar «' + esc(f.name) + '» (' + esc(String(r.vendas))
    + ' vendas, de ' + esc(String(ficheiro.criado || '').slice(0, 10)) + ') substitui todos os dados desta caixa. '
    + esc(cxTextoPerdas(p, 'do ficheiro')) + ' ' + esc('O estado actual fica guardado como cópia «antes de recuperar».');
}

async function cxRecuperarFicheiroJa(f) {
  const erro = (m) => {
    CPS.erroFicheiro = m;
    const e = document.getElementById('cp-e');
    if (e) e.textContent = m;
  };
  await cxPrepararSubstituicao();
  if (cxVendasDe(Store.docs).length) {
    cxMostrarPasso('A ler o ficheiro…');
    const t = await cxTextoSubstituir(f);
    if (!t) return erro('O ficheiro não é uma cópia da caixa ou está danificado.');
    if (!(await confirmar(t, 'Substituir os dados', true))) return undefined;
  }
  cxMostrarPasso('A enviar o ficheiro…', 0);
  const { ok, j } = await cxEnviarFicheiro(f);
  if (!ok) return erro(j.e || j.erro || 'O ficheiro não foi recuperado.');
  if (j.ligar) {
    await confirmar(esc('Loja recuperada. Este caixa estava ligado ao Tavik Software: ligue-o de novo em «Ligação e sincronização» antes de voltar a sincronizar.'), 'OK');
  }
  location.reload();
  return undefined;
}

function cxCartaoFora() {
  const f = CPS.fora;
  if (!f) return '';
  let estado = 'Nenhuma pasta escolhida.';
  if (f.pasta) {
    estado = (f.presente ? 'Pasta presente.' : 'Pasta ausente: a cópia fica para quando voltar.')
      + ' Última cópia: ' + (f.ultima ? f.ultima.replace('T', ' ').slice(0, 16) + ' (' + f.ficheiro + ')' : 'nenhuma ainda') + '.';
  }
  return '<div class="card"><h3>Cópia diária noutro disco</h3>'
    + '<p>Uma pen ou uma pasta de rede recebe a cópia de cada dia, se estiver ligada.</p>'
    + '<label class="f">Pasta<input id="cp-pasta" value="' + esc(f.pasta || '') + '" placeholder="E:\\Copias" autocomplete="off"></label>'
    + '<div class="row-b"><button class="btn" id="cp-pasta-ok" onclick="cxDefinirPastaFora()">Guardar pasta</button></div>'
    + '<p class="small muted" id="cp-fora">' + esc(estado) + '</p><div class="err" id="cp-fora-e"></div></div>';
}

async function cxDefinirPastaFora() {
  const campo = document.getElementById('cp-pasta');
  const r = await fetch('/local/copia-externa', {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ pasta: campo ? campo.value.trim() : '' }),
  });
  const j = await cxLerJson(r, null);
  if (!r.ok) {
    const e = document.getElementById('cp-fora-e');
    if (e) e.textContent = (j && j.e) || 'A pasta não foi guardada.';
    return;
  }
  CPS.fora = j;
  cxRedesenharCopias();
}
