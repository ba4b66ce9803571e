// Walks every screen of register mode, and the dialogs a shop works with,
// in each language, and lists the visible Portuguese texts left without a
// translation. Data texts (names, codes, amounts) are not the dictionary's.
//
// TAVIK_I18N_FALTAS=<file> writes the lists as JSON for whoever fills in
// the dictionary.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { startRegister, openRegister } from './fixture.mjs';
import { gerarDados } from '../../../tools/gerar-dados/gerar-dados.mjs';

// Names and codes that no language changes; words a language shares with
// Portuguese are those the dictionary marks null for it.
const MARCAS = ['Total', 'Stock', 'stock #', 'stock -#', 'Tavik Caixa', 'Tavik Caixa #', '· Tavik Caixa #', 'Tavik Software',
  'Morvane Consultores — Tavik Software', 'Multicaixa', 'PDF', 'CSV', 'Excel', 'Kz', 'NIF', 'AGT', 'POS'];
const DICIONARIO = JSON.parse(fs.readFileSync(new URL('../../foundation/i18n/dicionario.json', import.meta.url), 'utf8'));
const IGUAIS = Object.fromEntries(['en', 'es', 'fr'].map((l, i) => [l, [...MARCAS,
  ...Object.keys(DICIONARIO).filter((k) => DICIONARIO[k][i] === null)]]));

// Screen texts that carry a record's name or code inside the same text as
// their words: the lookup cannot tell the name from an unknown word, so they
// stay in Portuguese until the screen puts the name in an element of its own.
const COM_NOMES = [];

// Each step puts the page in one state; the walk looks at what is then on
// screen. Steps run in the page, in order, and build on each other.
const PASSOS = [
  ['menu', () => { localStorage.setItem('tavik_grp', JSON.stringify({ 'Tavik Caixa': 1, Vendas: 1, 'Inventário': 1 })); S.side = true; ir('cx-ligacao'); }],
  ['link page, demonstration', () => ir('cx-ligacao')],
  ['link page, linked', () => { window.TAVIK_CAIXA.caixa = { id: 'cx1', nome: 'Caixa 1', serie: 'CX1', emp: S.emp, empresa: 'Loja' }; ir('cx-ligacao'); }],
  ['shops\' registers', () => ir('ven-caixas')],
  ['back to demonstration', () => { window.TAVIK_CAIXA.caixa = null; ir('ven-pos'); }],
  ['point of sale, closed', () => { S.posHist = true; ir('ven-pos'); }],
  ['point of sale, open', () => { abrirCaixa(); render(); }],
  ['cart with lines', () => { ART().itens.slice(0, 3).forEach((a) => posAdd(a.id)); render(); }],
  ['sale finished', async () => { posMeio('Numerário'); POS.entregue = '1000000'; await finalizarVenda(); }],
  ['session sales', () => { fecharModal(); modalVendasSessao(sessaoAberta().id); }],
  ['close-session dialog', () => { fecharModal(); modalFecharCaixa(); }],
  ['sales documents', () => { fecharModal(); ir('ven-docs'); }],
  ['new-document menu', () => { const m = document.querySelector('.ddm'); if (m) m.hidden = false; }],
  ['document editor', () => { fecharMenus(); modalDoc('FT'); }],
  ['document view', () => { fecharModal(); const d = docsTodos('ven')[0]; if (d) verDoc('ven', d.id); }],
  ['void dialog', () => { fecharModal(); pedirMotivoAnulacao('FR X/1'); }],
  ['credit note editor', () => { fecharModal(); modalDoc('NC'); }],
  ['receipt editor', () => { fecharModal(); modalDoc('RC'); }],
  ['receipt editor with a customer', () => { const c = CLI().itens.find((x) => x && x.id && x.nif !== '999999999'); if (c) dfEnt(c.id); }],
  ['receipt reversal', () => { fecharModal(); escolherRCEstorno(); }],
  ['electronic invoicing', () => { fecharModal(); ir('ven-agt'); }],
  ['profit', () => ir('ven-lucro')],
  ['profit of the month, by month', () => { luPer('mes'); luVista('mes'); }],
  ['customers', () => ir('ven-cli')],
  ['customer editor', () => modalEntidade('cli')],
  ['articles', () => { fecharModal(); ir('ven-art'); }],
  ['article editor', () => modalArtigo()],
  ['article editor, an article', () => { fecharModal(); modalArtigo(ART().itens[0].id); }],
  ['customer editor, a customer', () => { fecharModal(); modalEntidade('cli', CLI().itens.find((x) => x && x.id).id); }],
  ['current account', () => { fecharModal(); ir('ven-cc'); }],
  ['current account of a customer', () => { const c = CLI().itens.find((x) => x && x.id); if (c) ccEscolher(c.id); }],
  ['stock', () => ir('stk')],
  ['stock count', () => modalInventario()],
  ['stock movements', () => { fecharModal(); ir('stk-mov'); }],
  ['stock integration', () => ir('stk-int')],
  ['confirmation', () => { confirmar('x'); }],
  ['link page, a failed code', () => { fecharModal(); ir('cx-ligacao'); cxErroLigar(CX_MSG_CODIGO); }],
  ['link page, linked with a warning', () => {
    window.TAVIK_CAIXA.caixa = { id: 'cx1', nome: 'Caixa 1', serie: 'CX1', emp: S.emp, empresa: 'Loja' };
    window.TAVIK_CAIXA.novaVersao = '1.0.5';
    CXS.estado = 'sem internet';
    CXS.erro = CX_MSG_SEM_REDE;
    ir('cx-ligacao');
  }],
];

