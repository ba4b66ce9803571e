// The document list: one working year, the filters, figures, states and the view.
import test from 'node:test';
import assert from 'node:assert/strict';
import { escritorio, doc, guardar, em } from './docs-ambiente.mjs';

const numeros = (html) => [...html.matchAll(/<tr><td class="mono">([^<]*)<\/td>/g)].map((m) => m[1]);
const linhaDe = (html, numero) => html.split('<tr>').find((r) => r.startsWith(`<td class="mono">${numero}<`)) || '';

test('the list shows the working year newest first, filtered by month, type and query', async () => {
  const p = await escritorio();
  const [a, b, c, d] = guardar(p, [
    doc('FT', '2025-12-30', 100),
    doc('FT', '2026-01-05', 1000, { ent: { id: 'c2', nome: 'Bar Kilamba' } }),
    doc('NC', '2026-02-01', 200),
    doc('PP', '2026-02-03', 999),
  ]);
  em(p, 'DV.mes = 0; DV.tipo = ""; DV.q = ""');
  let html = em(p, 'pgDocs("ven")');
  assert.deepEqual(numeros(html), [d.numero, c.numero, b.numero]);
  // Credit notes subtract; pro-formas count nothing.
  assert.match(html, /Total facturado \(líq\. de NC\)<\/div><div class="v">800</);
  em(p, 'dvMudar("mes", "2")');
  assert.deepEqual(numeros(em(p, 'pgDocs("ven")')), [d.numero, c.numero]);
  em(p, 'dvMudar("mes", "0"); dvMudar("tipo", "FT")');
  assert.deepEqual(numeros(em(p, 'pgDocs("ven")')), [b.numero]);
  em(p, 'dvMudar("tipo", ""); dvMudar("q", "KILAMBA")');
  assert.deepEqual(numeros(em(p, 'pgDocs("ven")')), [b.numero]);
  em(p, 'DV.q = ""; S.ano = 2025');
  html = em(p, 'pgDocs("ven")');
  assert.deepEqual(numeros(html), [a.numero]);
  em(p, 'S.ano = 2024');
  assert.match(em(p, 'pgDocs("ven")'), /Sem documentos em 2024/);
});

test('states: annulled, open, settled, issued, posted, and whether a register sale has been sent', async () => {
  const p = await escritorio();
  const [ft, pago, fr, pp, anul, enviar, enviada] = guardar(p, [
    doc('FT', '2026-01-02', 1000, { lanc: 'L1' }),
    doc('FT', '2026-01-02', 300),
    doc('FR', '2026-01-03', 50),
    doc('PP', '2026-01-03', 70),
    doc('FT', '2026-01-04', 80, { estado: 'A' }),
    doc('FR', '2026-01-05', 10, { cx: 'caixa1' }),
    doc('FR', '2026-01-05', 10, { cx: 'caixa1', sync: '2026-01-05T12:00:00.000Z' }),
  ]);
  guardar(p, [doc('RC', '2026-01-06', 300, { liq: [{ doc: pago.id, valor: 300, ret: 0 }] })]);
  const html = em(p, 'pgDocs("ven")');
  const estado = (d) => [...linhaDe(html, d.numero).matchAll(/<span class="pill( \w+)?">([^<]*)<\/span>/g)].map((m) => m[2]);
  assert.deepEqual(estado(ft), ['Em aberto', 'contab.']);
  assert.match(linhaDe(html, ft.numero), /<td class="n">1\u00A0000,00<\/td><td>/);
  assert.deepEqual(estado(pago), ['Liquidado']);
  assert.deepEqual(estado(fr), ['Liquidado']);
  assert.deepEqual(estado(pp), ['Emitido']);
  assert.deepEqual(estado(anul), ['Anulado']);
  assert.deepEqual(estado(enviar), ['Liquidado', 'por enviar']);
  assert.deepEqual(estado(enviada), ['Liquidado', 'enviada']);
});

