// The menu, its register-mode filter, the sidebar and navigation.

const MENU = [
  ['Tavik Caixa', [
    ['cx-ligacao', 'Ligação e sincronização', 'link'],
    ['ven-pos', 'Caixa (vender)', 'cart'],
    ['cx-copias', 'Cópias de segurança', 'shield'],
    ['cx-imp', 'Impressora', 'cog'],
  ]],
  ['Geral', [
    ['painel', 'Painel', 'dash'],
    ['ger-agenda', 'Agenda', 'list'],
  ]],
  ['Tesouraria', [
    ['tes', 'Tesouraria', 'bank'],
    ['tes-rec', 'Reconciliação bancária', 'scale'],
  ]],
  ['Vendas', [
    ['ven-pos', 'Ponto de venda (POS)', 'cart'],
    ['ven-docs', 'Documentos de venda', 'doc'],
    ['ven-agt', 'Facturação electrónica (AGT)', 'doc'],
    ['ven-caixas', 'Caixas das lojas (Tavik Caixa)', 'cart'],
    ['ven-lucro', 'Apuramento do lucro', 'line'],
    ['ven-cli', 'Clientes', 'user'],
    ['ven-art', 'Artigos e serviços', 'box'],
    ['ven-cc', 'Conta corrente de clientes', 'line'],
  ]],
  ['Compras', [
    ['com-docs', 'Documentos de compra', 'doc'],
    ['com-for', 'Fornecedores', 'user'],
    ['com-cc', 'Conta corrente de fornecedores', 'line'],
  ]],
  ['Inventário', [
    ['stk', 'Stock actual', 'box'],
    ['stk-mov', 'Movimentos de stock', 'list'],
    ['stk-int', 'Integração do inventário', 'link'],
  ]],
  ['Imobilizado', [['imo', 'Imobilizado', 'build']]],
  ['Contabilidade', [
    ['con-lanc', 'Lançamentos', 'pen'],
    ['con-plano', 'Plano de contas', 'tree'],
    ['con-bal', 'Balancete', 'scale'],
  ]],
  ['Fiscal', [['fis', 'Obrigações fiscais', 'shield']]],
  ['Report', [['rep', 'Demonstrações financeiras', 'grid']]],
  ['Recursos humanos', [['rh', 'Processamento salarial', 'money']]],
  ['Documentos', [['arq', 'Arquivo', 'doc']]],
  ['Sistema', [['sis', 'Configuração', 'cog']]],
];

const GRUPOS_CAIXA = ['Tavik Caixa', 'Vendas', 'Inventário'];

function grupoVisivel(g) {
  if (!modOk(g)) return false;
  if (g === 'Sistema' && isCliente()) return false;
  return modoCaixa() ? GRUPOS_CAIXA.includes(g) : g !== 'Tavik Caixa';
}

function itemVisivel(k) {
  if (modoCaixa() && k === 'ven-lucro') return false;
  if (k === 'cx-copias' && !isAdmin()) return false;
  if (k === 'cx-imp' && !isAdmin()) return false;
  return itemOk(k);
}

// The menu as drawn: [group, items] for every group that passes the filter.
function menuVisivel() {
  return MENU
    .filter(([g]) => grupoVisivel(g))
    .map(([g, itens]) => [g, itens.filter(([k]) => itemVisivel(k))]);
}

function grpEstado() {
  try {
    const o = JSON.parse(local.get('tavik_grp') || '{}');
    return o && typeof o === 'object' ? o : {};
  } catch (e) {
    return {};
  }
}

function grpAberto(g, itens) {
  const st = grpEstado();
  if (Object.prototype.hasOwnProperty.call(st, g)) return !!st[g];
  return g === 'Geral' || itens.some(([k]) => k === S.view);
}

function toggleGrp(g) {
  const grupo = MENU.find(([n]) => n === g);
  const st = grpEstado();
  st[g] = !grpAberto(g, grupo ? grupo[1] : []);
  local.set('tavik_grp', JSON.stringify(st));
  render();
}

function toggleSide() {
  S.side = !S.side;
  local.set('tavik_side', S.side ? '1' : '0');
  const app = document.getElementById('app');
  if (app) app.classList.toggle('collapsed', !S.side);
}

function ir(v) {
  S.view = v;
  if (innerWidth < 900) S.side = false;
  render();
}
