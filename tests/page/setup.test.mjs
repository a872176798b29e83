// The setup form, the file picker, the autostart button, branding and the
// crew-links menu.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import {
  startTestRig, settled, idle, calls, savedConfig, until,
} from './harness.mjs';
import { gameLine } from './fixtures/game-lines.mjs';

let rig;

before(async () => {
  rig = await startTestRig();
});
after(() => rig?.close());

const textOf = (page, selector) => page.locator(selector).textContent();
const classOf = (page, selector) => page.locator(selector).getAttribute('class');
const setOption = (page, name, value) =>
  page.evaluate(([key, v]) => (window.__host.options[key] = v), [name, value]);
const hostCallsSince = async (page, count) => (await calls(page)).slice(count);

async function submitWithoutWaiting(page, token, logPath = '') {
  await page.fill('#sToken', token);
  await page.fill('#sLog', logPath);
  await page.click('text=Verbindung testen & speichern');
}

async function submit(page, token, logPath = '') {
  await submitWithoutWaiting(page, token, logPath);
  await page.waitForFunction(() => document.getElementById('setupMsg').textContent !== '');
}

describe('setup form without a saved token', () => {
  let page;
  let context;
  let dialogs;

  before(async () => {
    ({ page, context, dialogs } = await rig.open({ config: savedConfig(rig.crew.url, { token: '' }) }));
    await settled(page);
  });
  after(() => context.close());

  test('opens at start-up in place of the feed, with the prefix as placeholder', async () => {
    assert.equal(await page.locator('#setup').isVisible(), true);
    assert.equal(await page.locator('#feedCard').isVisible(), false);
    assert.equal(await page.locator('#sToken').getAttribute('placeholder'), 'vdk_…');
  });

  test('token checks: message line and alert, nothing saved', async () => {
    const discord = 'Das sieht aus wie eine Discord-ID, nicht wie ein Token. Erwartet: vdk_…';
    const prefix = 'Token sollte mit "vdk_" beginnen. Bitte pruefen.';
    const cases = [
      ['', 'Bitte Token eintragen.'],
      ['   ', 'Bitte Token eintragen.'],
      ['12345', discord],
      [' 123456789012345678 ', discord],
      ['1234', prefix],
      ['VDK_upper', prefix],
      ['token vdk_x', prefix],
    ];
    const before = (await calls(page)).length;
    for (const [token, message] of cases) {
      dialogs.length = 0;
      await page.evaluate(() => (document.getElementById('setupMsg').textContent = ''));
      await submit(page, token);
      assert.equal(await textOf(page, '#setupMsg'), message, JSON.stringify(token));
      assert.deepEqual(dialogs, [message]);
      assert.equal(await page.locator('#setup').isVisible(), true);
    }
    assert.deepEqual(await hostCallsSince(page, before), []);
  });

  // The host writes what it can (all but the token when the key store refuses it)
  // before it answers an error: the watcher starts as after any save.
  test('a failed save shows the error beside the watcher\'s outcome, keeps the form open and still starts the watcher', async () => {
    for (const [error, watcherResult, message, scLight] of [
      [{ message: 'command save_config missing required key cfg' }, true,
        'FEHLER beim Speichern: command save_config missing required key cfg\nWatcher laeuft. Game.log gefunden.', 'dot ok'],
      ['kaputt', false, 'FEHLER beim Speichern: kaputt\nGame.log NICHT gefunden:\n(automatisch)', 'dot bad'],
    ]) {
      dialogs.length = 0;
      await setOption(page, 'saveResult', { reject: error });
      await setOption(page, 'watcherResult', watcherResult);
      await page.evaluate(() => setDot('#pSc', null));
      await page.evaluate(() => (document.getElementById('setupMsg').textContent = ''));
      const before = (await calls(page)).length;
      await submit(page, 'vdk_abc');
      assert.deepEqual((await hostCallsSince(page, before)).map(([name]) => name), ['save_config', 'start_watcher']);
      assert.equal(await textOf(page, '#setupMsg'), message);
      assert.deepEqual(dialogs, [message]);
      assert.equal(await classOf(page, '#pSc'), scLight);
      assert.equal(await page.locator('#setup').isVisible(), true);
    }
    await setOption(page, 'saveResult', null);
    await setOption(page, 'watcherResult', true);
  });

  // A watcher that fails to start after a good save is "not found", never a failed save.
  test('log file not found or watcher failed: saved, SC light red, the searched path named', async () => {
    for (const [watcherResult, path, where] of [
      [false, '   ', '(automatisch)'],
      [false, ' D:\\Games\\Game.log ', 'D:\\Games\\Game.log'],
      [{ reject: { message: 'watcher thread refused' } }, '', '(automatisch)'],
    ]) {
      await setOption(page, 'watcherResult', watcherResult);
      await page.evaluate(() => setDot('#pSc', 'ok'));
      dialogs.length = 0;
      await page.click('text=Einstellungen');
      await page.evaluate(() => (document.getElementById('setupMsg').textContent = ''));
      await submit(page, 'vdk_abc', path);
      const message = 'Gespeichert, aber Game.log NICHT gefunden:\n' + where;
      assert.equal(await textOf(page, '#setupMsg'), message);
      assert.deepEqual(dialogs, [message]);
      assert.equal(await classOf(page, '#pSc'), 'dot bad');
      assert.equal(await page.locator('#setup').isVisible(), false);
    }
  });

  test('saved: trimmed token, fixed crew, trimmed path or null, then start_watcher', async () => {
    await setOption(page, 'watcherResult', true);
    // The host hands on only the lines holding one of the rules' texts.
    const lineTexts = await page.evaluate(() => watchedLineTexts());
    assert.ok(lineTexts.includes('Handle['), String(lineTexts));
    for (const [path, logPath] of [['  /games/sc/Game.log ', '/games/sc/Game.log'], ['', null]]) {
      dialogs.length = 0;
      const before = (await calls(page)).length;
      await page.click('text=Einstellungen');
      await page.evaluate(() => (document.getElementById('setupMsg').textContent = ''));
      await submit(page, '  vdk_new  ', path);
      assert.deepEqual(await hostCallsSince(page, before), [
        ['save_config', { cfg: {
          crew: 'veldmark', crewName: 'Veldmark', token: 'vdk_new', brand: null, base: rig.crew.url, logPath,
        } }],
        ['start_watcher', { lineTexts }],
      ]);
      assert.deepEqual(dialogs, ['Gespeichert + Watcher laeuft. Game.log gefunden.']);
      assert.equal(await classOf(page, '#pSc'), 'dot ok');
      assert.equal(await classOf(page, '#pWatch'), 'dot ok');
      assert.equal(await page.locator('#setup').isVisible(), false);
      assert.equal(await page.locator('#feedCard').isVisible(), true);
    }
  });
});

