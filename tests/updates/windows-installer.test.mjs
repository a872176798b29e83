// An update end to end under Wine: the installed 0.2.2 (the test installer of the
// windows build, with the command-line recorder as its quorvane.exe) is updated by
// quorvane-headless.exe --start-installers from the reference crew server over
// HTTPS (its test CA put into Wine's trusted root store) to a 0.2.3 installer made
// and signed by scripts/release with a throwaway key. A tampered installer or one
// signed with another key: nothing installed, nothing started.
// Run by the windows stage with WINEPREFIX set (QUORVANE_WINDOWS_BUILD: the build).
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import {
  checkAndInstall, makeReleaseKey, release, removeFolder, run, scratchFolder, startReleaseServer, tamper,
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
let record;
before(async () => {
  if (!BUILD) return;
  folder = await scratchFolder('windows-update');
  site = await startReleaseServer(folder, { hostName: 'localhost' });
  releaseKey = await makeReleaseKey(folder, 'release');
  otherKey = await makeReleaseKey(folder, 'other');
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

  const publish = (key) => release(site, {
    key: key.secret, version: '0.2.3', only: 'windows', windowsPayload: path.join(TESTS, 'installer-payload'),
  });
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

  await t.test('signed with another key: offered, refused', async () => {
    await publish(otherKey);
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
    const manifest = await publish(releaseKey);
    assert.deepEqual(Object.keys(manifest.platforms).sort(), ['windows-x86_64', 'windows-x86_64-nsis']);
    const { offer, installed, lines } = await updater();
    assert.deepEqual(offer.ok, { available: true, version: '0.2.3', body: 'Testversion 0.2.3' });
    assert.deepEqual(installed, { id: 2, ok: null });
    assert.ok(lines.some((line) => line.event === 'exit' && line.code === 0), JSON.stringify(lines));
    await waitFor(async () => (await registryValue(UNINSTALL_KEY, 'DisplayVersion')) === '0.2.3', 'DisplayVersion 0.2.3');
    await waitFor(() => existsSync(record), 'the updated program to start');
  });
});
