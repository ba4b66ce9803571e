import test from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import vm from 'node:vm';
import { fileURLToPath } from 'node:url';
import { carregarPDF, nome, latin1, verificarXref, gravarTemp, correr } from './pdf-comum.mjs';

// A small stand-in for the table elements that lerTabela walks.
function el(tag, { cls = [], attrs = {}, text = '', hidden = false, kids = [], value } = {}) {
  const e = {
    tagName: tag.toUpperCase(),
    hidden,
    style: {},
    textContent: text,
    classList: { contains: (c) => cls.includes(c) },
    getAttribute: (k) => (k in attrs ? attrs[k] : null),
    querySelector: (sel) => (sel === 'input,textarea' ? kids.find((k) => k.tagName === 'INPUT' || k.tagName === 'TEXTAREA') ?? null : null),
    kids,
  };
  if (value !== undefined) e.value = value;
  if (tag === 'tr') e.cells = kids;
  if (tag === 'thead' || tag === 'tbody' || tag === 'tfoot') e.rows = kids;
  return e;
}
const tr = (cells, o = {}) => el('tr', { ...o, kids: cells.map((c) => (typeof c === 'string' ? el('td', { text: c }) : c)) });
function tabela({ head = [], body = [], foot = [], attrs = {} }) {
  const t = el('table', { attrs });
  t.tHead = head.length ? el('thead', { kids: head }) : null;
  t.tBodies = [el('tbody', { kids: body })];
  t.tFoot = foot.length ? el('tfoot', { kids: foot }) : null;
  return t;
}

