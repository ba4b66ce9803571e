
// ---- monthly stock posting: cost of exits, shortages and surpluses ----
// Purchases of stock articles debit the stock account when posted; once a
// month the rest of what moved the stock's value is posted, so the stock
// account ends each posted month at the stock's value: what left (less what
// came back on credit notes) to the cost of goods sold, the count's
// differences to shortages and surpluses, and stock entries against
// purchases.

function stockMesVazio() {
  return { saidas: 0, quebras: 0, sobras: 0, entradas: 0 };
}

// The figures of every month that has stock movements, from one replay.
// Cost of exits is net of the goods that came back on a credit note, and
// holds what a shortfall's cover found its units really cost (acerto).
function stockMeses(res) {
  const meses = {};
  const mes = (mv) => {
    const k = String(mv.data).slice(0, 7);
    return meses[k] || (meses[k] = stockMesVazio());
  };
  for (const mv of res.sai) {
    if (mv.tipo === 'AJ') mes(mv).quebras -= mv.valor;
    else mes(mv).saidas -= mv.valor;
  }
  for (const mv of res.mov) {
    if (mv.valor == null || !(mv.q > 0)) continue;
    if (mv.tipo === 'AJ') mes(mv).sobras += mv.valor;
    else if (mv.tipo === 'NC') mes(mv).saidas -= mv.valor;
    else if (mv.tipo === 'EI') mes(mv).entradas += mv.valor;
    if (mv.acerto) mes(mv).saidas += mv.acerto;
  }
  return stockMesesAoCentimo(meses);
}

// Each month posts the change of its running totals rounded to the cent, so
// the cents that months round away never pile up: what the postings have
// put in the stock account is always the value they moved, to the cent.
// The cost of exits takes what rounding leaves, so that holds for the stock
// account as a whole and not only figure by figure.
function stockMesesAoCentimo(meses) {
  const cum = stockMesVazio();
  const antes = { entradas: 0, sobras: 0, quebras: 0, stock: 0, saidas: 0 };
  for (const k of Object.keys(meses).sort()) {
    const f = meses[k];
    for (const x of ['saidas', 'quebras', 'sobras', 'entradas']) cum[x] += f[x];
    const agora = { entradas: arred2(cum.entradas), sobras: arred2(cum.sobras), quebras: arred2(cum.quebras) };
    agora.stock = arred2(cum.entradas + cum.sobras - cum.quebras - cum.saidas);
    agora.saidas = arred2(agora.entradas + agora.sobras - agora.quebras - agora.stock);
    for (const x of ['saidas', 'quebras', 'sobras', 'entradas']) f[x] = arred2(agora[x] - antes[x]);
    Object.assign(antes, agora);
  }
  return meses;
}

function stockMesFiguras(mk) {
  return stockMeses(valorizar())[mk] || stockMesVazio();
}

function stkUltimoDia(mk) {
  const [y, m] = mk.split('-').map(Number);
  const d = new Date(Date.UTC(y, m, 0)).getUTCDate();
  return `${mk}-${String(d).padStart(2, '0')}`;
}

function stkMesNome(mk) {
  const [y, m] = mk.split('-').map(Number);
  return `${MESES[m - 1]} ${y}`;
}

// The entry's lines, each pair only when its figure is not zero; a figure
// below zero (more came back than left) turns its pair round, so every line
// carries one side and no amount below zero.
function stockLinhasMes(f) {
  const L = [];
  const par = (deb, cred, v) => {
    const r = arred2(v);
    if (Math.abs(r) < 0.005) return;
    if (r < 0) [deb, cred] = [cred, deb];
    L.push({ conta: contaInt(deb), d: Math.abs(r), c: 0 }, { conta: contaInt(cred), d: 0, c: Math.abs(r) });
  };
  par('cmv', 'stock', f.saidas);
  par('perdaStk', 'stock', f.quebras);
  par('stock', 'ganhoStk', f.sobras);
  par('stock', 'entradaStk', f.entradas);
  return L;
}