test('the new-document menu follows the type order, and the reversal opens the receipt chooser', async () => {
  const p = await escritorio();
  const html = em(p, 'pgDocs("ven")');
  const entradas = [...html.matchAll(/<button onclick="([^"]*)">(\w+) · /g)];
  assert.deepEqual(entradas.map((m) => m[2]), ['FT', 'FR', 'ND', 'NC', 'RC', 'RE', 'PP', 'GR', 'AC', 'AR', 'FAD', 'FG', 'GF']);
  assert.equal(entradas[5][1], 'escolherRCEstorno()');
  assert.equal(entradas[0][1], 'modalDoc(&quot;FT&quot;)');
  assert.match(html, /ainda não está certificado pela AGT/);
  const cert = await escritorio({ integ: { certificado: '123/AGT/2026' } });
  assert.ok(!em(cert, 'pgDocs("ven")').includes('certificado pela AGT'));
});

test('a busy year draws the newest documents and counts all of them', async () => {
  const p = await escritorio();
  const docs = [];
  for (let i = 0; i < 1200; i++) docs.push(doc('FR', `2026-01-${String(1 + (i % 28)).padStart(2, '0')}`, 1));
  em(p, 'Store.put = function (k, o) { this.docs[k] = o; this.ver++; }');
  guardar(p, docs);
  const html = em(p, 'pgDocs("ven")');
  const max = em(p, 'DV_MAX_LINHAS');
  const recentes = [...docs].sort((a, b) => (a.data + a.criado < b.data + b.criado ? 1 : -1)).slice(0, max);
  assert.deepEqual(numeros(html), recentes.map((d) => d.numero));
  assert.match(html, /Documentos<\/div><div class="v">1\u00A0200</);
  assert.match(html, new RegExp(`Mostrados os ${max} documentos mais recentes de 1\u00A0200\\.`));
});

test('an export of a busy year is of every document in the filter, not only the rows drawn', async () => {
  const p = await escritorio();
  const docs = [];
  for (let i = 0; i < 700; i++) docs.push(doc(i % 7 ? 'FR' : 'FT', `2026-02-${String(1 + (i % 28)).padStart(2, '0')}`, 1));
  em(p, 'Store.put = function (k, o) { this.docs[k] = o; this.ver++; }');
  guardar(p, [doc('FR', '2025-12-31', 1), ...docs]);
  // What each export would read: the table it is pointed at, by its markup.
  em(p, `__lidos = [];
    exportPDF = (id, titulo, land) => __lidos.push({ f: 'pdf', id, titulo, land, html: document.body.children.at(-1).innerHTML });
    exportXLS = (id, titulo) => __lidos.push({ f: 'xls', id, titulo, html: document.body.children.at(-1).innerHTML });`);
  const lidos = () => JSON.parse(JSON.stringify(em(p, '__lidos.splice(0)')));
  const esperados = (tipo) => docs.filter((d) => !tipo || d.tipo === tipo)
    .sort((a, b) => (a.data + a.criado < b.data + b.criado ? 1 : -1)).map((d) => d.numero);

  // 700 in the year, more than the screen draws: the buttons export the whole filter.
  let html = em(p, 'pgDocs("ven")');
  assert.ok(numeros(html).length < 700);
  assert.match(html, /<button class="btn" onclick="dvExportar\('pdf'\)">PDF<\/button><button class="btn" onclick="dvExportar\('xls'\)">Excel<\/button>/);
  em(p, 'dvExportar("pdf"); dvExportar("xls")');
  for (const [l, f] of lidos().map((l, i) => [l, ['pdf', 'xls'][i]])) {
    assert.equal(l.f, f);
    assert.equal(l.id, 'tbl-docs-todos');
    assert.equal(l.titulo, 'Documentos de venda');
    assert.match(l.html, /^<table class="s" id="tbl-docs-todos"><thead><tr><th>Número<\/th>/);
    assert.deepEqual(numeros(l.html), esperados(''));
  }
  // The copy holds what the filter holds, and the screen keeps its own table.
  em(p, 'dvMudar("tipo", "FR")');
  em(p, 'dvExportar("xls")');
  assert.deepEqual(numeros(lidos()[0].html), esperados('FR'));
  assert.ok(em(p, 'pgDocs("ven")').includes('id="tbl-docs"'));

  // A filter the screen draws whole exports the table on screen, as before.
  em(p, 'dvMudar("tipo", "FT")');
  html = em(p, 'pgDocs("ven")');
  assert.equal(numeros(html).length, 100);
  assert.ok(html.includes('onclick="exportPDF(&quot;tbl-docs&quot;,&quot;Documentos de venda&quot;,true)"'), html.slice(-400));
});

