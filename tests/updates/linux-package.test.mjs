// A signed Debian package of a newer version, published by scripts/release on the
// reference crew server over HTTPS, installed by the Linux updater as root
// (apt-get directly), as quorvane-headless with --start-installers does it. A
// tampered package or one signed with another key installs nothing. Needs root
// and the stage's installed 0.2.2 package (QUORVANE_RELEASE_BUILD: the Linux
// release build the package was made from).
import assert from 'node:assert/strict';
import path from 'node:path';
import { after, before, test } from 'node:test';
import {
  checkAndInstall, makeReleaseKey, release, removeFolder, run, scratchFolder, startReleaseServer, tamper,
} from './fixture.mjs';

const BUILD = process.env.QUORVANE_RELEASE_BUILD;
const HEADLESS = BUILD && path.join(BUILD, 'host/tools/quorvane-headless');

const installedVersion = async () =>
  (await run('dpkg-query', ['-W', '-f', '${Version}', 'quorvane'])).stdout;

let folder;
let site;
let releaseKey;
let otherKey;
before(async () => {
  folder = await scratchFolder('package-update');
  site = await startReleaseServer(folder);
  releaseKey = await makeReleaseKey(folder, 'release');
  otherKey = await makeReleaseKey(folder, 'other');
});
after(async () => {
  site?.server.close();
  await removeFolder(folder);
});

const updater = () => checkAndInstall([HEADLESS, '--start-installers', '--updater-endpoint', site.endpoint,
  '--updater-key', releaseKey.publicKey, '--ca-file', site.ca]);

test('the Linux updater installs the verified newer package through apt-get, and nothing else', { skip: !BUILD && 'QUORVANE_RELEASE_BUILD is not set' }, async (t) => {
  assert.equal(await installedVersion(), '0.2.2');
  const publish = (key) => release(site, { key: key.secret, version: '0.2.3', only: 'linux', linuxBuild: BUILD });

  await t.test('signed with another key: offered, refused, nothing installed', async () => {
    await publish(otherKey);
    const { offer, installed } = await updater();
    assert.equal(offer.ok.version, '0.2.3');
    assert.match(installed.err, /not signed with the configured key/);
    assert.equal(await installedVersion(), '0.2.2');
  });

  await t.test('a byte changed after signing: refused, nothing installed', async () => {
    await publish(releaseKey);
    await tamper(path.join(site.staticDir, 'quorvane_0.2.3_amd64.deb'));
    const { installed } = await updater();
    assert.match(installed.err, /not signed with the configured key/);
    assert.equal(await installedVersion(), '0.2.2');
  });

  await t.test('the release as signed: installed, and the program runs on for the page to restart it', async () => {
    const { manifest } = await publish(releaseKey);
    assert.deepEqual(Object.keys(manifest.platforms), ['linux-x86_64']);
    const { offer, installed, lines } = await updater();
    assert.deepEqual(offer.ok, { available: true, version: '0.2.3', body: 'Testversion 0.2.3' });
    assert.deepEqual(installed, { id: 2, ok: null });
    assert.ok(!lines.some((line) => line.event === 'exit'), JSON.stringify(lines));
    assert.equal(await installedVersion(), '0.2.3');
  });
});
