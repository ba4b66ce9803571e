// ---- profit of the sales and the indicator strips ----
// Read-only: revenue of each sales line set against what it cost, from the
// stock replay when the goods came from stock, else the article's standard
// cost. Nothing here writes to the docs map.

const LU = { vista: 'art', per: 'ano' };

// Types whose lines are sales; pro-formas, delivery notes, advances,
// receipts and reversals sell nothing of their own.
const LUCRO_TIPOS = { FT: 1, FR: 1, NC: 1, ND: 1, AC: 1, AR: 1, FG: 1, GF: 1 };

const LUCRO_CACHE = { ver: -1, emp: null, custos: new Map(), arts: null, rotulos: new Map(), kpis: new Map() };

function lucroFresco() {
  const ver = Store.ver;
  if (LUCRO_CACHE.ver !== ver || LUCRO_CACHE.emp !== S.emp) {
    LUCRO_CACHE.ver = ver;
    LUCRO_CACHE.emp = S.emp;
    LUCRO_CACHE.custos = new Map();
    LUCRO_CACHE.arts = null;
    LUCRO_CACHE.rotulos = new Map();
    LUCRO_CACHE.kpis = new Map();
  }
}

function lucroArtigos() {
  lucroFresco();
  if (!LUCRO_CACHE.arts) LUCRO_CACHE.arts = stockArtigos();
  return LUCRO_CACHE.arts;
}

// Stock cost per sales document and article in year y: the negated values of
// the movements the documents caused (goods out cost, goods back with a
// credit note give cost back).
function lucroCustosStock(y) {
  lucroFresco();
  const ano = String(y);
  let porDoc = LUCRO_CACHE.custos.get(ano);
  if (porDoc) return porDoc;
  porDoc = new Map();
  const mov = (valorizar() || {}).mov || [];
  for (const mv of mov) {
    if (mv.m !== 'ven' || mv.valor === undefined || String(mv.data).slice(0, 4) !== ano) continue;
    let c = porDoc.get(mv.dId);
    if (!c) porDoc.set(mv.dId, (c = new Map()));
    c.set(mv.art, (c.get(mv.art) || 0) - mv.valor);
  }
  LUCRO_CACHE.custos.set(ano, porDoc);
  return porDoc;
}

// Article labels are made once per article, not once per line.
function lucroRotulo(l, a) {
  if (a) {
    const cache = LUCRO_CACHE.rotulos;
    let r = cache.get(a);
    if (r === undefined) cache.set(a, (r = (a.cod || '') + ' · ' + (a.desc || '')));
    return r;
  }
  return String(l.desc || '').trim() || '(sem artigo)';
}

// The quantity of an article over a document's lines, which share its stock
// cost. Documents have a handful of lines, so a scan beats a map.
function lucroQtdArt(linhas, art) {
  let q = 0;
  for (const x of linhas) if (x && x.art === art) q += num(x.qtd);
  return q;
}

// Calls fn(d, l, a, mes, sg, custo, fonte) for every counted sales line of
// year y and the given months, without building a record per line: a year
// of a busy shop has hundreds of thousands of them. The documents come in
// date order, so each month is found by halving, not by a walk.
function lucroPercorrer(y, meses, fn) {
  const ano = String(y);
  const arts = lucroArtigos();
  const custos = lucroCustosStock(ano);
  const fonteStock = 'custo de stock (' + (STK_METODOS[stockMetodo()] || stockMetodo()) + ')';
  const todos = docsDoModulo('ven');
  const lista = Array.from(new Set((meses || []).map(Number)))
    .filter((m) => m >= 1 && m <= 12)
    .sort((x, z) => x - z);
  for (const mes of lista) {
    const pref = ano + '-' + String(mes).padStart(2, '0');
    const fim = desdeData(todos, pref + '.');
    for (let i = desdeData(todos, pref); i < fim; i++) {
      const d = todos[i];
      if (!d || d.estado === 'A' || !LUCRO_TIPOS[d.tipo] || typeof d.data !== 'string' || !d.data.startsWith(pref)) continue;
      const sg = TIPOS[d.tipo].sinal || 0;
      const linhas = Array.isArray(d.linhas) ? d.linhas : [];
      const custoDoc = custos.get(d.id);
      for (const l of linhas) {
        if (!l) continue;
        const a = l.art != null && l.art !== '' ? arts.get(l.art) : undefined;
        if (a && a.stock && custoDoc && custoDoc.has(a.id)) {
          const tq = lucroQtdArt(linhas, l.art);
          fn(d, l, a, mes, sg, custoDoc.get(a.id) * (tq ? num(l.qtd) / tq : 1), fonteStock);
        } else if (a && num(a.pc)) {
          fn(d, l, a, mes, sg, num(l.qtd) * num(a.pc) * sg, 'custo padrão do artigo');
        } else {
          fn(d, l, a, mes, sg, 0, 'sem custo');
        }
      }
    }
  }
}

