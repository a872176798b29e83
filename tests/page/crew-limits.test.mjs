// What a broken or hostile crew server can send in its MAYDAY and broadcast
// answers: fields of any length, bodies of megabytes or without end, bidi
// controls. The page takes a banner's worth and stays responsive.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startTestRig, settled, until, savedConfig, openWithPilot } from './harness.mjs';
import { gameLine } from './fixtures/game-lines.mjs';

let rig;

before(async () => {
  rig = await startTestRig();
});
after(() => rig?.close());

const poll = (page) => page.evaluate(() => pollComms());
const bannerTexts = (page) => page.evaluate(() => [
  document.getElementById('banner').className,
  document.getElementById('bannerKind').textContent,
  document.getElementById('bannerText').textContent,
]);
const hideBanner = (page) => page.evaluate(() => hideBanner());
const cut = (char, count) => char.repeat(count) + '…';

describe('a crew server that sends too much', () => {
  let page;
  let context;
  let problems;

  before(async () => {
    ({ page, context, problems } = await openWithPilot(rig));
  });
  after(async () => {
    await context.close();
    assert.deepEqual(problems, []);
  });

  test('each field is cut to 500 characters with "…", by characters, not UTF-16 units', async () => {
    const cases = [
      ['notruf', { ts: 101, player: 'P'.repeat(501), loc: '🛰'.repeat(600), info: 'kurz' },
        ['banner show mayday', 'MAYDAY', cut('P', 500) + ' · ' + cut('🛰', 500) + ' — kurz']],
      ['broadcast', { id: 102, from: 'F'.repeat(2000), text: 'x'.repeat(500) },
        ['banner show', 'Crew-Funk · ' + cut('F', 500), 'x'.repeat(500)]],
      // Just below the body limit: still read, and cut.
      ['broadcast', { id: 103, text: 'w'.repeat(60 * 1024) }, ['banner show', 'Crew-Funk', cut('w', 500)]],
    ];
    for (const [check, item, shown] of cases) {
      await hideBanner(page);
      await rig.crew[check](item);
      await poll(page);
      assert.deepEqual(await bannerTexts(page), shown, check);
    }
  });

  test('a body above 64 KiB or one without end is nothing new, like a body that is no JSON', async () => {
    await rig.crew.reset();
    await hideBanner(page);
    await rig.crew.notruf({ ts: 201, player: 'Gross', info: 'A'.repeat(2 * 1024 * 1024) });
    await rig.crew.faults({ count: 1, mode: 'endless', path: '/api/broadcast' });
    await poll(page);
    assert.equal((await bannerTexts(page))[0], 'banner');

    // The call that was too large never counted as shown: a sane one with its "ts" shows.
    await rig.crew.notruf({ ts: 201, player: 'Gross', info: 'jetzt lesbar' });
    await poll(page);
    assert.deepEqual(await bannerTexts(page), ['banner show mayday', 'MAYDAY', 'Gross — jetzt lesbar']);
  });

  test('while the server sends megabytes, log lines keep arriving and reports keep going out', async () => {
    await rig.crew.reset();
    await hideBanner(page);
    await rig.crew.notruf({ ts: 301, player: 'Flut', info: 'B'.repeat(8 * 1024 * 1024) });
    await rig.crew.faults({ count: 1, mode: 'endless', path: '/api/broadcast' });
    await page.evaluate(() => (window.__pollDone = pollComms().then(() => true)));
    await page.evaluate((line) => window.__host.emit([line]), gameLine.death('Calindra'));
    await until(page, () => document.querySelector('#feed .ev .ty + span')?.textContent === 'Calindra');
    const reportArrived = async () => (await rig.crew.received())
      .some((r) => r.method === 'POST' && r.path === '/api/oplog/veldmark' && r.body.includes('Calindra'));
    while (!(await reportArrived())) await page.waitForTimeout(50);
    assert.equal(await page.evaluate(() => window.__pollDone), true);
    assert.equal((await bannerTexts(page))[0], 'banner');
  });
});

describe('bidirectional text from the crew server', () => {
  let page;
  let context;

  before(async () => {
    await rig.crew.reset();
    ({ page, context } = await rig.open({ config: savedConfig(rig.crew.url) }));
    await settled(page);
  });
  after(() => context.close());

  const isolates = (selector) => page.locator(selector + ' bdi').allTextContents();

  test('embedding and override controls are removed, and each field is isolated', async () => {
    const controls = '\u202A\u202B\u202C\u202D\u202E\u2066\u2067\u2068\u2069';
    await rig.crew.broadcast({ id: 1, from: 'Com\u202Emand', text: '\u202Eevil\u202C, ' + controls + 'sonst nichts' });
    await poll(page);
    assert.deepEqual(await bannerTexts(page), ['banner show', 'Crew-Funk · Command', 'evil, sonst nichts']);
    assert.deepEqual(await isolates('#bannerKind'), ['Command']);
    assert.deepEqual(await isolates('#bannerText'), ['evil, sonst nichts']);

    // Marks that are letters of a language stay: the isolation keeps them in their field.
    await rig.crew.notruf({ ts: 2, player: '\u2067Pilot\u2069', loc: 'עיר', info: '12 Schiffe' });
    await poll(page);
    assert.deepEqual(await isolates('#bannerText'), ['Pilot', 'עיר', '12 Schiffe']);
  });

  test('a right-to-left field cannot pull the next field in front of it', async () => {
    // Without isolation "עיר — 12 Schiffe" would draw the number left of the
    // Hebrew word, as if it belonged to it.
    const lefts = await page.locator('#bannerText bdi').evaluateAll(
      (fields) => fields.map((field) => field.getBoundingClientRect().left));
    assert.equal(lefts.length, 3);
    assert.deepEqual(lefts, [...lefts].sort((a, b) => a - b));
  });
});
