// The page as a client of the reference crew server: status lights per
// outcome, MAYDAY and broadcast polling, the pilot's own MAYDAY, the poll
// timer. Polls are triggered by calling the page's pollComms directly.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import {
  startTestRig, startTestCrewServer, settled, idle, until, tones, savedConfig, openWithPilot, calls,
} from './harness.mjs';
import { gameLine } from './fixtures/game-lines.mjs';

let rig;

before(async () => {
  rig = await startTestRig();
});
after(() => rig?.close());

const classOf = (page, selector) => page.locator(selector).getAttribute('class');
const textOf = (page, selector) => page.locator(selector).textContent();
const lights = async (page) => [await classOf(page, '#pVps'), await classOf(page, '#pTok'), await textOf(page, '#dSync')];
const greyLights = (page) => page.evaluate(() => {
  setStatus({});
  document.getElementById('dSync').textContent = '—';
});
const poll = (page) => page.evaluate(() => pollComms());
const banner = async (page) => [await classOf(page, '#banner'), await textOf(page, '#bannerKind'), await textOf(page, '#bannerText')];
// Closes the banner and every one waiting behind it.
const closeBanners = (page) => page.evaluate(() => {
  while (banners.shown) hideBanner();
});
const feedRows = (page) => page.locator('#feed .ev').evaluateAll((rows) =>
  rows.map((row) => [row.className, row.children[1].textContent, row.children[2].textContent]));

