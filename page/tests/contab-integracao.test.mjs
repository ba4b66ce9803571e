// Company settings: defaults, chart-dependent roots and the settings accounts.
import test from 'node:test';
import assert from 'node:assert/strict';
import { pagina, em, js } from './contab-ambiente.mjs';

test('a company without settings gets every default', () => {
  const s = js(em(pagina(), 'integ()'));
  assert.deepEqual(s, {
    cliRaiz: '31121', cliDig: 4, vendaS: '6211', vendaP: '6131', ivaLiq: '34531', retCli: '34131', adiantCli: '3191',
    diarioV: '52', forRaiz: '32121', forDig: 4, compraS: '7522', ivaDedE: '34521', ivaDedO: '34523', ivaDedI: '34522',
    retFor: '34132', diarioC: '41', caixa: '4511', banco: '4311', diarioT: '33', retPct: 6.5, stock: '261', cmv: '716',
    ganhoStk: '6841', perdaStk: '7841', entradaStk: '212', diarioS: '65', valorimetria: 'CMP', armazens: ['A1'], ivas: [14, 7, 5, 0],
    certificado: '', auto: true, diarioSal: '61', salBase: '72211', subAlim: '72215', subTransp: '72219',
    subFerias: '72213', subNatal: '72214', premios: '72216', outrosAbonos: '72216', encargos: '72521', ssPagar: '3492',
    irtPagar: '3431', adiantPes: '3631', salPagar: '36121', prestCusto: '7523', prestRet: '3432', prestOutros: '3491',
    prestPagar: '3743',
  });
});

test("the company's settings overlay the defaults key by key, and never change them", () => {
  const p = pagina({ emp: { integ: { auto: false, ivas: [14, 0] } } });
  const s = js(em(p, 'integ()'));
  assert.equal(s.auto, false);
  assert.deepEqual(s.ivas, [14, 0]);
  assert.equal(s.vendaP, '6131');
  em(p, "integ().armazens.push('B2')");
  assert.deepEqual(js(em(p, 'INTEG_BASE.armazens')), ['A1']);
});

test('a chart with nine-digit customer accounts gets the longer roots and codes', () => {
  const contas = {};
  for (const c of ['311210000', '3413000001', '3413000000', '431010000', '75234101']) contas[c] = { nome: 'x', tipo: 'M' };
  const s = js(em(pagina({ emp: { contas } }), 'integ()'));
  assert.deepEqual(
    [s.cliRaiz, s.cliDig, s.forRaiz, s.forDig, s.retCli, s.retFor, s.banco, s.prestCusto],
    ['311210', 3, '321121', 3, '3413000001', '3413000000', '431010000', '75234101'],
  );
});

test('contaInt creates a missing settings account with the best name it knows', () => {
  // A chart without the base rows, so every code is missing.
  const p = pagina({ emp: { pgc: 'outro', integ: { cmv: '7169', caixa: '', vendaS: '62999' } } });
  const casos = [
    ['ivaLiq', '34531', 'Operações gerais'],
    ['cmv', '7169', 'Custo das mercadorias vendidas'],
    ['vendaS', '62999', 'Prestações de serviço — mercado nacional'],
    ['caixa', '4511', 'Caixa'],
  ];
  for (const [k, code, nome] of casos) {
    assert.equal(em(p, `contaInt('${k}')`), code, k);
    assert.deepEqual(js(em(p, `EMP().contas['${code}']`)), { nome, tipo: 'M' }, k);
  }
  em(p, "EMP().integ.diarioSal = '8123'");
  assert.equal(em(p, "contaInt('diarioSal')"), '8123');
  assert.equal(em(p, "plano().map['8123'].nome"), 'Conta 8123');
  // An existing account is left as it is.
  const antes = em(p, 'Store.ver');
  assert.equal(em(p, "contaInt('ivaLiq')"), '34531');
  assert.equal(em(p, 'Store.ver'), antes);
});

test('contaMeio: cash for "Numerário", the bank for anything else', () => {
  const p = pagina();
  for (const [meio, conta] of [['Numerário', '4511'], ['Multicaixa', '4311'], ['Transferência', '4311'], ['Cheque', '4311'], ['', '4311'], [undefined, '4311']]) {
    assert.equal(em(p, `contaMeio(${JSON.stringify(meio)})`), conta, String(meio));
  }
});

function ecra(p, valores) {
  for (const [k, v] of Object.entries(valores)) p.__elements['int-' + k] = typeof v === 'boolean' ? { checked: v } : { value: v };
  em(p, '__toasts = []; toast = (m, kind) => __toasts.push([m, kind || \'\']); render = () => {}');
}

test('the settings page saves what was typed, each key read its own way', () => {
  const p = pagina({ emp: { integ: { certificado: 'velho', outra: 1 } } });
  const html = em(p, 'pgIntegracao()');
  assert.match(html, /Integração contabilística/);
  assert.match(html, /id="int-vendaP" class="acc-in" value="6131"/);
  assert.match(html, /id="int-retPct" value="6,5"/);
  assert.match(html, /onclick="gravarIntegracao\(\)">Gravar/);
  ecra(p, { ivas: '14; 7; 2.5; 0', armazens: ' A1, , Loja 2 ', retPct: '6,5', cliDig: '3', vendaP: ' 6132 ', certificado: '', auto: false });
  em(p, 'gravarIntegracao()');
  const s = js(em(p, 'EMP().integ'));
  assert.deepEqual(s.ivas, [14, 7, 2.5, 0]);
  assert.deepEqual(s.armazens, ['A1', 'Loja 2']);
  assert.deepEqual([s.retPct, s.cliDig, s.vendaP, s.certificado, s.auto, s.outra], [6.5, 3, '6132', '', false, 1]);
  assert.deepEqual(js(em(p, '__toasts')), [['Gravado', '']]);
  assert.equal(em(p, `Store.get('log-demo-' + new Date().getFullYear()).ev.at(-1).acao`), 'Integração contabilística alterada');
  ecra(p, { armazens: ' , ' });
  em(p, 'gravarIntegracao()');
  assert.deepEqual(js(em(p, 'EMP().integ.armazens')), ['A1']);
});

test('only an administrator changes the settings', () => {
  const p = pagina({ emp: { nome: '<b>Loja</b>' } });
  em(p, "S.user.perfil = 'gestor'");
  const html = em(p, 'pgIntegracao()');
  assert.match(html, /Só o administrador altera esta configuração\./);
  assert.doesNotMatch(html, /gravarIntegracao/);
  assert.match(html, /id="int-caixa" class="acc-in" value="4511" disabled/);
  assert.match(html, /&lt;b&gt;Loja&lt;\/b&gt;/);
  ecra(p, { vendaP: '9999' });
  em(p, 'gravarIntegracao()');
  assert.equal(em(p, 'EMP().integ'), undefined);
  assert.deepEqual(js(em(p, '__toasts')), [['Só o administrador altera esta configuração.', 'bad']]);
});
