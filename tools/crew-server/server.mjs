// Reference crew server for tests and local runs: the crew API, the crew's static folder
// and test controls under /_test/. Serves one crew; it binds to loopback addresses only.
//
//   node tools/crew-server/server.mjs --port 8787 --tokens vdk_a,vdk_b --static DIR \
//        [--host 127.0.0.1] [--cert F --key F] [--allow-origin ORIGIN ...]
import http from 'node:http';
import https from 'node:https';
import net from 'node:net';
import path from 'node:path';
import { readFileSync } from 'node:fs';
import { readFile, stat } from 'node:fs/promises';
import { pathToFileURL } from 'node:url';
import { parseArgs } from 'node:util';

// The client's page origins: on Linux (WebKitGTK's own scheme) and on Windows
// (WebView2's http host for the program's assets).
const DEFAULT_ALLOW_ORIGINS = ['quorvane://localhost', 'http://quorvane.localhost'];
const STATIC_PREFIX = '/static/vdk/';
const API_PATH = /^\/api\/(oplog|loot|notruf|broadcast)\/([^/]+)$/;

const CONTENT_TYPES = {
  '.json': 'application/json; charset=utf-8',
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.txt': 'text/plain; charset=utf-8',
  '.sig': 'text/plain; charset=utf-8',
  '.minisig': 'text/plain; charset=utf-8',
  '.png': 'image/png',
  '.svg': 'image/svg+xml',
  '.ico': 'image/x-icon',
  '.zip': 'application/zip',
  '.exe': 'application/vnd.microsoft.portable-executable',
  '.msi': 'application/x-msi',
  '.deb': 'application/vnd.debian.binary-package',
};

const LOOPBACK = new net.BlockList();
LOOPBACK.addSubnet('127.0.0.0', 8, 'ipv4');
LOOPBACK.addAddress('::1', 'ipv6');

function isLoopback(host) {
  if (host === 'localhost') return true;
  const family = net.isIP(host);
  return family !== 0 && LOOPBACK.check(host, family === 4 ? 'ipv4' : 'ipv6');
}

const isText = (value) => typeof value === 'string';
const isFilledText = (value) => isText(value) && value !== '';
const isObject = (value) => value !== null && typeof value === 'object' && !Array.isArray(value);

// What each report must carry to be stored; the token probe "{}" fails every one of them.
const REPORT_IS_COMPLETE = {
  oplog: (body) => isFilledText(body.player) && isFilledText(body.type),
  loot: (body) =>
    isFilledText(body.player) &&
    Array.isArray(body.funde) &&
    body.funde.length > 0 &&
    body.funde.every((found) => isObject(found) && isFilledText(found.item)),
  notruf: (body) => isFilledText(body.player) && isText(body.loc) && isText(body.info),
};

// "redirect" sends the request back to its own address with 302, as a server
// moving http to https or tidying a path would (a POST comes back as a GET), or
// to the address "to" names (another server).
// "endless" answers 200 with a JSON text that never ends, as fast as the client reads.
// "delay" answers as usual, "ms" milliseconds late.
const FAULT_MODES = new Set(['status', 'hang', 'drop', 'redirect', 'endless', 'delay']);

function parseFault(body) {
  if (!isObject(body) || !Number.isInteger(body.count) || body.count < 1) return null;
  if (!FAULT_MODES.has(body.mode)) return null;
  if (body.mode === 'status' && !(Number.isInteger(body.status) && body.status >= 200 && body.status <= 599)) {
    return null;
  }
  if (body.mode === 'delay' && !(Number.isInteger(body.ms) && body.ms >= 0 && body.ms <= 60_000)) return null;
  if (body.path !== undefined && !isText(body.path)) return null;
  if (body.body !== undefined && !isFilledText(body.body)) return null;
  if (body.to !== undefined && !(body.mode === 'redirect' && isFilledText(body.to))) return null;
  return {
    remaining: body.count, mode: body.mode, status: body.status, ms: body.ms, path: body.path ?? '', body: body.body ?? '', to: body.to,
  };
}

function parseJson(text) {
  try {
    return JSON.parse(text);
  } catch {
    return undefined;
  }
}

function readPem(value) {
  return value.includes('-----BEGIN') ? value : readFileSync(value);
}

function readBody(req) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    req.on('data', (chunk) => chunks.push(chunk));
    req.on('end', () => resolve(Buffer.concat(chunks).toString('utf8')));
    req.on('error', reject);
  });
}