test('saved while the rules still load: the watcher starts once the page listens, so the log\'s lines are not lost', async () => {
  let releaseRules;
  const rulesHeld = new Promise((resolve) => (releaseRules = resolve));
  const { page, context, dialogs } = await rig.open({
    config: savedConfig(rig.crew.url, { token: '' }),
    initialLines: [gameLine.login('Ostrel'), gameLine.jurisdiction('Crusader Industries')],
  }, {
    beforeGoto: (tab) => tab.route('**/static/vdk/rules.json', async (route) => {
      await rulesHeld;
      await route.continue();
    }),
  });
  try {
    await until(page, () => window.__host.calls.some(([name]) => name === 'get_config'));
    await page.click('text=Einstellungen');
    await submitWithoutWaiting(page, 'vdk_new');
    await until(page, () => window.__host.calls.some(([name]) => name === 'save_config'));
    await new Promise((resolve) => setTimeout(resolve, 300));
    assert.ok(!(await calls(page)).some(([name]) => name === 'start_watcher'), 'no watcher before the page listens');

    releaseRules();
    await settled(page);
    await until(page, () => document.getElementById('setupMsg').textContent !== '');
    const names = (await calls(page)).map(([name]) => name);
    assert.ok(names.indexOf('listen') < names.indexOf('start_watcher'), names.join());
    assert.deepEqual(dialogs, ['Gespeichert + Watcher laeuft. Game.log gefunden.']);
    assert.equal(await textOf(page, '#dHandle'), 'Ostrel');
    assert.equal(await page.locator('#feed .ev').count(), 1);
  } finally {
    await context.close();
  }
});

