// The document office under test: the sales page with customers and
// articles, helpers to store issued records directly or issue drafts through
// the real issuing, and a clock and time zone the test chooses.
import { paginaVendas, em } from './documentos-ambiente.mjs';

export { em };

export function cliente(id, extra = {}) {
  return { id, cod: id.toUpperCase(), nome: 'Cliente ' + id, nif: '5' + id, morada: 'Rua 1', cidade: 'Luanda', pais: 'AO', conta: '', prazo: 0, ...extra };
}

export function artigo(id, extra = {}) {
  return { id, cod: id.toUpperCase(), desc: 'Artigo ' + id, tipo: 'P', un: 'UN', pv: 1000, pc: 0, iva: 14, isencao: '', stock: false, ...extra };
}

let seq = 0;
// An issued record as the store keeps it; total and base are given, lines optional.
export function doc(tipo, data, total, extra = {}) {
  seq++;
  const base = extra.base ?? total;
  return {
    id: 'x' + seq,
    tipo,
    data,
    criado: `${data}T09:00:00.${String(seq % 1000).padStart(3, '0')}Z`,
    numero: `${tipo} T/${seq}`,
    estado: 'N',
    ent: { id: 'c1', nome: 'Cliente c1', nif: '5c1' },
    linhas: [],
    liq: [],
    ref: [],
    totais: { base, iva: Math.round((total - base) * 100) / 100, total, ret: 0, pagar: total },
    ...extra,
  };
}

// Stores records in their monthly containers through the store, as issuing does.
export function guardar(p, docs) {
  for (const d of docs) {
    p.__d = d;
    em(p, `(() => { const k = docKeyM(TIPOS[__d.tipo].m, __d.data); const c = Store.get(k) || { docs: [] }; c.docs.push(__d); Store.put(k, c); })()`);
  }
  return docs;
}

// A page with the office's data; posting is off unless asked, so the tests
// see the office and not the ledger.
export async function escritorio({ clientes = [cliente('c1'), cliente('c2')], artigos = [], integ = {}, docs = {} } = {}) {
  const p = await paginaVendas({
    docs: { 'cli-demo': { itens: clientes }, 'art-demo': { itens: artigos }, ...docs },
    emp: { integ: { auto: false, ...integ } },
  });
  em(p, `S.ano = 2026; S.mes = 1; Store.saveLocal = () => {}; __renders = 0; render = () => { __renders++; };`);
  return p;
}

// Elements the office reads and writes by id, as plain objects.
export function campos(p, valores = {}) {
  for (const [id, value] of Object.entries(valores)) p.__elements[id] = { id, value, textContent: '', innerHTML: '' };
}

// Puts the page's clock at a fixed instant; new Date(x) still reads x.
export function relogio(p, iso) {
  p.__agora = Date.parse(iso);
  em(p, `(() => {
    const D = Date;
    Date = class extends D {
      constructor(...a) { if (a.length) super(...a); else super(__agora); }
      static now() { return __agora; }
    };
  })()`);
}
