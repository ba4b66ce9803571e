import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loadPage, fakeShell } from './harness.mjs';

const settle = () => new Promise((r) => setImmediate(r));

async function boot(globals = {}) {
  const page = loadPage({ globals: { fetch: fakeShell().fetch, ...globals } });
  await settle();
  return page;
}

const inShell = (docs = {}) => ({ TAVIK_CAIXA: { versao: '1.0.4', caixa: null, novaVersao: '', docs } });
const drawn = (menu) => JSON.parse(JSON.stringify(menu)).map(([g, itens]) => [g, itens.map(([k, label]) => `${k}:${label}`)]);

test('register mode shows exactly the register groups, without the profit view', async () => {
  const page = await boot(inShell());
  page.S.user = { id: 'cx', nome: 'Operador de caixa', user: 'caixa', perfil: 'admin', empresas: '*', modulos: '*' };
  assert.deepEqual(drawn(page.menuVisivel()), [
    ['Tavik Caixa', ['cx-ligacao:Ligação e sincronização', 'ven-pos:Caixa (vender)', 'cx-copias:Cópias de segurança', 'cx-imp:Impressora']],
    ['Vendas', ['ven-pos:Ponto de venda (POS)', 'ven-docs:Documentos de venda', 'ven-agt:Facturação electrónica (AGT)',
      'ven-caixas:Caixas das lojas (Tavik Caixa)', 'ven-cli:Clientes', 'ven-art:Artigos e serviços', 'ven-cc:Conta corrente de clientes']],
    ['Inventário', ['stk:Stock actual', 'stk-mov:Movimentos de stock', 'stk-int:Integração do inventário']],
  ]);
  assert.ok(page.document.documentElement.classList.contains('tavikcx'));
  // Restoring a copy replaces the shop: only an administrator sees it.
  page.S.user = { ...page.S.user, perfil: 'operador' };
  assert.deepEqual(drawn(page.menuVisivel())[0], ['Tavik Caixa', ['cx-ligacao:Ligação e sincronização', 'ven-pos:Caixa (vender)']]);
});

test('outside register mode the register group never shows and profiles filter groups', async () => {
  const page = await boot();
  const groups = () => drawn(page.menuVisivel()).map(([g]) => g);
  assert.equal(groups().length, 12);
  assert.ok(!groups().includes('Tavik Caixa'));
  assert.ok(groups().includes('Apuramento do lucro') === false);
  page.S.user = { perfil: 'cliente', modulos: '*' };
  assert.ok(!groups().includes('Sistema'));
  page.S.user = { perfil: 'contab', modulos: ['Contabilidade'] };
  assert.deepEqual(groups(), ['Geral', 'Contabilidade']);
});

test('group open state: stored flag first, else Geral or the group of the view', async () => {
  const page = await boot(inShell());
  page.S.view = 'ven-pos';
  const open = () => drawn(page.menuVisivel()).filter(([g, itens]) => page.grpAberto(g, itens.map((x) => [x.split(':')[0]]))).map(([g]) => g);
  assert.deepEqual(open(), ['Tavik Caixa', 'Vendas']);
  page.toggleGrp('Vendas');
  page.toggleGrp('Inventário');
  assert.deepEqual(open(), ['Tavik Caixa', 'Inventário']);
  assert.deepEqual(JSON.parse(page.localStorage.getItem('tavik_grp')), { Vendas: false, 'Inventário': true });
});

test('the view table falls back safely', async () => {
  const page = await boot(inShell());
  page.S.user = { perfil: 'admin', user: 'caixa', nome: 'Operador' };
  const cases = [
    ['nao-existe', /<h1>Painel<\/h1>/],
    ['stk-mov', /<h1>Movimentos de stock<\/h1>.*Em preparação/],
    ['ven-agt', /Facturação electrónica \(AGT\)/],
  ];
  page.pgStockMov = undefined;
  for (const [view, want] of cases) {
    page.S.view = view;
    assert.match(page.vPage(), want, view);
  }
  // A page that throws is contained to its own work area.
  page.pgStockInt = () => { throw new Error('<b>x</b>'); };
  page.S.view = 'stk-int';
  const html = page.vApp();
  assert.match(html, /Não foi possível mostrar esta página/);
  assert.match(html, /&lt;b&gt;x&lt;\/b&gt;/);
  assert.match(html, /<nav class="side">/);
});

