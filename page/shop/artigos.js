
// ---- articles and services ----

// Prices are typed in the money format shown ("1 234,50", "1.234,50") and
// kept to the cent; an empty field is no price. A number already held (an
// import, a copy) is taken as it is, to the cent.
function artPreco(v) {
  if (typeof v === 'number') {
    return Number.isFinite(v) && Math.abs(v) <= VALOR_MAX ? { ok: true, valor: arred2(v) } : { ok: false, erro: 'Valor inválido.' };
  }
  return lerValor(v, { vazio: 0 });
}

function artCustoUnit(a, s) {
  return a.stock && s && s.q > 0 ? s.v / s.q : num(a.pc);
}

function pgArtigos() {
  const itens = ART().itens || [];
  const emp = EMP() || {};
  const cab = ph(
    'Artigos e serviços',
    `<span class="notr">${esc(emp.nome)}</span> · ${itens.length} artigos`,
    `<button class="btn primary" onclick="modalArtigo()">+ Novo artigo</button>`,
  );
  if (!itens.length) {
    return (
      cab +
      `<div class="card empty"><h3>Sem artigos</h3>` +
      `<p>Registe os produtos e serviços que vende ou compra. Os produtos com controlo de stock entram no inventário.</p>` +
      `<button class="btn primary" onclick="modalArtigo()">Criar artigo</button></div>`
    );
  }
  const st = stockActual();
  const linhas = itens.map((a) => {
    const s = st[a.id];
    const pv = num(a.pv);
    const cu = artCustoUnit(a, s);
    const margem = cu !== 0 && pv !== 0 ? pct((pv - cu) / pv, 1) : '—';
    return (
      `<tr><td class="mono">${esc(a.cod)}</td><td>${esc(a.desc)}</td>` +
      `<td>${a.tipo === 'S' ? 'Serviço' : 'Produto'}</td><td>${esc(a.un)}</td>` +
      `<td class="n">${fmt(pv)}</td><td class="n">${cu !== 0 ? fmt(cu) : '—'}</td>` +
      `<td class="n">${margem}</td><td class="n">${esc(a.iva)}%</td>` +
      `<td class="n">${a.stock ? qtdStk(s ? s.q : 0) : '—'}</td>` +
      `<td class="mono">${esc(a.contaVenda || '')}</td>` +
      `<td><button class="btn sm" onclick="modalArtigo(${jsArg(a.id)})">Editar</button></td></tr>`
    );
  });
  return (
    cab +
    `<div class="card"><table class="s" id="tbl-art"><thead><tr><th>Código</th><th>Descrição</th><th>Tipo</th>` +
    `<th>Un.</th><th class="n">Preço de venda</th><th class="n">Custo</th><th class="n">Margem</th>` +
    `<th class="n">IVA</th><th class="n">Stock</th><th>Conta de venda</th><th></th></tr></thead>` +
    `<tbody>${linhas.join('')}</tbody></table></div>`
  );
}

function artIvas() {
  const v = (integ().ivas || []).map(Number).filter((x) => Number.isFinite(x));
  return v.length ? v : [14];
}

