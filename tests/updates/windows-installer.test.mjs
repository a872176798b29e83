// An update end to end under Wine: the installed 0.2.2 (the test installer of the
// windows build, with the command-line recorder as its quorvane.exe) is updated by
// quorvane-headless.exe --start-installers from the reference crew server over
// HTTPS (its test CA put into Wine's trusted root store) to a 0.2.3 installer made
// and signed by scripts/release with a throwaway key, and with Authenticode by a
// throwaway code-signing certificate. A tampered installer or one signed with
// another key: nothing installed, nothing started.
// Run by the windows stage with WINEPREFIX set (QUORVANE_WINDOWS_BUILD: the build).
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { cp, mkdir, rm, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { after, before, test } from 'node:test';
import {
  checkAndInstall, makeAuthenticodeCert, makeReleaseKey, release, removeFolder, run, scratchFolder,
  startReleaseServer, tamper,
} from './fixture.mjs';

const BUILD = process.env.QUORVANE_WINDOWS_BUILD;
const TESTS = BUILD && path.join(BUILD, 'host/tests/windows');
const UNINSTALL_KEY = 'HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Quorvane';
const WEBVIEW2_KEY = 'HKCU\\Software\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}';

const wine = (...args) => run('wine', args, { maxBuffer: 1 << 24 });
const registryValue = async (key, name) => {
  try {
    const { stdout } = await wine('reg', 'query', key, '/v', name);
    return stdout.match(new RegExp(`${name}\\s+REG_\\w+\\s+(.*?)\\r?$`, 'm'))?.[1] ?? null;
  } catch {
    return null;
  }
};
const waitFor = async (check, what, timeoutMs = 60_000) => {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 250));
  }
};

let folder;
let site;
let releaseKey;
let otherKey;
let authenticode;
let record;
before(async () => {
  if (!BUILD) return;
  folder = await scratchFolder('windows-update');
  site = await startReleaseServer(folder, { hostName: 'localhost' });
  releaseKey = await makeReleaseKey(folder, 'release');
  otherKey = await makeReleaseKey(folder, 'other');
  authenticode = await makeAuthenticodeCert(folder);
  record = path.join(folder, 'started.txt');
  await wine(path.join(TESTS, 'trust_certificate.exe'), 'add', site.ca);
  // Wine has no WebView2 runtime; the installer looks for its registration.
  await wine('reg', 'add', WEBVIEW2_KEY, '/v', 'pv', '/d', '131.0.2903.70', '/f');
});
after(async () => {
  if (!BUILD) return;
  site?.server.close();
  const uninstaller = await registryValue(UNINSTALL_KEY, 'InstallLocation');
  if (uninstaller) {
    await wine(`${uninstaller}\\uninstall.exe`, '/S').catch(() => {});
    await waitFor(async () => !(await registryValue(UNINSTALL_KEY, 'DisplayVersion')), 'the uninstall').catch(() => {});
  }
  await wine('reg', 'delete', 'HKCU\\Software\\Microsoft\\EdgeUpdate', '/f').catch(() => {});
  if (site) await wine(path.join(TESTS, 'trust_certificate.exe'), 'remove', site.ca).catch(() => {});
  await removeFolder(folder);
});

