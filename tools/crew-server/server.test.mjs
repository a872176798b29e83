// Reference crew server: API contract, CORS, static folder, test controls, HTTPS, command line.
import { test, describe, before, after, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import https from 'node:https';
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, mkdirSync, writeFileSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { startCrewServer } from './server.mjs';

const SERVER_PROGRAM = fileURLToPath(new URL('./server.mjs', import.meta.url));
const TOKEN = 'vdk_alpha';
const PAGE_ORIGIN = 'quorvane://localhost';
const WINDOWS_PAGE_ORIGIN = 'http://quorvane.localhost';
const AUTH = { Authorization: `Bearer ${TOKEN}`, 'Content-Type': 'application/json' };

// One request on its own connection; rejects on a dropped socket or after timeoutMs.
function request(server, method, requestPath, { headers = {}, body, timeoutMs = 2000, ca } = {}) {
  const target = new URL(server.url);
  const client = target.protocol === 'https:' ? https : http;
  return new Promise((resolve, reject) => {
    const req = client.request(
      { host: target.hostname, port: target.port, method, path: requestPath, headers, agent: false, ca },
      (res) => {
        const chunks = [];
        res.on('data', (chunk) => chunks.push(chunk));
        res.on('end', () => {
          const raw = Buffer.concat(chunks);
          const text = raw.toString('utf8');
          let json;
          try {
            json = JSON.parse(text);
          } catch {
            json = undefined;
          }
          resolve({ status: res.statusCode, headers: res.headers, raw, text, json });
        });
      },
    );
    req.setTimeout(timeoutMs, () => req.destroy(new Error('timed out')));
    req.on('error', reject);
    req.end(body);
  });
}

const post = (server, requestPath, body, headers = AUTH) =>
  request(server, 'POST', requestPath, { headers, body: typeof body === 'string' ? body : JSON.stringify(body) });

const EVENT_REPORT = { player: 'Kestrel_Vos', type: 'jump_target', loc: 'Stanton1_Hurston', detail: 'Stanton1_Hurston', ts: 1781464921123 };
const LOOT_REPORT = { player: 'Kestrel_Vos', funde: [{ item: 'behr_rifle_ballistic_01' }] };
const MAYDAY_CALL = { player: 'Kestrel_Vos', loc: 'Stanton1_Hurston', info: 'Schiff in Not' };

describe('crew API', () => {
  let server;
  before(async () => {
    server = await startCrewServer({ tokens: [TOKEN, 'vdk_bravo'] });
  });
  after(() => server.close());
  beforeEach(() => server.store.reset());

  describe('token is checked before the body', () => {
    const endpoints = [
      ['/api/oplog/veldmark', EVENT_REPORT],
      ['/api/loot/veldmark', LOOT_REPORT],
      ['/api/notruf/veldmark', MAYDAY_CALL],
    ];
    const refused = [
      ['no Authorization', {}],
      ['wrong token', { Authorization: 'Bearer vdk_wrong' }],
      ['empty token', { Authorization: 'Bearer ' }],
      ['token without Bearer', { Authorization: TOKEN }],
    ];
    for (const [endpoint, report] of endpoints) {
      test(`${endpoint}: 401 whatever the body`, async () => {
        for (const [, headers] of refused) {
          for (const body of [JSON.stringify(report), '{}', 'not json']) {
            const reply = await post(server, endpoint, body, { ...headers, 'Content-Type': 'application/json' });
            assert.equal(reply.status, 401, `${JSON.stringify(headers)} ${body}`);
          }
        }
        assert.deepEqual(server.store.reports, { oplog: [], loot: [], notruf: [] });
      });
    }
  });

  test('incomplete bodies get 400 and store nothing', async () => {
    const cases = [
      ['/api/oplog/veldmark', '{}'],
      ['/api/oplog/veldmark', 'not json'],
      ['/api/oplog/veldmark', '[]'],
      ['/api/oplog/veldmark', JSON.stringify({ player: 'Kestrel_Vos' })],
      ['/api/loot/veldmark', JSON.stringify({ player: 'Kestrel_Vos', funde: [] })],
      ['/api/loot/veldmark', JSON.stringify({ player: 'Kestrel_Vos', funde: [{}] })],
      ['/api/notruf/veldmark', JSON.stringify({ player: 'Kestrel_Vos', info: 'Schiff in Not' })],
      ['/api/notruf/veldmark', '{}'],
    ];
    for (const [endpoint, body] of cases) {
      assert.equal((await post(server, endpoint, body)).status, 400, `${endpoint} ${body}`);
    }
    assert.deepEqual(server.store.reports, { oplog: [], loot: [], notruf: [] });
    assert.deepEqual((await request(server, 'GET', '/api/notruf/veldmark')).json, {});
  });

  test('event and loot reports are stored with their crew', async () => {
    assert.equal((await post(server, '/api/oplog/veldmark', EVENT_REPORT)).status, 200);
    assert.equal((await post(server, '/api/loot/veldmark', LOOT_REPORT, { ...AUTH, Authorization: 'Bearer vdk_bravo' })).status, 200);
    assert.deepEqual(server.store.reports.oplog, [{ crew: 'veldmark', report: EVENT_REPORT }]);
    assert.deepEqual(server.store.reports.loot, [{ crew: 'veldmark', report: LOOT_REPORT }]);
  });

  test('a report that comes again with its id is answered 200 and stored once; reports without id are all stored', async () => {
    const first = { ...EVENT_REPORT, rid: 'r-1' };
    const loot = { ...LOOT_REPORT, rid: 'r-2' };
    for (let i = 0; i < 3; i += 1) assert.equal((await post(server, '/api/oplog/veldmark', first)).status, 200);
    assert.equal((await post(server, '/api/loot/veldmark', loot)).status, 200);
    assert.equal((await post(server, '/api/loot/veldmark', loot)).status, 200);
    await post(server, '/api/oplog/veldmark', EVENT_REPORT);
    await post(server, '/api/oplog/veldmark', EVENT_REPORT);
    assert.deepEqual(server.store.reports.oplog.map((r) => r.report), [first, EVENT_REPORT, EVENT_REPORT]);
    assert.deepEqual(server.store.reports.loot.map((r) => r.report), [loot]);
    assert.deepEqual((await request(server, 'GET', '/_test/rids')).json, { 'r-1': 3, 'r-2': 2 });
    assert.deepEqual((await request(server, 'GET', '/_test/reports')).json.loot, [{ crew: 'veldmark', report: loot }]);
  });

  test('a base address with a trailing slash (a path starting "//") reaches the same endpoint', async () => {
    assert.equal((await post(server, '//api/oplog/veldmark', EVENT_REPORT)).status, 200);
    assert.deepEqual(server.store.reports.oplog.at(-1), { crew: 'veldmark', report: EVENT_REPORT });
    assert.equal((await request(server, 'GET', '//api/notruf/veldmark')).status, 200);
  });

  test('a MAYDAY gets the server time and becomes the latest', async () => {
    const before = Date.now();
    assert.equal((await post(server, '/api/notruf/veldmark', MAYDAY_CALL)).status, 200);
    const second = { ...MAYDAY_CALL, player: 'Mira-7', ts: 5 };
    assert.equal((await post(server, '/api/notruf/veldmark', second)).status, 200);
    const latest = (await request(server, 'GET', '/api/notruf/veldmark')).json;
    assert.deepEqual(Object.keys(latest), ['player', 'loc', 'info', 'ts']);
    assert.equal(latest.player, 'Mira-7');
    assert.ok(latest.ts >= before && latest.ts <= Date.now(), `ts ${latest.ts}`);
    assert.equal(server.store.reports.notruf.length, 2);
  });

  test('latest MAYDAY and broadcast are {} until set through the test controls', async () => {
    for (const kind of ['notruf', 'broadcast']) {
      const empty = await request(server, 'GET', `/api/${kind}/veldmark`);
      assert.equal(empty.status, 200);
      assert.equal(empty.text, '{}');
    }
    const call = { ts: 1781464921123, player: 'Mira-7', loc: 'Area18', info: 'Schiff in Not' };
    const broadcast = { id: 'b-17', from: 'Leitstelle', text: 'Sammeln bei Port Olisar' };
    assert.equal((await post(server, '/_test/notruf', call, {})).status, 200);
    assert.equal((await post(server, '/_test/broadcast', broadcast, {})).status, 200);
    assert.deepEqual((await request(server, 'GET', '/api/notruf/veldmark')).json, call);
    assert.deepEqual((await request(server, 'GET', '/api/broadcast/veldmark')).json, broadcast);
    assert.equal((await post(server, '/_test/notruf', '"text"', {})).status, 400);
  });

  test('unknown paths and methods', async () => {
    assert.equal((await request(server, 'GET', '/api/oplog/veldmark')).status, 405);
    assert.equal((await post(server, '/api/broadcast/veldmark', {})).status, 405);
    assert.equal((await request(server, 'GET', '/api/notruf/')).status, 404);
    assert.equal((await request(server, 'GET', '/elsewhere')).status, 404);
  });
});

describe('CORS', () => {
  let server;
  let reflecting;
  before(async () => {
    server = await startCrewServer({ tokens: [TOKEN] });
    reflecting = await startCrewServer({ tokens: [TOKEN], allowOrigins: ['*'] });
  });
  after(() => Promise.all([server.close(), reflecting.close()]));

  test('preflight allows GET, POST with Authorization and Content-Type, and is not recorded', async () => {
    const reply = await request(server, 'OPTIONS', '/api/oplog/veldmark', {
      headers: { Origin: PAGE_ORIGIN, 'Access-Control-Request-Method': 'POST', 'Access-Control-Request-Headers': 'authorization,content-type' },
    });
    assert.equal(reply.status, 204);
    assert.equal(reply.headers['access-control-allow-origin'], PAGE_ORIGIN);
    assert.match(reply.headers['access-control-allow-methods'], /GET, POST/);
    assert.match(reply.headers['access-control-allow-headers'], /Authorization, Content-Type/);
    assert.deepEqual((await request(server, 'GET', '/_test/received')).json, []);
  });

  test('every reply to the page origin carries Access-Control-Allow-Origin, errors too', async () => {
    await post(server, '/_test/faults', { count: 1, mode: 'status', status: 503 }, {});
    const origin = { Origin: PAGE_ORIGIN };
    const replies = [
      await post(server, '/api/oplog/veldmark', '{}', { ...origin, ...AUTH }),
      await post(server, '/api/oplog/veldmark', '{}', origin),
      await post(server, '/api/oplog/veldmark', '{}', { ...origin, ...AUTH }),
      await request(server, 'GET', '/nowhere', { headers: origin }),
      await request(server, 'GET', '/api/notruf/veldmark', { headers: origin }),
      await request(server, 'GET', '/_test/received', { headers: origin }),
    ];
    assert.deepEqual(replies.map((r) => r.status), [503, 401, 400, 404, 200, 200]);
    for (const reply of replies) assert.equal(reply.headers['access-control-allow-origin'], PAGE_ORIGIN);
  });

  test('the Windows page origin is allowed by default too', async () => {
    const headers = { Origin: WINDOWS_PAGE_ORIGIN, 'Access-Control-Request-Method': 'POST', 'Access-Control-Request-Headers': 'authorization,content-type' };
    const preflight = await request(server, 'OPTIONS', '/api/oplog/veldmark', { headers });
    assert.equal(preflight.headers['access-control-allow-origin'], WINDOWS_PAGE_ORIGIN);
    const poll = await request(server, 'GET', '/api/notruf/veldmark', { headers: { Origin: WINDOWS_PAGE_ORIGIN } });
    assert.equal(poll.headers['access-control-allow-origin'], WINDOWS_PAGE_ORIGIN);
  });

  test('other origins are not allowed unless "*" is configured', async () => {
    const headers = { Origin: 'http://127.0.0.1:5173' };
    const refused = await request(server, 'OPTIONS', '/api/oplog/veldmark', { headers });
    assert.equal(refused.headers['access-control-allow-origin'], undefined);
    const reflected = await request(reflecting, 'GET', '/api/broadcast/veldmark', { headers });
    assert.equal(reflected.headers['access-control-allow-origin'], 'http://127.0.0.1:5173');
  });
});

describe('static folder', () => {
  let server;
  let folder;
  before(async () => {
    folder = mkdtempSync(path.join(tmpdir(), 'crew-static-'));
    const vdk = path.join(folder, 'vdk');
    mkdirSync(path.join(vdk, 'releases'), { recursive: true });
    writeFileSync(path.join(folder, 'secret.txt'), 'outside');
    writeFileSync(path.join(vdk, 'rules.json'), '{"handle":{}}');
    writeFileSync(path.join(vdk, 'releases', 'Quorvane_0.2.2_x64-setup.exe'), Buffer.from([0x4d, 0x5a, 0x90, 0]));
    writeFileSync(path.join(vdk, 'notes.bin'), 'raw');
    server = await startCrewServer({ staticDir: vdk });
  });
  after(async () => {
    await server.close();
    rmSync(folder, { recursive: true, force: true });
  });

  test('files are served with their content type', async () => {
    const cases = [
      ['/static/vdk/rules.json', 'application/json; charset=utf-8', '{"handle":{}}'],
      ['/static/vdk/releases/Quorvane_0.2.2_x64-setup.exe', 'application/vnd.microsoft.portable-executable', 'MZ\x90\0'],
      ['/static/vdk/notes.bin', 'application/octet-stream', 'raw'],
    ];
    for (const [requestPath, type, content] of cases) {
      const reply = await request(server, 'GET', requestPath);
      assert.equal(reply.status, 200, requestPath);
      assert.equal(reply.headers['content-type'], type);
      assert.deepEqual(reply.raw, Buffer.from(content, 'latin1'));
    }
  });

  test('nothing outside the folder, no folders, no missing files', async () => {
    const paths = [
      '/static/vdk/../secret.txt',
      '/static/vdk/..%2fsecret.txt',
      '/static/vdk/%2e%2e/secret.txt',
      '/static/vdk/releases/..%2f..%2fsecret.txt',
      '/static/vdk/%2Fetc%2Fpasswd',
      '/static/vdk/releases',
      '/static/vdk/',
      '/static/vdk/missing.json',
      '/static/vdk/%E0%A4%A',
      '/static/vdk/rules.json%00.txt',
    ];
    for (const requestPath of paths) {
      const reply = await request(server, 'GET', requestPath);
      assert.equal(reply.status, 404, requestPath);
      assert.doesNotMatch(reply.text, /outside|root:/);
    }
  });

  test('without a static folder every static path is 404', async () => {
    const bare = await startCrewServer();
    try {
      assert.equal((await request(bare, 'GET', '/static/vdk/rules.json')).status, 404);
    } finally {
      await bare.close();
    }
  });
});

describe('test controls', () => {
  let server;
  before(async () => {
    server = await startCrewServer({ tokens: [TOKEN] });
  });
  after(() => server.close());
  beforeEach(() => post(server, '/_test/reset', '', {}));

  test('received lists every non-test request in arrival order, body raw', async () => {
    await post(server, '/api/oplog/veldmark', '{ "a": 1 }');
    await request(server, 'GET', '/api/broadcast/veldmark?x=1');
    await request(server, 'OPTIONS', '/api/oplog/veldmark', { headers: { Origin: PAGE_ORIGIN } });
    await post(server, '/_test/broadcast', { id: 1 }, {});
    assert.deepEqual((await request(server, 'GET', '/_test/received')).json, [
      { method: 'POST', path: '/api/oplog/veldmark', authorization: `Bearer ${TOKEN}`, contentType: 'application/json', body: '{ "a": 1 }' },
      { method: 'GET', path: '/api/broadcast/veldmark?x=1', authorization: null, contentType: null, body: '' },
    ]);
  });

  test('status faults answer the next N requests, then the server is itself again', async () => {
    await post(server, '/_test/faults', { count: 2, mode: 'status', status: 503 }, {});
    await request(server, 'OPTIONS', '/api/oplog/veldmark', { headers: { Origin: PAGE_ORIGIN } });
    const statuses = [];
    for (let i = 0; i < 3; i += 1) statuses.push((await post(server, '/api/oplog/veldmark', EVENT_REPORT)).status);
    assert.deepEqual(statuses, [503, 503, 200]);
    assert.equal(server.store.reports.oplog.length, 1);
  });

  test('a path prefix limits a fault to the requests it names', async () => {
    await post(server, '/_test/faults', { count: 1, mode: 'status', status: 500, path: '/api/notruf/' }, {});
    assert.equal((await request(server, 'GET', '/api/broadcast/veldmark')).status, 200);
    assert.equal((await request(server, 'GET', '/api/notruf/veldmark')).status, 500);
    assert.equal((await request(server, 'GET', '/api/notruf/veldmark')).status, 200);
  });

  test('a body text limits a fault to the requests whose body holds it', async () => {
    await post(server, '/_test/faults', { count: 2, mode: 'status', status: 500, body: '"loc":"Refused"' }, {});
    const refused = { ...EVENT_REPORT, loc: 'Refused' };
    const statuses = [];
    for (const report of [refused, EVENT_REPORT, refused, refused]) {
      statuses.push((await post(server, '/api/oplog/veldmark', report)).status);
    }
    assert.deepEqual(statuses, [500, 200, 500, 200]);
    assert.equal((await post(server, '/_test/faults', { count: 1, mode: 'status', status: 500, body: '' }, {})).status, 400);
  });

  test('hang leaves the request unanswered, drop closes the socket', async () => {
    await post(server, '/_test/faults', { count: 1, mode: 'hang' }, {});
    await post(server, '/_test/faults', { count: 1, mode: 'drop' }, {});
    await assert.rejects(request(server, 'GET', '/api/notruf/veldmark', { timeoutMs: 200 }), /timed out/);
    await assert.rejects(request(server, 'GET', '/api/notruf/veldmark'), /socket hang up|ECONNRESET/);
    assert.equal((await request(server, 'GET', '/api/notruf/veldmark')).status, 200);
    assert.equal((await request(server, 'GET', '/_test/received')).json.length, 3);
  });

  test('redirect sends the request back to its own address, or to the one "to" names', async () => {
    await post(server, '/_test/faults', { count: 1, mode: 'redirect' }, {});
    await post(server, '/_test/faults', { count: 1, mode: 'redirect', to: 'http://127.0.0.2:9/elsewhere' }, {});
    const moved = await request(server, 'POST', '/api/notruf/veldmark?x=1', { body: '{}' });
    assert.equal(moved.status, 302);
    assert.equal(moved.headers.location, '/api/notruf/veldmark?x=1');
    assert.equal((await request(server, 'GET', '/api/notruf/veldmark')).headers.location, 'http://127.0.0.2:9/elsewhere');
    assert.equal((await post(server, '/_test/faults', { count: 1, mode: 'hang', to: 'http://x' }, {})).status, 400);
  });

  test('delay answers as usual, that much later', async () => {
    await post(server, '/_test/faults', { count: 1, mode: 'delay', ms: 300 }, {});
    const asked = Date.now();
    const answer = await request(server, 'GET', '/api/notruf/veldmark');
    assert.equal(answer.status, 200);
    assert.ok(Date.now() - asked >= 300);
  });

  test('endless answers 200 and keeps sending until the client goes away', async () => {
    await post(server, '/_test/faults', { count: 1, mode: 'endless' }, {});
    const target = new URL(server.url);
    const received = await new Promise((resolve, reject) => {
      http.get({ host: target.hostname, port: target.port, path: '/api/notruf/veldmark', agent: false }, (res) => {
        assert.equal(res.statusCode, 200);
        let size = 0;
        res.on('data', (chunk) => {
          size += chunk.length;
          if (size > 4 * 1024 * 1024) {
            res.destroy();
            resolve(size);
          }
        });
        res.on('end', () => reject(new Error('the body ended')));
      }).on('error', reject);
    });
    assert.ok(received > 4 * 1024 * 1024);
    assert.equal((await request(server, 'GET', '/api/notruf/veldmark')).status, 200);
  });

  test('close() ends a server with a hung request', async () => {
    const own = await startCrewServer();
    await post(own, '/_test/faults', { count: 1, mode: 'hang' }, {});
    const hung = request(own, 'GET', '/api/notruf/veldmark', { timeoutMs: 5000 });
    await new Promise((resolve) => setTimeout(resolve, 50));
    await own.close();
    await assert.rejects(hung, /socket hang up|ECONNRESET/);
  });

  test('malformed fault requests are refused', async () => {
    const bad = [
      { count: 0, mode: 'hang' },
      { count: 1, mode: 'explode' },
      { count: 1, mode: 'status' },
      { count: 1, mode: 'status', status: 42 },
      { count: 1, mode: 'drop', path: 5 },
      { count: 1, mode: 'delay' },
      { count: 1, mode: 'delay', ms: -1 },
    ];
    for (const body of bad) assert.equal((await post(server, '/_test/faults', body, {})).status, 400, JSON.stringify(body));
    assert.equal((await request(server, 'GET', '/api/notruf/veldmark')).status, 200);
  });

  test('a server started again with the store of the one before keeps what it received', async () => {
    const first = await startCrewServer({ tokens: [TOKEN] });
    await post(first, '/api/oplog/veldmark', { ...EVENT_REPORT, rid: 'r-9' });
    await first.close();
    const second = await startCrewServer({ tokens: [TOKEN], port: first.port, store: first.store });
    await post(second, '/api/oplog/veldmark', { ...EVENT_REPORT, rid: 'r-9' });
    assert.equal(second.port, first.port);
    assert.deepEqual((await request(second, 'GET', '/_test/rids')).json, { 'r-9': 2 });
    assert.equal((await request(second, 'GET', '/_test/reports')).json.oplog.length, 1);
    await second.close();
  });

  test('reset clears received, latest items and faults', async () => {
    await post(server, '/_test/notruf', { ts: 1, player: 'Mira-7' }, {});
    await post(server, '/_test/broadcast', { id: 1, text: 'x' }, {});
    await post(server, '/api/oplog/veldmark', { ...EVENT_REPORT, rid: 'r-5' });
    await post(server, '/_test/faults', { count: 5, mode: 'status', status: 503 }, {});
    await post(server, '/_test/reset', '', {});
    assert.equal((await request(server, 'GET', '/api/notruf/veldmark')).text, '{}');
    assert.equal((await request(server, 'GET', '/api/broadcast/veldmark')).text, '{}');
    assert.deepEqual(server.store.reports.oplog, []);
    assert.deepEqual((await request(server, 'GET', '/_test/rids')).json, {});
    const received = (await request(server, 'GET', '/_test/received')).json;
    assert.deepEqual(received.map((r) => r.path), ['/api/notruf/veldmark', '/api/broadcast/veldmark']);
  });
});

describe('start-up', () => {
  test('serves HTTPS with a given certificate and key', async (t) => {
    const folder = mkdtempSync(path.join(tmpdir(), 'crew-tls-'));
    t.after(() => rmSync(folder, { recursive: true, force: true }));
    const certFile = path.join(folder, 'cert.pem');
    const keyFile = path.join(folder, 'key.pem');
    execFileSync('openssl', [
      'req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes',
      '-keyout', keyFile, '-out', certFile, '-days', '1', '-subj', '/CN=127.0.0.1',
      '-addext', 'subjectAltName=IP:127.0.0.1',
    ], { stdio: 'ignore' });
    const ca = readFileSync(certFile);
    // Paths and PEM texts are both accepted.
    for (const [cert, key] of [[certFile, keyFile], [ca.toString(), readFileSync(keyFile, 'utf8')]]) {
      const server = await startCrewServer({ cert, key, tokens: [TOKEN] });
      try {
        assert.match(server.url, /^https:\/\/127\.0\.0\.1:\d+$/);
        const reply = await request(server, 'POST', '/api/oplog/veldmark', { headers: AUTH, body: '{}', ca });
        assert.equal(reply.status, 400);
      } finally {
        await server.close();
      }
    }
  });

  test('refuses addresses that are not loopback, and a certificate without key', async () => {
    for (const host of ['0.0.0.0', '192.168.1.20', '::', 'example.org']) {
      await assert.rejects(startCrewServer({ host }), /loopback addresses only/, host);
    }
    await assert.rejects(startCrewServer({ cert: 'cert.pem' }), /both a certificate and a key/);
  });

  test('command line prints one line with the URL and serves until killed', async (t) => {
    const child = spawn(process.execPath, [SERVER_PROGRAM, '--port', '0', '--tokens', `${TOKEN},vdk_b`, '--allow-origin', '*'], {
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    t.after(() => child.kill());
    const firstLine = await new Promise((resolve, reject) => {
      let out = '';
      child.stdout.on('data', (chunk) => {
        out += chunk;
        if (out.includes('\n')) resolve(out);
      });
      child.on('exit', (code) => reject(new Error(`exited with ${code}`)));
      setTimeout(() => reject(new Error('no output')), 5000).unref();
    });
    const match = /^crew-server listening on (http:\/\/127\.0\.0\.1:\d+)\n$/.exec(firstLine);
    assert.ok(match, firstLine);
    const reply = await post({ url: match[1] }, '/api/oplog/veldmark', '{}', { Authorization: 'Bearer vdk_b', Origin: 'http://x' });
    assert.equal(reply.status, 400);
    assert.equal(reply.headers['access-control-allow-origin'], 'http://x');
  });

  test('command line refuses a non-loopback host', () => {
    assert.throws(
      () => execFileSync(process.execPath, [SERVER_PROGRAM, '--host', '0.0.0.0', '--port', '0'], { stdio: 'pipe' }),
      (error) => error.status === 2 && /loopback addresses only/.test(error.stderr),
    );
  });
});
