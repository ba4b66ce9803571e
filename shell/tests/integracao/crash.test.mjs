// The register is cut off by power failures and by its own watchdog, never
// shut down politely. Here the real shell takes a stream of saves and unlinks
// and is killed with SIGKILL at random moments, over and over on the same
// base folder. After every kill the state files must hold something the shell
// promised or was in the middle of writing, and no answered save may be lost.
//
// TAVIK_CRASH_MORTES sets the number of kills (the short default suits the
// test command; the full proof uses 200 or more). TAVIK_CRASH_RELATORIO names
// a file that receives the figures as JSON.
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, it } from 'node:test';

import { arrancar, espera, parar, pastaNova, pedir } from './apoio.mjs';

const MORTES = Number(process.env.TAVIK_CRASH_MORTES || 12);
const MIB = 1024 * 1024;
// From a fresh register to a shop with years of sales: the large maps keep
// the write in progress for long enough to be cut in the middle.
const TAMANHOS = [300, 20 * 1024, 400 * 1024, 2 * MIB, 8 * MIB];
const PREENCHIMENTO = Buffer.alloc(8 * MIB, 'x');

// A record the cloud could have sent at linking; unlinks replace it with "{}".
const CONFIG_LIGADO = '{\n "token": "simples",\n "caixa": {\n  "id": "cx1",\n  "nome": "Loja"\n }\n}';

function hash(b) {
  return createHash('sha256').update(b).digest('hex');
}

// A docs map unique to this send, shaped like the page's: valid JSON, one key per body.
function corpo(seq) {
  const tamanho = TAMANHOS[seq % TAMANHOS.length];
  const inicio = Buffer.from(`{"ven-demo-2025-01":{"docs":[{"seq":${seq}}]},"pad":"`);
  return Buffer.concat([inicio, PREENCHIMENTO.subarray(0, tamanho), Buffer.from('"}')]);
}

let pasta;
before(() => {
  pasta = pastaNova();
});
after(() => pasta.limpar());

it(`keeps every answered save through ${MORTES} kills at random moments`, { timeout: 30 * 60 * 1000 }, async () => {
  const conhecidos = new Map(); // hash of every body ever sent → its seq
  const respondidos = new Set(); // seqs the shell answered 200
  const inicio = new Map(); // seq → when its request was sent
  const fim = new Map(); // seq → when its 200 arrived
  let seq = 0;
  // The body that must be on disk unless one written after it is: the
  // answered save sent last, or what the previous kill left there. Two saves
  // that overlap may be renamed in one order and answered in the other, so
  // a body answered after that one's send may stand in its place; one whose
  // answer came before that send is an answered save lost.
  let exigido = null;
  let exigidoDesde = -Infinity;
  let perdidos = 0;
  let sobreviveu = 0;
  let copiasVerificadas = 0;
  let durante = { guardar: 0, desligar: 0 };

  for (let morte = 0; morte < MORTES; morte++) {
    fs.mkdirSync(pasta.base, { recursive: true });
    fs.writeFileSync(path.join(pasta.base, 'config.json'), CONFIG_LIGADO);
    const registo = await arrancar(pasta);
    const emVoo = new Set();
    let vivo = true;

    // Two streams of saves, as when a slow save overlaps the page's next,
    // and a stream of unlinks rewriting config.json beside them.
    const guardar = async () => {
      while (vivo) {
        const s = seq++;
        const b = corpo(s);
        conhecidos.set(hash(b), s);
        emVoo.add(s);
        inicio.set(s, performance.now());
        try {
          const r = await pedir('POST', '/local/guardar', { corpo: b });
          if (r.estado !== 200) throw new Error(`save answered ${r.estado}: ${r.corpo}`);
          respondidos.add(s);
          fim.set(s, performance.now());
          if (inicio.get(s) > exigidoDesde) [exigido, exigidoDesde] = [s, inicio.get(s)];
          durante.guardar++;
        } catch (e) {
          if (vivo) throw e;
          return;
        } finally {
          if (vivo) emVoo.delete(s);
        }
      }
    };
    const desligar = async () => {
      while (vivo) {
        try {
          await pedir('POST', '/local/desligar');
          durante.desligar++;
        } catch {
          return;
        }
        await espera(Math.random() * 30);
      }
    };
    const fluxos = [guardar(), guardar(), desligar()];
    await espera(20 + Math.random() * 400);
    vivo = false;
    registo.kill('SIGKILL');
    await parar(registo);
    await Promise.allSettled(fluxos);

    // dados.json: whole, and the last answered save or one still in flight.
    const ficheiro = path.join(pasta.dados, 'dados.json');
    if (fs.existsSync(ficheiro)) {
      const bytes = fs.readFileSync(ficheiro);
      JSON.parse(bytes); // throws on a torn file
      const s = conhecidos.get(hash(bytes));
      assert.notEqual(s, undefined, `kill ${morte}: dados.json matches no body sent`);
      const permitido = respondidos.has(s) || emVoo.has(s) || s === exigido;
      assert.ok(permitido, `kill ${morte}: dados.json holds body ${s}, never answered nor in flight`);
      const depois = emVoo.has(s) || (fim.get(s) ?? -Infinity) > exigidoDesde;
      if (exigido !== null && s !== exigido && !depois) {
        perdidos++;
        console.log(`kill ${morte}: body ${s} on disk, but body ${exigido} was answered after it`);
      }
      // What this kill left is what the next must keep, until a save sent
      // after now is answered.
      exigido = s;
      exigidoDesde = performance.now();
      fim.set(s, exigidoDesde);
    } else {
      assert.equal(exigido, null, `kill ${morte}: dados.json vanished`);
    }

    // Daily copies: each whole and equal to some body sent.
    const copias = path.join(pasta.dados, 'copias');
    for (const nome of fs.existsSync(copias) ? fs.readdirSync(copias) : []) {
      if (!nome.endsWith('.json')) continue; // a temporary name cut short counts for nothing
      const bytes = fs.readFileSync(path.join(copias, nome));
      JSON.parse(bytes);
      assert.ok(conhecidos.has(hash(bytes)), `kill ${morte}: copy ${nome} matches no body sent`);
      copiasVerificadas++;
    }

    // config.json: the old record or the cleared one, never half of either.
    const config = fs.readFileSync(path.join(pasta.base, 'config.json'), 'utf8');
    assert.ok(config === CONFIG_LIGADO || config === '{}', `kill ${morte}: config.json is ${JSON.stringify(config)}`);
    sobreviveu++;
  }

  const relatorio = { mortes: sobreviveu, perdidos, saves: durante.guardar, unlinks: durante.desligar, copiasVerificadas };
  if (process.env.TAVIK_CRASH_RELATORIO) fs.writeFileSync(process.env.TAVIK_CRASH_RELATORIO, JSON.stringify(relatorio));
  console.log(`crash: ${JSON.stringify(relatorio)}`);
  assert.equal(perdidos, 0, 'answered saves were lost');
  assert.ok(durante.guardar > MORTES, 'the stream of saves actually ran');
});
