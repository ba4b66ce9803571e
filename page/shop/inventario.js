
// ---- physical count: the differences become an inventory adjustment ----

// The dialog's state, so that choosing another warehouse keeps what was counted.
const INV = { arm: '', cont: {} };

function invArmazens() {
  const a = integ().armazens;
  return a && a.length ? a : ['A1'];
}

function modalInventario() {
  INV.arm = invArmazens()[0];
  INV.cont = {};
  modal(invHtml(), 'wide');
}

function invArm(v) {
  INV.arm = v;
  const el = typeof document !== 'undefined' && document.getElementById('inv-corpo');
  if (el) el.innerHTML = invCorpo();
}

function invCorpo() {
  const st = valorizar().st;
  const linhas = stockArtigosControlados().map((a) => {
    const s = st[a.id];
    const teo = s ? s.porArm[INV.arm] || 0 : 0;
    const c = INV.cont[a.id] == null ? '' : INV.cont[a.id];
    return (
      `<tr><td>${esc(a.cod)} · ${esc(a.desc)}</td><td class="n">${qtdStk(teo)}</td>` +
      `<td><input class="n" inputmode="decimal" value="${esc(c)}" ` +
      `oninput="INV.cont[${jsArg(a.id)}]=this.value"></td></tr>`
    );
  });
  return (
    `<table class="s"><thead><tr><th>Artigo</th><th class="n">Teórico</th><th>Contado</th></tr></thead>` +
    `<tbody>${linhas.join('')}</tbody></table>`
  );
}

function invHtml() {
  return (
    `<h2>Inventário físico</h2>` +
    `<p class="lead2">Indique a quantidade contada. As diferenças geram um ajuste (sobras ou quebras) com data de hoje no período.</p>` +
    `<label>Armazém <select id="inv-arm" onchange="invArm(this.value)">` +
    invArmazens()
      .map((w) => `<option value="${esc(w)}"${w === INV.arm ? ' selected' : ''}>${esc(w)}</option>`)
      .join('') +
    `</select></label><div id="inv-corpo">${invCorpo()}</div><div class="err" id="inv-err"></div>` +
    `<div class="ft"><button class="btn" onclick="fecharModal()">Cancelar</button>` +
    `<button class="btn primary" onclick="gerarAjuste()">Gerar ajuste</button></div>`
  );
}

function invLinhaVazia() {
  const nova = opcional('novaLinha');
  if (nova) return nova();
  return {
    art: '', cod: '', desc: '', qtd: 1, un: 'UN', preco: 0, descPct: 0,
    iva: (integ().ivas || [14])[0], isencao: '', conta: '', servico: false, stock: false, custo: 0,
  };
}

// One line per counted article whose count differs from the warehouse's
// quantity; a blank count is not a count of zero. A count that is not a
// quantity (words, a decimal point, four decimals) stops the adjustment with
// the article named: read as 0 it would write the whole stock off.
function ajusteLinhas(contagens, arm) {
  const st = valorizar().st;
  const linhas = [];
  for (const a of stockArtigosControlados()) {
    const txt = contagens[a.id];
    if (txt == null || String(txt).trim() === '') continue;
    const s = st[a.id];
    const lido = lerValor(txt, { casas: 3, max: QTD_MAX });
    if (!lido.ok) throw new Error('Contagem de ' + a.cod + ' · ' + a.desc + ': ' + lido.erro);
    const dif = lido.valor - (s ? s.porArm[arm] || 0 : 0);
    if (Math.abs(dif) <= STK_QMIN) continue;
    const l = invLinhaVazia();
    Object.assign(l, {
      art: a.id, cod: a.cod, desc: a.desc, qtd: Math.round(dif * 1000) / 1000, preco: num(a.pc), stock: true,
    });
    linhas.push(l);
  }
  return linhas;
}

async function gerarAjuste() {
  let linhas;
  try {
    linhas = ajusteLinhas(INV.cont, INV.arm);
  } catch (e) {
    const el = typeof document !== 'undefined' && document.getElementById('inv-err');
    if (el) el.textContent = e.message;
    else toast(e.message, 'bad');
    return;
  }
  fecharModal();
  if (!linhas.length) {
    toast('Sem diferenças.');
    return;
  }
  const preset = { arm: INV.arm, linhas, obs: 'Inventário físico' };
  const editor = opcional('modalDoc');
  if (editor) {
    editor('AJ', preset);
    return;
  }
  // Without the document editor the adjustment is issued as it stands, once confirmed.
  if (!(await confirmar(`Registar o ajuste de inventário com ${linhas.length} linha(s)?`, 'Registar'))) return;
  try {
    const hojeDe = opcional('hojeNoPer');
    const hoje = hojeDe ? hojeDe() : new Date().toISOString().slice(0, 10);
    const d = await gravarDocumento({
      tipo: 'AJ', serie: '', data: hoje, venc: '', ent: null, reter: false, retPct: 0, meio: '',
      ref: [], liq: [], arm2: '', ...preset,
    });
    toast(`${d.numero} registado`, 'ok');
  } catch (e) {
    toast(e && e.message ? e.message : String(e), 'bad');
  }
  render();
}
