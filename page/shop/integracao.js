// Company settings for accounting, tax and stock: the defaults overlaid key
// by key by the company record's integ map.

const INTEG_BASE = {
  cliRaiz: '31121',
  cliDig: 4,
  vendaS: '6211',
  vendaP: '6131',
  ivaLiq: '34531',
  retCli: '34131',
  adiantCli: '3191',
  diarioV: '52',
  forRaiz: '32121',
  forDig: 4,
  compraS: '7522',
  ivaDedE: '34521',
  ivaDedO: '34523',
  ivaDedI: '34522',
  retFor: '34132',
  diarioC: '41',
  caixa: '4511',
  banco: '4311',
  diarioT: '33',
  retPct: 6.5,
  stock: '261',
  cmv: '716',
  ganhoStk: '6841',
  perdaStk: '7841',
  entradaStk: '212',
  diarioS: '65',
  valorimetria: 'CMP',
  armazens: ['A1'],
  ivas: [14, 7, 5, 0],
  certificado: '',
  auto: true,
  diarioSal: '61',
  salBase: '72211',
  subAlim: '72215',
  subTransp: '72219',
  subFerias: '72213',
  subNatal: '72214',
  premios: '72216',
  outrosAbonos: '72216',
  encargos: '72521',
  ssPagar: '3492',
  irtPagar: '3431',
  adiantPes: '3631',
  salPagar: '36121',
  prestCusto: '7523',
  prestRet: '3432',
  prestOutros: '3491',
  prestPagar: '3743',
};

// Names given to a settings account created on first use when the base
// chart does not name its code.
const NOMES_INT = {
  vendaS: 'Prestações de serviço — mercado nacional',
  vendaP: 'Vendas de mercadorias — mercado nacional',
  ivaLiq: 'IVA liquidado — operações gerais',
  retCli: 'Retenção na fonte suportada (clientes)',
  adiantCli: 'Clientes — adiantamentos',
  compraS: 'Serviços de terceiros',
  ivaDedE: 'IVA dedutível — existências',
  ivaDedO: 'IVA dedutível — outros bens e serviços',
  ivaDedI: 'IVA dedutível — meios fixos e investimentos',
  retFor: 'Retenção na fonte a entregar (fornecedores)',
  caixa: 'Caixa',
  banco: 'Banco',
  stock: 'Mercadorias em armazém',
  cmv: 'Custo das mercadorias vendidas',
  ganhoStk: 'Sobras de existências',
  perdaStk: 'Quebras de existências',
  entradaStk: 'Compras de mercadorias',
  salBase: 'Ordenados',
  subAlim: 'Subsídio de alimentação',
  subTransp: 'Subsídio de transporte',
  subFerias: 'Subsídio de férias',
  subNatal: 'Subsídio de natal',
  premios: 'Prémios e horas extraordinárias',
  outrosAbonos: 'Outros abonos',
  encargos: 'Encargos sobre remunerações — segurança social',
  ssPagar: 'Segurança social a pagar',
  irtPagar: 'Imposto sobre o rendimento do trabalho',
  adiantPes: 'Pessoal — adiantamentos',
  salPagar: 'Pessoal — remunerações a pagar',
  prestCusto: 'Prestadores de serviços',
  prestRet: 'Retenção na fonte — prestadores (Lei 7/97)',
  prestOutros: 'Outros descontos a entregar',
  prestPagar: 'Prestadores — valores a pagar',
};

// Defaults that follow the chart: charts with nine-digit customer accounts
// number their sub-accounts under longer roots.
function integPorPlano(r) {
  const m = plano().map;
  if (m['311210000']) Object.assign(r, { cliRaiz: '311210', cliDig: 3, forRaiz: '321121', forDig: 3 });
  if (m['3413000001']) r.retCli = '3413000001';
  if (m['3413000000']) r.retFor = '3413000000';
  if (m['431010000']) r.banco = '431010000';
  if (m['75234101']) r.prestCusto = '75234101';
  return r;
}

function integ() {
  const r = Object.assign({}, INTEG_BASE, { armazens: INTEG_BASE.armazens.slice(), ivas: INTEG_BASE.ivas.slice() });
  integPorPlano(r);
  const own = EMP().integ;
  if (own && typeof own === 'object') {
    for (const k of Object.keys(own)) if (own[k] !== undefined) r[k] = own[k];
  }
  return r;
}

// A code the chart lacks is created, named by the base chart when it knows
// the code, else by the caller's name.
function contaUsada(code, nome) {
  const c = String(code === null || code === undefined ? '' : code).trim();
  if (c && !plano().map[c]) garantirConta(c, nomeBase(c) || nome || 'Conta ' + c, 'M');
  return c;
}

// A settings account left blank on the settings page falls back to its
// default, so a posting never writes a line without account.
function contaInt(k) {
  const v = integ()[k];
  let code = String(v === undefined || v === null ? '' : v).trim();
  if (!code && INTEG_BASE[k]) code = String(INTEG_BASE[k]);
  return contaUsada(code, NOMES_INT[k]);
}

// A journal setting left blank falls back to its default, as an account
// does: an entry in journal "" would be numbered apart from every other.
function diarioInt(k) {
  const v = integ()[k];
  const code = String(v === undefined || v === null ? '' : v).trim();
  return code || String(INTEG_BASE[k]);
}

function contaMeio(meio) {
  return meio === 'Numerário' ? contaInt('caixa') : contaInt('banco');
}
