
// ---- monthly stock posting: cost of exits, shortages and surpluses ----
// Purchases of stock articles debit the stock account when posted; once a
// month the cost of what left (and the count's differences) is taken out.

// The three figures of every month that has stock movements, from one replay.
function stockMeses(res) {
  const meses = {};
  const mes = (mv) => {
    const k = String(mv.data).slice(0, 7);
    return meses[k] || (meses[k] = { saidas: 0, quebras: 0, sobras: 0 });
  };
  for (const mv of res.sai) {
    if (mv.tipo === 'AJ') mes(mv).quebras -= mv.valor;
    else mes(mv).saidas -= mv.valor;
  }
  for (const mv of res.mov) if (mv.tipo === 'AJ' && mv.q > 0 && mv.valor != null) mes(mv).sobras += mv.valor;
  return meses;
}

function stockMesFiguras(mk) {
  return stockMeses(valorizar())[mk] || { saidas: 0, quebras: 0, sobras: 0 };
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

// The entry's lines, each pair only when its figure is not zero.
function stockLinhasMes(f) {
  const L = [];
  const par = (deb, cred, v) => {
    if (Math.abs(v) < 0.005) return;
    L.push({ conta: contaInt(deb), d: v, c: 0 }, { conta: contaInt(cred), d: 0, c: v });
  };
  par('cmv', 'stock', f.saidas);
  par('perdaStk', 'stock', f.quebras);
  par('stock', 'ganhoStk', f.sobras);
  return L;
}

function integrarStock(mk) {
  const linhas = stockLinhasMes(stockMesFiguras(mk));
  // A month with nothing to post gets no entry without lines.
  if (!linhas.length) return null;
  let l;
  try {
    l = lancGen({
      data: stkUltimoDia(mk),
      diario: integ().diarioS,
      diarioNome: 'Existências',
      desc: `Custo das saídas de stock ${stkMesNome(mk)}`,
      gen: 'stk',
      ref: `stk-${mk}`,
      linhas,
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
    const f = meses[mk] || { saidas: 0, quebras: 0, sobras: 0 };
    const l = lancDeRef(`stk-${mk}`);
    const temFig = [f.saidas, f.sobras, f.quebras].some((v) => Math.abs(v) >= 0.005);
    linhas.push(
      `<tr><td>${esc(stkMesNome(mk))}</td><td class="n">${dinheiro(f.saidas)}</td>` +
        `<td class="n">${dinheiro(f.sobras)}</td><td class="n">${dinheiro(f.quebras)}</td>` +
        `<td>${l ? `<span class="pill ok">${esc(l.diario)}/${esc(l.num)}</span>` : '<span class="pill">por lançar</span>'}</td>` +
        `<td>${temFig ? `<button class="btn sm" onclick="integrarStock(${jsArg(mk)})">${l ? 'Relançar' : 'Lançar'}</button>` : ''}</td></tr>`,
    );
  }
  return (
    ph('Integração do inventário', `<span class="notr">${esc(emp.nome)}</span> · custo das vendas, sobras e quebras · ${esc(S.ano)}`, '') +
    `<div class="card"><table class="s" id="tbl-stkint"><thead><tr><th>Mês</th><th class="n">Custo das saídas</th>` +
    `<th class="n">Sobras</th><th class="n">Quebras</th><th>Contabilidade</th><th></th></tr></thead>` +
    `<tbody>${linhas.join('')}</tbody></table>` +
    `<p class="muted">Inventário permanente: as compras debitam a conta de stock (${esc(cfg.stock)}); no fim do mês o custo das saídas ` +
    `é lançado a débito de ${esc(cfg.cmv)} e a crédito de ${esc(cfg.stock)}; sobras a crédito de ${esc(cfg.ganhoStk)} ` +
    `e quebras a débito de ${esc(cfg.perdaStk)}. Contas ajustáveis em Integração contabilística.</p></div>`
  );
}
