// Document types, payment means and exemption reasons, shared by every module
// that issues, lists or prints documents. An absent flag reads as 0.
const TIPOS = {
  FT: { m: 'ven', n: 'Factura', sinal: 1, cc: 1, stock: -1, lanc: 1 },
  FR: { m: 'ven', n: 'Factura-recibo', sinal: 1, cc: 0, stock: -1, lanc: 1, paga: 1 },
  ND: { m: 'ven', n: 'Nota de débito', sinal: 1, cc: 1, lanc: 1 },
  NC: { m: 'ven', n: 'Nota de crédito', sinal: -1, cc: 1, stock: 1, lanc: 1, refObr: 1 },
  RC: { m: 'ven', n: 'Recibo', cc: 1, lanc: 1, liq: 1 },
  RE: { m: 'ven', n: 'Estorno de recibo', cc: 1, lanc: 1, est: 1 },
  PP: { m: 'ven', n: 'Factura pró-forma', cc: 0 },
  GR: { m: 'ven', n: 'Guia de remessa', cc: 0, stock: -1 },
  AC: { m: 'ven', n: 'Aviso de cobrança', sinal: 1, cc: 1, stock: -1, lanc: 1 },
  AR: { m: 'ven', n: 'Aviso de cobrança/recibo', sinal: 1, cc: 0, stock: -1, lanc: 1, paga: 1 },
  FAD: { m: 'ven', n: 'Factura de adiantamento', sinal: 1, cc: 0, lanc: 1, paga: 1, adiant: 1 },
  FG: { m: 'ven', n: 'Factura global', sinal: 1, cc: 1, stock: -1, lanc: 1 },
  GF: { m: 'ven', n: 'Factura genérica', sinal: 1, cc: 1, stock: -1, lanc: 1 },
  ECF: { m: 'com', n: 'Encomenda a fornecedor', cc: 0 },
  VFT: { m: 'com', n: 'Factura de fornecedor', sinal: 1, cc: 1, stock: 1, lanc: 1 },
  VFR: { m: 'com', n: 'Factura-recibo de fornecedor', sinal: 1, cc: 0, stock: 1, lanc: 1, paga: 1 },
  VNC: { m: 'com', n: 'Nota de crédito de fornecedor', sinal: -1, cc: 1, stock: -1, lanc: 1 },
  VND: { m: 'com', n: 'Nota de débito de fornecedor', sinal: 1, cc: 1, lanc: 1 },
  PAG: { m: 'com', n: 'Pagamento a fornecedor', cc: 1, lanc: 1, liq: 1 },
  AF: { m: 'com', n: 'Factura/recibo de autofacturação', sinal: 1, cc: 0, stock: 1, lanc: 1, paga: 1, emit: 1 },
  EI: { m: 'stk', n: 'Entrada em armazém', stock: 1 },
  SA: { m: 'stk', n: 'Saída / consumo interno', stock: -1 },
  AJ: { m: 'stk', n: 'Ajuste de inventário', stock: 0 },
  TR: { m: 'stk', n: 'Transferência entre armazéns', stock: 0 },
};

const MEIOS = ['Transferência', 'Numerário', 'Multicaixa', 'Cheque'];

const ISENCOES = [
  'Isento — artigo 12.º do Código do IVA',
  'Regime de não sujeição',
  'Regime simplificado',
  'Transmissão de bens não sujeita',
  'Exportação de bens e serviços',
];

// Sales and self-billing documents carry a series, a counter and a digest
// chain; the other purchase and stock types are only counted per year.
function tipoEncadeado(tipo) {
  const t = TIPOS[tipo];
  return !!t && (t.m === 'ven' || !!t.emit);
}