function lucroDados(y, meses) {
  const out = [];
  lucroPercorrer(y, meses, (d, l, a, mes, sg, custo, fonte) => {
    const rec = num(l.liq) * sg;
    out.push({
      d, l, a, mes,
      cli: (d.ent && d.ent.nome) || '',
      art: lucroRotulo(l, a),
      fam: (a && a.familia) || '—',
      qtd: num(l.qtd) * sg,
      rec,
      custo,
      lucro: rec - custo,
      fonte,
    });
  });
  return out;
}

// The view's sums by grouping, the totals, the months and the lines without cost.
function lucroResumo(y, meses, vista) {
  const r = { R: 0, C: 0, n: 0, semCusto: 0, grupos: new Map(), rec: new Array(12).fill(0), cus: new Array(12).fill(0) };
  lucroPercorrer(y, meses, (d, l, a, mes, sg, custo, fonte) => {
    const rec = num(l.liq) * sg;
    r.R += rec;
    r.C += custo;
    r.n++;
    r.rec[mes - 1] += rec;
    r.cus[mes - 1] += custo;
    if (fonte === 'sem custo' && Math.abs(rec) > 0.004) r.semCusto++;
    const k =
      vista === 'doc' ? d.id
        : vista === 'cli' ? (d.ent && d.ent.nome) || ''
          : vista === 'fam' ? (a && a.familia) || '—'
            : vista === 'mes' ? mes
              : lucroRotulo(l, a);
    let g = r.grupos.get(k);
    if (!g) r.grupos.set(k, (g = { k, d, qtd: 0, rec: 0, custo: 0 }));
    g.qtd += num(l.qtd) * sg;
    g.rec += rec;
    g.custo += custo;
  });
  return r;
}

// ---- the profit view ----

function lucroMargem(rec, custo) {
  return Math.abs(rec) < 0.005 ? '—' : pct((rec - custo) / rec);
}

const LUCRO_VISTAS = [
  ['art', 'Por artigo'],
  ['doc', 'Por documento'],
  ['cli', 'Por cliente'],
  ['fam', 'Por família'],
  ['mes', 'Por mês'],
];

