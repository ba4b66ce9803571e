// What the cloud back office knows: registers, link codes, tokens, the
// catalogue it hands down, the sales and cash sessions it received, and the
// faults a test asked for. No HTTP here, so tests can drive it directly and
// the clock can be moved without waiting.
import { randomBytes, randomInt } from 'node:crypto';

export const VALIDADE_CODIGO_MS = 30 * 60 * 1000;
// No 0/O or 1/I: the code is read off one screen and typed on another.
const ALFABETO = 'ABCDEFGHJKLMNPQRSTUVWXYZ23456789';
const EMPRESA_PADRAO = 'loja';

export const MSG = {
  semCodigo: 'Indique o código de ligação.',
  codigoInvalido: 'Código de ligação inválido.',
  codigoUsado: 'Este código já foi usado. Peça um novo no Tavik Software.',
  codigoExpirado: 'Este código expirou. Peça um novo no Tavik Software.',
  semAutorizacao: 'Pedido sem autorização.',
  ligacaoInvalida: 'Este caixa foi desligado no Tavik Software.',
  corpoInvalido: 'Pedido inválido.',
};

function catalogoInicial() {
  const art = (id, cod, desc, pv, familia) => ({
    id, cod, desc, tipo: 'P', un: 'UN', familia, barras: '', pv, pc: 0, iva: 14,
    isencao: '', contaVenda: '', contaCompra: '', stock: false,
  });
  return {
    art: {
      itens: [
        art('nv-a1', 'A1', 'Água mineral 1,5 L', 350, 'Bebidas'),
        art('nv-a2', 'A2', 'Pão de forma', 900, 'Padaria'),
        art('nv-a3', 'A3', 'Arroz 1 kg', 1200, 'Mercearia'),
      ],
    },
    cli: {
      itens: [{
        id: 'nv-c1', cod: 'C1', nome: 'Mercado Central', nif: '5417000000', morada: 'Rua da Missão 10',
        cidade: 'Luanda', pais: 'AO', prazo: 30, tel: '', email: '', conta: '', ret: false,
      }],
    },
  };
}

