// The WinHTTP client's size limit against a real HTTPS server on loopback, under
// Wine: a Content-Length above the limit is refused before any of the body is
// read, a body without end is cut at the limit, and a body within it arrives
// whole. The server's certificate is of a test CA put into Wine's trusted root
// store; http_fetch.exe runs the client and prints what reached its receiver.
// Run by the windows stage with WINEPREFIX set (QUORVANE_WINDOWS_BUILD: the build).
import assert from 'node:assert/strict';
import { createHash, randomBytes } from 'node:crypto';
import { mkdir, readFile } from 'node:fs/promises';
import https from 'node:https';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { REPO_ROOT, removeFolder, run, scratchFolder } from './fixture.mjs';

const BUILD = process.env.QUORVANE_WINDOWS_BUILD;
const TESTS = BUILD && path.join(BUILD, 'host/tests/windows');
const LIMIT = 1 << 20;
const tooLarge = `Die Antwort ist groesser als erlaubt (hoechstens ${LIMIT} Bytes).`;

const wine = (...args) => run('wine', args, { maxBuffer: 1 << 20 });
const fetch = async (route) => {
  const { stdout } = await wine(path.join(TESTS, 'http_fetch.exe'), `${origin}${route}`, String(LIMIT));
  return JSON.parse(stdout.trim());
};

const body = randomBytes(LIMIT);  // exactly at the limit: still accepted
let folder;
let ca;
let server;
let origin;
before(async () => {
  if (!BUILD) return;
  folder = await scratchFolder('windows-http');
  const certs = path.join(folder, 'certs');
  await mkdir(certs);
  await run(path.join(REPO_ROOT, 'host/tests/updater/make_test_certs.sh'), [certs]);
  ca = path.join(certs, 'test-ca.pem');
  server = https.createServer({
    cert: await readFile(path.join(certs, 'good.pem')), key: await readFile(path.join(certs, 'good.key')),
  }, (request, response) => {
    if (request.url === '/whole') {
      response.writeHead(200, { 'Content-Length': body.length }).end(body);
    } else if (request.url === '/announced') {
      // The headers only: a client that waited for this body would wait until its timeout.
      response.writeHead(200, { 'Content-Length': LIMIT + 1 }).flushHeaders();
    } else if (request.url === '/endless') {
      // No length, and bytes for as long as the client takes them.
      response.writeHead(200);
      const chunk = Buffer.alloc(64 * 1024, 'x');
      const send = () => {
        while (!response.destroyed && response.write(chunk));
      };
      response.on('drain', send);
      send();
    } else {
      response.writeHead(404).end();
    }
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  // Wine's certificate check matches only names, not IP addresses.
  origin = `https://localhost:${server.address().port}`;
  await wine(path.join(TESTS, 'trust_certificate.exe'), 'add', ca);
});
after(async () => {
  if (!BUILD) return;
  server?.closeAllConnections();
  server?.close();
  if (ca) await wine(path.join(TESTS, 'trust_certificate.exe'), 'remove', ca).catch(() => {});
  await removeFolder(folder);
});

test('WinHTTP takes a body up to its limit and refuses one beyond it', { skip: !BUILD && 'QUORVANE_WINDOWS_BUILD is not set' }, async (t) => {
  await t.test('a body at the limit arrives whole', async () => {
    assert.deepEqual(await fetch('/whole'), {
      status: 200, bytes: body.length, digest: createHash('blake2b512').update(body).digest('hex'),
    });
  });

  await t.test('a Content-Length above the limit is refused before the body', async () => {
    assert.deepEqual(await fetch('/announced'), { error: tooLarge, bytes: 0 });
  });

  await t.test('a body without end is cut off at the limit', async () => {
    const { error, bytes } = await fetch('/endless');
    assert.equal(error, tooLarge);
    // Cut before the read that would pass the limit, which is at most 64 KiB.
    assert.ok(bytes <= LIMIT && bytes > LIMIT - 64 * 1024, String(bytes));
  });
});
