// What the end-to-end update tests share: throwaway release keys, the test CA,
// the reference crew server over HTTPS on loopback with a static folder that
// scripts/release fills, and quorvane-headless driving the updater.
import { execFile, spawn } from 'node:child_process';
import { mkdir, mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import readline from 'node:readline';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';
import { startCrewServer } from '../../tools/crew-server/server.mjs';

export const run = promisify(execFile);
export const REPO_ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');

export async function scratchFolder(hint) {
  return mkdtemp(path.join(tmpdir(), `quorvane-${hint}-`));
}

// A minisign key pair without password; `publicKey` as the deployment carries it.
export async function makeReleaseKey(folder, name) {
  const secret = path.join(folder, `${name}.key`);
  const pub = path.join(folder, `${name}.pub`);
  await run('minisign', ['-G', '-W', '-p', pub, '-s', secret]);
  return { secret, publicKey: (await readFile(pub)).toString('base64') };
}

// The crew server over HTTPS with a certificate of the test CA (ca.pem), for
// 127.0.0.1 and localhost. `hostName` is the name the addresses use: Wine's
// certificate check matches only names, not IP addresses.
export async function startReleaseServer(folder, { hostName = '127.0.0.1' } = {}) {
  const certs = path.join(folder, 'certs');
  await mkdir(certs, { recursive: true });
  await run(path.join(REPO_ROOT, 'host/tests/updater/make_test_certs.sh'), [certs]);
  const staticDir = path.join(folder, 'static');
  await mkdir(staticDir, { recursive: true });
  const server = await startCrewServer({
    staticDir, cert: path.join(certs, 'good.pem'), key: path.join(certs, 'good.key'),
  });
  const baseUrl = `${server.url.replace('127.0.0.1', hostName)}/static/vdk`;
  return { server, staticDir, baseUrl, endpoint: `${baseUrl}/latest.json`, ca: path.join(certs, 'test-ca.pem') };
}

// A throwaway Authenticode code-signing certificate, self-signed: `pfx` with
// its key under `password`, `pem` the certificate alone (its own CA).
export async function makeAuthenticodeCert(folder) {
  const key = path.join(folder, 'authenticode.key');
  const pem = path.join(folder, 'authenticode.pem');
  const pfx = path.join(folder, 'authenticode.pfx');
  const password = 'crew signing test';
  await run('openssl', ['req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-keyout', key, '-out', pem,
    '-days', '2', '-subj', '/CN=Veldmark Test Crew', '-addext', 'extendedKeyUsage=codeSigning']);
  await run('openssl', ['pkcs12', '-export', '-inkey', key, '-in', pem, '-out', pfx, '-passout', `pass:${password}`]);
  return { pfx, pem, password };
}

// scripts/release into the server's static folder, with Authenticode when
// `authenticode` (makeAuthenticodeCert) is given; answers latest.json and what
// the release said on standard error.
export async function release(site, { key, version, only, linuxBuild, windowsPayload, authenticode }) {
  const args = ['--key', key, '--out', site.staticDir, '--base-url', site.baseUrl, '--version', version,
    '--only', only, '--notes', `Testversion ${version}`];
  if (linuxBuild) args.push('--linux-build', linuxBuild);
  if (windowsPayload) args.push('--windows-payload', windowsPayload);
  const env = { ...process.env };
  if (authenticode) {
    args.push('--authenticode-cert', authenticode.pfx);
    env.QUORVANE_AUTHENTICODE_PASSWORD = authenticode.password;
  }
  const { stderr } = await run(path.join(REPO_ROOT, 'scripts/release'), args, { maxBuffer: 1 << 24, env });
  return { manifest: JSON.parse(await readFile(path.join(site.staticDir, 'latest.json'), 'utf8')), log: stderr };
}

// One byte of a file changed in place, after it was signed.
export async function tamper(file) {
  const bytes = await readFile(file);
  bytes[bytes.length - 100] ^= 0x01;
  await writeFile(file, bytes);
}

// Runs quorvane-headless (`command` is the program and its first arguments, e.g.
// wine and the .exe), asks updater.check and, when an update is offered,
// updater.download_and_install, and answers every line it wrote.
export async function checkAndInstall(command, env) {
  const child = spawn(command[0], command.slice(1), { env: { ...process.env, ...env }, stdio: ['pipe', 'pipe', 'inherit'] });
  const lines = [];
  const waiting = new Map();
  readline.createInterface({ input: child.stdout }).on('line', (text) => {
    const line = JSON.parse(text.replace(/\r$/, ''));
    lines.push(line);
    waiting.get(line.id)?.(line);
  });
  const ask = (id, cmd) => new Promise((resolve) => {
    waiting.set(id, resolve);
    child.stdin.write(JSON.stringify({ id, cmd, args: {} }) + '\n');
  });
  const exited = new Promise((resolve) => child.on('exit', resolve));
  const offer = await ask(1, 'updater.check');
  const installed = offer.ok ? await ask(2, 'updater.download_and_install') : null;
  child.stdin.end();
  await exited;
  return { offer, installed, lines };
}

export async function removeFolder(folder) {
  if (folder) await rm(folder, { recursive: true, force: true });
}
