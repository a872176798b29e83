// The bridge script over the ports both shells give it, in chromium, the engine
// WebView2 is built on: the page at the Windows page origin, the port played by
// this test acting as the host. WebView2's carries messages both ways; WebKit's
// carries them to the host, and the host hands its own to the bridge's
// functions. The protocol over either is one.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { bridgeScript, startTestRig, until } from './harness.mjs';

const PAGE_ORIGIN = 'http://quorvane.localhost';

let rig;
before(async () => {
  rig = await startTestRig({ withoutCrewServer: true });
});
after(() => rig?.close());

// Each shell's port as the page sees it; window.__fromHost(data) is the host
// posting a text or a JSON value.
const PORTS = {
  // window.chrome.webview: postMessage to the host, "message" events from it.
  WebView2: function installWebViewPort() {
    const port = new EventTarget();
    port.postMessage = (message) => window.__toHost(message);
    Object.defineProperty(window, 'chrome', { value: { webview: port } });
    window.__fromHost = (data) => port.dispatchEvent(new MessageEvent('message', { data }));
  },
  // window.webkit's message handler to the host; the host evaluates one of two
  // functions with its message as a string, as the GTK shell does.
  WebKit: function installWebKitPort() {
    const handler = { postMessage: (message) => window.__toHost(message) };
    Object.defineProperty(window, 'webkit', { value: { messageHandlers: { quorvane: handler } } });
    window.__fromHost = (data) => (typeof data === 'string'
      ? window.__quorvane_host.text(data)
      : window.__quorvane_host.json(JSON.stringify(data)));
  },
};

// A page of the program's origin with the bridge installed before its script;
// host.received holds what the page posted, host.send posts to it.
async function openBridgePage(installPort) {
  const context = await rig.browser.newContext();
  await context.route(`${PAGE_ORIGIN}/**`, (route) =>
    route.fulfill({ contentType: 'text/html; charset=utf-8', body: '<!doctype html><title>page</title>' }));
  const page = await context.newPage();
  const problems = [];
  page.on('pageerror', (error) => problems.push(error));
  const received = [];
  await page.exposeFunction('__toHost', (message) => received.push(message));
  await page.addInitScript(installPort);
  await page.addInitScript(bridgeScript());
  await page.goto(`${PAGE_ORIGIN}/index.html`);
  const host = {
    received,
    send: (data) => page.evaluate((value) => window.__fromHost(value), data),
    async waitFor(count) {
      const end = Date.now() + 10000;
      while (received.length < count) {
        if (Date.now() > end) throw new Error(`waited for ${count} messages, got ${JSON.stringify(received)}`);
        await new Promise((resolve) => setTimeout(resolve, 10));
      }
    },
  };
  return { page, context, host, problems };
}

