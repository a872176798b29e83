// The set-up's source list for the Windows libraries, made from the machine's own
// apt sources (one-line lists and deb822 files): each archive becomes a deb-src
// entry with its options, and apt itself reads the result.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, mkdirSync, writeFileSync, rmSync } from 'node:fs';
import { tmpdir, userInfo } from 'node:os';
import { join } from 'node:path';

const root = new URL('../..', import.meta.url).pathname;
const fixtures = join(root, 'tests/set-up/fixtures/apt');
const convert = () => execFileSync('awk', [
  '-f', join(root, 'scripts/set-up.d/deb-src-sources.awk'),
  join(fixtures, 'sources.list'), join(fixtures, 'sources.list.d/mirror.sources'),
], { encoding: 'utf8' });

test('every deb and deb-src entry becomes one deb-src stanza with its options', () => {
  assert.equal(convert(), `Types: deb-src
URIs: http://mirror.example/debian
Suites: bookworm
Components: main contrib

Types: deb-src
URIs: http://mirror.example/debian-security
Suites: bookworm-security
Components: main
Architectures: amd64 i386
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb-src
URIs: http://mirror.example/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb-src
URIs: http://flat.example/repo
Suites: ./
Signed-By:
 -----BEGIN PGP PUBLIC KEY BLOCK-----
 .
 mDMEZQvYxxYJKwYBBAHaRw8BAQdA
 -----END PGP PUBLIC KEY BLOCK-----

Types: deb-src
Enabled: no
URIs: http://disabled.example/debian
Suites: bookworm
Components: main

`);
});

test('apt reads the list as source indexes of the same archives, nothing fetched', () => {
  const work = mkdtempSync(join(tmpdir(), 'deb-src-'));
  try {
    mkdirSync(join(work, 'parts'));
    mkdirSync(join(work, 'lists/partial'), { recursive: true });
    writeFileSync(join(work, 'parts/machine.sources'), convert());
    const uris = execFileSync('apt-get', [
      '-o', 'Dir::Etc::SourceList=/dev/null', '-o', `Dir::Etc::SourceParts=${work}/parts`,
      '-o', `Dir::State::Lists=${work}/lists`, '-o', `Dir::Cache=${work}/cache`,
      '-o', `APT::Sandbox::User=${userInfo().username}`, '--print-uris', 'update',
    ], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] }).split('\n').filter((line) => line.includes('Sources'))
      .map((line) => line.split("'")[1]).sort();
    assert.deepEqual(uris, [
      'http://flat.example/repo/./Sources.xz',
      'http://mirror.example/debian-security/dists/bookworm-security/main/source/Sources.xz',
      'http://mirror.example/debian/dists/bookworm-updates/main/source/Sources.xz',
      'http://mirror.example/debian/dists/bookworm/contrib/source/Sources.xz',
      'http://mirror.example/debian/dists/bookworm/main/source/Sources.xz',
    ]);
  } finally {
    rmSync(work, { recursive: true, force: true });
  }
});
