// A throw-away self-signed certificate, made at start with the openssl
// command, so a test can prove the register refuses a certificate it cannot
// verify, or trust this one on purpose.
import { execFile } from 'node:child_process';
import { mkdtemp, readFile, rm } from 'node:fs/promises';
import { isIP } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';

const correr = promisify(execFile);

// → { pasta, certificado (path), cert, key (PEM buffers), apagar() }
export async function criarCertificado(host) {
  const pasta = await mkdtemp(join(tmpdir(), 'cloud-double-'));
  const certificado = join(pasta, 'certificado.pem');
  const chave = join(pasta, 'chave.pem');
  const nomes = new Set(['IP:127.0.0.1', 'IP:::1', 'DNS:localhost']);
  if (host && host !== '0.0.0.0' && host !== '::') nomes.add(`${isIP(host) ? 'IP' : 'DNS'}:${host}`);
  try {
    await correr('openssl', [
      'req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes',
      '-keyout', chave, '-out', certificado, '-days', '2', '-subj', '/CN=Tavik Caixa - servico de teste',
      '-addext', `subjectAltName=${[...nomes].join(',')}`,
    ]);
    const [cert, key] = await Promise.all([readFile(certificado), readFile(chave)]);
    return { pasta, certificado, cert, key, apagar: () => rm(pasta, { recursive: true, force: true }) };
  } catch (e) {
    await rm(pasta, { recursive: true, force: true });
    throw new Error(`openssl não criou o certificado: ${e.message}`, { cause: e });
  }
}
