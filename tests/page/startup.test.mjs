// Start-up inside the host: order of the host calls, rules loading, parser
// failure, watcher result, update offer.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import {
  startTestRig, startTestCrewServer, settled, idle, until, calls, tones, savedConfig,
} from './harness.mjs';
import { gameLine } from './fixtures/game-lines.mjs';

let rig;

before(async () => {
  rig = await startTestRig();
});
after(() => rig?.close());

const text = (page, selector) => page.locator(selector).textContent();
const dotClass = (page, id) => page.locator('#' + id).getAttribute('class');

describe('start-up order', () => {
  test('config first, log-line listener before start_watcher, polls and update check after it', async () => {
    await rig.crew.reset();
    const lines = [gameLine.login('Ostrel'), gameLine.jurisdiction('Crusader'), gameLine.spawn()];
    const { page, context, problems } = await rig.open({
      config: savedConfig(rig.crew.url), initialLines: lines,
    });
    await settled(page);

    // The reports of the lines go to the outbox as they come; what an earlier run
    // left there is asked for before the first line.
    const names = (await calls(page)).map(([name, arg]) => (name === 'listen' ? 'listen ' + arg : name))
      .filter((name) => !['outbox_add', 'outbox_remove', 'history_keep'].includes(name));
    assert.deepEqual(names, ['get_config', 'autostart.is_enabled', 'page_started', 'outbox_oldest', 'listen log-line', 'listen log-switch',
      'listen history-lines', 'listen history-import', 'start_watcher', 'last_shown', 'updater.check']);

    // Every line sent at the watcher's start reached the page.
    assert.equal(await page.locator('#feed .ev').count(), 2);
    assert.equal(await text(page, '#dHandle'), 'Ostrel');

    // The rules first, then one poll cycle: probe, MAYDAY check, broadcast check.
    const received = await rig.crew.received();
    const notReports = received.filter((r) => r.method === 'GET' || r.body === '{}');
    assert.deepEqual(notReports.map((r) => `${r.method} ${r.path}`), [
      'GET /static/vdk/rules.json', 'POST /api/oplog/veldmark', 'GET /api/notruf/veldmark', 'GET /api/broadcast/veldmark',
    ]);
    assert.equal(notReports[1].authorization, 'Bearer vdk_good');

    assert.equal(await dotClass(page, 'pSc'), 'dot ok');
    assert.equal(await dotClass(page, 'pWatch'), 'dot ok');
    assert.equal(await page.locator('#setup').isVisible(), false, 'a saved token keeps the dashboard');
    assert.deepEqual(problems, []);
    await context.close();
  });

  test('saved crew and crew name are overridden, an empty base falls back to the built-in server', async () => {
    const { page, context, blocked } = await rig.open({
      config: savedConfig('', { crew: 'other', crewName: 'Other', token: '' }),
    });
    await settled(page);
    const cfg = await page.evaluate(() => state.cfg);
    assert.equal(cfg.crew, 'veldmark');
    assert.equal(cfg.crewName, 'Veldmark');
    assert.equal(cfg.base, 'https://crew.veldmark.example');
    assert.ok(blocked.includes('https://crew.veldmark.example/static/vdk/rules.json'));
    assert.equal(await page.locator('#setup').isVisible(), true, 'no token opens the setup form');
    await context.close();
  });

  test('a settings file the host kept aside is told in the feed as text, and left out of the record', async () => {
    const notice = 'Die Einstellungsdatei war nicht lesbar (<b>x</b>) und liegt jetzt als config.json.unreadable-1 daneben.';
    const { page, context } = await rig.open({ config: { ...savedConfig(rig.crew.url), settingsNotice: notice } });
    await settled(page);
    assert.equal(await page.evaluate(() => 'settingsNotice' in state.cfg), false);
    const row = page.locator('#feed .kind-notice');
    assert.equal(await row.count(), 1);
    assert.match(await row.textContent(), /Einstellungen.*nicht lesbar \(<b>x<\/b>\)/);
    assert.equal(await page.locator('#setup').isVisible(), false, 'the stored token keeps the dashboard');
    await context.close();
  });

  test('a failing get_config leaves the defaults and opens the setup form', async () => {
    const { page, context } = await rig.open({ config: { reject: { message: 'gone' } } });
    await settled(page);
    const cfg = await page.evaluate(() => state.cfg);
    assert.deepEqual(cfg, {
      crew: 'veldmark', crewName: 'Veldmark', token: '',
      brand: { primary: '#39c6e6', logo: null }, base: 'https://crew.veldmark.example',
    });
    assert.equal(await page.locator('#setup').isVisible(), true);
    assert.equal(await text(page, '#crewName'), 'Veldmark');
    await context.close();
  });

  for (const [name, watcherResult, light] of [
    ['not found', false, 'dot warn'],
    ['failed call', { reject: { message: 'boom' } }, 'dot warn'],
  ]) {
    test(`start_watcher ${name}: SC light "${light}", Watcher light ok`, async () => {
      const { page, context } = await rig.open({ config: savedConfig(rig.crew.url), watcherResult });
      await settled(page);
      assert.equal(await dotClass(page, 'pSc'), light);
      assert.equal(await dotClass(page, 'pWatch'), 'dot ok');
      await context.close();
    });
  }
});

