
// ---- customers and suppliers ----
// The lists are read afresh on every page: nothing here is cached.

function LST(k) {
  return Store.get(`${k}-${S.emp}`) || { itens: [] };
}
function CLI() {
  return LST('cli');
}
function FOR() {
  return LST('for');
}
function ART() {
  return LST('art');
}

// The next free code: one past the largest number that any code holds,
// wherever its digits stand, padded to 4 digits (never cut). Counted as a
// big integer, so a code made of a long run of digits still gets its
// successor instead of a rounded or exponent form.
function proxCod(lst, pref) {
  let max = 0n;
  for (const it of (lst && lst.itens) || []) {
    const dig = String(it && it.cod != null ? it.cod : '').replace(/\D/g, '');
    const n = dig ? BigInt(dig) : 0n;
    if (n > max) max = n;
  }
  return pref + String(max + 1n).padStart(4, '0');
}

const ENT_TXT = {
  cli: {
    titulo: 'Clientes', um: 'cliente', novo: '+ Novo cliente', vazio: 'Sem clientes', m: 'ven', pref: 'C',
    classe: '31', ret: 'O cliente retém 6,5% na fonte sobre serviços', audit: 'Cliente gravado', cc: 'ven-cc',
  },
  for: {
    titulo: 'Fornecedores', um: 'fornecedor', novo: '+ Novo fornecedor', vazio: 'Sem fornecedores', m: 'com', pref: 'F',
    classe: '32', ret: 'Sujeito a retenção na fonte de 6,5% (prestador de serviços)', audit: 'Fornecedor gravado', cc: 'com-cc',
  },
};

function entTxt(k) {
  return ENT_TXT[k] || ENT_TXT.cli;
}

function pgEntidades(tipo) {
  const T = entTxt(tipo);
  const lst = LST(tipo);
  const itens = lst.itens || [];
  const emp = EMP() || {};
  const imp = `<button class="btn" onclick="importarEntidades(${jsArg(tipo)})">Importar do plano de contas</button>`;
  const acts =
    (itens.length ? '' : imp) + `<button class="btn primary" onclick="modalEntidade(${jsArg(tipo)})">${T.novo}</button>`;
  const cab = ph(T.titulo, `<span class="notr">${esc(emp.nome)}</span> · ${itens.length} registos`, acts);
  if (!itens.length) {
    return (
      cab +
      `<div class="card empty"><h3>${T.vazio}</h3>` +
      `<p>Crie-os aqui ou importe-os das contas ${T.classe} do plano de contas.</p>` +
      `<button class="btn primary" onclick="modalEntidade(${jsArg(tipo)})">Criar</button>${imp}</div>`
    );
  }
  const saldosDe = opcional('saldosEntidades');
  const saldos = (saldosDe && saldosDe(T.m)) || {};
  const id = tipo === 'for' ? 'tbl-for' : 'tbl-cli';
  const linhas = itens.map(
    (e) =>
      `<tr><td class="mono">${esc(e.cod)}</td>` +
      `<td>${esc(e.nome)}${e.ret ? ' <span class="pill">retenção 6,5%</span>' : ''}</td>` +
      `<td>${esc(e.nif)}</td><td class="mono">${esc(e.conta)}</td><td>${esc(e.tel || e.email || '')}</td>` +
      `<td class="n">${fmt(saldos[e.id] || 0)}</td>` +
      `<td><button class="btn sm" onclick="S.ccEnt=${jsArg(e.id)};ir(${jsArg(T.cc)})">Conta corrente</button> ` +
      `<button class="btn sm" onclick="modalEntidade(${jsArg(tipo)},${jsArg(e.id)})">Editar</button></td></tr>`,
  );
  return (
    cab +
    `<div class="card"><table class="s" id="${id}"><thead><tr><th>Código</th><th data-w="3">Nome</th><th>NIF</th>` +
    `<th>Conta</th><th>Contacto</th><th class="n">Saldo em aberto</th><th></th></tr></thead>` +
    `<tbody>${linhas.join('')}</tbody></table>` +
    (opcional('expBtns') ? `<div class="acts">${opcional('expBtns')(id, T.titulo)}</div>` : '') +
    `</div>`
  );
}

function entCampo(id, rot, v, extra = '') {
  const larga = extra === 'span2' ? ' style="grid-column:span 2"' : '';
  return `<label class="f"${larga}><span>${rot}</span><input id="${id}" value="${esc(v == null ? '' : v)}"></label>`;
}

