// A receipt printer on loopback for tests and benchmarks: it takes raw TCP
// as a network receipt printer does, answers the paper question (DLE EOT 4)
// the way it is told, and keeps every job's bytes.
import net from 'node:net';
import { spawn } from 'node:child_process';

// papel: 'ok' answers "paper present", 'sem' answers "paper end",
// 'mudo' never answers. aoTrabalho(job) is told of each job as it completes.
export async function impressoraDeTeste({ papel = 'ok', aoTrabalho = null } = {}) {
  const trabalhos = [];
  const esperas = [];
  const ligacoes = new Set();
  const servidor = net.createServer((s) => {
    ligacoes.add(s);
    s.on('close', () => ligacoes.delete(s));
    const t = { bytes: Buffer.alloc(0), ultimo: 0 };
    s.on('data', (d) => {
      let resto = d;
      // The question comes first and alone, before the job's bytes.
      if (t.bytes.length === 0 && resto[0] === 0x10 && resto[1] === 0x04 && resto[2] === 0x04) {
        if (papel === 'ok') s.write(Buffer.from([0x12]));
        if (papel === 'sem') s.write(Buffer.from([0x72]));
        resto = resto.subarray(3);
      }
      if (resto.length) {
        t.bytes = Buffer.concat([t.bytes, resto]);
        // On the system's clock, so a page's own times compare with it.
        t.ultimo = performance.timeOrigin + performance.now();
      }
    });
    s.on('error', () => {});
    s.on('close', () => {
      if (t.bytes.length) {
        trabalhos.push(t);
        if (aoTrabalho) aoTrabalho(t);
        esperas.splice(0).forEach((f) => f());
      }
    });
  });
  await new Promise((r) => servidor.listen(0, '127.0.0.1', r));
  return {
    porta: servidor.address().port,
    trabalhos,
    // Resolves once `n` jobs have arrived whole.
    async esperar(n, ms = 20000) {
      const fim = Date.now() + ms;
      while (trabalhos.length < n) {
        if (Date.now() > fim) throw new Error(`the test printer got ${trabalhos.length} of ${n} jobs`);
        await new Promise((r) => { esperas.push(r); setTimeout(r, 200); });
      }
      return trabalhos[n - 1];
    },
    fechar: () => new Promise((r) => {
      servidor.close(r);
      for (const s of ligacoes) s.destroy();
    }),
  };
}

// A printer whose accept queue is full: connections never complete. The
// holder lives at most `segundos`, so one left behind by a failed run ends.
export async function impressoraParada({ segundos = 120 } = {}) {
  const py = spawn('python3', ['-c', `
import socket, sys, time
s = socket.socket(); s.bind(('127.0.0.1', 0)); s.listen(0)
fill = []
for _ in range(3):
    c = socket.socket(); c.setblocking(False); c.connect_ex(s.getsockname()); fill.append(c)
print(s.getsockname()[1], flush=True)
time.sleep(float(sys.argv[1]))
`, String(segundos)], { stdio: ['ignore', 'pipe', 'inherit'] });
  const porta = await new Promise((res) => py.stdout.once('data', (d) => res(Number(String(d).trim()))));
  return { porta, fechar: () => py.kill() };
}
