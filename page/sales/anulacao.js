// Annulment: an issued document is never edited or deleted; it is marked,
// keeps its number and its place in the digest chain, and loses its entry.
const ANUL = { fim: null };

async function anularDoc(m, id) {
  await Store.carregarTudo();
  const { d } = acharDoc(m, id);
  if (!d) return;
  if (perfilConsulta()) {
    toast('Perfil de consulta: não é possível alterar dados.', 'bad');
    return;
  }
  if (d.estado === 'A') return;
  if (periodoBloqueado(d.data)) {
    toast(msgBloqueio(d.data), 'bad');
    return;
  }
  if (docReferido(m, id)) {
    toast('O documento tem recibos, pagamentos ou notas de crédito associados. Anule-os primeiro.', 'bad');
    return;
  }
  const motivo = await pedirMotivoAnulacao(d.numero);
  if (!motivo) return;
  // The dialog may have stayed open while the store changed: look again.
  const { d: r, k } = acharDoc(m, id);
  if (!r || r.estado === 'A') return;
  r.estado = 'A';
  r.motivoAnul = motivo;
  r.anuladoEm = new Date().toISOString();
  r.anuladoPor = (S.user && S.user.user) || '';
  apagarLancRef('doc-' + id);
  r.lanc = null;
  Store.put(k, Store.get(k), { m: 'docs', ids: [r.id] });
  audit('Documento anulado', r.numero, motivo);
  render();
}

function docReferido(m, id) {
  for (const k of chavesDocsM(m)) {
    for (const o of docsContentor(k)) {
      if (!o || o.estado === 'A' || o.id === id) continue;
      if ((o.ref || []).includes(id)) return true;
      if ((o.liq || []).some((e) => e && e.doc === id)) return true;
    }
  }
  return false;
}

// Resolves with the trimmed reason, or with nothing on "Cancelar"; a dialog
// closed by Escape or the backdrop leaves it unsettled, like `confirmar`.
function pedirMotivoAnulacao(numero) {
  return new Promise((resolve) => {
    ANUL.fim = resolve;
    modal(
      '<h3>Anular <span class="notr">' + esc(numero) + '</span></h3>' +
        '<p class="lead2">O documento fica registado como anulado (não é apagado) e o lançamento contabilístico é retirado.</p>' +
        '<label class="f">Motivo<input id="anul-motivo" autocomplete="off"></label>' +
        '<div class="ft"><button class="btn" onclick="anulCancelar()">Cancelar</button>' +
        '<button class="btn danger-fill" onclick="anulConfirmar()">Anular</button></div>',
    );
  });
}

function anulCancelar() {
  const fim = ANUL.fim;
  ANUL.fim = null;
  fecharModal();
  if (fim) fim('');
}

function anulConfirmar() {
  const el = document.getElementById('anul-motivo');
  const motivo = String((el && el.value) || '').trim();
  if (!motivo) {
    toast('Indique o motivo.', 'bad');
    return;
  }
  const fim = ANUL.fim;
  ANUL.fim = null;
  fecharModal();
  if (fim) fim(motivo);
}