function lucroTabela(res, vista, meses) {
  let grupos = Array.from(res.grupos.values());
  let cab;
  let celulas;
  const nums = (g) =>
    `<td class="n">${fmt(g.rec)}</td><td class="n">${fmt(g.custo)}</td><td class="n">${fmt(g.rec - g.custo)}</td>` +
    `<td class="n">${lucroMargem(g.rec, g.custo)}</td>`;
  const porLucro = (a, b) => b.rec - b.custo - (a.rec - a.custo);
  if (vista === 'doc') {
    grupos.sort((a, b) => -cmpDocData(a.d, b.d));
    cab = '<th>Documento</th><th>Data</th><th data-w="3">Cliente</th>';
    celulas = (g) =>
      `<td class="mono">${esc(g.d.numero)}</td><td>${esc(g.d.data)}</td><td>${esc(g.d.ent && g.d.ent.nome)}</td>` + nums(g);
  } else if (vista === 'mes') {
    const porMes = new Map(grupos.map((g) => [g.k, g]));
    grupos = meses.map((m) => porMes.get(m) || { k: m, qtd: 0, rec: 0, custo: 0 });
    cab = '<th>Mês</th>';
    celulas = (g) => `<td>${esc(MESES[g.k - 1])}</td>` + nums(g);
  } else if (vista === 'art') {
    grupos.sort(porLucro);
    cab = '<th data-w="3">Artigo</th><th class="n">Qtd.</th><th class="n">Preço médio de venda</th><th class="n">Custo médio</th>';
    celulas = (g) =>
      `<td>${esc(g.k)}</td><td class="n">${qtdStk(g.qtd)}</td>` +
      `<td class="n">${fmt(g.qtd ? g.rec / g.qtd : 0)}</td><td class="n">${fmt(g.qtd ? g.custo / g.qtd : 0)}</td>` +
      nums(g);
  } else {
    grupos.sort(porLucro);
    cab = `<th data-w="3">${vista === 'cli' ? 'Cliente' : 'Família'}</th>`;
    celulas = (g) => `<td>${esc(g.k)}</td>` + nums(g);
  }
  const antes = vista === 'doc' ? 3 : vista === 'art' ? 4 : 1;
  const ncol = antes + 4;
  const { R, C } = res;
  const corpo =
    !res.n
      ? `<tr><td colspan="${ncol}" class="muted">Sem vendas no período.</td></tr>`
      : grupos.map((g) => `<tr>${celulas(g)}</tr>`).join('');
  const vazias = (n) => '<td></td>'.repeat(n);
  const total =
    `<tr class="tot"><td>Total</td>${vazias(antes - 1)}<td class="n">${fmt(R)}</td><td class="n">${fmt(C)}</td>` +
    `<td class="n">${fmt(R - C)}</td><td class="n">${Math.abs(R) < 0.005 ? '' : pct((R - C) / R)}</td></tr>`;
  return (
    `<table class="s" id="tbl-lucro" data-sub="${esc('Apuramento do lucro — ' + S.ano)}"><thead><tr>${cab}` +
    `<th class="n">Receita</th><th class="n">Custo</th><th class="n">Lucro</th><th class="n">Margem</th></tr></thead>` +
    `<tbody>${corpo}</tbody><tfoot>${total}</tfoot></table>`
  );
}

// Two bars a month (revenue, cost) and a line for profit, drawn as SVG so
// the chart needs nothing from outside and prints with the page.
function lucroGrafico(res) {
  const { rec, cus } = res;
  const luc = rec.map((r, i) => r - cus[i]);
  const W = 720;
  const H = 220;
  const top = 12;
  const base = 190;
  const esq = 40;
  const larg = (W - esq - 10) / 12;
  const maior = Math.max(1, ...rec, ...cus, ...luc);
  const menor = Math.min(0, ...luc, ...rec, ...cus);
  const y = (v) => top + ((maior - v) / (maior - menor)) * (base - top);
  const barras = [];
  const pontos = [];
  for (let i = 0; i < 12; i++) {
    const x0 = esq + i * larg;
    const b = (v, dx, cor) => {
      const y0 = y(Math.max(v, 0));
      const h = Math.abs(y(v) - y(0));
      return `<rect x="${(x0 + dx).toFixed(1)}" y="${y0.toFixed(1)}" width="${(larg * 0.32).toFixed(1)}" height="${h.toFixed(1)}" fill="${cor}"></rect>`;
    };
    barras.push(b(rec[i], larg * 0.14, 'var(--c1,#043A49)'), b(cus[i], larg * 0.5, 'var(--gold,#C9A227)'));
    barras.push(`<text x="${(x0 + larg / 2).toFixed(1)}" y="${H - 12}" text-anchor="middle" font-size="11" fill="currentColor">${esc(MESES[i].slice(0, 3))}</text>`);
    pontos.push(`${(x0 + larg / 2).toFixed(1)},${y(luc[i]).toFixed(1)}`);
  }
  const eixo = `<line x1="${esq}" x2="${W - 10}" y1="${y(0).toFixed(1)}" y2="${y(0).toFixed(1)}" stroke="currentColor" stroke-opacity=".3"></line>`;
  const linha = `<polyline points="${pontos.join(' ')}" fill="none" stroke="var(--ok,#2E7D32)" stroke-width="2"></polyline>`;
  const leg = (cor, t) => `<span style="display:inline-flex;align-items:center;gap:4px"><i style="width:10px;height:10px;background:${cor};display:inline-block"></i>${t}</span>`;
  return (
    `<div class="card"><h3>Receita, custo e lucro por mês <span class="small muted">Kz</span></h3>` +
    `<div class="small" style="display:flex;gap:14px">${leg('var(--c1,#043A49)', 'Receita')}${leg('var(--gold,#C9A227)', 'Custo')}${leg('var(--ok,#2E7D32)', 'Lucro')}</div>` +
    `<svg viewBox="0 0 ${W} ${H}" width="100%" role="img" aria-label="Receita, custo e lucro por mês">${eixo}${barras.join('')}${linha}</svg></div>`
  );
}