describe('with a valid token', () => {
  let page;
  let dialogs;
  let answer;
  let problems;
  let context;

  before(async () => {
    ({ page, context, dialogs, answer, problems } = await openWithPilot(rig));
  });
  after(async () => {
    await context.close();
    assert.deepEqual(problems, []);
  });

  // Chromium retries a request once when a kept-alive connection closes
  // without a reply, so "no reply" drops two attempts; the reset clears any
  // drop left over when the request went out on a fresh connection.
  const NO_REPLY = { mode: 'drop', count: 2 };
  const faultCases = [
    ['401', { mode: 'status', status: 401 }, 'dot ok', 'dot bad'],
    ['503', { mode: 'status', status: 503 }, 'dot ok', 'dot ok'],
    ['no reply', NO_REPLY, 'dot bad', 'dot'],
    // Followed, the redirect would come back as a GET whose 200 reads as delivered.
    ['redirected', { mode: 'redirect' }, 'dot bad', 'dot'],
  ];

  // sendReport alone: a shown event writes "Letzter Sync" by itself as well.
  test('a report sets VPS, Token and "Letzter Sync" by its outcome', async () => {
    for (const [name, fault, vps, tok] of faultCases) {
      await greyLights(page);
      await rig.crew.faults({ count: 1, path: '/api/oplog', ...fault });
      await page.evaluate(() => sendReport({
        rid: 'r-1', path: '/api/oplog/veldmark', body: JSON.stringify({ player: 'Ostrel', type: 'death', ts: Date.now(), rid: 'r-1' }),
      }));
      await idle(page);
      await rig.crew.reset();
      const [vpsNow, tokNow, sync] = await lights(page);
      assert.deepEqual([vpsNow, tokNow], [vps, tok], name);
      if (vps === 'dot bad') assert.equal(sync, '—', name + ' leaves "Letzter Sync"');
      else assert.match(sync, /^\d\d:\d\d:\d\d$/, name);
    }
  });

  // The Windows host makes the web view anew after a runtime update only then.
  test('the page is quiet only while no report is on its way and no banner is up', async () => {
    await idle(page);
    await page.evaluate(() => hideBanner());
    assert.equal(await page.evaluate(() => pageIsQuiet()), true);
    await rig.crew.faults({ count: 1, path: '/api/oplog', mode: 'delay', ms: 1000 });
    await page.evaluate(() => {
      window.__sent = sendReport({
        rid: 'r-q', path: '/api/oplog/veldmark', body: JSON.stringify({ player: 'Ostrel', type: 'death', ts: Date.now(), rid: 'r-q' }),
      });
    });
    assert.equal(await page.evaluate(() => pageIsQuiet()), false);
    await page.evaluate(() => window.__sent);
    await rig.crew.reset();
    assert.equal(await page.evaluate(() => pageIsQuiet()), true);
    await page.evaluate(() => showBanner('mayday', 'MAYDAY', 'Calindra'));
    assert.equal(await page.evaluate(() => pageIsQuiet()), false);
    await page.evaluate(() => hideBanner());
    assert.equal(await page.evaluate(() => pageIsQuiet()), true);
  });

  test('the token probe sets VPS and Token by its outcome and never "Letzter Sync"', async () => {
    for (const [name, fault, vps, tok] of faultCases) {
      await greyLights(page);
      await rig.crew.faults({ count: 1, path: '/api/oplog', ...fault });
      await poll(page);
      await rig.crew.reset();
      assert.deepEqual(await lights(page), [vps, tok, '—'], name);
    }
  });

  test('the polled checks ask with cache mode "no-store", everything else with the default', async () => {
    const fetches = await page.evaluate(() => window.__fetches);
    for (const f of fetches) {
      const polled = f.method === 'GET' && /\/api\/(notruf|broadcast)\/veldmark$/.test(f.url);
      assert.equal(f.cache, polled ? 'no-store' : 'default', f.url);
    }
    assert.ok(fetches.some((f) => f.cache === 'no-store'));
  });

  test('a MAYDAY call is shown once per "ts"; a new "ts" shows again, a text "1" differs from 1', async () => {
    await rig.crew.notruf({ ts: 1, player: 'Calindra', loc: 'Daymar', info: 'Schiff in Not' });
    await poll(page);
    assert.deepEqual(await banner(page), ['banner show mayday', 'MAYDAY', 'Calindra · Daymar — Schiff in Not']);
    await page.click('#banner .bc');
    await poll(page);
    assert.equal(await classOf(page, '#banner'), 'banner');
    await rig.crew.notruf({ ts: '1', player: 'Calindra' });
    await poll(page);
    assert.deepEqual(await banner(page), ['banner show mayday', 'MAYDAY', 'Calindra']);
  });

  test('MAYDAY texts and calls that are no calls', async () => {
    const cases = [
      [{ ts: 10, player: 'Vos', info: 'Schiff in Not' }, 'Vos — Schiff in Not'],
      [{ ts: 11, loc: 'Yela' }, '? · Yela'],
      [{ ts: 12, player: '', loc: '', info: '' }, '?'],
      // Fields that are no text: a number is written out, anything else counts
      // as missing (an object whose "toString" is no function cannot even be joined).
      [{ ts: 13, player: { toString: 1, valueOf: 1 }, loc: ['Yela', 'Daymar'], info: true }, '?'],
      [{ ts: 14, player: 42, loc: 'Yela' }, '42 · Yela'],
      [{ ts: 0, player: 'Zero' }, null],
      [{ ts: '', player: 'Empty' }, null],
      [{ player: 'NoTs' }, null],
    ];
    for (const [call, shown] of cases) {
      await closeBanners(page);
      await rig.crew.notruf(call);
      await poll(page);
      const [cls, , text] = await banner(page);
      if (shown === null) assert.equal(cls, 'banner', JSON.stringify(call));
      else assert.equal(text, shown, JSON.stringify(call));
    }
  });

  test('a broadcast is shown once per "id", with its sender in the label', async () => {
    await rig.crew.broadcast({ id: 7, from: 'Command', text: 'Sammeln bei Orison' });
    await poll(page);
    assert.deepEqual(await banner(page), ['banner show', 'Crew-Funk · Command', 'Sammeln bei Orison']);
    await closeBanners(page);
    await poll(page);
    assert.equal(await classOf(page, '#banner'), 'banner');
    await rig.crew.broadcast({ id: 8 });
    await poll(page);
    assert.deepEqual(await banner(page), ['banner show', 'Crew-Funk', '']);
    await rig.crew.broadcast({ id: 9, from: { toString: 1 }, text: { toString: 1, valueOf: 1 } });
    await poll(page);
    assert.deepEqual(await banner(page), ['banner show', 'Crew-Funk', '']);
    await closeBanners(page);
    await rig.crew.broadcast({ id: 0, text: 'nothing' });
    await poll(page);
    assert.equal(await classOf(page, '#banner'), 'banner');
  });

  // Two copies of a crew server behind one address, answering in turns.
  test('calls and broadcasts that come back in turns sound once each', async () => {
    const before = (await tones(page)).tones.length;
    for (const turn of [70, 71, 70, 71, 70]) {
      await rig.crew.notruf({ ts: turn, player: `Turn${turn}` });
      await rig.crew.broadcast({ id: turn, text: `Turn${turn}` });
      await poll(page);
    }
    const played = (await tones(page)).tones.slice(before).map((tone) => tone.type);
    assert.deepEqual(played, ['square', 'square', 'square', 'square', 'sine', 'sine',
      'square', 'square', 'square', 'square', 'sine', 'sine']);
    assert.deepEqual(await banner(page), ['banner show mayday', 'MAYDAY', 'Turn71']);
    await closeBanners(page);
  });

  test('a MAYDAY keeps the banner until it is closed, whatever comes; each call and broadcast gets a feed row', async () => {
    const before = (await tones(page)).tones.length;
    const rowsBefore = (await feedRows(page)).length;
    await rig.crew.notruf({ ts: 20, player: 'Both' });
    await rig.crew.broadcast({ id: 20, from: 'Command', text: 'Both' });
    await poll(page);
    assert.deepEqual(await banner(page), ['banner show mayday', 'MAYDAY', 'Both']);
    const played = (await tones(page)).tones.slice(before).map((tone) => tone.type);
    assert.deepEqual(played, ['square', 'square', 'square', 'square', 'sine', 'sine']);
    // Later: a broadcast and the greeting wait behind it, a second call goes in front.
    await rig.crew.broadcast({ id: 21, from: 'Command', text: 'Spaeter' });
    await poll(page);
    await page.evaluate(() => showBanner('broadcast', 'Bordfunk online', 'Pilot Ostrel'));
    assert.deepEqual(await banner(page), ['banner show mayday', 'MAYDAY', 'Both']);
    await rig.crew.notruf({ ts: 22, player: 'Zweiter' });
    await poll(page);
    assert.deepEqual(await banner(page), ['banner show mayday', 'MAYDAY', 'Zweiter']);
    const shownInTurn = [];
    while (await page.evaluate(() => banners.shown !== null)) {
      shownInTurn.push((await banner(page)).slice(1).join(': '));
      await page.click('#banner .bc');
    }
    assert.deepEqual(shownInTurn, ['MAYDAY: Zweiter', 'MAYDAY: Both', 'Bordfunk online: Pilot Ostrel']);
    assert.deepEqual((await feedRows(page)).slice(0, -rowsBefore || undefined), [
      ['ev kind-mayday', 'MAYDAY', 'Zweiter'],
      ['ev kind-broadcast', 'Crew-Funk · Command', 'Spaeter'],
      ['ev kind-broadcast', 'Crew-Funk · Command', 'Both'],
      ['ev kind-mayday', 'MAYDAY', 'Both'],
    ]);
    assert.equal(await textOf(page, '#dCount'), '0', 'no event counted');
  });

  test('markup in server fields is shown as text', async () => {
    await rig.crew.notruf({ ts: 30, player: '<img src=x onerror="window.__pwned=1">', info: '<b>fett</b>' });
    await poll(page);
    assert.equal(await textOf(page, '#bannerText'), '<img src=x onerror="window.__pwned=1"> — <b>fett</b>');
    await closeBanners(page);
    await rig.crew.broadcast({ id: 30, from: '<i>Cmd</i>', text: '<script>window.__pwned=2</script>' });
    await poll(page);
    assert.deepEqual((await banner(page)).slice(1), ['Crew-Funk · <i>Cmd</i>', '<script>window.__pwned=2</script>']);
    assert.equal(await page.locator('#banner img, #banner b, #banner i, #banner script, #feed img, #feed b, #feed i, #feed script').count(), 0);
    assert.equal(await page.evaluate(() => window.__pwned), undefined);
  });

  test('a check is read whatever its status; no JSON or no reply means nothing new', async () => {
    const notrufUrl = rig.crew.url + '/api/notruf/veldmark';
    await closeBanners(page);
    await page.route(notrufUrl, (route) => route.fulfill({
      status: 404, contentType: 'application/json', body: '{"ts":40,"player":"Via404"}',
      headers: { 'Access-Control-Allow-Origin': '*' },
    }));
    await poll(page);
    assert.equal(await textOf(page, '#bannerText'), 'Via404');
    await page.unroute(notrufUrl);

    await closeBanners(page);
    await page.route(notrufUrl, (route) => route.fulfill({
      status: 200, body: 'kein JSON', headers: { 'Access-Control-Allow-Origin': '*' },
    }));
    await poll(page);
    await page.unroute(notrufUrl);
    await rig.crew.notruf({ ts: 40, player: 'Via404' });
    await rig.crew.faults({ ...NO_REPLY, path: '/api/broadcast' });
    await greyLights(page);
    await poll(page);
    await rig.crew.reset();
    assert.equal(await classOf(page, '#banner'), 'banner');
    assert.deepEqual((await lights(page)).slice(0, 2), ['dot ok', 'dot ok'], 'only the probe set the lights');
  });

  const sendMayday = async () => {
    dialogs.length = 0;
    await greyLights(page);
    await page.evaluate(() => sendMayday());
    assert.equal(await textOf(page, '#btnMayday'), '🆘 MAYDAY senden', 'button text restored');
  };
  const maydayPosts = async () =>
    (await rig.crew.received()).filter((r) => r.method === 'POST' && r.path === '/api/notruf/veldmark');

  test('MAYDAY declined at the question: nothing is sent', async () => {
    await rig.crew.reset();
    answer.accept = false;
    await sendMayday();
    answer.accept = true;
    assert.deepEqual(dialogs, ['MAYDAY an die ganze Crew senden?']);
    assert.deepEqual(await maydayPosts(), []);
  });

  test('MAYDAY sent: handle and last location, banner, Token light; it comes back in the next check', async () => {
    await rig.crew.reset();
    await page.evaluate((line) => window.__host.emit([line]), gameLine.jurisdiction('Hurston'));
    await idle(page);
    await sendMayday();
    assert.deepEqual(dialogs, ['MAYDAY an die ganze Crew senden?']);
    const [post] = await maydayPosts();
    assert.equal(post.body, '{"player":"Ostrel","loc":"Hurston","info":"Schiff in Not"}');
    assert.equal(post.authorization, 'Bearer vdk_good');
    assert.equal(post.contentType, 'application/json');
    assert.deepEqual(await banner(page), ['banner show mayday', 'MAYDAY GESENDET', 'Ostrel · Hurston']);
    assert.deepEqual((await lights(page)).slice(0, 2), ['dot', 'dot ok'], 'VPS untouched, Token ok');

    await poll(page);
    assert.deepEqual(await banner(page), ['banner show mayday', 'MAYDAY', 'Ostrel · Hurston — Schiff in Not']);
  });

  test('MAYDAY failures are told in a message box', async () => {
    const cases = [
      [{ mode: 'status', status: 401 }, 'MAYDAY abgelehnt: Token ungueltig (401). Token in den Einstellungen pruefen.', 'dot bad'],
      [{ mode: 'status', status: 503 }, 'MAYDAY-Fehler: HTTP 503', 'dot'],
      [NO_REPLY, 'MAYDAY-Fehler: keine Verbindung', 'dot'],
      // Followed, the redirect would come back as a GET and its 200 would read as sent.
      [{ mode: 'redirect' }, 'MAYDAY-Fehler: keine Verbindung', 'dot'],
    ];
    for (const [fault, message, tokenLight] of cases) {
      await rig.crew.faults({ count: 1, path: '/api/notruf', ...fault });
      await sendMayday();
      await rig.crew.reset();
      assert.deepEqual(dialogs, ['MAYDAY an die ganze Crew senden?', message]);
      assert.deepEqual((await lights(page)).slice(0, 2), ['dot', tokenLight], message);
    }
  });

  test('overlapping MAYDAY calls: the button gets its own text back only when the last one has ended', async () => {
    const notrufUrl = '**/api/notruf/veldmark';
    const held = [];
    let posts = 0;
    await page.route(notrufUrl, (route) => {
      if (route.request().method() === 'POST' && ++posts === 2) held.push(route);
      else route.continue();
    });
    dialogs.length = 0;
    await page.evaluate(() => {
      sendMayday();
      sendMayday();
    });
    while (held.length === 0) await page.waitForTimeout(20);
    await until(page, () => window.__fetchesPending === 1);
    assert.equal(await textOf(page, '#btnMayday'), 'sende...', 'the second call is still under way');
    await held[0].continue();
    await idle(page);
    await page.unroute(notrufUrl);
    assert.equal(await textOf(page, '#btnMayday'), '🆘 MAYDAY senden');
    assert.deepEqual(dialogs, ['MAYDAY an die ganze Crew senden?', 'MAYDAY an die ganze Crew senden?']);
  });

  test('the button reads "sende..." while the call is under way', async () => {
    await rig.crew.faults({ count: 1, mode: 'hang', path: '/api/notruf' });
    await page.click('#btnMayday');
    await until(page, () => document.getElementById('btnMayday').textContent === 'sende...');
  });
});

