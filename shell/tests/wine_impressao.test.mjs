// The Windows spooler path under Wine: Wine's spooler hands its printers to
// CUPS, so a cupsd of the test's own with a raw queue stands in for the
// shop's receipt printer. The register lists it through the spooler and
// sends a RAW job that must arrive byte for byte; a printer that does not
// exist is reported as such. Run inside a network namespace of its own:
//   TAVIK_EXE_WINDOWS='build-windows/Tavik Caixa.exe' node --test shell/tests/wine_impressao.test.mjs
// With TAVIK_WINE_PREFIXO it runs in the prefix the other Wine tests share.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';

import { EXE, WINE, ate, instalarDeNovo, prepararPrefixo } from './wine_apoio.mjs';

process.env.TAVIK_EXECUTAVEL ??= process.env.TAVIK_EXE_WINDOWS ?? '';
const { espera, pedir: pedirSemSegredo } = await import('./integracao/apoio.mjs');
const { CUPSD, cupsDeTeste } = await import('./integracao/cups-teste.mjs');

const ORIGEM = { Origin: 'http://127.0.0.1:47231', 'Content-Type': 'application/json' };

let w;
// The register answers only its own user, who holds the secret it keeps in
// the user's local application data.
function pedir(metodo, caminho, opcoes = {}) {
  let segredo = '';
  try {
    segredo = fs.readFileSync(path.join(w.base, 'chave-acesso'), 'utf8');
  } catch {
    // not made yet: the register is still starting
  }
  const cabecalhos = { ...(opcoes.cabecalhos || {}), ...(segredo ? { Cookie: `tavik_caixa=${segredo}` } : {}) };
  return pedirSemSegredo(metodo, caminho, { ...opcoes, cabecalhos, semCookie: true });
}

const imprimir = (corpo) => pedir('POST', '/local/imprimir', { corpo: JSON.stringify(corpo), cabecalhos: ORIGEM });
const responde = () => pedir('GET', '/local/ping').then((r) => r.estado === 200, () => false);

describe('Windows spooler under Wine', { skip: (!WINE && 'wine64 is not installed') || (!CUPSD && 'cupsd is not installed') }, () => {
  let cups, registador;

  before(async () => {
    assert.ok(fs.existsSync(EXE), `build it first: scripts/build-windows.sh (${EXE})`);
    cups = await cupsDeTeste();
    w = await prepararPrefixo();
    instalarDeNovo(w);
    // Wine's spooler takes the printers from the CUPS its own process is
    // pointed at when it loads, so only the register needs to know this one;
    // the prefix's first start and the other tests never see it.
    registador = w.correr([w.instalado], 180_000, {
      CUPS_SERVER: cups.sock,
      // Nothing here pings as the page would; the shared prefix's short
      // limit would end the register in the middle of a job.
      TAVIK_CAIXA_LIMITE_PING_MS: '240000',
    });
    assert.ok(await ate(responde, 60_000), `the register answers /local/ping: ${registador.erros}`);
  });

  after(async () => {
    registador?.kill('SIGKILL');
    w?.limpar();
    await cups?.parar();
  });

  it('lists the printer, sends a RAW job byte for byte, and names a missing printer', async () => {
    const lista = JSON.parse((await pedir('GET', '/local/impressoras')).corpo.toString());
    assert.equal(lista.sistema, 'windows');
    assert.ok(lista.impressoras.includes('Talao'), JSON.stringify(lista));
    const bytes = Buffer.from(Array.from({ length: 256 }, (_, i) => i));
    const r = await imprimir({ ligacao: 'fila', destino: 'Talao', dados: bytes.toString('base64') });
    assert.equal(r.estado, 200, r.corpo.toString());
    for (let i = 0; i < 100 && !fs.existsSync(cups.saida); i++) await espera(100);
    assert.deepEqual(fs.readFileSync(cups.saida), bytes);
    const falta = await imprimir({ ligacao: 'fila', destino: 'Nenhuma', dados: 'AAE=' });
    assert.equal(falta.estado, 502);
    assert.match(JSON.parse(falta.corpo.toString()).e, /"Nenhuma" não existe/);
  });
});
