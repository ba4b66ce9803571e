
// ---- stock: movements, the stock page and the movements page ----

// The movements of one document, appended to out. Only lines chosen while
// their article was stock-controlled move stock; annulled documents and
// documents without lines move nothing. The goods of a delivery note left
// with the note: an invoice made from it (naming it among its origins) moves
// only what it bills beyond what those notes delivered, taken from guias,
// the quantities per note and article that no invoice has billed yet.
function movimentosDoc(d, m, out, guias) {
  if (!d || d.estado === 'A' || !Array.isArray(d.linhas) || !d.linhas.length) return out;
  const t = TIPOS[d.tipo];
  if (!t) return out;
  const arm = d.arm || 'A1';
  const data = d.data || '';
  const ord = d.criado || '';
  const doc = d.numero || '';
  const mv = (art, q, custo, a) => out.push({ data, ord, doc, tipo: d.tipo, art, q, custo, arm: a, dId: d.id, m });
  const notas = m === 'ven' && t.stock < 0 && d.tipo !== 'GR' ? guiasDe(d, guias) : [];
  for (const l of d.linhas) {
    if (!l || !l.stock || !l.art) continue;
    let q = num(l.qtd);
    if (d.tipo === 'TR') {
      mv(l.art, -q, null, arm);
      mv(l.art, q, null, d.arm2 || 'A1');
    } else if (d.tipo === 'AJ') {
      const p = num(l.preco);
      mv(l.art, q, q > 0 && p !== 0 ? p : null, arm);
    } else if (t.stock) {
      if (notas.length && q > 0) q = guiaFacturar(notas, l.art, q);
      if (q === 0) continue;
      const comCusto = (m === 'com' || d.tipo === 'EI') && q !== 0;
      mv(l.art, t.stock * q, comCusto ? num(l.liq) / q : null, arm);
    }
  }
  return out;
}

// What each delivery note still has to bill, per article.
function guiaRegistar(d, guias) {
  if (!guias || !d || d.tipo !== 'GR' || d.estado === 'A' || !Array.isArray(d.linhas)) return;
  const r = new Map();
  for (const l of d.linhas) {
    if (!l || !l.stock || !l.art) continue;
    const q = num(l.qtd);
    if (q > 0) r.set(l.art, (r.get(l.art) || 0) + q);
  }
  guias.set(d.id, r);
}

function guiasDe(d, guias) {
  if (!guias || !Array.isArray(d.ref)) return [];
  return [...new Set(d.ref)].map((id) => guias.get(id)).filter(Boolean);
}

// Bills q of an article against the notes; gives what is left to move.
function guiaFacturar(notas, art, q) {
  for (const r of notas) {
    const resto = r.get(art) || 0;
    if (resto <= STK_QMIN) continue;
    const x = Math.min(resto, q);
    r.set(art, resto - x);
    q -= x;
    if (q <= STK_QMIN) return 0;
  }
  return q;
}

// Whether a sales document is an invoice made from a delivery note.
function facturaDeGuia(d) {
  const t = d && TIPOS[d.tipo];
  return !!(t && t.m === 'ven' && t.stock < 0 && d.tipo !== 'GR' && Array.isArray(d.ref) && d.ref.length);
}

function movimentosStock(guias) {
  const G = guias || new Map();
  for (const d of docsTodos('ven')) guiaRegistar(d, G);
  const listas = STK_MODULOS.map((m) => {
    const out = [];
    for (const d of docsTodos(m)) movimentosDoc(d, m, out, G);
    return out;
  });
  return stockJuntar(listas);
}

// Whether movement a comes strictly before b: by the text of date followed by
// creation instant, without building that text for well-formed dates.
function stockAntes(a, b) {
  if (a.data.length !== b.data.length) return a.data + a.ord < b.data + b.ord;
  return a.data < b.data || (a.data === b.data && a.ord < b.ord);
}

// The stable sort by date and creation instant of the modules' lists, in
// module order. Each list normally comes in that order already, so they are
// merged in one pass; a list out of order falls back to the sort.
function stockJuntar(listas) {
  const ordenada = (l) => l.every((x, i) => i === 0 || !stockAntes(x, l[i - 1]));
  if (!listas.every(ordenada)) {
    const todos = [].concat(...listas);
    const idx = todos.map((_, i) => i);
    idx.sort((a, b) => (stockAntes(todos[a], todos[b]) ? -1 : stockAntes(todos[b], todos[a]) ? 1 : a - b));
    return idx.map((i) => todos[i]);
  }
  const out = [];
  const pos = listas.map(() => 0);
  for (;;) {
    let melhor = -1;
    for (let j = 0; j < listas.length; j++) {
      if (pos[j] >= listas[j].length) continue;
      if (melhor < 0 || stockAntes(listas[j][pos[j]], listas[melhor][pos[melhor]])) melhor = j;
    }
    if (melhor < 0) return out;
    out.push(listas[melhor][pos[melhor]++]);
  }
}

// Quantities: 3 decimals at most, trailing zeros dropped, decimal comma, no grouping.
function qtdStk(q) {
  const r = Math.round((Number(q) || 0) * 1000) / 1000;
  return String(r === 0 ? 0 : r).replace('.', ',');
}

function stockArtigosControlados() {
  return (ART().itens || []).filter((a) => a && a.stock);
}

const STK_METODOS = {
  CMP: 'custo médio ponderado',
  FIFO: 'FIFO (primeiro a entrar, primeiro a sair)',
  PADRAO: 'custo padrão',
};