// Runs in the page: the visible texts and attributes that stay Portuguese.
function faltas([iguais, comNomes]) {
  const comNome = comNomes.map((r) => new RegExp(r));
  const dados = new Set();
  const juntar = (v, fundo) => {
    if (fundo > 8 || v === null || v === undefined) return;
    if (typeof v === 'string') dados.add(v.replace(/\s+/g, ' ').trim());
    else if (typeof v === 'object') for (const x of Object.values(v)) juntar(x, fundo + 1);
  };
  juntar(Store.docs, 0);
  juntar(window.TAVIK_CAIXA, 0);
  const mesmo = new Set(iguais);
  const modelo = (t) => t.replace(/\d(?:[\d ., ]*\d)?/g, '#');
  // A month shared with Portuguese keeps its year.
  const igual = (t) => mesmo.has(t) || mesmo.has(modelo(t)) || mesmo.has(modelo(t).replace(/ #$/, ''))
    || modelo(t).split('#').every((p) => !/[A-Za-zÀ-ú]{2}/.test(p) || mesmo.has(p.trim()));
  // A separator at either end, where a name stood in the element before or
  // after, still splits, as it does for the translator.
  const deDados = (t) => dados.has(t) || (' ' + t + ' ').split(/ · | — |: /).every((p) => dados.has(p.trim()) || !/[a-zà-ú]/.test(p) || igual(p.trim()));
  // What the translator left as it was, and is not a number, a code, a
  // record's data or a word both languages share.
  const falta = (t) => {
    t = t.replace(/\s+/g, ' ').trim();
    if (comNome.some((r) => r.test(t))) return null;
    return !/[A-Za-zÀ-ú]{3}/.test(t) || !/[a-zà-ú]/.test(t) || igual(t) || deDados(t) ? null : t;
  };
  const visivel = (el) => el.checkVisibility({ checkVisibilityCSS: true }) && !el.closest('[hidden]');
  const out = new Set();
  const w = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  for (let n = w.nextNode(); n; n = w.nextNode()) {
    const el = n.parentElement;
    if (!el || el.closest('script,style,textarea,pre,.mono,.notr,[contenteditable],.langsel') || !visivel(el)) continue;
    if (I18N_ESCRITO.get(n) === n.data) continue;
    const f = falta(n.data);
    if (f) out.add(f);
  }
  for (const el of document.body.querySelectorAll('[placeholder],[title],[aria-label]')) {
    if (!visivel(el) || el.closest('.langsel')) continue;
    const feitos = I18N_ESCRITO_ATR.get(el) || {};
    for (const a of ['placeholder', 'title', 'aria-label']) {
      const v = el.getAttribute(a);
      const f = v && feitos[a] !== v && falta(v);
      if (f) out.add(f);
    }
  }
  return [...out];
}

let r;
let docs;
before(async () => {
  docs = await gerarDados({ artigos: 30, vendas: 40, clientes: 6, dias: 15 });
  r = await startRegister({ docs });
});
after(async () => { await r?.stop(); });

async function percorrer(lingua) {
  const { page } = r;
  await openRegister(r);
  await page.evaluate((l) => localStorage.setItem('tavik_lang', l), lingua);
  await openRegister(r);
  assert.equal(await page.evaluate(() => document.documentElement.lang), lingua);
  const porPasso = {};
  for (const [nome, passo] of PASSOS) {
    await page.evaluate(`(${passo})()`);
    // Two frames: the translator runs on the next one. A screen may draw
    // itself again a moment later (once what it reads has arrived), and the
    // look may land between that drawing and its translation: what is still
    // in Portuguese a little later is what the dictionary lacks.
    let f = [];
    for (let vez = 0; vez < 5; vez++) {
      if (vez) await page.waitForTimeout(200);
      await page.evaluate(() => new Promise((res) => requestAnimationFrame(() => requestAnimationFrame(res))));
      f = await page.evaluate(faltas, [IGUAIS[lingua], COM_NOMES.map((r) => r.source)]);
      if (!f.length) break;
    }
    if (f.length) porPasso[nome] = f;
  }
  return porPasso;
}

const TODAS = {};
for (const lingua of ['en', 'es', 'fr']) {
  test(`every register-mode screen is translated into ${lingua}`, async () => {
    const porPasso = await percorrer(lingua);
    TODAS[lingua] = porPasso;
    if (process.env.TAVIK_I18N_FALTAS) fs.writeFileSync(process.env.TAVIK_I18N_FALTAS, JSON.stringify(TODAS, null, 1));
    assert.deepEqual(r.errors.map(String), []);
    assert.deepEqual(porPasso, {}, `texts still in Portuguese (${lingua})`);
  });
}
