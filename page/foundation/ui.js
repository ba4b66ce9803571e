// The user-interface kit: toasts, dialogs, confirmations, tooltip and
// drop-down menus. Dialogs and toasts live outside #root, so a redraw of the
// application never wipes them.

function toast(m, kind) {
  const el = document.createElement('div');
  el.className = 'toast' + (kind ? ' ' + kind : '');
  el.setAttribute('role', 'status');
  el.textContent = m;
  document.body.appendChild(el);
  setTimeout(() => el.remove(), 3200);
  return el;
}

// Closing a dialog hands the focus back: to the screen's own place for the
// keys when it has one (the point of sale's search box, where a scanner
// types at any moment), else to what held it when the dialog opened. Left
// on nothing, the next keys would go nowhere.
function fecharModal() {
  const mbs = $$('.mb');
  if (!mbs.length) return;
  mbs.forEach((el) => el.remove());
  devolverFoco(mbs[0]._antes);
}

// Closes only the topmost dialog: one opened over another (the account
// picker over an editor) must leave the one beneath with what was typed.
function fecharDialogo(mb) {
  const alvo = mb || $$('.mb').pop();
  if (!alvo) return;
  alvo.remove();
  devolverFoco(alvo._antes);
}

function devolverFoco(antes) {
  const resta = $$('.mb').pop();
  if (resta) {
    if (antes && antes.isConnected && resta.contains(antes)) antes.focus();
    return;
  }
  const guarda = opcional('posGuardarFoco');
  if (guarda && guarda()) return;
  if (antes && antes.isConnected && antes.focus) antes.focus();
}

function modal(html, cls) {
  fecharModal();
  return abrirDialogo(html, cls);
}

// A dialog over the one already open, which stays as it is beneath.
function modalSobre(html, cls) {
  return abrirDialogo(html, cls);
}

function abrirDialogo(html, cls) {
  const mb = document.createElement('div');
  mb.className = 'mb';
  mb.innerHTML = '<div class="md' + (cls ? ' ' + esc(cls) : '') + '" role="dialog" aria-modal="true">' + html + '</div>';
  mb._antes = document.activeElement;
  // Only a whole press on the backdrop closes it. One that starts in a
  // field and is released outside (selecting text) must not lose the form;
  // nor may the second press of a double click or tap that opened the
  // dialog, which lands where the button was: it began before the dialog.
  let premido = false;
  mb.addEventListener('mousedown', (e) => { premido = e.target === mb && !(e.detail > 1); });
  mb.addEventListener('click', (e) => {
    if (e.target === mb && premido) fecharDialogo(mb);
    premido = false;
  });
  document.body.appendChild(mb);
  // The first field gets the focus unless one of the dialog's own already
  // has it: whoever opened the dialog, or a person quick to click a field,
  // chose it, and the keys typed since belong there.
  setTimeout(() => {
    if (!mb.isConnected || mb.contains(document.activeElement)) return;
    const f = mb.querySelector('input,select,textarea');
    if (f) f.focus();
  }, 30);
  return mb;
}

// Closing by Escape or the backdrop leaves the promise pending on purpose:
// the waiting operation simply does not go on.
function confirmar(msg, ok, perigo) {
  return new Promise((resolve) => {
    const mb = modal('<h3>Confirmar</h3><p class="lead2">' + msg + '</p>'
      + '<div class="ft"><button class="btn" id="cf-n">Cancelar</button>'
      + '<button class="btn ' + (perigo ? 'danger-fill' : 'primary') + '" id="cf-s">'
      + esc(ok || 'Confirmar') + '</button></div>');
    const fim = (v) => { fecharModal(); resolve(v); };
    mb.querySelector('#cf-n').addEventListener('click', () => fim(false));
    mb.querySelector('#cf-s').addEventListener('click', () => fim(true));
  });
}

function fecharMenus() {
  $$('.ddm').forEach((m) => { m.hidden = true; });
}

function tipEm(e) {
  const alvo = e.target && e.target.closest ? e.target.closest('[data-tip]') : null;
  let tip = document.getElementById('tip');
  if (!alvo) {
    if (tip) tip.style.display = 'none';
    return;
  }
  if (!tip) {
    tip = document.createElement('div');
    tip.id = 'tip';
    document.body.appendChild(tip);
  }
  // As text: the attribute value arrives already decoded, so markup in it
  // would run even when the screen escaped it.
  tip.textContent = alvo.getAttribute('data-tip');
  tip.style.display = 'block';
  const r = tip.getBoundingClientRect();
  let x = e.clientX + 14;
  let y = e.clientY + 14;
  if (x + r.width > innerWidth - 8) x = e.clientX - 14 - r.width;
  if (y + r.height > innerHeight - 8) y = e.clientY - 14 - r.height;
  tip.style.left = x + 'px';
  tip.style.top = y + 'px';
}

document.addEventListener('keydown', (e) => {
  if (e.key === 'Escape') {
    fecharDialogo();
    fecharMenus();
  }
});
document.addEventListener('mousemove', tipEm);

// Seen before any other handler, so a menu's own toggle still works: a
// click inside the same .dd keeps its menu, unless it chose an entry.
document.addEventListener('click', (e) => {
  const t = e.target;
  const dd = t && t.closest ? t.closest('.dd') : null;
  const entrada = t && t.closest ? t.closest('.ddm button, .ddm a') : null;
  $$('.ddm').forEach((m) => {
    if (!m.hidden && (m.closest('.dd') !== dd || entrada)) m.hidden = true;
  });
}, true);
