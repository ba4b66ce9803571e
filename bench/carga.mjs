// Load on loopback: many clients at once mixing pings, page loads and saves
// of a large docs map, against the real shell. Reports requests per second,
// the shell's peak memory and how soon it falls back to its idle level, and
// checks that no answer is an error and dados.json is always whole.
//
// Run it in a network of its own, after a build:
//   unshare -n bash -c 'ip link set lo up && node bench/carga.mjs [build-dir] [clients] [seconds]'
import fs from 'node:fs';
import path from 'node:path';
import { createHash } from 'node:crypto';
import { fileURLToPath } from 'node:url';

const MIB = 1024 * 1024;

function rssKiB(pid) {
  try {
    return Number(/VmRSS:\s+(\d+)/.exec(fs.readFileSync(`/proc/${pid}/status`, 'utf8'))[1]);
  } catch {
    return 0;
  }
}

// A docs map shaped like the page's: many small records, `mib` long, unique by `n`.
export function mapa(mib, n) {
  const r = JSON.stringify({ id: 'x', nome: 'Artigo de teste', preco: 1234.5, iva: 14, linhas: [1, 2, 3] });
  const partes = [`{"versao":${n}`];
  let tamanho = partes[0].length;
  for (let i = 0; tamanho < mib * MIB - 100; i++) {
    const p = `,"k${i}":${r}`;
    partes.push(p);
    tamanho += p.length;
  }
  partes.push('}');
  return Buffer.from(partes.join(''));
}

// `apoio` is the integration tests' helper module (start, requests).
export async function carga({ apoio, clientes = 50, segundos = 60, mibMapa = 5, regresso = 10 }) {
  const { arrancar, espera, parar, pastaNova, pedir } = apoio;
  const pasta = pastaNova();
  const registo = await arrancar(pasta);
  const hash = (b) => createHash('sha256').update(b).digest('hex');
  try {
    const mapas = [0, 1, 2, 3].map((n) => mapa(mibMapa, n));
    const validos = new Set(mapas.map(hash));
    // Warm: one save and one load, so idle counts the page and the map once.
    await pedir('POST', '/local/guardar', { corpo: mapas[0] });
    await pedir('GET', '/');
    await espera(1000);
    const ocioso = rssKiB(registo.pid);

    const erros = [];
    const contagem = { ping: 0, pagina: 0, guardar: 0 };
    const maisLento = { ping: 0, pagina: 0, guardar: 0 };
    let pico = ocioso;
    let fim = Date.now() + segundos * 1000;
    const amostras = setInterval(() => (pico = Math.max(pico, rssKiB(registo.pid))), 50);

    // dados.json read over and over while saves land: it must always be one whole map.
    let leituras = 0;
    const ficheiro = path.join(pasta.dados, 'dados.json');
    const vigia = (async () => {
      while (Date.now() < fim) {
        const b = fs.readFileSync(ficheiro);
        if (!validos.has(hash(b))) erros.push(`dados.json torn (${b.length} bytes)`);
        leituras++;
        await espera(20);
      }
    })();

    const cliente = async (i) => {
      for (let n = 0; Date.now() < fim; n++) {
        const sorte = (i * 7 + n) % 20;
        const inicio = Date.now();
        const [tipo, pedido] = sorte < 12 ? ['ping', pedir('GET', '/local/ping')]
          : sorte < 17 ? ['pagina', pedir('GET', '/')]
            : ['guardar', pedir('POST', '/local/guardar', { corpo: mapas[(i + n) % mapas.length] })];
        try {
          const r = await pedido;
          if (r.estado !== 200) erros.push(`${tipo} ${r.estado}`);
          contagem[tipo]++;
          maisLento[tipo] = Math.max(maisLento[tipo], Date.now() - inicio);
        } catch (e) {
          erros.push(`${tipo} ${e.message}`);
        }
      }
    };
    const inicio = Date.now();
    await Promise.all(Array.from({ length: clientes }, (_, i) => cliente(i)));
    const duracao = (Date.now() - inicio) / 1000;
    await vigia;
    clearInterval(amostras);

    // Back to idle: within `regresso` seconds of the last answer.
    const depois = Date.now();
    let final = rssKiB(registo.pid);
    while (final > ocioso * 1.1 + 8 * 1024 && Date.now() - depois < regresso * 1000) {
      await espera(250);
      final = rssKiB(registo.pid);
    }
    const pedidos = contagem.ping + contagem.pagina + contagem.guardar;
    return {
      clientes, segundos: duracao, pedidos, porSegundo: pedidos / duracao, contagem, maisLento,
      erros, leituras, mibMapa,
      memoria: { ocioso, pico, final, msAteOcioso: Date.now() - depois, regressou: final <= ocioso * 1.1 + 8 * 1024 },
    };
  } finally {
    await parar(registo);
    pasta.limpar();
  }
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const raiz = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
  const [dir = 'build', clientes = '50', segundos = '60'] = process.argv.slice(2);
  process.env.TAVIK_EXECUTAVEL = path.resolve(raiz, dir, 'tavik-caixa');
  const apoio = await import('../shell/tests/integracao/apoio.mjs');
  const r = await carga({ apoio, clientes: Number(clientes), segundos: Number(segundos) });
  const mib = (k) => (k / 1024).toFixed(1);
  console.log(`load: ${r.clientes} clients, ${r.segundos.toFixed(1)} s, ${r.pedidos} requests ` +
    `(${r.contagem.ping} pings, ${r.contagem.pagina} page loads, ${r.contagem.guardar} saves of ${r.mibMapa} MiB): ` +
    `${r.porSegundo.toFixed(1)} requests/s; slowest ping ${r.maisLento.ping} ms, ` +
    `page ${r.maisLento.pagina} ms, save ${r.maisLento.guardar} ms`);
  console.log(`errors: ${r.erros.length}${r.erros.length ? ' ' + r.erros.slice(0, 5).join('; ') : ''}; ` +
    `dados.json read ${r.leituras} times, always whole: ${!r.erros.some((e) => e.startsWith('dados'))}`);
  console.log(`memory: idle ${mib(r.memoria.ocioso)} MiB, peak ${mib(r.memoria.pico)} MiB ` +
    `(${(r.memoria.pico / r.memoria.ocioso).toFixed(1)}x idle), ${mib(r.memoria.final)} MiB ` +
    `${(r.memoria.msAteOcioso / 1000).toFixed(1)} s after the load (goal: back to idle within 10 s): ` +
    `${r.memoria.regressou ? 'met' : 'NOT met'}`);
  process.exitCode = r.erros.length || !r.memoria.regressou ? 1 : 0;
}