test('access tests and the no-access pages', async () => {
  const page = await boot();
  page.S.user = { perfil: 'contab', modulos: ['Vendas'] };
  assert.equal(page.modOk('Geral'), true);
  assert.equal(page.modOk('Vendas'), true);
  assert.equal(page.modOk('Compras'), false);
  assert.equal(page.itemOk('painel'), false);
  assert.equal(page.itemOk('ven-docs'), true);
  page.S.view = 'com-docs';
  assert.match(page.vPage(), /Sem acesso ao módulo Compras/);
  page.S.view = 'painel';
  assert.doesNotMatch(page.vPage(), /Sem acesso/, 'the first permitted view instead of the dashboard');
  page.S.user = { perfil: 'cliente' };
  assert.equal(page.isCliente(), true);
  page.S.view = 'sis';
  assert.match(page.vPage(), /Sem acesso ao módulo Sistema/);
});

test('ph ends with the marker other areas insert behind', async () => {
  const page = await boot();
  assert.equal(page.ph('T', 'sub', '<b>a</b>'), '<div class="ph"><div><h1>T</h1><div class="sub">sub</div></div><div class="acts"><b>a</b></div></div><!--/ph-->');
  assert.equal(page.ph('T'), '<div class="ph"><div><h1>T</h1></div></div><!--/ph-->');
});

test('hostile stored names reach the shell markup only as text', async () => {
  const evil = `Loja "O'Neil" </script><img src=x onerror="window.__pwned=1"> \\'); alert(1);//`;
  const page = await boot(inShell({
    'emp-demo': { id: 'demo', nome: evil, logo: 'custom' },
    'logo-demo': { png: `x" onerror="alert(1)`, jpg: 'x' },
  }));
  page.S.user = { id: 'cx', nome: evil, user: evil, perfil: 'admin', modulos: '*' };
  page.S.emp = 'demo';
  page.S.view = 'ven-pos';
  const html = page.vApp();
  assert.ok(!html.includes('<img src=x'), 'no live image tag');
  assert.ok(!html.includes('</script>'));
  assert.ok(!html.includes(`"O'Neil"`));
  assert.ok(!/onerror="(?!&)/.test(html.replace(/onerror=&quot;/g, '')), 'no live handler attribute');
  assert.match(html, /Loja &quot;O&#39;Neil&quot; &lt;\/script&gt;/);
});

test('F5 keeps the scroll, drops caches and redraws', async () => {
  const page = await boot(inShell());
  const ver = page.Store.ver;
  let prevented = false;
  page.teclaF5({ preventDefault: () => { prevented = true; } });
  assert.ok(prevented);
  assert.equal(page.Store.ver, ver + 1);
  assert.equal(page.S._keepScroll, false, 'consumed by the redraw');
  const last = page.document.body.children.at(-1);
  assert.equal(last.textContent, 'Dados actualizados');
});

test('the account picker lists at most 400 matches in chart order', async () => {
  const page = await boot();
  const map = {};
  const order = [];
  for (let i = 0; i < 500; i++) {
    const code = String(1000 + i);
    map[code] = { code, nome: 'Conta ' + code, lvl: 2, mov: i % 2 === 0 };
    order.push(code);
  }
  page.plano = () => ({ map, order });
  assert.equal(page.f4Contas('').length, 400);
  assert.equal(page.f4Contas('1').length, 400);
  // Code prefix or name containing the text, in chart order.
  assert.deepEqual(plainCodes(page.f4Contas('149')), ['1149', '1490', '1491', '1492', '1493', '1494', '1495', '1496', '1497', '1498', '1499']);
  assert.deepEqual(plainCodes(page.f4Contas('CONTA 1003')), ['1003']);
  assert.equal(page.f4Contas('zzz').length, 0);
  page.plano = undefined;
  assert.equal(page.f4Contas('').length, 0);
});

function plainCodes(list) {
  return JSON.parse(JSON.stringify(list)).map((a) => a.code);
}