function createStore() {
  return {
    received: [],
    reports: { oplog: [], loot: [], notruf: [] },
    // How often each report id arrived complete: a client that sends a report again
    // (its answer lost, or sent again after a restart) shows here.
    rids: new Map(),
    latest: { notruf: null, broadcast: null },
    faults: [],
    reset() {
      this.received.length = 0;
      for (const list of Object.values(this.reports)) list.length = 0;
      this.rids.clear();
      this.latest.notruf = null;
      this.latest.broadcast = null;
      this.faults.length = 0;
    },
    // The first fault for this path whose "body" (if any) the request's body holds.
    takeFault(pathname, body) {
      const index = this.faults.findIndex((fault) => pathname.startsWith(fault.path) && body.includes(fault.body));
      if (index < 0) return null;
      const fault = this.faults[index];
      fault.remaining -= 1;
      if (fault.remaining === 0) this.faults.splice(index, 1);
      return fault;
    },
  };
}

async function readStaticFile(staticDir, pathname) {
  if (!staticDir) return null;
  let relative;
  try {
    relative = decodeURIComponent(pathname.slice(STATIC_PREFIX.length));
  } catch {
    return null;
  }
  const root = path.resolve(staticDir);
  const file = path.resolve(root, relative);
  if (relative.includes('\0') || !file.startsWith(root + path.sep)) return null;
  try {
    if (!(await stat(file)).isFile()) return null;
    return { content: await readFile(file), type: CONTENT_TYPES[path.extname(file).toLowerCase()] };
  } catch {
    return null;
  }
}