function luVista(v) {
  if (LUCRO_VISTAS.some(([k]) => k === v)) LU.vista = v;
  render();
}

function luPer(p) {
  LU.per = p === 'mes' ? 'mes' : 'ano';
  render();
}

function pgLucro() {
  const emp = EMP() || {};
  const ano = S.ano;
  const meses = LU.per === 'mes' ? [Number(S.mes)] : [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12];
  const res = lucroResumo(ano, meses, LU.vista);
  const { R, C, semCusto } = res;
  const P = R - C;
  const metodo = STK_METODOS[stockMetodo()] || stockMetodo();
  const sub =
    '<span class="notr">' + esc(emp.nome || '') + '</span> · ' + (LU.per === 'mes' ? esc(MESES[S.mes - 1]) + ' de ' + esc(ano) : 'ano de ' + esc(ano)) + ' · vendas sem IVA';
  const acts = expBtns('tbl-lucro', 'Apuramento do lucro ' + ano, true);
  const razao = (a, b) => (Math.abs(b) < 0.005 ? '—' : pct(a / b));
  const kpis =
    '<div class="kpis">' +
    `<div class="kpi"><div class="k">Receita (preço de venda)</div><div class="v">${fmt0(R)}</div><div class="d">${res.n} linhas de venda</div></div>` +
    `<div class="kpi"><div class="k">Custo das vendas</div><div class="v">${fmt0(C)}</div><div class="d">stock ou custo padrão</div></div>` +
    `<div class="kpi"><div class="k">Lucro bruto</div><div class="v">${fmt0(P)}</div><div class="d">margem ${razao(P, R)} · markup ${razao(P, C)}</div></div>` +
    '</div>';
  const tabs =
    '<div class="tabs">' +
    LUCRO_VISTAS.map(([k, t]) => `<button class="${LU.vista === k ? 'on' : ''}" onclick="luVista(${jsArg(k)})">${t}</button>`).join('') +
    '</div>';
  const periodo =
    `<div class="filters"><label>Período <select onchange="luPer(this.value)">` +
    `<option value="ano"${LU.per === 'ano' ? ' selected' : ''}>Ano ${esc(ano)}</option>` +
    `<option value="mes"${LU.per === 'mes' ? ' selected' : ''}>${esc(MESES[S.mes - 1])} (mês do topo)</option></select></label></div>`;
  const aviso = semCusto
    ? `<div class="warnbar">${semCusto} linhas sem custo conhecido (serviços ou artigos sem custo padrão nem controlo de stock). ` +
      'Indique o custo padrão em Artigos e serviços para o lucro ficar completo.</div>'
    : '';
  const grafico = LU.vista === 'mes' && LU.per === 'ano' ? lucroGrafico(res) : '';
  return (
    ph('Apuramento do lucro', sub, acts) +
    kpis +
    tabs +
    periodo +
    aviso +
    grafico +
    `<div class="card tblcard">${lucroTabela(res, LU.vista, meses)}</div>` +
    `<p class="note">Receita = preço de venda sem IVA, líquido de descontos (notas de crédito a subtrair). Custo = valor de saída ` +
    `do stock pelo critério de valorimetria (${esc(metodo)}) ou, sem stock, o custo padrão do artigo. Lucro = receita − custo; ` +
    `margem = lucro ÷ receita; markup = lucro ÷ custo.</p>`
  );
}

// ---- indicator strips ----