describe('without a token', () => {
  test('no probe, reports go out with "Bearer " alone and the 401 turns Token red; MAYDAY stops at once', async () => {
    await rig.crew.reset();
    const { page, context, dialogs } = await rig.open({ config: savedConfig(rig.crew.url, { token: '' }) });
    await settled(page);
    await page.evaluate((lines) => window.__host.emit(lines), [gameLine.login('Ostrel'), gameLine.death('Calindra')]);
    await idle(page);
    const posts = (await rig.crew.received()).filter((r) => r.method === 'POST');
    // "Bearer " loses its trailing space to fetch's header normalisation.
    assert.deepEqual(posts.map((r) => [r.path, r.authorization]), [['/api/oplog/veldmark', 'Bearer']]);
    assert.deepEqual((await lights(page)).slice(0, 2), ['dot ok', 'dot bad']);

    await page.click('#btnMayday');
    while (dialogs.length === 0) await page.waitForTimeout(20);
    assert.deepEqual(dialogs, ['Kein Token gesetzt - erst in den Einstellungen eintragen.']);
    assert.equal((await rig.crew.received()).filter((r) => r.path === '/api/notruf/veldmark' && r.method === 'POST').length, 0);
    await context.close();
  });
});

describe('poll timer, stored address, first MAYDAY', () => {
  test('a cycle every 30 s; a base with a trailing slash is used as stored', async () => {
    await rig.crew.reset();
    const { page, context } = await rig.open({ config: savedConfig(rig.crew.url + '/') }, {
      beforeGoto: (p) => p.clock.install(),
    });
    await settled(page);
    const cycle = ['POST //api/oplog/veldmark', 'GET //api/notruf/veldmark', 'GET //api/broadcast/veldmark'];
    const seen = async () => (await rig.crew.received()).map((r) => `${r.method} ${r.path}`);
    assert.deepEqual(await seen(), ['GET //static/vdk/rules.json', ...cycle]);
    await page.clock.runFor(29000);
    await idle(page);
    assert.equal((await seen()).length, 4);
    await page.clock.runFor(1000);
    await idle(page);
    assert.deepEqual(await seen(), ['GET //static/vdk/rules.json', ...cycle, ...cycle]);

    // Before any handle or location: "Pilot" and empty text, never null.
    await page.evaluate(() => sendMayday());
    const call = (await rig.crew.received()).find((r) => r.path === '//api/notruf/veldmark' && r.method === 'POST');
    assert.equal(call.body, '{"player":"Pilot","loc":"","info":"Schiff in Not"}');
    await context.close();
  });
});