describe('rules and parser', () => {
  const greeted = async (page) => {
    await page.evaluate((line) => window.__host.emit([line]), gameLine.login('Ostrel'));
    await idle(page);
    return page.evaluate(() => state.handle);
  };

  test('no parser script: the "Fehler" banner with its alarm, lines dropped, the rest of start-up runs', async () => {
    await rig.crew.reset();
    const { page, context } = await rig.open({ config: savedConfig(rig.crew.url, { token: '' }) }, {
      beforeGoto: (p) => p.route('**/core/parser.js', (route) => route.fulfill({ status: 404, body: '' })),
    });
    await settled(page);
    assert.equal(await page.locator('#banner').getAttribute('class'), 'banner show mayday');
    assert.equal(await text(page, '#bannerKind'), 'Fehler');
    assert.equal(await text(page, '#bannerText'), 'Parser-Regeln nicht geladen');
    assert.deepEqual((await tones(page)).tones.map((t) => t.type), ['square', 'square', 'square', 'square']);

    assert.equal(await greeted(page), null);
    assert.equal(await page.locator('#feed .ev').count(), 0);

    const names = (await calls(page)).map(([callName]) => callName);
    assert.deepEqual(names.slice(-4), ['listen', 'start_watcher', 'last_shown', 'updater.check']);
    const polled = (await rig.crew.received()).map((r) => r.path);
    assert.ok(polled.includes('/api/notruf/veldmark') && polled.includes('/api/broadcast/veldmark'));
    assert.equal(await page.locator('#setup').isVisible(), true);
    await context.close();
  });

  const REFUSED = 'Parser-Regeln der Crew fehlerhaft – eingebaute Regeln aktiv';
  // [name, the server's rules, handle after a built-in login line, banner text]
  const serverRules = [
    ['not found: the built-in copy', undefined, 'Ostrel', null],
    ['not JSON: the built-in copy', '<html>oops</html>', 'Ostrel', null],
    ['a working copy replaces the built-in one', { handle: { login: 'Pilot=(\\w+)' }, events: [] }, null, null],
    ['without "handle": the built-in copy, and the banner says so', { events: [] }, 'Ostrel', REFUSED],
    ['a pattern that does not compile: the built-in copy, and the banner says so', { handle: { login: '([' } }, 'Ostrel', REFUSED],
  ];
  for (const [name, rules, handleAfterLogin, banner] of serverRules) {
    test(`server rules ${name}`, async () => {
      const server = await startTestCrewServer({ rules });
      const { page, context } = await rig.open({ config: savedConfig(server.url) });
      await settled(page);
      if (banner) {
        assert.equal(await page.locator('#banner').getAttribute('class'), 'banner show mayday');
        assert.equal(await text(page, '#bannerKind'), 'Fehler');
        assert.equal(await text(page, '#bannerText'), banner);
        assert.equal((await tones(page)).tones.length, 4, 'the alarm sounds once');
      } else {
        assert.notEqual(await text(page, '#bannerKind'), 'Fehler');
      }
      assert.equal(await greeted(page), handleAfterLogin);
      if (rules?.handle?.login === 'Pilot=(\\w+)') {
        await page.evaluate(() => window.__host.emit(['Pilot=Zed']));
        await idle(page);
        assert.equal(await page.evaluate(() => state.handle), 'Zed');
      }
      await context.close();
      await server.close();
    });
  }

  test('a refused crew copy and no built-in one: no parser, "Parser-Regeln nicht geladen"', async () => {
    const server = await startTestCrewServer({ rules: { events: [] } });
    const { page, context } = await rig.open({ config: savedConfig(server.url) }, {
      beforeGoto: (p) => p.route('**/core/rules.json', (route) => route.fulfill({ status: 404, body: '' })),
    });
    await settled(page);
    assert.equal(await text(page, '#bannerText'), 'Parser-Regeln nicht geladen');
    assert.equal(await greeted(page), null);
    await context.close();
    await server.close();
  });

  // A crew server that keeps the rules to itself must not hold start-up.
  for (const [name, fault, waitMs] of [
    ['never answers: the built-in copy after the wait', { mode: 'hang' }, 30000],
    ['sends without end: the built-in copy once the size is past', { mode: 'endless' }, 15000],
  ]) {
    test(`server rules ${name}`, async () => {
      const server = await startTestCrewServer();
      await server.faults({ count: 1, path: '/static/vdk/rules.json', ...fault });
      const { page, context } = await rig.open({ config: savedConfig(server.url) });
      await until(page, () => window.__host.calls.some(([call]) => call === 'start_watcher'), undefined, waitMs);
      assert.equal(await greeted(page), 'Ostrel');
      assert.notEqual(await text(page, '#bannerKind'), 'Fehler');
      await context.close();
      await server.close();
    });
  }
});