export async function startCrewServer({
  host = '127.0.0.1',
  port = 0,
  tokens = [],
  staticDir = null,
  cert = null,
  key = null,
  allowOrigins = DEFAULT_ALLOW_ORIGINS,
  // Called with each received request as it is recorded: benchmarks time arrivals
  // with it instead of polling the record.
  onReceived = null,
  // A store from an earlier server: a test that stops the server and starts it
  // again on the same port keeps what it received.
  store = createStore(),
} = {}) {
  if (!isLoopback(host)) throw new Error(`refusing to bind to ${host}: loopback addresses only`);
  if (Boolean(cert) !== Boolean(key)) throw new Error('HTTPS needs both a certificate and a key');
  const acceptedAuthorizations = new Set(tokens.map((token) => `Bearer ${token}`));

  function corsHeaders(origin) {
    if (!origin || !(allowOrigins.includes('*') || allowOrigins.includes(origin))) return { Vary: 'Origin' };
    return { 'Access-Control-Allow-Origin': origin, Vary: 'Origin' };
  }

  async function route(req, res, pathname, send) {
    const body = await readBody(req);
    if (pathname.startsWith('/_test/')) return testControl(req.method, pathname, body, send);

    const record = {
      method: req.method,
      path: req.url,
      authorization: req.headers.authorization ?? null,
      contentType: req.headers['content-type'] ?? null,
      body,
    };
    store.received.push(record);
    onReceived?.(record);
    const fault = store.takeFault(pathname, body);
    if (fault?.mode === 'hang') return;
    if (fault?.mode === 'drop') return req.socket.destroy();
    if (fault?.mode === 'status') return send(fault.status, { error: 'injected fault' });
    if (fault?.mode === 'redirect') return send(302, { error: 'moved' }, undefined, { Location: fault.to ?? req.url });
    if (fault?.mode === 'endless') return sendEndless(res);
    if (fault?.mode === 'delay') await new Promise((resolve) => setTimeout(resolve, fault.ms));

    const api = API_PATH.exec(pathname);
    if (api) return apiRequest(req, api[1], api[2], body, send);
    if (pathname.startsWith(STATIC_PREFIX) && req.method === 'GET') {
      const file = await readStaticFile(staticDir, pathname);
      if (!file) return send(404, { error: 'not found' });
      return send(200, file.content, file.type ?? 'application/octet-stream');
    }
    return send(404, { error: 'not found' });
  }

  function apiRequest(req, kind, crew, body, send) {
    if (req.method === 'GET' && (kind === 'notruf' || kind === 'broadcast')) {
      return send(200, store.latest[kind] ?? {});
    }
    if (req.method !== 'POST' || kind === 'broadcast') return send(405, { error: 'method not allowed' });
    // The token decides before the body: the client reads 401 as "token rejected" whatever it sent.
    if (!acceptedAuthorizations.has(req.headers.authorization)) return send(401, { error: 'unauthorized' });
    const report = parseJson(body);
    if (!isObject(report) || !REPORT_IS_COMPLETE[kind](report)) return send(400, { error: 'incomplete report' });
    if (kind === 'notruf') {
      const call = { ...report, ts: Date.now() };
      store.latest.notruf = call;
      store.reports.notruf.push({ crew, report: call });
      return send(200, { ok: true, ts: call.ts });
    }
    // A report comes again when its answer was lost on the way: the client cannot
    // tell that from a report that never arrived. Its id makes it count once.
    if (isFilledText(report.rid)) {
      const seen = store.rids.get(report.rid) ?? 0;
      store.rids.set(report.rid, seen + 1);
      if (seen > 0) return send(200, { ok: true, duplicate: true });
    }
    store.reports[kind].push({ crew, report });
    return send(200, { ok: true });
  }

  function testControl(method, pathname, body, send) {
    if (method === 'GET' && pathname === '/_test/received') return send(200, store.received);
    if (method === 'GET' && pathname === '/_test/reports') return send(200, { oplog: store.reports.oplog, loot: store.reports.loot });
    if (method === 'GET' && pathname === '/_test/rids') return send(200, Object.fromEntries(store.rids));
    if (method !== 'POST') return send(404, { error: 'not found' });
    if (pathname === '/_test/reset') {
      store.reset();
      return send(200, { ok: true });
    }
    const item = parseJson(body);
    if (pathname === '/_test/notruf' || pathname === '/_test/broadcast') {
      if (!isObject(item)) return send(400, { error: 'expected a JSON object' });
      store.latest[pathname.slice('/_test/'.length)] = item;
      return send(200, { ok: true });
    }
    if (pathname === '/_test/faults') {
      const fault = parseFault(item);
      if (!fault) return send(400, { error: 'expected {"count","mode"[,"status"][,"ms"][,"path"][,"body"][,"to"]}' });
      store.faults.push(fault);
      return send(200, { ok: true });
    }
    return send(404, { error: 'not found' });
  }

  // No Content-Length, so the body is chunked; written again whenever the client
  // has taken the last piece, until it goes away.
  function sendEndless(res) {
    res.writeHead(200, { ...corsHeaders(res.req.headers.origin), 'Content-Type': 'application/json; charset=utf-8', 'Cache-Control': 'no-store' });
    res.write('{"ts":1,"player":"');
    const piece = Buffer.alloc(64 * 1024, 'A');
    const more = () => {
      while (!res.destroyed && res.write(piece));
    };
    res.on('drain', more);
    more();
  }

  function onRequest(req, res) {
    const cors = corsHeaders(req.headers.origin);
    const send = (status, payload, contentType = 'application/json; charset=utf-8', headers = {}) => {
      const content = Buffer.isBuffer(payload) ? payload : Buffer.from(JSON.stringify(payload));
      res.writeHead(status, { ...cors, ...headers, 'Content-Type': contentType, 'Content-Length': content.length, 'Cache-Control': 'no-store' });
      res.end(content);
    };
    if (req.method === 'OPTIONS') {
      res.writeHead(204, {
        ...cors,
        'Access-Control-Allow-Methods': 'GET, POST',
        'Access-Control-Allow-Headers': 'Authorization, Content-Type',
        'Access-Control-Max-Age': '600',
      });
      return res.end();
    }
    // The path alone: a client whose base address ends in a slash sends "//api/...",
    // which URL parsing would take for a host name. Repeated slashes merge, as
    // common web servers do.
    const pathname = req.url.split('?')[0].replace(/\/{2,}/g, '/');
    route(req, res, pathname, send).catch((error) => {
      // A client that went away mid-request needs no answer; anything else is our fault.
      if (res.headersSent || req.socket.destroyed) return;
      send(500, { error: error.message });
    });
  }

  const server = cert ? https.createServer({ cert: readPem(cert), key: readPem(key) }, onRequest) : http.createServer(onRequest);
  const sockets = new Set();
  server.on('connection', (socket) => {
    sockets.add(socket);
    socket.on('close', () => sockets.delete(socket));
  });
  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, host, resolve);
  });
  const boundPort = server.address().port;
  const urlHost = net.isIPv6(host) ? `[${host}]` : host;
  return {
    url: `${cert ? 'https' : 'http'}://${urlHost}:${boundPort}`,
    port: boundPort,
    store,
    close() {
      // Hung requests and kept-alive connections would hold close() open forever.
      const closed = new Promise((resolve) => server.close(() => resolve()));
      for (const socket of sockets) socket.destroy();
      return closed;
    },
  };
}

function parseCommandLine(args) {
  const { values } = parseArgs({
    args,
    strict: true,
    options: {
      host: { type: 'string', default: '127.0.0.1' },
      port: { type: 'string', default: '8787' },
      tokens: { type: 'string', default: '' },
      static: { type: 'string' },
      cert: { type: 'string' },
      key: { type: 'string' },
      'allow-origin': { type: 'string', multiple: true },
    },
  });
  const port = Number(values.port);
  if (!Number.isInteger(port) || port < 0 || port > 65535) throw new Error(`bad --port ${values.port}`);
  return {
    host: values.host,
    port,
    tokens: values.tokens.split(',').filter((token) => token !== ''),
    staticDir: values.static ?? null,
    cert: values.cert ?? null,
    key: values.key ?? null,
    allowOrigins: values['allow-origin'] ?? DEFAULT_ALLOW_ORIGINS,
  };
}

if (process.argv[1] && import.meta.url === pathToFileURL(path.resolve(process.argv[1])).href) {
  try {
    const server = await startCrewServer(parseCommandLine(process.argv.slice(2)));
    console.log(`crew-server listening on ${server.url}`);
  } catch (error) {
    console.error(`crew-server: ${error.message}`);
    process.exit(2);
  }
}