test('the installed 0.2.2 updates itself to the signed 0.2.3 installer, and to nothing else', { skip: !BUILD && 'QUORVANE_WINDOWS_BUILD is not set' }, async (t) => {
  await wine(path.join(TESTS, 'installer', 'Quorvane_0.2.2_x64-setup.exe'), '/S');
  assert.equal(await registryValue(UNINSTALL_KEY, 'DisplayVersion'), '0.2.2');

  const payload = path.join(TESTS, 'installer-payload');
  const publish = (key, signing = {}) => release(site, {
    key: key.secret, version: '0.2.3', only: 'windows', windowsPayload: payload, ...signing,
  });
  const authenticodeChecks = async (file) => {
    const { stdout } = await run('osslsigncode', ['verify', '-CAfile', authenticode.pem, '-in', file]);
    return stdout;
  };
  const updater = () => checkAndInstall(['wine', path.join(BUILD, 'host/tools/quorvane-headless.exe'),
    '--start-installers', '--updater-endpoint', site.endpoint, '--updater-key', releaseKey.publicKey],
  { QUORVANE_RECORD_TO: `Z:${record.replaceAll('/', '\\')}` });
  const nothingHappened = async ({ installed, lines }) => {
    assert.match(installed.err, /not signed with the configured key/);
    assert.ok(!lines.some((line) => line.event === 'exit'), JSON.stringify(lines));
    await new Promise((resolve) => setTimeout(resolve, 2000));
    assert.equal(await registryValue(UNINSTALL_KEY, 'DisplayVersion'), '0.2.2');
    assert.ok(!existsSync(record), 'the program was started');
  };

  await t.test('without WebView2Loader.dll: no release', async () => {
    const partial = path.join(folder, 'payload-without-loader');
    await mkdir(partial, { recursive: true });
    await cp(path.join(payload, 'quorvane.exe'), path.join(partial, 'quorvane.exe'));
    await assert.rejects(release(site, { key: releaseKey.secret, version: '0.2.4', only: 'windows', windowsPayload: partial }),
      /no WebView2Loader\.dll/);
    assert.ok(!existsSync(path.join(site.staticDir, 'Quorvane_0.2.4_x64-setup.exe')));
    await rm(partial, { recursive: true });
  });

  await t.test('signed with another key: offered, refused', async () => {
    const { log } = await publish(otherKey);
    // No certificate given: the release says what the players will meet.
    assert.match(log, /not signed with\s+Authenticode, and Windows SmartScreen warns/);
    await assert.rejects(authenticodeChecks(path.join(site.staticDir, 'Quorvane_0.2.3_x64-setup.exe')));
    const result = await updater();
    assert.equal(result.offer.ok.version, '0.2.3');
    await nothingHappened(result);
  });

  await t.test('a byte changed after signing: refused', async () => {
    await publish(releaseKey);
    await tamper(path.join(site.staticDir, 'Quorvane_0.2.3_x64-setup.exe'));
    await nothingHappened(await updater());
  });

  await t.test('the release as signed: started with /P /R /UPDATE /ARGS, the program ends, 0.2.3 is installed and started', async () => {
    const { manifest, log } = await publish(releaseKey, { authenticode });
    assert.doesNotMatch(log, /SmartScreen/);
    assert.deepEqual(Object.keys(manifest.platforms).sort(), ['windows-x86_64', 'windows-x86_64-nsis']);
    // Authenticode first, minisign over the signed setup: latest.json's
    // signature checks exactly the file the updater starts.
    const setup = path.join(site.staticDir, 'Quorvane_0.2.3_x64-setup.exe');
    assert.match(await authenticodeChecks(setup), /Succeeded/);
    const signature = path.join(folder, 'from-latest.minisig');
    await writeFile(signature, Buffer.from(manifest.platforms['windows-x86_64-nsis'].signature, 'base64'));
    await run('minisign', ['-V', '-q', '-p', releaseKey.secret.replace(/\.key$/, '.pub'), '-m', setup, '-x', signature]);
    // The payload given to the release stays unsigned.
    await assert.rejects(authenticodeChecks(path.join(payload, 'quorvane.exe')));
    const { offer, installed, lines } = await updater();
    assert.deepEqual(offer.ok, { available: true, version: '0.2.3', body: 'Testversion 0.2.3' });
    assert.deepEqual(installed, { id: 2, ok: null });
    assert.ok(lines.some((line) => line.event === 'exit' && line.code === 0), JSON.stringify(lines));
    await waitFor(async () => (await registryValue(UNINSTALL_KEY, 'DisplayVersion')) === '0.2.3', 'DisplayVersion 0.2.3');
    await waitFor(() => existsSync(record), 'the updated program to start');
    // The program and the uninstaller the signed setup put in place.
    const { stdout } = await run('winepath', ['-u', await registryValue(UNINSTALL_KEY, 'InstallLocation')]);
    const installFolder = stdout.trim();
    for (const file of ['quorvane.exe', 'uninstall.exe']) {
      assert.match(await authenticodeChecks(path.join(installFolder, file)), /Succeeded/, file);
    }
  });
});
