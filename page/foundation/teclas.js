// F4 (the account picker) and F5 (redraw without reloading).

const F4 = { campo: null, contas: [], sel: 0 };
const F4_MAX = 400;

function f4Contas(q) {
  const p = opcional('plano') ? opcional('plano')() : null;
  if (!p || !p.map) return [];
  const ordem = Array.isArray(p.order) ? p.order : Object.keys(p.map);
  const s = String(q || '').trim().toLowerCase();
  const out = [];
  for (const cod of ordem) {
    const a = p.map[cod];
    if (!a) continue;
    if (!s || String(cod).toLowerCase().startsWith(s) || String(a.nome || '').toLowerCase().includes(s)) {
      out.push(Object.assign({}, a, { code: cod }));
      if (out.length >= F4_MAX) break;
    }
  }
  return out;
}

function f4Item(a, i) {
  const nivel = Math.max(0, (Number(a.lvl) || 1) - 1);
  return '<button type="button" class="f4i' + (i === F4.sel ? ' on' : '') + (a.mov ? '' : ' ag') + '" data-cod="' + esc(a.code) + '"'
    + ' style="padding-left:' + (8 + 14 * nivel) + 'px"><span class="mono">' + esc(a.code) + '</span><span>' + esc(a.nome) + '</span>'
    + (a.mov ? '<span class="pill ok">Movimento</span>' : '<span class="pill">Agregadora</span>') + '</button>';
}

function f4Desenhar() {
  const l = document.getElementById('f4-l');
  if (!l) return;
  l.innerHTML = F4.contas.length ? F4.contas.map(f4Item).join('') : '<div class="muted">Sem resultados.</div>';
}

function f4Filtrar(q) {
  F4.contas = f4Contas(q);
  F4.sel = 0;
  f4Desenhar();
}

function f4Mover(d) {
  if (!F4.contas.length) return;
  F4.sel = Math.min(F4.contas.length - 1, Math.max(0, F4.sel + d));
  const l = document.getElementById('f4-l');
  if (!l) return;
  l.querySelectorAll('.f4i').forEach((b, i) => b.classList.toggle('on', i === F4.sel));
  const on = l.querySelector('.f4i.on');
  if (on && on.scrollIntoView) on.scrollIntoView({ block: 'nearest' });
}

// The picker opens over the form whose field asked for it (an article's or
// a customer's editor): closing it must leave that form and what was typed.
function f4Fechar() {
  const f4 = document.getElementById('f4');
  const mb = f4 && f4.closest('.mb');
  if (mb) fecharDialogo(mb);
}

function f4Escolher(cod) {
  f4Fechar();
  const c = F4.campo;
  if (!c) return;
  c.value = cod;
  c.dispatchEvent(new Event('input', { bubbles: true }));
  c.dispatchEvent(new Event('change', { bubbles: true }));
  c.focus();
}

function abrirF4(q) {
  const mb = modalSobre('<div id="f4"><h3>Plano de contas <span class="small muted">F4 fecha · Enter escolhe</span></h3>'
    + '<input id="f4-q" placeholder="Pesquisar código ou descrição" autocomplete="off" value="' + esc(q || '') + '" style="width:100%">'
    + '<div id="f4-l" class="f4list"></div></div>', 'wide');
  const campo = mb.querySelector('#f4-q');
  campo.addEventListener('input', () => f4Filtrar(campo.value));
  campo.addEventListener('keydown', (e) => {
    if (e.key === 'ArrowDown') { e.preventDefault(); f4Mover(1); }
    else if (e.key === 'ArrowUp') { e.preventDefault(); f4Mover(-1); }
    else if (e.key === 'Enter') {
      e.preventDefault();
      const a = F4.contas[F4.sel];
      if (a) f4Escolher(a.code);
    }
  });
  mb.querySelector('#f4-l').addEventListener('click', (e) => {
    const b = e.target.closest('.f4i');
    if (b) f4Escolher(b.getAttribute('data-cod'));
  });
  f4Filtrar(q);
  campo.focus();
}

function teclaF4(e) {
  e.preventDefault();
  if (document.getElementById('f4')) {
    f4Fechar();
    if (F4.campo && F4.campo.isConnected) F4.campo.focus();
    return;
  }
  const a = document.activeElement;
  if (a && a.tagName === 'INPUT' && a.classList.contains('acc-in')) {
    F4.campo = a;
    abrirF4(a.value);
  } else {
    toast('Coloque o cursor num campo de conta e carregue em F4.');
  }
}

// Caches are keyed on the store's version, so moving it on drops them all.
function teclaF5(e) {
  e.preventDefault();
  S._keepScroll = true;
  Store.ver++;
  render();
  toast('Dados actualizados');
}

document.addEventListener('keydown', (e) => {
  if (e.key === 'F4') teclaF4(e);
  else if (e.key === 'F5') teclaF5(e);
});