describe('update offer', () => {
  const update = { available: true, version: '0.3.0', body: 'Neue Karte' };
  for (const [name, hostUpdate, accept, expectedText, expectedCalls] of [
    ['accepted: install, then relaunch', update, true,
      'Update 0.3.0 verfuegbar.\nNeue Karte\n\nJetzt installieren? Der Client startet danach neu.',
      ['updater.check', 'updater.download_and_install', 'process.relaunch']],
    ['declined: nothing more', update, false,
      'Update 0.3.0 verfuegbar.\nNeue Karte\n\nJetzt installieren? Der Client startet danach neu.',
      ['updater.check']],
    ['without notes: an empty line', { available: true, version: '0.2.3' }, false,
      'Update 0.2.3 verfuegbar.\n\n\nJetzt installieren? Der Client startet danach neu.', ['updater.check']],
    ['from a crew server: bidi controls gone, long notes cut', { available: true, version: '0.2.3\u202E', body: '\u202Bevil' + 'x'.repeat(5000) }, false,
      'Update 0.2.3 verfuegbar.\nevil' + 'x'.repeat(996) + '…\n\nJetzt installieren? Der Client startet danach neu.', ['updater.check']],
    ['no update: no question', null, true, null, ['updater.check']],
  ]) {
    test(`update ${name}`, async () => {
      const { page, context, dialogs } = await rig.open(
        { config: savedConfig(rig.crew.url), update: hostUpdate }, { accept });
      await settled(page);
      await page.waitForTimeout(50);
      assert.deepEqual(dialogs, expectedText ? [expectedText] : []);
      const names = (await calls(page)).map(([callName]) => callName).filter((n) => /^(updater|process)/.test(n));
      assert.deepEqual(names, expectedCalls);
      await context.close();
    });
  }

  test('no updater facility: no check, start-up unharmed', async () => {
    const { page, context, problems } = await rig.open({
      config: savedConfig(rig.crew.url), omit: ['updater'],
    });
    await settled(page);
    assert.equal(await dotClass(page, 'pWatch'), 'dot ok');
    assert.deepEqual(problems, []);
    await context.close();
  });
});