// The host's answer when the system key store cannot take the token.
const KEY_STORE_ERROR = 'Das Token konnte nicht im Schluesselbund des Systems gespeichert werden. ' +
  'Installiere gnome-keyring oder KWallet; bis dahin wird das Token beim naechsten Start neu abgefragt.';

test('without a key store: the error stays in view, the watcher runs and this run reports with the token typed', async () => {
  await rig.crew.reset();
  const { page, context, dialogs } = await rig.open({
    config: savedConfig(rig.crew.url, { token: '' }),
    saveResult: { reject: { message: KEY_STORE_ERROR } },
  });
  try {
    await settled(page);
    await submit(page, 'vdk_good');
    const message = 'FEHLER beim Speichern: ' + KEY_STORE_ERROR + '\nWatcher laeuft. Game.log gefunden.';
    assert.deepEqual(dialogs, [message]);
    assert.equal(await textOf(page, '#setupMsg'), message);
    assert.deepEqual([await classOf(page, '#pSc'), await classOf(page, '#pWatch')], ['dot ok', 'dot ok']);
    assert.equal(await page.locator('#setup').isVisible(), true);

    await page.evaluate((lines) => window.__host.emit(lines), [gameLine.login('Ostrel'), gameLine.death('Calindra')]);
    await until(page, () => window.__fetches.some((f) => f.method === 'POST'));
    await idle(page);
    const reports = (await rig.crew.received()).filter((r) => r.method === 'POST');
    assert.deepEqual(reports.map((r) => [r.path, r.authorization]), [['/api/oplog/veldmark', 'Bearer vdk_good']]);
    assert.equal(await classOf(page, '#pTok'), 'dot ok');
  } finally {
    await context.close();
  }
});

test('an http crew server address other than loopback: the save warns that the token goes in the clear, and goes through', async () => {
  const warning = 'Achtung: Die Crew-Server-Adresse beginnt mit http:// - das Token geht unverschluesselt ' +
    'ueber das Netz und kann unterwegs mitgelesen werden. Besser https:// verwenden.';
  const { page, context } = await rig.open({ config: savedConfig(rig.crew.url) });
  try {
    await settled(page);
    for (const [base, warned] of [
      ['http://crew.veldmark.example', true],
      ['HTTP://192.168.1.20:8787/', true],
      ['http://127.0.0.2:8787', false],
      ['http://localhost:8787', false],
      ['http://[::1]:8787', false],
      ['https://crew.veldmark.example', false],
    ]) {
      await page.evaluate((address) => (state.cfg.base = address), base);
      await page.click('text=Einstellungen');
      await page.evaluate(() => (document.getElementById('setupMsg').textContent = ''));
      const before = (await calls(page)).length;
      await submit(page, 'vdk_good');
      const expected = 'Gespeichert + Watcher laeuft. Game.log gefunden.' + (warned ? '\n' + warning : '');
      assert.equal(await textOf(page, '#setupMsg'), expected, base);
      const [[name, args]] = await hostCallsSince(page, before);
      assert.deepEqual([name, args.cfg.base], ['save_config', base]);
    }
  } finally {
    await context.close();
  }
});

describe('with a saved Game.log path', () => {
  let page;
  let context;
  const savedPath = 'D:\\Spiele\\StarCitizen\\LIVE\\Game.log';

  before(async () => {
    ({ page, context } = await rig.open({ config: savedConfig(rig.crew.url, { logPath: savedPath }) }));
    await settled(page);
  });
  after(() => context.close());

  // Opens the form and saves it with the token typed and the path field as it is,
  // or set to `logPath`; answers the saved record once the form has told the outcome.
  async function saveForm(token, logPath) {
    const before = (await calls(page)).length;
    await page.evaluate(() => (document.getElementById('setupMsg').textContent = ''));
    await page.click('text=Einstellungen');
    await page.fill('#sToken', token);
    if (logPath !== undefined) await page.fill('#sLog', logPath);
    await page.click('text=Verbindung testen & speichern');
    await page.waitForFunction(() => document.getElementById('setupMsg').textContent !== '');
    const [[name, args]] = await hostCallsSince(page, before);
    assert.equal(name, 'save_config');
    return args.cfg;
  }

  test('a save that changes only the token keeps the path; a cleared field means "search"', async () => {
    assert.equal(await page.inputValue('#sLog'), savedPath, 'the field shows the saved path');
    const saved = await saveForm('vdk_new');
    assert.deepEqual([saved.token, saved.logPath], ['vdk_new', savedPath]);
    assert.equal((await saveForm('', '')).logPath, null);
  });

  test('the Watcher light stays amber when the form is saved while the feed is paused', async () => {
    await page.click('text=Pausieren');
    await saveForm('');
    assert.equal(await textOf(page, '#btnPause'), 'Fortsetzen');
    assert.equal(await classOf(page, '#pWatch'), 'dot warn');
    await page.click('text=Fortsetzen');
    assert.equal(await classOf(page, '#pWatch'), 'dot ok');
  });
});