function modalEntidade(k, id) {
  const T = entTxt(k);
  const e = (id && (LST(k).itens || []).find((x) => x.id === id)) || {
    cod: proxCod(LST(k), T.pref), pais: 'AO', prazo: 30,
  };
  const edita = !!(id && e.id);
  const titulo = `${edita ? 'Editar' : 'Novo'} ${T.um}`;
  modal(
    `<h2>${titulo}</h2><div class="grid3">` +
      entCampo('e-cod', 'Código', e.cod) +
      entCampo('e-nome', 'Nome / denominação', e.nome, 'span2') +
      `<label class="f"><span>NIF</span><input id="e-nif" value="${esc(e.nif || '')}" placeholder="999999999 se consumidor final"></label>` +
      entCampo('e-morada', 'Morada', e.morada, 'span2') +
      entCampo('e-cidade', 'Cidade', e.cidade) +
      `<label class="f"><span>País</span><input id="e-pais" maxlength="2" value="${esc(e.pais || '')}"></label>` +
      `<label class="f"><span>Prazo de pagamento (dias)</span><input id="e-prazo" inputmode="numeric" value="${esc(e.prazo == null ? '' : e.prazo)}"></label>` +
      entCampo('e-tel', 'Telefone', e.tel) +
      entCampo('e-email', 'E-mail', e.email) +
      `<label class="f"><span>Conta (vazio = criar automaticamente) · F4</span><input id="e-conta" class="acc-in" value="${esc(e.conta || '')}"></label>` +
      `</div><label class="chk"><input type="checkbox" id="e-ret"${e.ret ? ' checked' : ''}> ${T.ret}</label>` +
      `<div class="err" id="e-err"></div><div class="ft">` +
      (edita ? `<button class="btn danger" style="margin-right:auto" onclick="apagarEntidade(${jsArg(k)},${jsArg(id)})">Eliminar</button>` : '') +
      `<button class="btn" onclick="fecharModal()">Cancelar</button>` +
      `<button class="btn primary" onclick="gravarEntidade(${jsArg(k)},${jsArg(edita ? id : '')})">Gravar</button></div>`,
    'wide',
  );
}

function entValor(id) {
  const el = document.getElementById(id);
  return el ? el.value : '';
}

function lerEntidade() {
  const el = document.getElementById('e-ret');
  return {
    cod: entValor('e-cod'), nome: entValor('e-nome'), nif: entValor('e-nif'), morada: entValor('e-morada'),
    cidade: entValor('e-cidade'), pais: entValor('e-pais'), prazo: entValor('e-prazo'), tel: entValor('e-tel'),
    email: entValor('e-email'), conta: entValor('e-conta'), ret: !!(el && el.checked),
  };
}

// Validates and stores a record from raw field values; gives {erro} or {reg}.
function guardarEntidade(k, id, v) {
  const T = entTxt(k);
  const t = (x) => String(x == null ? '' : x).trim();
  const f = {
    cod: t(v.cod), nome: t(v.nome), nif: t(v.nif), morada: t(v.morada), cidade: t(v.cidade),
    pais: t(v.pais).toUpperCase() || 'AO', prazo: num(t(v.prazo)),
    tel: t(v.tel), email: t(v.email), conta: t(v.conta), ret: !!v.ret,
  };
  if (!f.nome) return { erro: 'Indique o nome.' };
  const lst = LST(k);
  if (!Array.isArray(lst.itens)) lst.itens = [];
  if (lst.itens.some((x) => x.id !== id && t(x.cod) === f.cod)) return { erro: 'Código já usado.' };
  if (f.conta) {
    if (!plano().map[f.conta]) garantirConta(f.conta, f.nome);
  } else {
    // Records that arrived with accounts the local chart lacks (synchronised
    // from the cloud service) must not see their code handed out again.
    const map = plano().map;
    for (const x of lst.itens) if (x.id !== id && x.conta && !map[x.conta]) garantirConta(String(x.conta), x.nome || '');
    const c = integ();
    f.conta = k === 'for' ? novaSubconta(c.forRaiz, c.forDig, f.nome) : novaSubconta(c.cliRaiz, c.cliDig, f.nome);
  }
  let reg = id ? lst.itens.find((x) => x.id === id) : null;
  if (reg) Object.assign(reg, f);
  else lst.itens.push((reg = { id: uid(), ...f }));
  Store.put(`${k}-${S.emp}`, lst);
  audit(T.audit, f.cod, f.nome);
  return { reg };
}

function gravarEntidade(k, id) {
  const r = guardarEntidade(k, id, lerEntidade());
  if (r.erro) {
    const el = document.getElementById('e-err');
    if (el) el.textContent = r.erro;
    return;
  }
  fecharModal();
  render();
}

function entidadeTemDocs(k, id) {
  return docsTodos(entTxt(k).m).some((d) => d && d.ent && d.ent.id === id);
}

async function apagarEntidade(k, id) {
  if (entidadeTemDocs(k, id)) {
    toast('Tem documentos emitidos: não pode ser eliminado.', 'bad');
    return;
  }
  if (!(await confirmar('Eliminar este registo?', 'Eliminar', true))) return;
  const lst = LST(k);
  lst.itens = (lst.itens || []).filter((x) => x.id !== id);
  Store.put(`${k}-${S.emp}`, lst);
  fecharModal();
  render();
}

// One record per movement account of class 31 (32) that no record uses yet;
// 319 (329) are advances and other credit balances, never customers.
function importarEntidades(k) {
  const T = entTxt(k);
  const lst = LST(k);
  if (!Array.isArray(lst.itens)) lst.itens = [];
  const usadas = new Set(lst.itens.map((x) => x.conta));
  const P = plano();
  let n = 0;
  for (const code of P.order) {
    const c = P.map[code];
    if (!c || !c.mov || !code.startsWith(T.classe) || code.startsWith(T.classe + '9') || usadas.has(code)) continue;
    lst.itens.push({
      id: uid(), cod: proxCod(lst, T.pref), nome: c.nome, nif: '', conta: code, pais: 'AO', prazo: 30,
    });
    usadas.add(code);
    n++;
  }
  Store.put(`${k}-${S.emp}`, lst);
  toast(`${n} registos importados`, 'ok');
  render();
  return n;
}
