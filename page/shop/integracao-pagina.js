// The settings page "Integração contabilística" and its save. Only the web
// deployment's menu reaches it; the register never shows it.

// Field kinds: 'c' account (F4 picker), 't' text, 'n' number, 'p' percent
// with a decimal comma.
const INTEG_CARTOES = [
  ['Vendas e clientes', [
    ['cliRaiz', 'Raiz das contas de clientes', 'c'], ['cliDig', 'Dígitos do código', 'n'],
    ['vendaS', 'Prestações de serviço', 'c'], ['vendaP', 'Vendas de mercadorias', 'c'],
    ['ivaLiq', 'IVA liquidado', 'c'], ['retCli', 'Retenção na fonte suportada', 'c'], ['diarioV', 'Diário de vendas', 't'],
  ]],
  ['Compras e fornecedores', [
    ['forRaiz', 'Raiz das contas de fornecedores', 'c'], ['forDig', 'Dígitos do código', 'n'],
    ['compraS', 'Custo por defeito (serviços)', 'c'], ['ivaDedE', 'IVA dedutível — existências', 'c'],
    ['ivaDedO', 'IVA dedutível — outros bens e serviços', 'c'], ['ivaDedI', 'IVA dedutível — investimentos', 'c'],
    ['retFor', 'Retenção na fonte a entregar', 'c'], ['diarioC', 'Diário de compras', 't'],
  ]],
  ['Tesouraria', [
    ['caixa', 'Caixa (numerário)', 'c'], ['banco', 'Banco (transferência, Multicaixa, cheque)', 'c'],
    ['diarioT', 'Diário de tesouraria', 't'], ['retPct', 'Retenção na fonte (%)', 'p'],
  ]],
  ['Inventário', [
    ['stock', 'Conta de stock', 'c'], ['cmv', 'Custo das mercadorias vendidas', 'c'], ['ganhoStk', 'Sobras', 'c'],
    ['perdaStk', 'Quebras', 'c'], ['entradaStk', 'Entradas em armazém (contrapartida)', 'c'], ['diarioS', 'Diário de existências', 't'],
  ]],
  ['Salários e prestadores (processamento mensal)', [
    ['diarioSal', 'Diário de salários', 't'],
    ...['salBase', 'subAlim', 'subTransp', 'subFerias', 'subNatal', 'premios', 'outrosAbonos', 'encargos', 'ssPagar',
      'irtPagar', 'adiantPes', 'salPagar', 'prestCusto', 'prestRet', 'prestOutros', 'prestPagar'].map((k) => [k, NOMES_INT[k], 'c']),
  ]],
];

const VALORIMETRIAS = [['CMP', 'Custo médio ponderado'], ['FIFO', 'FIFO'], ['PADRAO', 'Custo padrão']];

function campoInteg(k, rot, tipo, v, dis) {
  const val = tipo === 'p' ? String(v === undefined || v === null ? '' : v).replace('.', ',') : v;
  const cls = tipo === 'c' ? ' class="acc-in"' : '';
  return `<label class="f">${esc(rot)}<input id="int-${k}"${cls} value="${esc(val)}"${dis}></label>`;
}

function cartaoInteg(titulo, corpo, fim) {
  return `<div class="card"><h3>${esc(titulo)}</h3><div class="grid3">${corpo}</div>${fim || ''}</div>`;
}

function pgIntegracao() {
  const s = integ();
  const dis = isAdmin() ? '' : ' disabled';
  let html = ph('Integração contabilística', esc(EMP().nome || '') + ' · contas usadas pelos módulos ao gerar lançamentos (F4 abre o plano)');
  for (const [titulo, campos] of INTEG_CARTOES) {
    let corpo = campos.map(([k, rot, tipo]) => campoInteg(k, rot, tipo, s[k], dis)).join('');
    let fim = '';
    if (titulo === 'Inventário') {
      const ops = VALORIMETRIAS.map(([v, n]) => `<option value="${v}"${s.valorimetria === v ? ' selected' : ''}>${n}</option>`).join('');
      corpo += `<label class="f">Valorimetria<select id="int-valorimetria"${dis}>${ops}</select></label>`;
      corpo += campoInteg('armazens', 'Armazéns (separados por vírgula)', 't', (s.armazens || []).join(', '), dis);
    }
    if (titulo.startsWith('Salários')) {
      fim = '<p class="muted">Ao fechar a folha do mês é gerado um lançamento equilibrado para os efectivos e outro para os prestadores, com cada componente na sua conta.</p>';
    }
    html += cartaoInteg(titulo, corpo, fim);
  }
  const geral = campoInteg('ivas', 'Taxas de IVA (%)', 't', (s.ivas || []).join(', '), dis) +
    `<label class="f">Nº de certificação AGT<input id="int-certificado" value="${esc(s.certificado)}" placeholder="vazio até certificar"${dis}></label>` +
    `<label class="chk"><input type="checkbox" id="int-auto"${s.auto ? ' checked' : ''}${dis}> Gerar lançamentos automaticamente ao emitir documentos</label>`;
  const fim = isAdmin()
    ? '<div class="row-r"><button class="btn primary" onclick="gravarIntegracao()">Gravar</button></div>'
    : '<p class="muted">Só o administrador altera esta configuração.</p>';
  return html + cartaoInteg('Geral', geral, fim);
}

function campoDomInteg(k) {
  return document.getElementById('int-' + k);
}

// Rates are split at commas and semicolons, so a decimal rate is typed with
// a point; an empty part reads as 0 and anything unreadable is dropped.
function lerTaxasIva(txt) {
  return String(txt || '').split(/[,;]/).map((x) => Number(x.trim())).filter((x) => Number.isFinite(x) && x >= 0);
}

function lerArmazens(txt) {
  const a = String(txt || '').split(',').map((x) => x.trim()).filter(Boolean);
  return a.length ? a : ['A1'];
}

function gravarIntegracao() {
  // The page hides the button from others; the save checks again.
  if (!isAdmin()) {
    toast('Só o administrador altera esta configuração.', 'bad');
    return;
  }
  const novo = {};
  const chaves = INTEG_CARTOES.flatMap(([, campos]) => campos.map(([k]) => k)).concat(['valorimetria', 'armazens', 'ivas', 'certificado']);
  for (const k of chaves) {
    const el = campoDomInteg(k);
    if (!el) continue;
    const v = el.value;
    if (k === 'ivas') novo.ivas = lerTaxasIva(v);
    else if (k === 'armazens') novo.armazens = lerArmazens(v);
    else if (k === 'retPct' || k === 'cliDig' || k === 'forDig') novo[k] = num(v);
    else novo[k] = String(v === undefined || v === null ? '' : v).trim();
  }
  const auto = campoDomInteg('auto');
  if (auto) novo.auto = !!auto.checked;
  const e = empGravavel();
  e.integ = Object.assign({}, e.integ && typeof e.integ === 'object' ? e.integ : {}, novo);
  saveEmp(e);
  audit('Integração contabilística alterada', '', '');
  toast('Gravado');
  render();
}