const esc = (s) => String(s ?? '').replace(/[&<>"']/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' })[c]);

function montar({ empresa = null, writer, host } = {}) {
  const toasts = [];
  const blobs = [];
  const globals = {
    esc,
    toast: (m, k) => toasts.push(k ? [m, k] : [m]),
    EMP: () => empresa ?? {},
    URL: { createObjectURL: (b) => (blobs.push(b), 'blob:t/' + blobs.length), revokeObjectURL() {} },
    setTimeout: () => 0,
  };
  if (writer) globals.writeXlsxFile = writer;
  if (host) globals.tavikHost = host;
  const { page } = carregarPDF(globals, ['foundation/exportar.js']);
  const ids = page.__elements;
  const links = () => page.document.body.children.filter((c) => c.tagName === 'A');
  const fn = (n) => nome(page, n);
  return { page, ids, toasts, blobs, links, fn };
}

const bytesDe = async (blob) => Buffer.from(await blob.arrayBuffer());

test('slug keeps ASCII letters and digits', () => {
  const { fn } = montar();
  const slug = fn('slug');
  const casos = [
    ['Relatório de fecho', 'Relatorio_de_fecho'],
    ['_Clientes', 'Clientes'],
    ['DEMO_Fecho caixa 2025-03-14', 'DEMO_Fecho_caixa_2025_03_14'],
    ['  Ação / Preço (Kz)  ', 'Acao_Preco_Kz'],
    ['__a__', 'a'],
    ['Çé€ñ', 'Ce_n'],
    ['', ''],
  ];
  for (const [t, esperado] of casos) assert.equal(slug(t), esperado, t);
});

const hostil = `Vendas' + alert(1) + '"<b>&`;

test('export buttons pass the title as a literal, safe inside the attribute', () => {
  const { fn } = montar();
  const html = fn('expBtns')('t1', hostil);
  const attrs = [...html.matchAll(/onclick="([^"]*)"/g)].map((m) => m[1]);
  assert.equal(attrs.length, 2);
  assert.ok(!/[<>'"]/.test(attrs.join('')), 'nothing unescaped inside the attributes');
  const decode = (s) => s.replace(/&quot;/g, '"').replace(/&#39;/g, "'").replace(/&lt;/g, '<').replace(/&gt;/g, '>').replace(/&amp;/g, '&');
  // What the browser runs after decoding the attribute calls with exactly our values.
  const chamadas = [];
  const ctx = vm.createContext({ exportPDF: (...a) => chamadas.push(['PDF', ...a]), exportXLS: (...a) => chamadas.push(['XLS', ...a]) });
  attrs.forEach((a) => vm.runInContext(decode(a), ctx));
  assert.deepEqual(JSON.parse(JSON.stringify(chamadas)), [['PDF', 't1', hostil, true], ['XLS', 't1', hostil]]);
  assert.ok(fn('expBtns')('t1', 'X', false).includes('exportPDF(&quot;t1&quot;,&quot;X&quot;,false)'));
  assert.match(html, /^<button class="btn" [^>]*>PDF<\/button><button class="btn" [^>]*>Excel<\/button>$/);
});

test('lerTabela reads what the user sees', () => {
  const { ids, fn } = montar();
  const lerTabela = fn('lerTabela');
  assert.equal(lerTabela('nada'), null);
  ids.t = tabela({
    head: [
      tr(['agrupado']),
      tr([el('th', { text: ' Nome ' }), el('th', { text: 'Qtd', cls: ['n'] }), el('th', { text: 'Total', cls: ['n'], attrs: { 'data-w': '3' } }), el('th', { text: 'Nota', attrs: { 'data-w': 'x' } })]),
    ],
    body: [
      tr(['  Água ', '2', '300,00', '']),
      tr(['escondida', '', '', ''], { hidden: true }),
      tr(['filtrada', '', '', ''], { cls: ['hide'] }),
      tr([el('td', { kids: [el('input', { value: ' 7 ' })] }), '1', '5,00', el('td', { text: 'rótulo', kids: [el('textarea', { value: 'escrito' })] })], { attrs: { 'data-lvl': '2' } }),
      tr(['Bebidas', '', '', ''], { cls: ['grp'] }),
      tr(['Soma', '', '305,00', ''], { cls: ['tot'] }),
    ],
    foot: [tr(['Total geral', '3', '305,00', ''])],
  });
  const t = lerTabela('t');
  assert.deepEqual(JSON.parse(JSON.stringify(t.cols)), [
    { h: 'Nome', w: 2 },
    { h: 'Qtd', w: 1, a: 'r' },
    { h: 'Total', w: 3, a: 'r' },
    { h: 'Nota', w: 2 },
  ]);
  const linhas = [...t.rows].map((r) => [[...r], r._s ?? '', r._ind]);
  assert.deepEqual(linhas, [
    [['Água', '2', '300,00', ''], '', 0],
    [['7', '1', '5,00', 'escrito'], '', 2],
    [['Bebidas', '', '', ''], 'grp', 0],
    [['Soma', '', '305,00', ''], 'tot', 0],
    [['Total geral', '3', '305,00', ''], 'tot', 0],
  ]);
});

function tabelaLarga(n, linhas = 3) {
  const head = [tr(Array.from({ length: n }, (_, i) => el('th', { text: 'Col ' + i, cls: i ? ['n'] : [] })))];
  const body = Array.from({ length: linhas }, (_, r) => tr(Array.from({ length: n }, (_, i) => (i ? String(r * i) : 'Cliente "' + r + '"'))));
  return tabela({ head, body, attrs: { 'data-sub': 'Ano 2025' } });
}

test('PDF export: file name, sizes by column count, a file readers accept', async () => {
  const casos = [
    [{ id: 'e', nome: 'Loja', sigla: '' }, 'Clientes', 11, 'Clientes.pdf', '6.5'],
    [{ id: 'e', nome: 'Loja', sigla: 'DEMO' }, 'Relatório de fecho', 9, 'DEMO_Relatorio_de_fecho.pdf', '7.5'],
    [null, 'Artigos', 2, 'Tavik_Artigos.pdf', '7.5'],
  ];
  for (const [empresa, titulo, n, ficheiro, tam] of casos) {
    const { ids, blobs, links, fn } = montar({ empresa });
    ids.t = tabelaLarga(n);
    await fn('exportPDF')('t', titulo, true);
    assert.equal(links().at(-1).download, ficheiro);
    assert.equal(blobs[0].type, 'application/pdf');
    const bytes = await bytesDe(blobs[0]);
    const s = latin1(bytes);
    assert.ok(s.includes('/MediaBox [0 0 841.89 595.28]'), 'landscape');
    assert.ok(s.includes(`BT /F1 ${tam} Tf `), `${n} columns use size ${tam}`);
    verificarXref(bytes);
    const { f } = gravarTemp(bytes);
    correr('qpdf', ['--check', f]);
    const txt = correr('pdftotext', ['-enc', 'UTF-8', f, '-']);
    for (const t of [titulo, 'Ano 2025', 'Cliente "2"', 'Página 1 de 1']) assert.ok(txt.includes(t), t);
  }
});

test('nothing to export gives the toast and no file', async () => {
  const { ids, toasts, links, fn } = montar();
  await fn('exportPDF')('falta', 'X', true);
  ids.vazia = tabela({});
  await fn('exportPDF')('vazia', 'X', true);
  assert.deepEqual(toasts, [['Nada para exportar.'], ['Nada para exportar.']]);
  await fn('exportXLS')('falta', 'X');
  assert.equal(links().length, 0);
});

test('without the spreadsheet writer the Excel button saves CSV', async () => {
  const { ids, blobs, links, fn } = montar({ empresa: { id: 'e', sigla: 'LK' } });
  ids.t = tabela({
    head: [tr(['Nome', el('th', { text: 'Valor', cls: ['n'] })])],
    body: [tr(['Diz "olá"; adeus', '-1\u202F234,50']), tr(['=HYPERLINK("x")', '+5']), tr(['@soma', '12%'])],
    foot: [tr(['Total', '1,00'])],
  });
  await fn('exportXLS')('t', 'Clientes');
  assert.equal(links()[0].download, 'LK_Clientes.csv');
  const b = await bytesDe(blobs[0]);
  assert.deepEqual([...b.subarray(0, 3)], [0xef, 0xbb, 0xbf], 'byte-order mark');
  assert.equal(
    b.subarray(3).toString('utf8'),
    [
      '"Nome";"Valor"',
      '"Diz ""olá""; adeus";"-1\u202F234,50"',
      `"'=HYPERLINK(""x"")";"+5"`,
      `"'@soma";"12%"`,
      '"Total";"1,00"',
    ].join('\n')
  );
});

test('with the bundled writer the Excel button saves a real xlsx with the on-screen texts', async () => {
  // The writer checks arrays and plain objects by their realm, as it may in
  // one browser page; here it runs in the test's realm and gets its data
  // copied over from the page's.
  const bundle = fileURLToPath(new URL('../../node_modules/write-excel-file/bundle/write-excel-file.min.js', import.meta.url));
  vm.runInThisContext(fs.readFileSync(bundle, 'utf8'));
  const copia = (v) => JSON.parse(JSON.stringify(v));
  const writer = (dados, o) => globalThis.writeXlsxFile(copia(dados), copia(o));
  const { ids, blobs, links, fn } = montar({ empresa: { id: 'e', sigla: 'LK' }, writer });
  ids.t = tabela({
    head: [tr(['Artigo', el('th', { text: 'Preço', cls: ['n'] })])],
    body: [tr(['Água <1,5 L> & gás', '1\u202F500,00'])],
  });
  await fn('exportXLS')('t', 'Artigos: lista/2025');
  assert.equal(links()[0].download, 'LK_Artigos_lista_2025.xlsx');
  const { dir, f } = gravarTemp(await bytesDe(blobs[0]), '.xlsx');
  assert.match(correr('unzip', ['-t', f]), /No errors detected/);
  assert.match(correr('unzip', ['-p', f, 'xl/worksheets/sheet1.xml']), /<c r="A1" s="1" t="s">.*<c r="B2" t="s">/);
  const strings = correr('unzip', ['-p', f, 'xl/sharedStrings.xml']);
  for (const s of ['Artigo', 'Preço', 'Água &lt;1,5 L&gt; &amp; gás', '1\u202F500,00']) assert.ok(strings.includes(s), s);
  assert.ok(correr('unzip', ['-p', f, 'xl/workbook.xml']).includes('name="Artigos  lista 2025"'));
  fs.rmSync(dir, { recursive: true });
});

test('a failing writer still gives the user the CSV', async () => {
  const { ids, links, fn } = montar({ writer: () => ({ toBlob: async () => { throw new Error('x'); } }) });
  ids.t = tabelaLarga(2, 1);
  await fn('exportXLS')('t', 'Lista');
  assert.equal(links()[0].download, 'Tavik_Lista.csv');
});

test('file delivery: text as UTF-8 through a download link, or through the host bridge', async () => {
  const { blobs, links, fn } = montar();
  await fn('guardarFicheiro')('nota.txt', 'Ação');
  assert.equal(links()[0].download, 'nota.txt');
  assert.equal(links()[0].href, 'blob:t/1');
  assert.equal((await bytesDe(blobs[0])).toString('utf8'), 'Ação');

  const casos = [
    [null, [['Ficheiro entregue: a.pdf']], 0],
    ['declined', [], 0],
    ['disk_full', [['Não foi possível guardar o ficheiro (disk_full).', 'bad']], 0],
    ['unavailable', [], 1],
    ['not_granted', [], 1],
  ];
  for (const [code, toastsEsperados, nLinks] of casos) {
    const recebidos = [];
    const host = {
      download: async (o) => {
        recebidos.push(o.filename);
        if (code) throw Object.assign(new Error(code), { code });
      },
    };
    const m = montar({ host });
    await m.fn('guardarFicheiro')('a.pdf', new Uint8Array([1]));
    assert.deepEqual(recebidos, ['a.pdf']);
    assert.deepEqual(m.toasts, toastsEsperados, String(code));
    assert.equal(m.links().length, nLinks, String(code));
  }
});
