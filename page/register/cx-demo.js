// The demonstration shop of an unlinked register: enough to try selling,
// receipts and the cash close before the shop is linked.

// [family, description, shelf price with 14 % IVA in Kz]
const CX_DEMO_ARTIGOS = [
  ['Bebidas', 'Água mineral 1,5 L', 350],
  ['Bebidas', 'Sumo de laranja 1 L', 1200],
  ['Bebidas', 'Refrigerante lata 33 cl', 600],
  ['Bebidas', 'Cerveja garrafa 33 cl', 700],
  ['Mercearia', 'Arroz 5 kg', 6500],
  ['Mercearia', 'Açúcar 1 kg', 1300],
  ['Mercearia', 'Óleo alimentar 1 L', 2600],
  ['Mercearia', 'Massa esparguete 500 g', 900],
  ['Mercearia', 'Feijão 1 kg', 1800],
  ['Higiene', 'Sabonete', 450],
  ['Higiene', 'Pasta de dentes', 1100],
  ['Higiene', 'Detergente 1 L', 2200],
];

// Prices are kept net of IVA, to four decimals, so that the counter's total
// comes back to the round shelf price.
function cxDemoArtigo([familia, desc, bruto], i) {
  return {
    id: 'd' + i,
    cod: 'A' + String(i + 1).padStart(3, '0'),
    desc,
    tipo: 'P',
    un: 'UN',
    familia,
    barras: '',
    pv: Number((bruto / 1.14).toFixed(4)),
    pc: 0,
    iva: 14,
    isencao: '',
    contaVenda: '',
    contaCompra: '',
    stock: false,
  };
}

// Only on the first start: a later start keeps the shop as the user left it,
// with its sales and stock.
function cxDemo() {
  if (Store.get('emp-demo')) return;
  Store.escrever('emp-demo', {
    id: 'demo',
    nome: 'LOJA DEMONSTRAÇÃO',
    sigla: 'DEMO',
    nif: '999999999',
    pgc: 'base',
    sector: 'Comércio a grosso e a retalho',
    efetivos: [],
    prestadores: [],
    contas: {},
    ccustos: [],
    demo: true,
  });
  Store.escrever('art-demo', { itens: CX_DEMO_ARTIGOS.map(cxDemoArtigo) });
  Store.escrever('cli-demo', { itens: [] });
}

// The counter left without a link (unlinked here, or revoked in the office)
// sells in the demonstration shop at once. Left on the linked company, its
// sales would land in that company's books as demonstration sales, posted
// to its ledger and never sent.
function cxVoltarDemo() {
  const m = CXM();
  if (m) m.caixa = null;
  cxBalcaoLimpo();
  cxDemo();
  S.emp = 'demo';
  cxEmpresaMinima('demo', 'LOJA');
  Store.ver++;
}

// What the operator had rung up belongs to the shop and mode it was rung up
// in: a demonstration cart must not become a real invoice, nor a real
// customer follow the register into the demonstration.
function cxBalcaoLimpo() {
  const limpar = opcional('posEsvaziar');
  if (limpar) limpar();
}