describe('with a saved token and brand', () => {
  let page;
  let context;
  let dialogs;
  const logo = 'data:image/svg+xml,' + encodeURIComponent(
    '<svg xmlns="http://www.w3.org/2000/svg" width="80" height="40"><rect width="80" height="40" fill="#f80"/></svg>');

  before(async () => {
    ({ page, context, dialogs } = await rig.open({
      config: savedConfig(rig.crew.url, { brand: { primary: '#ff8800', logo } }),
      autostartEnabled: false,
      dialogResult: '/home/pilot/sc/Game.log',
    }));
    await settled(page);
  });
  after(() => context.close());

  const brandColour = () => page.evaluate(() => document.documentElement.style.getPropertyValue('--brand'));
  const computed = (selector, property) =>
    page.locator(selector).first().evaluate((el, p) => getComputedStyle(el)[p], property);

  test('the saved brand: accent colour everywhere but the header glow, the logo image cropped into the box', async () => {
    assert.equal(await brandColour(), '#ff8800');
    assert.equal(await computed('.card h2', 'color'), 'rgb(255, 136, 0)');
    assert.match(await computed('header', 'backgroundImage'), /rgba\(57, 198, 230, 0\.06\)/);
    const images = await page.locator('#logo').evaluate((box) => [...box.childNodes].map((n) => [n.nodeName, n.getAttribute?.('src'), n.getAttribute?.('alt')]));
    assert.deepEqual(images, [['IMG', logo, '']]);
    assert.equal(await computed('#logo img', 'objectFit'), 'cover');
    assert.equal(await textOf(page, '#crewName'), 'Veldmark');
    assert.equal(await textOf(page, '#dCrew'), 'Veldmark');
  });

  test('a logo value with quotes is set as the source, not spliced into markup; brand null restores the default', async () => {
    const hostile = 'x" onerror="window.__pwned=1';
    await page.evaluate((src) => {
      state.cfg.brand = { logo: src };
      applyBranding();
    }, hostile);
    assert.equal(await brandColour(), '#39c6e6');
    assert.deepEqual(await page.locator('#logo img').evaluateAll((imgs) => imgs.map((i) => i.getAttribute('src'))), [hostile]);
    assert.equal(await page.evaluate(() => window.__pwned), undefined);

    await page.evaluate(() => {
      state.cfg.brand = null;
      applyBranding();
    });
    assert.equal(await brandColour(), '#39c6e6');
    assert.equal(await page.locator('#logo').innerHTML(), 'VDK');
  });

  test('an empty token field re-saves the saved token', async () => {
    const before = (await calls(page)).length;
    await page.click('text=Einstellungen');
    await submit(page, '');
    const [[name, args]] = await hostCallsSince(page, before);
    assert.equal(name, 'save_config');
    assert.equal(args.cfg.token, 'vdk_good');
  });

  test('file picker: a chosen file replaces the field, cancel keeps it, a failing dialog is reported', async () => {
    await page.click('text=Einstellungen');
    await page.fill('#sLog', 'typed by hand');
    const before = (await calls(page)).length;
    await page.click('text=Durchsuchen…');
    await page.waitForFunction(() => document.getElementById('sLog').value !== 'typed by hand');
    assert.equal(await page.inputValue('#sLog'), '/home/pilot/sc/Game.log');
    assert.deepEqual(await hostCallsSince(page, before), [
      ['dialog.open', { multiple: false, directory: false, filters: [{ name: 'Game.log', extensions: ['log'] }] }],
    ]);

    await setOption(page, 'dialogResult', null);
    await page.evaluate(() => pickLog());
    assert.equal(await page.inputValue('#sLog'), '/home/pilot/sc/Game.log');

    await setOption(page, 'dialogResult', { reject: 'Dialog blockiert' });
    await page.evaluate(() => pickLog());
    assert.equal(await textOf(page, '#setupMsg'), 'Dialog-Fehler: Dialog blockiert');
    assert.equal(await page.inputValue('#sLog'), '/home/pilot/sc/Game.log');
    await page.click('text=Abbrechen');
    assert.equal(await page.locator('#feedCard').isVisible(), true);
  });

  test('autostart: label from the facility, toggled both ways, a failure alerted', async () => {
    const label = () => textOf(page, '#btnAutostart');
    assert.equal(await label(), 'Autostart: aus');
    await page.click('#btnAutostart');
    await page.waitForFunction(() => document.getElementById('btnAutostart').textContent === 'Autostart: an');
    await page.click('#btnAutostart');
    await page.waitForFunction(() => document.getElementById('btnAutostart').textContent === 'Autostart: aus');
    const toggles = (await calls(page)).map(([name]) => name).filter((n) => /autostart\.(en|dis)able/.test(n));
    assert.deepEqual(toggles, ['autostart.enable', 'autostart.disable']);

    dialogs.length = 0;
    await setOption(page, 'autostartError', { message: 'Registry gesperrt' });
    await page.evaluate(() => toggleAutostart());
    assert.deepEqual(dialogs, ['Autostart-Fehler: Registry gesperrt']);
    assert.equal(await label(), 'Autostart: aus');
    await page.evaluate(() => refreshAutostart());
    assert.equal(await label(), 'Autostart: —');
  });

  test('crew menu: eight pages under the base without trailing slashes, the handle percent-encoded', async () => {
    await page.evaluate(() => {
      state.cfg.base += '///';
      setHandle(null, false);
    });
    const items = () => page.locator('#crewMenu a').evaluateAll((links) => links.map((a) => [a.textContent, a.getAttribute('href')]));
    const base = rig.crew.url;
    const expected = (pilot) => [
      ['Command-Center', base + '/guild/veldmark'],
      ['Live-Karte', base + '/static/holotable.html#karte'],
      ['Mein Pilot', base + '/guild/veldmark/pilot/' + pilot],
      ['Statistik', base + '/guild/veldmark/statistik'],
      ['News', base + '/guild/veldmark#news'],
      ['Logbuch', base + '/guild/veldmark/logbuch'],
      ['Radio', base + '/radio'],
      ['Crew-Admin', base + '/guild/veldmark/admin'],
    ];
    assert.deepEqual(await items(), expected(''));
    await page.evaluate(() => setHandle('Ost rel/ä?#', false));
    assert.deepEqual(await items(), expected('Ost%20rel%2F%C3%A4%3F%23'));
    assert.equal(await classOf(page, '#banner'), 'banner', 'no greeting without the changed flag');
  });

  test('crew menu opens and closes; items and the homepage go to the URL opener, else to a new window', async () => {
    const before = (await calls(page)).length;
    await page.click('text=☰ Crew-Bereich ▾');
    assert.equal(await classOf(page, '#crewMenu'), 'menu open');
    await page.click('#crewMenu >> text=Statistik');
    assert.equal(await classOf(page, '#crewMenu'), 'menu');
    await page.click('text=🌐 Homepage');
    assert.deepEqual(await hostCallsSince(page, before), [
      ['opener.open_url', { url: rig.crew.url + '/guild/veldmark/statistik' }],
      ['opener.open_url', { url: 'https://veldmark.example' }],
    ]);
    assert.equal(page.url(), rig.pages.url + '/index.html', 'the page itself never navigates');

    await page.click('text=☰ Crew-Bereich ▾');
    await page.click('h1');
    assert.equal(await classOf(page, '#crewMenu'), 'menu', 'a click elsewhere closes the menu');

    await page.evaluate(() => delete window.quorvane.opener);
    await page.click('text=☰ Crew-Bereich ▾');
    const [popup] = await Promise.all([context.waitForEvent('page'), page.click('#crewMenu >> text=Radio')]);
    assert.equal(popup.url(), rig.crew.url + '/radio');
    assert.equal(page.url(), rig.pages.url + '/index.html');
  });
});