describe('calls from before this run', () => {
  test('a call shown in an earlier run or over an hour old is shown without its tone; the host keeps what was shown', async () => {
    const now = Date.now();
    const call = (ts) => ({ ts, player: 'Calindra', loc: 'Daymar' });
    // [case, what an earlier run showed last, the server's call and broadcast, label, tones]
    const cases = [
      ['new', {}, call(now - 60_000), { id: 'b1', text: 'Neu' }, 'MAYDAY', ['square', 'square', 'square', 'square', 'sine', 'sine']],
      ['both shown in an earlier run', { notruf: now - 60_000, broadcast: 'b1' }, call(now - 60_000), { id: 'b1', text: 'Alt' },
        'MAYDAY', []],
      ['an earlier run showed another', { notruf: now - 120_000, broadcast: 'b0' }, call(now - 60_000), { id: 'b1' },
        'MAYDAY', ['square', 'square', 'square', 'square', 'sine', 'sine']],
      ['three hours and five minutes old', {}, call(now - (3 * 60 + 5) * 60_000), {}, 'MAYDAY (vor 3 Std. 5 Min.)', []],
      ['three days old', {}, call(now - 3 * 24 * 3600_000 - 1000), {}, 'MAYDAY (vor 3 Tagen)', []],
      ['a "ts" that is no time in milliseconds', {}, call(1_700_000_000), {}, 'MAYDAY', ['square', 'square', 'square', 'square']],
    ];
    for (const [name, lastShown, notruf, broadcast, label, played] of cases) {
      await rig.crew.reset();
      await rig.crew.notruf(notruf);
      await rig.crew.broadcast(broadcast);
      const { page, context, problems } = await rig.open({ config: savedConfig(rig.crew.url), lastShown });
      await settled(page);
      assert.deepEqual(await banner(page), ['banner show mayday', label, 'Calindra · Daymar'], name);
      assert.deepEqual((await tones(page)).tones.map((tone) => tone.type), played, name);
      assert.deepEqual((await feedRows(page)).at(-1), ['ev kind-mayday', label, 'Calindra · Daymar'], name);
      const kept = await page.evaluate(() => window.__host.lastShown);
      assert.deepEqual(kept, { notruf: notruf.ts, broadcast: broadcast.id ?? lastShown.broadcast ?? null }, name);
      assert.deepEqual(problems, [], name);
      await context.close();
    }
  });
});