function stockSaldoConta(conta) {
  try {
    return sb(agg(CUM(S.ano, 15)), [conta]);
  } catch (e) {
    return 0;
  }
}

function pgStock() {
  const arts = stockArtigosControlados();
  const emp = EMP() || {};
  const cfg = integ();
  const acts =
    `<button class="btn" onclick="modalDoc('EI')">Entrada</button>` +
    `<button class="btn" onclick="modalDoc('SA')">Saída</button>` +
    `<button class="btn" onclick="modalDoc('TR')">Transferência</button>` +
    `<button class="btn primary" onclick="modalInventario()">Inventário físico</button>`;
  // The view puts the stock indicator strip right after the header.
  const cab = ph('Stock actual', `<span class="notr">${esc(emp.nome)}</span> · valorimetria: ${STK_METODOS[stockMetodo()]}`, acts);
  if (!arts.length) {
    return (
      cab +
      `<div class="card empty"><h3>Sem artigos com controlo de stock</h3>` +
      `<p>Marque «Controlar stock» nos artigos (Vendas → Artigos e serviços).</p>` +
      `<button class="btn primary" onclick="ir('ven-art')">Abrir artigos</button></div>`
    );
  }
  const st = valorizar().st;
  const arms = cfg.armazens && cfg.armazens.length ? cfg.armazens : ['A1'];
  let total = 0;
  let comStock = 0;
  const linhas = arts.map((a) => {
    const s = st[a.id] || stockEstadoNovo();
    total += s.v;
    if (s.q > STK_QMIN) comStock++;
    const cu = s.q !== 0 ? s.v / s.q : 0;
    const porArm = arms.map((w) => `<td class="n">${qtdStk(s.porArm[w] || 0)}</td>`).join('');
    return (
      `<tr><td class="mono">${esc(a.cod)}</td><td>${esc(a.desc)}</td>${porArm}` +
      `<td class="n${s.q < 0 ? ' neg' : ''}"${s.q < 0 ? ' style="color:var(--bad,#c0392b)"' : ''}>` +
      `${qtdStk(s.q)} ${esc(a.un || 'UN')}</td>` +
      `<td class="n">${fmt(cu)}</td><td class="n">${fmt(s.v)}</td>` +
      `<td><button class="btn sm" onclick="S.kdx=${jsArg(a.id)};ir('stk-mov')">Movimentos</button></td></tr>`
    );
  });
  const conta = cfg.stock;
  return (
    cab +
    `<div class="kpis">` +
    `<div class="kpi"><div class="k">Valor do stock</div><div class="v">${fmt0(total)}</div>` +
    `<div class="d">Kz · ${comStock} artigos com stock</div></div>` +
    `<div class="kpi"><div class="k">Conta de stock</div><div class="v mono">${esc(conta)}</div>` +
    `<div class="d">saldo contabilístico: ${fmt(stockSaldoConta(conta))}</div></div></div>` +
    `<div class="card"><table class="s" id="tbl-stk"><thead><tr><th>Código</th><th data-w="3">Artigo</th>` +
    arms.map((w) => `<th class="n">${esc(w)}</th>`).join('') +
    `<th class="n">Quantidade</th><th class="n">Custo unitário</th><th class="n">Valor</th><th></th></tr></thead>` +
    `<tbody>${linhas.join('')}</tbody></table>` +
    (opcional('expBtns') ? `<div class="acts">${opcional('expBtns')('tbl-stk', 'Stock actual')}</div>` : '') +
    `</div>`
  );
}

function pgStockMov() {
  const arts = stockArtigosControlados();
  const emp = EMP() || {};
  const cab = ph('Movimentos de stock', esc(emp.nome), '');
  if (!arts.length) return cab + `<div class="card empty"><h3>Sem artigos com stock</h3></div>`;
  const a = arts.find((x) => x.id === S.kdx) || arts[0];
  const filtro =
    `<div class="filters"><label>Artigo <select onchange="S.kdx=this.value;render()">` +
    arts
      .map((x) => `<option value="${esc(x.id)}"${x === a ? ' selected' : ''}>${esc(x.cod)} · ${esc(x.desc)}</option>`)
      .join('') +
    `</select></label></div>`;
  let saldo = 0;
  const linhas = valorizar()
    .mov.filter((mv) => mv.art === a.id)
    .map((mv) => {
      const tr = mv.tipo === 'TR';
      if (!tr) saldo += mv.q;
      return (
        `<tr><td>${esc(mv.data)}</td><td class="mono">${esc(mv.doc)}</td><td>${esc(mv.arm)}</td>` +
        `<td class="n">${mv.q > 0 ? String(mv.q).replace('.', ',') : ''}</td>` +
        `<td class="n">${mv.q < 0 ? String(-mv.q).replace('.', ',') : ''}</td>` +
        `<td class="n">${tr ? '' : qtdStk(saldo)}</td></tr>`
      );
    });
  return (
    cab +
    filtro +
    `<div class="card"><table class="s" id="tbl-kdx"><thead><tr><th>Data</th><th>Documento</th><th>Armazém</th>` +
    `<th class="n">Entrada</th><th class="n">Saída</th><th class="n">Saldo</th></tr></thead><tbody>` +
    (linhas.length ? linhas.join('') : `<tr><td colspan="6" class="muted">Sem movimentos.</td></tr>`) +
    `</tbody></table></div>`
  );
}