export function criarNuvem({ agora = Date.now, versao } = {}) {
  let desvio = 0;
  let ncaixa = 0;
  let npedido = 0;
  const caixas = new Map(); // id -> { caixa, revogado, maquina }
  const tokens = new Map(); // token -> { caixaId, ativo }
  const codigos = new Map(); // code -> { caixaId, expira, usado }
  const catalogo = new Map([[EMPRESA_PADRAO, catalogoInicial()]]);
  const vendas = new Map(); // sale id -> { venda, caixaId, recebida, vezes }
  const sessoes = new Map(); // session id -> { sessao, caixaId, recebida, vezes }
  const falhas = new Map(); // route -> [fault, …], consumed in order
  let registoVersao = versao ?? { versao: '1.0.4', disponivel: true };
  let pedidos = [];
  let falhasTls = [];

  const relogio = () => agora() + desvio;
  const iso = () => new Date(relogio()).toISOString();

  function novoCodigo() {
    for (;;) {
      let c = '';
      for (let i = 0; i < 8; i++) c += ALFABETO[randomInt(ALFABETO.length)];
      if (!codigos.has(c)) return c;
    }
  }

  // A code links either a register the office already has (`caixa.id` known)
  // or a new one; members given override the register's identity.
  function criarCodigo(dados = {}) {
    let reg = caixas.get(dados.id);
    if (!reg) {
      ncaixa++;
      const caixa = {
        id: dados.id ?? `cx-${ncaixa}-${randomBytes(3).toString('hex')}`,
        nome: `Caixa ${ncaixa}`, serie: `CX${ncaixa}`, emp: EMPRESA_PADRAO, empresa: 'Loja da Esquina, Lda',
      };
      reg = { caixa, revogado: false, maquina: null };
      caixas.set(caixa.id, reg);
    }
    reg.caixa = { ...reg.caixa, ...dados, id: reg.caixa.id };
    const codigo = novoCodigo();
    const expira = relogio() + VALIDADE_CODIGO_MS;
    codigos.set(codigo, { caixaId: reg.caixa.id, expira, usado: false });
    return { codigo, expira: new Date(expira).toISOString(), caixa: reg.caixa };
  }

  function ligar(corpo) {
    if (!corpo || typeof corpo !== 'object' || Array.isArray(corpo)) return erro(400, MSG.corpoInvalido);
    const typed = corpo.codigo;
    if (typeof typed !== 'string') return erro(400, MSG.semCodigo);
    // People type the code with a hyphen or in lower case; the office reads it leniently.
    const codigo = typed.replace(/[^A-Za-z0-9]/g, '').toUpperCase();
    if (!codigo) return erro(400, MSG.semCodigo);
    const c = codigos.get(codigo);
    if (!c) return erro(404, MSG.codigoInvalido);
    if (c.usado) return erro(410, MSG.codigoUsado);
    if (relogio() >= c.expira) return erro(410, MSG.codigoExpirado);
    c.usado = true;
    const reg = caixas.get(c.caixaId);
    // One live token per register: linking again retires the previous one.
    for (const t of tokens.values()) if (t.caixaId === c.caixaId) t.ativo = false;
    const token = randomBytes(32).toString('base64url');
    tokens.set(token, { caixaId: c.caixaId, ativo: true });
    reg.revogado = false;
    reg.maquina = typeof corpo.maquina === 'string' ? corpo.maquina : null;
    return { estado: 200, corpo: { token, caixa: reg.caixa } };
  }

  // Returns the register of a valid bearer header, or an error answer.
  function autenticar(autorizacao) {
    const m = /^Bearer ([^\s]+)$/i.exec(autorizacao ?? '');
    if (!m) return { falha: erro(401, MSG.semAutorizacao) };
    const t = tokens.get(m[1]);
    const reg = t && t.ativo ? caixas.get(t.caixaId) : null;
    if (!reg || reg.revogado) return { falha: erro(401, MSG.ligacaoInvalida) };
    return { reg };
  }

  // `reg` comes from autenticar: the token is checked before the body is looked at.
  function sincronizar(reg, corpo) {
    if (!corpo || typeof corpo !== 'object' || Array.isArray(corpo)) return erro(400, MSG.corpoInvalido);
    const lista = (v) => (v === undefined ? [] : Array.isArray(v) ? v : null);
    const vs = lista(corpo.vendas);
    const ss = lista(corpo.sessoes);
    if (!vs || !ss) return erro(400, MSG.corpoInvalido);
    const caixaId = reg.caixa.id;
    const recebidos = new Set(); // in order, each id once
    for (const v of vs) {
      if (!temId(v)) continue;
      const tida = vendas.get(v.id);
      // A sale that comes again (its answer was lost) is the same sale: keep the first copy.
      if (tida) tida.vezes++;
      else vendas.set(v.id, { venda: v, caixaId, recebida: iso(), vezes: 1 });
      recebidos.add(v.id);
    }
    for (const s of ss) {
      if (!temId(s)) continue;
      // An open session is sent again until it is closed: the newest copy wins.
      const tida = sessoes.get(s.id);
      sessoes.set(s.id, { sessao: s, caixaId, recebida: iso(), vezes: (tida?.vezes ?? 0) + 1 });
    }
    return { estado: 200, corpo: { recebidos: [...recebidos], dados: dadosDe(reg.caixa.emp), caixa: reg.caixa } };
  }

  function dadosDe(emp) {
    const dados = {};
    const cat = catalogo.get(emp);
    if (cat?.art != null) dados[`art-${emp}`] = cat.art;
    if (cat?.cli != null) dados[`cli-${emp}`] = cat.cli;
    return dados;
  }

  function revogar(id) {
    const reg = caixas.get(id);
    if (!reg) return false;
    reg.revogado = true;
    return true;
  }

  // Replaces the identity whole (the id stays): tests use it to send members
  // the register has never seen, or to drop optional ones such as `agt`.
  function definirCaixa(id, caixa) {
    const reg = caixas.get(id);
    if (!reg) return null;
    reg.caixa = { ...caixa, id };
    return reg.caixa;
  }

  function definirCatalogo(emp, docs) {
    const cat = catalogo.get(emp) ?? {};
    for (const k of ['art', 'cli']) if (k in docs) cat[k] = docs[k];
    catalogo.set(emp, cat);
    return dadosDe(emp);
  }

  function juntarFalha(rota, falha) {
    const fila = falhas.get(rota) ?? [];
    for (let i = 0; i < (falha.vezes ?? 1); i++) fila.push(falha);
    falhas.set(rota, fila);
  }

  function tirarFalha(rota) {
    const fila = falhas.get(rota);
    return fila?.length ? fila.shift() : null;
  }

  function registarPedido(p) {
    const entrada = { n: ++npedido, hora: iso(), ...p };
    pedidos.push(entrada);
    return entrada;
  }

  return {
    criarCodigo, ligar, autenticar, sincronizar, revogar, definirCaixa, definirCatalogo,
    juntarFalha, tirarFalha, registarPedido,
    limparFalhas: () => falhas.clear(),
    definirVersao: (r) => { registoVersao = r; },
    versao: () => registoVersao,
    avancarRelogio: (ms) => { desvio += ms; },
    registarFalhaTls: (f) => falhasTls.push({ hora: iso(), ...f }),
    limparPedidos: () => { pedidos = []; falhasTls = []; },
    pedidos: (caminho) => (caminho ? pedidos.filter((p) => p.caminho === caminho) : pedidos.slice()),
    falhasTls: () => falhasTls.slice(),
    vendas: () => [...vendas.values()],
    sessoes: () => [...sessoes.values()],
    caixas: () => [...caixas.values()].map((r) => ({ ...r, token: tokenAtivo(r.caixa.id) })),
  };

  function tokenAtivo(caixaId) {
    for (const [token, t] of tokens) if (t.caixaId === caixaId && t.ativo) return token;
    return null;
  }
}

function temId(r) {
  return r !== null && typeof r === 'object' && typeof r.id === 'string' && r.id !== '';
}

function erro(estado, e) {
  return { estado, corpo: { e } };
}
