// The page opened without the host: the scripted demo, driven by a fake clock.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startTestRig, settled, tones, saveScreenshot } from './harness.mjs';

const STEP_MS = 2200;
const START = Date.UTC(2026, 5, 14, 18, 0, 0);
let rig;
let page;
let dialogs;
let blocked;

before(async () => {
  rig = await startTestRig({ withoutCrewServer: true });
  ({ page, dialogs, blocked } = await rig.open({ notHosted: true }, {
    // A paused clock: the script moves only when a test runs the clock.
    beforeGoto: async (p) => {
      await p.clock.install({ time: START });
      await p.clock.pauseAt(START + 1000);
    },
  }));
  await settled(page);
});
after(() => rig?.close());

const textOf = (selector) => page.locator(selector).textContent();
const banner = async () => [await page.locator('#banner').getAttribute('class'), await textOf('#bannerKind'), await textOf('#bannerText')];
const feed = () => page.locator('#feed .ev').evaluateAll((rows) => rows.map((row) => [row.className, row.children[2].textContent]));

test('demo start: tag, all lights green, the pilot greeted, autostart untouched', async () => {
  assert.equal(await textOf('#demoTag'), 'DEMO-Vorschau — simulierter Feed (kein echter Watcher)');
  for (const id of ['pSc', 'pWatch', 'pVps', 'pTok']) assert.equal(await page.locator('#' + id).getAttribute('class'), 'dot ok');
  assert.deepEqual(await banner(), ['banner show', 'Bordfunk online', 'Pilot Ostrel']);
  assert.equal(await textOf('#dHandle'), 'Ostrel');
  assert.equal(await textOf('#crewName'), 'Veldmark');
  assert.equal(await textOf('#btnAutostart'), 'Autostart: —');
  assert.equal(await page.locator('#setup').isVisible(), false);
});

test('the script: one event every 2200 ms, the MAYDAY banner once, right after the fifth', async () => {
  await page.clock.runFor(4 * STEP_MS);
  assert.equal((await feed()).length, 4);
  assert.equal((await banner())[1], 'Bordfunk online');

  await page.clock.runFor(STEP_MS);
  assert.deepEqual(await banner(), ['banner show mayday', 'MAYDAY', 'Calindra · Daymar']);
  await saveScreenshot(page, 'demo.png');
  await page.click('#banner .bc');

  await page.clock.runFor(11 * STEP_MS);
  assert.equal(await page.locator('#banner').getAttribute('class'), 'banner');
  const rows = await feed();
  assert.equal(rows.length, 16);
  const script = [
    ['spawn', 'Area18'], ['vehicle', 'Corsair'], ['jump_target', 'Orison'], ['jump_arrived', 'Orison'],
    ['region', 'Crusader'], ['loot', 'Recycled Material'], ['mission', 'Hurston Waffen-Testgelaende'], ['thirtyk', 'Yela'],
  ];
  const expected = [...script, ...script].map(([type, loc]) => ['ev kind-' + type, loc]).reverse();
  assert.deepEqual(rows, expected);
  assert.equal(await textOf('#dCount'), '16');
  const alarms = (await tones(page)).tones.filter((tone) => tone.type === 'square');
  assert.equal(alarms.length, 4, 'one alarm: the single MAYDAY banner');
});

test('paused, the script does not advance', async () => {
  await page.click('#btnPause');
  await page.clock.runFor(5 * STEP_MS);
  assert.equal((await feed()).length, 16);
  await page.click('#btnPause');
  await page.clock.runFor(STEP_MS);
  assert.equal((await feed()).length, 17);
});

test('nothing is saved, sent or polled; MAYDAY stops without a token; no file dialog', async () => {
  await page.click('text=Einstellungen');
  await page.fill('#sToken', 'vdk_demo');
  await page.click('text=Verbindung testen & speichern');
  await page.waitForFunction(() => document.getElementById('setupMsg').textContent === '(Demo) gespeichert.');
  assert.equal(await page.locator('#setup').isVisible(), false);

  await page.evaluate(() => (state.cfg.token = ''));
  await page.evaluate(() => sendMayday());
  assert.deepEqual(dialogs, [
    'QUORVANE nicht erkannt - laeuft im Demo-Modus (kein echtes Speichern).',
    'Kein Token gesetzt - erst in den Einstellungen eintragen.',
  ]);

  await page.evaluate(() => pickLog());
  assert.equal(await textOf('#setupMsg'), 'Dialog-Fehler: kein Dateidialog verfuegbar');

  const fetched = await page.evaluate(() => window.__fetches.map((f) => f.url));
  assert.deepEqual(fetched, []);
  assert.deepEqual(blocked, []);
});