function modalArtigo(id) {
  const cfg = integ();
  const ivas = artIvas();
  const a = (id && (ART().itens || []).find((x) => x.id === id)) || {
    cod: proxCod(ART(), 'A'), tipo: 'S', un: 'UN', iva: ivas[0], stock: false,
  };
  const edita = !!(id && a.id);
  const ivaSel = ivas.includes(num(a.iva)) ? num(a.iva) : ivas[0];
  const preco = (v) => (num(v) !== 0 ? fmt(num(v)) : '');
  const isen = (typeof ISENCOES !== 'undefined' ? ISENCOES : []).map((x) => `<option value="${esc(x)}">`).join('');
  modal(
    `<h2>${edita ? 'Editar artigo' : 'Novo artigo'}</h2><div class="grid3">` +
      entCampo('a-cod', 'Código', a.cod) +
      entCampo('a-desc', 'Descrição', a.desc, 'span2') +
      `<label class="f"><span>Tipo</span><select id="a-tipo">` +
      `<option value="S"${a.tipo !== 'P' ? ' selected' : ''}>Serviço</option>` +
      `<option value="P"${a.tipo === 'P' ? ' selected' : ''}>Produto / mercadoria</option></select></label>` +
      entCampo('a-un', 'Unidade', a.un) +
      entCampo('a-familia', 'Família', a.familia) +
      `<label class="f"><span>Código de barras</span><input id="a-barras" value="${esc(a.barras || '')}" placeholder="leitor ou digitação"></label>` +
      `<label class="f"><span>Preço de venda (sem IVA)</span><input id="a-pv" inputmode="decimal" value="${esc(preco(a.pv))}"></label>` +
      `<label class="f"><span>Custo padrão</span><input id="a-pc" inputmode="decimal" value="${esc(preco(a.pc))}"></label>` +
      `<label class="f"><span>IVA (%)</span><select id="a-iva">` +
      ivas.map((r) => `<option value="${esc(r)}"${r === ivaSel ? ' selected' : ''}>${esc(r)}%</option>`).join('') +
      `</select></label>` +
      `<label class="f" style="grid-column:span 2"><span>Motivo de isenção (se IVA 0%)</span><input id="a-isencao" list="a-isencoes" value="${esc(a.isencao || '')}"></label>` +
      `<datalist id="a-isencoes">${isen}</datalist>` +
      `<label class="f"><span>Conta de venda · F4</span><input id="a-cv" class="acc-in" value="${esc(a.contaVenda || '')}" placeholder="${esc(a.tipo === 'P' ? cfg.vendaP : cfg.vendaS)}"></label>` +
      `<label class="f"><span>Conta de compra / custo · F4</span><input id="a-cc" class="acc-in" value="${esc(a.contaCompra || '')}" placeholder="${esc(a.tipo === 'P' ? cfg.stock : cfg.compraS)}"></label>` +
      `</div><label class="chk"><input type="checkbox" id="a-stock"${a.stock ? ' checked' : ''}> Controlar stock (inventário)</label>` +
      `<div class="err" id="a-err"></div><div class="ft">` +
      `<button class="btn" onclick="fecharModal()">Cancelar</button>` +
      `<button class="btn primary" onclick="gravarArtigo(${jsArg(edita ? id : '')})">Gravar</button></div>`,
    'wide',
  );
}

function lerArtigo() {
  const el = document.getElementById('a-stock');
  return {
    cod: entValor('a-cod'), desc: entValor('a-desc'), tipo: entValor('a-tipo'), un: entValor('a-un'),
    familia: entValor('a-familia'), barras: entValor('a-barras'), pv: entValor('a-pv'), pc: entValor('a-pc'),
    iva: entValor('a-iva'), isencao: entValor('a-isencao'), contaVenda: entValor('a-cv'),
    contaCompra: entValor('a-cc'), stock: !!(el && el.checked),
  };
}

// Validates and stores an article from raw field values; gives {erro} or {reg}.
function guardarArtigo(id, v) {
  const t = (x) => String(x == null ? '' : x).trim();
  const pv = artPreco(v.pv);
  if (!pv.ok) return { erro: 'Preço de venda: ' + pv.erro };
  const pc = artPreco(v.pc);
  if (!pc.ok) return { erro: 'Custo padrão: ' + pc.erro };
  const f = {
    cod: t(v.cod), desc: t(v.desc), tipo: t(v.tipo) === 'P' ? 'P' : 'S', un: t(v.un), familia: t(v.familia),
    barras: t(v.barras), pv: pv.valor, pc: pc.valor, iva: num(v.iva), isencao: t(v.isencao),
    contaVenda: t(v.contaVenda), contaCompra: t(v.contaCompra), stock: !!v.stock,
  };
  if (!f.desc) return { erro: 'Indique a descrição.' };
  if (f.iva === 0 && !f.isencao) return { erro: 'Com IVA 0% indique o motivo de isenção.' };
  const lst = ART();
  if (!Array.isArray(lst.itens)) lst.itens = [];
  if (lst.itens.some((x) => x.id !== id && t(x.cod) === f.cod)) return { erro: 'Código já usado.' };
  const map = plano().map;
  for (const c of [f.contaVenda, f.contaCompra]) if (c && !map[c]) return { erro: `A conta ${c} não existe (F4).` };
  let reg = id ? lst.itens.find((x) => x.id === id) : null;
  if (reg) Object.assign(reg, f);
  else lst.itens.push((reg = { id: uid(), ...f }));
  Store.put(`art-${S.emp}`, lst);
  return { reg };
}

function gravarArtigo(id) {
  const r = guardarArtigo(id, lerArtigo());
  if (r.erro) {
    const el = document.getElementById('a-err');
    if (el) el.textContent = r.erro;
    return;
  }
  fecharModal();
  render();
}
