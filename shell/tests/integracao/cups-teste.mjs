// A cupsd of a test's own: its files in a temporary folder, answering on a
// socket there (CUPS_SERVER), with one raw queue, "Talao", whose backend
// writes each job to a file. Needs root (cupsd drops to its own user for the
// backend) and the cups-daemon and cups-client packages.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { spawn, execFileSync } from 'node:child_process';

const espera = (ms) => new Promise((r) => setTimeout(r, ms));

export const CUPSD = ['/usr/sbin/cupsd', '/usr/bin/cupsd'].find((p) => fs.existsSync(p));
// A cupsd with its files in a folder of its own, answering on a socket there,
// with one raw queue, "Talao", that writes each job to saida.bin.
export async function cupsDeTeste() {
  const raiz = fs.mkdtempSync(path.join(os.tmpdir(), 'tavik-cups-'));
  fs.chmodSync(raiz, 0o755);
  for (const d of ['spool', 'cache', 'state', 'log', 'run', 'ppd', 'bin/backend', 'saida']) fs.mkdirSync(path.join(raiz, d), { recursive: true });
  // Backends run as the printing system's own user: the output folder is open to it.
  fs.chmodSync(path.join(raiz, 'saida'), 0o777);
  for (const d of ['bin', 'bin/backend']) fs.chmodSync(path.join(raiz, d), 0o755);
  for (const n of fs.readdirSync('/usr/lib/cups')) {
    if (n !== 'backend') fs.symlinkSync(path.join('/usr/lib/cups', n), path.join(raiz, 'bin', n));
  }
  fs.writeFileSync(path.join(raiz, 'bin/backend/captura'),
    '#!/bin/sh\n[ $# -eq 0 ] && { echo \'direct captura "Unknown" "Captura"\'; exit 0; }\n'
    + 'f="${DEVICE_URI#captura:}"\nif [ -n "$6" ]; then cat "$6" > "$f.tmp"; else cat > "$f.tmp"; fi\nmv "$f.tmp" "$f"\n', { mode: 0o755 });
  const sock = path.join(raiz, 'run', 'cups.sock');
  fs.writeFileSync(path.join(raiz, 'cupsd.conf'), `Listen ${sock}\nLogLevel warn\n<Location />\n  Order allow,deny\n  Allow all\n</Location>\n`);
  fs.writeFileSync(path.join(raiz, 'cups-files.conf'), ['RequestRoot spool', 'CacheDir cache', 'StateDir state', 'ServerBin bin',
    'ErrorLog log/error_log', 'AccessLog log/access_log', 'PageLog log/page_log', 'TempDir spool']
    .map((l) => l.replace(/ (\w.*)$/, ` ${raiz}/$1`)).join('\n') + `\nServerRoot ${raiz}\n`);
  const cupsd = spawn(CUPSD, ['-f', '-c', path.join(raiz, 'cupsd.conf'), '-s', path.join(raiz, 'cups-files.conf')], { stdio: 'ignore' });
  for (let i = 0; i < 100 && !fs.existsSync(sock); i++) await espera(50);
  const env = { ...process.env, CUPS_SERVER: sock };
  execFileSync('lpadmin', ['-p', 'Talao', '-E', '-v', `captura:${raiz}/saida/saida.bin`], { env });
  return {
    sock,
    saida: path.join(raiz, 'saida', 'saida.bin'),
    // cupsd writes its cache on the way out: the folder goes once it has ended.
    parar: async () => {
      if (cupsd.exitCode === null) {
        const fim = new Promise((r) => cupsd.once('exit', r));
        cupsd.kill();
        await fim;
      }
      fs.rmSync(raiz, { recursive: true, force: true, maxRetries: 5, retryDelay: 100 });
    },
  };
}