for (const [shell, installPort] of Object.entries(PORTS)) describe(`bridge over the ${shell} port`, () => {
  test('each call carries a number and settles with the answer that names it', async () => {
    const { page, context, host, problems } = await openBridgePage(installPort);
    await page.evaluate(() => {
      window.results = [];
      const keep = (name) => (promise) =>
        promise.then((value) => window.results.push([name, 'ok', value]),
          (error) => window.results.push([name, 'err', error instanceof Error, error.message]));
      keep('config')(window.quorvane.invoke('get_config'));
      keep('save')(window.quorvane.invoke('save_config', { cfg: { token: 'vdk_a\nb' } }));
      keep('autostart')(window.quorvane.autostart.isEnabled());
      keep('unserialisable')(window.quorvane.invoke('save_config', { big: 10n }));
    });
    await host.waitFor(4);
    assert.deepEqual(host.received, [
      'ready',
      'call\n1\nget_config\n{}',
      'call\n2\nsave_config\n{"cfg":{"token":"vdk_a\\nb"}}',
      'call\n3\nautostart.is_enabled\n{}',
    ]);
    // Answers in another order, one for no call, one not even an answer.
    await host.send({ id: 3, ok: true });
    await host.send({ id: 99, ok: 'stray' });
    await host.send({ something: 'else' });
    await host.send({ id: 2, err: 'Token fehlt' });
    await host.send({ id: 1, ok: { crew: 'veldmark', logPath: null } });
    await until(page, () => window.results.length === 4);
    const results = await page.evaluate(() => window.results);
    assert.deepEqual(results.sort(), [
      ['autostart', 'ok', true],
      ['config', 'ok', { crew: 'veldmark', logPath: null }],
      ['save', 'err', true, 'Token fehlt'],
      ['unserialisable', 'err', true, 'Do not know how to serialize a BigInt'],
    ].sort());
    assert.deepEqual(problems, []);
    await context.close();
  });

  // The facade is made of the host's table: each command under its page name,
  // its arguments as given; a name the host does not have never leaves the page.
  test('each command is offered under its page name, and a name the host lacks is refused in the page', async () => {
    const { page, context, host, problems } = await openBridgePage(installPort);
    const refused = await page.evaluate(async () => {
      const q = window.quorvane;
      q.outbox.oldest({ count: 0 });
      q.opener.openUrl({ url: 'https://veldmark.example/' });
      q.updater.downloadAndInstall();
      q.history.cancelImport();
      const errors = [];
      for (const name of ['outbox.oldest', 'get_configs', 'toString', '__proto__']) {
        await q.invoke(name).catch((error) => errors.push(error.message));
      }
      const frozen = Object.isFrozen(q) && Object.isFrozen(q.outbox) && Object.isFrozen(q.autostart);
      return { errors, frozen, commandsLeft: '__quorvane_commands' in window };
    });
    await host.waitFor(5);
    assert.deepEqual(host.received, [
      'ready',
      'call\n1\noutbox_oldest\n{"count":0}',
      'call\n2\nopener.open_url\n{"url":"https://veldmark.example/"}',
      'call\n3\nupdater.download_and_install\n{}',
      'call\n4\nhistory_import_cancel\n{}',
    ]);
    assert.deepEqual(refused, {
      errors: ['unknown command outbox.oldest', 'unknown command get_configs', 'unknown command toString', 'unknown command __proto__'],
      frozen: true,
      commandsLeft: false,
    });
    assert.deepEqual(problems, []);
    await context.close();
  });

  test('a batch reaches every listener line by line and is confirmed', async () => {
    const { page, context, host, problems } = await openBridgePage(installPort);
    await page.evaluate(async () => {
      window.seen = [];
      window.marks = [];
      await window.quorvane.listen('log-line', (e) => {
        window.seen.push('a:' + e.payload);
        if (e.payload === 'boom') throw new Error('listener failed');
      });
      await window.quorvane.listen('log-line', (e) => window.seen.push('b:' + e.payload));
      await window.quorvane.listen('log-line', (e) => window.marks.push([e.replay, e.place, e.position]));
      await window.quorvane.listen('log-switch', (e) => window.seen.push('switch:' + e.payload));
    });
    // The batch's first line says which lines were reported before, where each
    // line ends and where the log stands.
    await host.send('log-line\n7\n{"replay":1,"log":"00ab","offset":90,"ends":[15,21,88]}\n<Join> Ostrel\nboom\n\u00e4 \u2192 Crusader');
    // A batch without lines says the watcher moved to another channel's log.
    await host.send('log-line\n9\n{"replay":0,"log":"","offset":0,"ends":[],"switched":"PTU"}');
    await host.waitFor(3);
    assert.deepEqual(host.received, ['ready', 'taken\n7', 'taken\n9']);
    assert.deepEqual(await page.evaluate(() => window.seen), [
      'a:<Join> Ostrel', 'b:<Join> Ostrel', 'a:boom', 'b:boom',
      'a:\u00e4 \u2192 Crusader', 'b:\u00e4 \u2192 Crusader', 'switch:PTU',
    ]);
    assert.deepEqual(await page.evaluate(() => window.marks), [
      [true, { log: '00ab', offset: 15 }, null],
      [false, { log: '00ab', offset: 21 }, null],
      [false, { log: '00ab', offset: 88 }, { log: '00ab', offset: 90 }],
    ]);
    assert.deepEqual(problems, []);
    await context.close();
  });

  // An import's batch goes whole to each listener, and its promise holds the
  // confirmation, so the host sends the next only once the page has kept it.
  test('an old log\'s batch reaches each listener whole and is confirmed once its promise settles', async () => {
    const { page, context, host, problems } = await openBridgePage(installPort);
    await page.evaluate(async () => {
      window.seen = [];
      window.release = null;
      await window.quorvane.listen('history-lines', (e) => {
        window.seen.push(e.payload);
        return new Promise((resolve) => { window.release = resolve; });
      });
      await window.quorvane.listen('history-import', (e) => window.seen.push(e.payload));
    });
    await host.send('history-lines\n4\n{"replay":0,"log":"00ab","offset":30,"ends":[12,30],'
      + '"path":"C:\\\\SC\\\\LIVE\\\\logbackups\\\\a.log","channel":"LIVE","index":1,"logs":3,"last":false}'
      + '\n<Jump> one\n\u00e4 two');
    await host.send('history-import\n5\n{"state":"progress","logs":3,"logsDone":0,"lines":9,"linesDone":2}');
    await host.waitFor(2);
    assert.deepEqual(host.received, ['ready', 'taken\n5']);
    await page.evaluate(() => window.release());
    await host.waitFor(3);
    assert.deepEqual(host.received, ['ready', 'taken\n5', 'taken\n4']);
    assert.deepEqual(await page.evaluate(() => window.seen), [
      {
        fp: '00ab', path: 'C:\\SC\\LIVE\\logbackups\\a.log', channel: 'LIVE', log: 1, logs: 3,
        lines: [[12, '<Jump> one'], [30, '\u00e4 two']], last: false,
      },
      { state: 'progress', logs: 3, logsDone: 0, lines: 9, linesDone: 2 },
    ]);
    assert.deepEqual(problems, []);
    await context.close();
  });

  // After a reload the host's watcher runs on while the new page still loads
  // its settings and rules before it listens.
  test('a batch that comes before any listener waits for the first one and is confirmed then', async () => {
    const { page, context, host, problems } = await openBridgePage(installPort);
    await host.send('log-line\n1\n{"replay":0,"log":"00ab","offset":10,"ends":[5,10]}\nfirst\nsecond');
    await host.send('log-line\n2\n{"replay":0,"log":"00ab","offset":20,"ends":[20]}\nthird');
    await host.send('other-event\n3\n{"replay":0,"log":"00ab","offset":20,"ends":[20]}\nfor nobody');
    await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 50)));
    assert.deepEqual(host.received, ['ready']);
    await page.evaluate(async () => {
      window.seen = [];
      await window.quorvane.listen('log-line', (e) => window.seen.push(e.payload));
    });
    await host.waitFor(3);
    assert.deepEqual(host.received, ['ready', 'taken\n1', 'taken\n2']);
    assert.deepEqual(await page.evaluate(() => window.seen), ['first', 'second', 'third']);
    assert.deepEqual(problems, []);
    await context.close();
  });
  // The host gives a batch up once the page has kept what it made of it (the
  // reports of its lines are with the host), not when the listeners return;
  // a batch posted again to the same document is confirmed again, once kept,
  // but its lines do not run twice.
  test('a batch is confirmed once its listeners kept it, and one posted twice runs once', async () => {
    const { page, context, host, problems } = await openBridgePage(installPort);
    await page.evaluate(async () => {
      window.seen = [];
      window.keep = [];
      await window.quorvane.listen('log-line', (e) => {
        window.seen.push(e.payload);
        if (e.position) return new Promise((resolve) => window.keep.push(resolve));
        return undefined;
      });
    });
    const batch = 'log-line\n5\n{"replay":0,"log":"00ab","offset":20,"ends":[10,20]}\nfirst\nsecond';
    await host.send(batch);
    await host.send(batch);
    await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 50)));
    assert.deepEqual(host.received, ['ready']);
    await page.evaluate(() => window.keep.forEach((resolve) => resolve()));
    await host.waitFor(3);
    assert.deepEqual(host.received, ['ready', 'taken\n5', 'taken\n5']);
    // Kept already: confirmed at once, and still not run again.
    await host.send(batch);
    await host.send('log-line\n6\n{"replay":0,"log":"00ab","offset":30,"ends":[30]}\nthird');
    await host.waitFor(4);
    await page.evaluate(() => window.keep.forEach((resolve) => resolve()));
    await host.waitFor(5);
    assert.deepEqual(host.received.slice(3), ['taken\n5', 'taken\n6']);
    assert.deepEqual(await page.evaluate(() => window.seen), ['first', 'second', 'third']);
    assert.deepEqual(problems, []);
    await context.close();
  });
});
