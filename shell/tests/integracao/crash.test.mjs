// The register is cut off by power failures and by its own watchdog, never
// shut down politely. Here the real shell takes a stream of saves and unlinks
// and is killed with SIGKILL at random moments, over and over on the same
// base folder. After every kill the state files must hold something the shell
// promised or was in the middle of writing, and no answered save may be lost.
//
// The second run drives the page's ordinary saves instead: changes to the
// journal (whole documents and records inside a month's container, from two
// windows' worth of overlapping requests) with folds made frequent, and
// checks the state the restarted shell recovers against every answer given.
//
// TAVIK_CRASH_MORTES sets the number of kills (the short default suits the
// test command; the full proof uses 200 or more). TAVIK_CRASH_RELATORIO names
// a file that receives the figures as JSON (the journal run's beside it, with
// "-diario" added to the name).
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

it(`keeps every answered change through ${MORTES} kills amid folds`, { timeout: 30 * 60 * 1000 }, async () => {
  const pastaDiario = pastaNova();
  const env = { TAVIK_CAIXA_DOBRAR_BYTES: String(96 * 1024) };
  // Per record id: 'enviado' (its put in flight), 'posto' (answered), 'apagando'
  // (its delete in flight), 'apagado' (answered). In flight may go either way.
  const registos = new Map();
  // Per stream, the whole document it puts: the last answered value and the
  // one in flight, either of which the state may hold.
  const inteiros = new Map();
  let seq = 0;
  let respondidas = 0;
  let verificados = 0;
  let copiasVerificadas = 0;
  let maxSeq = 0;
  let comDobra = 0; // kills after which dados.json already held folded changes

  const json = { 'Content-Type': 'application/json' };
  const post = (caminho, corpo) => pedir('POST', caminho, { corpo: JSON.stringify(corpo), cabecalhos: json });

  async function verificar(morte) {
    const r = await post('/local/ler', { todas: true });
    assert.equal(r.estado, 200);
    assert.equal(Number(r.cabecalhos['content-length']), r.corpo.length);
    const { seq: n, docs } = JSON.parse(r.corpo);
    assert.ok(n >= maxSeq, `kill ${morte}: seq went back from ${maxSeq} to ${n}`);
    maxSeq = n;
    const lista = docs['ven-demo-2025-01']?.docs ?? [];
    const ids = lista.map((x) => x.id);
    assert.equal(new Set(ids).size, ids.length, `kill ${morte}: a record appears twice`);
    const presentes = new Set(ids);
    for (const id of presentes) assert.ok(registos.has(id), `kill ${morte}: record ${id} was never sent`);
    for (const [id, estado] of registos) {
      const esta = presentes.has(id);
      if (estado === 'posto') assert.ok(esta, `kill ${morte}: answered record ${id} lost`);
      if (estado === 'apagado') assert.ok(!esta, `kill ${morte}: answered delete of ${id} undone`);
      if (estado === 'enviado' || estado === 'apagando') registos.set(id, esta ? 'posto' : 'apagado');
      verificados++;
    }
    for (const [chave, { certo, emVoo }] of inteiros) {
      const valor = docs[chave]?.n;
      const aceites = [certo, emVoo].filter((v) => v !== undefined);
      if (aceites.length) assert.ok(aceites.includes(valor), `kill ${morte}: ${chave} holds ${valor}, not ${aceites}`);
      inteiros.set(chave, { certo: valor });
    }
  }

  try {
    for (let morte = 0; morte <= MORTES; morte++) {
      const registo = await arrancar(pastaDiario, env);
      let r = await post('/local/escritor', { escritor: 'crash', tomar: true });
      assert.equal(r.estado, 200);
      await verificar(morte);
      if (morte === MORTES) {
        await parar(registo);
        break;
      }
      let vivo = true;
      // A sale: one record into the month's container, now and then the
      // removal of an older one of the same stream, and a whole document.
      const fluxo = async (nome) => {
        let anteriores = [];
        while (vivo) {
          const s = seq++;
          const id = `${nome}${s}`;
          const mudanca = { escritor: 'crash', rec: { 'ven-demo-2025-01': { m: 'docs', put: [{ id, seq: s, pad: 'v'.repeat(200 + (s % 7) * 900) }] } } };
          const apagar = s % 3 === 0 && anteriores.length > 2 ? anteriores.shift() : null;
          if (apagar) mudanca.rec['ven-demo-2025-01'].del = [apagar];
          const chave = `doc-${nome}`;
          mudanca.put = { [chave]: { n: s, pad: 'd'.repeat((s % 5) * 4000) } };
          registos.set(id, 'enviado');
          if (apagar) registos.set(apagar, 'apagando');
          inteiros.set(chave, { ...(inteiros.get(chave) ?? {}), emVoo: s });
          try {
            const resp = await post('/local/alterar', mudanca);
            if (resp.estado !== 200) throw new Error(`change answered ${resp.estado}: ${resp.corpo}`);
            registos.set(id, 'posto');
            if (apagar) registos.set(apagar, 'apagado');
            inteiros.set(chave, { certo: s });
            anteriores.push(id);
            respondidas++;
          } catch (e) {
            if (vivo) throw e;
            return;
          }
        }
      };
      const fluxos = [fluxo('a'), fluxo('b')];
      await espera(20 + Math.random() * 400);
      vivo = false;
      registo.kill('SIGKILL');
      await parar(registo);
      await Promise.allSettled(fluxos);

      // What a kill leaves on the disk: dados.json and every copy whole maps.
      const ficheiro = path.join(pastaDiario.dados, 'dados.json');
      if (fs.existsSync(ficheiro)) {
        const mapa = JSON.parse(fs.readFileSync(ficheiro));
        if (mapa['ven-demo-2025-01']?.docs?.length) comDobra++;
      }
      const copias = path.join(pastaDiario.dados, 'copias');
      for (const nome of fs.existsSync(copias) ? fs.readdirSync(copias) : []) {
        if (!nome.endsWith('.json')) continue;
        const copia = JSON.parse(fs.readFileSync(path.join(copias, nome)));
        assert.equal(typeof copia, 'object', `kill ${morte}: copy ${nome} is not a map`);
        copiasVerificadas++;
      }
    }
  } finally {
    pastaDiario.limpar();
  }
  const relatorio = { mortes: MORTES, alteracoes: respondidas, registosVerificados: verificados, copiasVerificadas, seq: maxSeq, comDobra };
  if (process.env.TAVIK_CRASH_RELATORIO) {
    fs.writeFileSync(process.env.TAVIK_CRASH_RELATORIO.replace(/(\.json)?$/, '-diario$1'), JSON.stringify(relatorio));
  }
  console.log(`crash (journal): ${JSON.stringify(relatorio)}`);
  assert.ok(respondidas > MORTES, 'the stream of changes actually ran');
  assert.ok(comDobra > 0, 'folds actually ran');
});