function stockTemFiguras(f) {
  return [f.saidas, f.sobras, f.quebras, f.entradas].some((v) => Math.abs(v) >= 0.005);
}

// A month with nothing left to post loses the entry an earlier posting left
// (its sales were annulled since); a locked month is refused before any
// account is created for it.
function integrarStock(mk) {
  const data = stkUltimoDia(mk);
  if (periodoBloqueado(data)) {
    toast(msgBloqueio(data), 'bad');
    return null;
  }
  const f = stockMesFiguras(mk);
  if (!stockTemFiguras(f)) {
    if (apagarLancRef(`stk-${mk}`)) {
      toast('Lançamento retirado', 'ok');
      render();
    }
    return null;
  }
  let l;
  try {
    l = lancGen({
      data,
      diario: diarioInt('diarioS'),
      diarioNome: 'Existências',
      desc: `Custo das saídas de stock ${stkMesNome(mk)}`,
      gen: 'stk',
      ref: `stk-${mk}`,
      linhas: stockLinhasMes(f),
    });
  } catch (e) {
    toast(e && e.message ? e.message : String(e), 'bad');
    return null;
  }
  toast('Lançado', 'ok');
  render();
  return l;
}

function pgStockInt() {
  const emp = EMP() || {};
  const cfg = integ();
  const meses = stockMeses(valorizar());
  const dinheiro = (v) => (Math.abs(v) < 0.005 ? '' : fmt(v));
  const linhas = [];
  for (let m = 1; m <= 12; m++) {
    const mk = perKey(S.ano, m);
    const f = meses[mk] || stockMesVazio();
    const l = lancDeRef(`stk-${mk}`);
    // A posted month whose figures fell to zero keeps its button, so its
    // stale entry can be taken out.
    const temFig = stockTemFiguras(f) || !!l;
    linhas.push(
      `<tr><td>${esc(stkMesNome(mk))}</td><td class="n">${dinheiro(f.saidas)}</td>` +
        `<td class="n">${dinheiro(f.sobras)}</td><td class="n">${dinheiro(f.quebras)}</td><td class="n">${dinheiro(f.entradas)}</td>` +
        `<td>${l ? `<span class="pill ok">${esc(l.diario)}/${esc(l.num)}</span>` : '<span class="pill">por lançar</span>'}</td>` +
        `<td>${temFig ? `<button class="btn sm" onclick="integrarStock(${jsArg(mk)})">${l ? 'Relançar' : 'Lançar'}</button>` : ''}</td></tr>`,
    );
  }
  return (
    ph('Integração do inventário', `<span class="notr">${esc(emp.nome)}</span> · custo das vendas, sobras e quebras · ${esc(S.ano)}`, '') +
    `<div class="card"><table class="s" id="tbl-stkint"><thead><tr><th>Mês</th><th class="n">Custo das saídas</th>` +
    `<th class="n">Sobras</th><th class="n">Quebras</th><th class="n">Entradas</th><th>Contabilidade</th><th></th></tr></thead>` +
    `<tbody>${linhas.join('')}</tbody></table>` +
    `<p class="muted">Inventário permanente: as compras debitam a conta de stock (${esc(cfg.stock)}); no fim do mês o custo das saídas ` +
    `é lançado a débito de ${esc(cfg.cmv)} e a crédito de ${esc(cfg.stock)}; sobras a crédito de ${esc(cfg.ganhoStk)} ` +
    `e quebras a débito de ${esc(cfg.perdaStk)}; as devoluções de clientes voltam a débito de ${esc(cfg.stock)} e a crédito de ${esc(cfg.cmv)}, ` +
    `e as entradas em armazém a débito de ${esc(cfg.stock)} e a crédito de ${esc(cfg.entradaStk)}. Contas ajustáveis em Integração contabilística.</p></div>`
  );
}