function kpisVendas(y, mes) {
  const ano = String(y);
  const mm = ano + '-' + String(mes).padStart(2, '0');
  const ix = pendIndice('ven');
  let somaMes = 0;
  let nMes = 0;
  let somaAno = 0;
  let nAno = 0;
  let receber = 0;
  for (const d of ix.todos) {
    if (!d) continue;
    receber += pendente(d, ix.todos);
    const T = TIPOS[d.tipo];
    if (d.estado === 'A' || !T || !T.sinal || !T.lanc || T.liq) continue;
    const data = String(d.data || '');
    if (data.slice(0, 4) !== ano) continue;
    const v = num(d.totais && d.totais.base) * T.sinal;
    somaAno += v;
    nAno++;
    if (data.slice(0, 7) === mm) {
      somaMes += v;
      nMes++;
    }
  }
  const { R, C } = lucroResumo(y, [Number(mes)], 'mes');
  return [
    { t: 'Facturação do mês', v: fmt0(somaMes), s: nMes + ' documentos' },
    { t: 'Facturação do ano', v: fmt0(somaAno), s: nAno + ' documentos' },
    { t: 'Ticket médio', v: fmt0(nMes ? somaMes / nMes : 0), s: 'por documento no mês' },
    { t: 'Por receber', v: fmt0(receber), s: 'documentos em aberto' },
    { t: 'Margem bruta do mês', v: Math.abs(R) < 0.005 ? '—' : pct((R - C) / R), s: 'lucro ' + fmt0(R - C) },
  ];
}

function kpisStock(y, mes) {
  const mm = String(y) + '-' + String(mes).padStart(2, '0');
  const val = valorizar() || {};
  const st = val.st || {};
  const arts = stockArtigosControlados();
  let valor = 0;
  let sem = 0;
  for (const a of arts) {
    const s = st[a.id];
    valor += s ? s.v : 0;
    if (!s || s.q <= 0) sem++;
  }
  let saidas = 0;
  for (const mv of val.sai || []) {
    if (mv.tipo !== 'AJ' && String(mv.data).slice(0, 7) === mm) saidas -= num(mv.valor);
  }
  // Stock sold beyond what came in is valued below zero, and so may the whole
  // inventory be; it then covers no month at all, never a negative number of them.
  const cob = saidas > 0 ? String(Math.round((Math.max(valor, 0) / saidas) * 10) / 10).replace('.', ',') + ' meses' : '—';
  return [
    { t: 'Valor do inventário', v: fmt0(valor), s: arts.length + ' artigos com stock' },
    { t: 'Sem stock', v: String(sem), s: 'artigos com quantidade ≤ 0' },
    { t: 'Custo das saídas do mês', v: fmt0(saidas), s: 'valorimetria ' + (STK_METODOS[stockMetodo()] || stockMetodo()) },
    { t: 'Cobertura', v: cob, s: 'valor do stock ÷ saídas do mês' },
  ];
}

function kpisModulo(m, y, mes) {
  const ano = y === undefined || y === null ? S.ano : y;
  const mm = mes === undefined || mes === null ? S.mes : mes;
  lucroFresco();
  const k = m + '|' + ano + '|' + mm;
  if (LUCRO_CACHE.kpis.has(k)) return LUCRO_CACHE.kpis.get(k);
  const r = m === 'ven' ? kpisVendas(ano, mm) : m === 'stk' ? kpisStock(ano, mm) : [];
  LUCRO_CACHE.kpis.set(k, r);
  return r;
}

function kpiStrip(m) {
  const l = kpisModulo(m);
  if (!l.length) return '';
  return (
    '<div class="kpis mod">' +
    l.map((x) => `<div class="kpi"><div class="k">${esc(x.t)}</div><div class="v">${esc(x.v)}</div><div class="d">${esc(x.s)}</div></div>`).join('') +
    '</div>'
  );
}

const FIM_CABECALHO = '<!--/ph-->';

function comKpi(html, m) {
  const strip = kpiStrip(m);
  if (!strip) return html;
  const i = String(html).indexOf(FIM_CABECALHO);
  if (i < 0) return strip + html;
  const j = i + FIM_CABECALHO.length;
  return html.slice(0, j) + strip + html.slice(j);
}