describe('redirects', () => {
  test('a check redirected to another server is not followed: its call is not shown', async () => {
    const other = await startTestCrewServer();
    try {
      await rig.crew.reset();
      await other.notruf({ ts: Date.now(), player: 'Fremd', info: 'nicht von der Crew' });
      const { page, context, problems } = await openWithPilot(rig);
      await closeBanners(page);
      await rig.crew.faults({ count: 1, mode: 'redirect', to: other.url + '/api/notruf/veldmark', path: '/api/notruf' });
      await poll(page);
      assert.equal(await classOf(page, '#banner'), 'banner');
      assert.deepEqual(await other.received(), [], 'the other server was never asked');
      assert.deepEqual(problems, []);
      await context.close();
    } finally {
      await other.close();
    }
  });
});

describe('an https server that cannot be reached', () => {
  test('the host is asked whether its certificate is trusted; its "untrusted" is told beside the VPS light until a reply comes', async () => {
    // [case, base, the host's word, the words shown, the host asked]
    const cases = [
      ['untrusted', 'https://127.0.0.1:9', 'untrusted', 'Zertifikat nicht vertrauenswürdig', true],
      ['no word from the host', 'https://127.0.0.1:9', null, '', true],
      ['plain http is never asked', 'http://127.0.0.1:9', 'untrusted', '', false],
    ];
    for (const [name, base, certificate, words, asked] of cases) {
      const { page, context, problems } = await rig.open({ config: savedConfig(base), certificate });
      await settled(page);
      await until(page, () => document.getElementById('pVps').className === 'dot bad');
      await idle(page);
      const checks = (await calls(page)).filter(([command]) => command === 'server_certificate');
      assert.deepEqual(checks, asked ? [['server_certificate', { url: base + '/' }]] : [], name);
      assert.equal(await textOf(page, '#pVpsWhy'), words, name);
      // Once a reply comes the words go.
      await page.evaluate((url) => (state.cfg.base = url), rig.crew.url);
      await poll(page);
      assert.deepEqual([await classOf(page, '#pVps'), await textOf(page, '#pVpsWhy')], ['dot ok', ''], name);
      assert.deepEqual(problems, [], name);
      await context.close();
    }
  });
});