test('names from outside are escaped in the list and the view', async () => {
  const p = await escritorio();
  // The note's user and reason are stored texts too.
  const [d] = guardar(p, [doc('FT', '2026-01-02', 10, {
    ent: { id: 'c1', nome: '<img src=x onerror=alert(1)>', nif: '"1' },
    user: '<img src=x onerror=alert(2)>', estado: 'A', motivoAnul: '<img src=x onerror=alert(3)>',
  })]);
  const html = em(p, 'pgDocs("ven")');
  assert.ok(!html.includes('<img src=x'));
  em(p, `verDoc('ven', ${JSON.stringify(d.id)})`);
  assert.ok(!p.__modais.at(-1).includes('<img src=x'));
  assert.match(p.__modais.at(-1), /NIF &quot;1/);
  assert.match(p.__modais.at(-1), /emitido por <span class="notr">&lt;img src=x onerror=alert\(2\)&gt;<\/span>.* · anulado: <span class="notr">&lt;img src=x onerror=alert\(3\)&gt;<\/span>/);
});

test('the view: lines, settled documents, the note and the buttons by state', async () => {
  const p = await escritorio();
  const [ft] = guardar(p, [
    doc('FT', '2026-01-02', 1000, {
      hash: 'abcd1234567890wxyz',
      user: 'caixa',
      criado: '2026-01-02T09:15:30.000Z',
      linhas: [{ desc: 'Serviço', qtd: 1.5, preco: 100, iva: 0, isencao: 'Regime simplificado', liq: 150 }],
    }),
  ]);
  const [rc] = guardar(p, [doc('RC', '2026-01-03', 150, { liq: [{ doc: ft.id, valor: 140, ret: 10 }, { doc: 'sumiu', valor: 1, ret: 0 }] })]);
  em(p, `verDoc('ven', ${JSON.stringify(ft.id)})`);
  let v = p.__modais.at(-1);
  assert.match(v, /Regime simplificado/);
  assert.match(v, /<td class="n">1,5<\/td>/);
  assert.ok(v.includes('<p class="small muted"><span>Assinatura interna: <span class="notr">abcd…wxyz</span> · </span><span>Sem lançamento contabilístico</span>'
    + '<span> · emitido por <span class="notr">caixa</span> em <span class="notr">2026-01-02 09:15</span></span></p>'), v);
  assert.match(v, /anularDoc\(&quot;ven&quot;,&quot;x\d+&quot;\)/);
  assert.ok(!v.includes('estornarRC('));
  em(p, `verDoc('ven', ${JSON.stringify(rc.id)})`);
  v = p.__modais.at(-1);
  assert.match(v, new RegExp(`<td class="mono">${ft.numero.replace('/', '\\/')}</td><td class="n">140,00</td><td class="n">10,00</td>`));
  assert.match(v, /<td class="mono">sumiu<\/td>/);
  assert.match(v, /estornarRC\(/);
  rc.estado = 'A';
  rc.motivoAnul = 'Erro';
  em(p, `Store.ver++; verDoc('ven', ${JSON.stringify(rc.id)})`);
  v = p.__modais.at(-1);
  assert.match(v, /<span class="pill bad">Anulado<\/span>/);
  assert.match(v, /<span> · anulado: <span class="notr">Erro<\/span><\/span><\/p>/);
  assert.ok(!v.includes('anularDoc(') && !v.includes('estornarRC('));
  const antes = p.__modais.length;
  em(p, 'verDoc("ven", "nao-existe")');
  assert.equal(p.__modais.length, antes);
});
