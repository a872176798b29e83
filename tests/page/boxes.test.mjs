// The page's own message and question boxes: while one waits for the pilot,
// the log, the reports and the polls go on; the keyboard answers as before.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startTestRig, settled, until, savedConfig } from './harness.mjs';
import { gameLine } from './fixtures/game-lines.mjs';

let rig;

before(async () => {
  rig = await startTestRig();
});
after(() => rig?.close());

const maydayCalls = async () =>
  (await rig.crew.received()).filter((r) => r.method === 'POST' && r.path === '/api/notruf/veldmark');

test('a MAYDAY question left open holds neither reports, polls nor a wingmate\'s MAYDAY; Escape declines, Enter sends', async () => {
  await rig.crew.reset();
  const { page, context, dialogs, answer, problems } = await rig.open({ config: savedConfig(rig.crew.url) },
    { beforeGoto: (p) => p.clock.install() });
  await settled(page);
  answer.accept = 'open';
  await page.click('#btnMayday');
  await until(page, () => document.getElementById('box').open);
  assert.deepEqual(dialogs, ['MAYDAY an die ganze Crew senden?']);

  const items = ['item_1', 'item_2', 'item_3'];
  await page.evaluate((lines) => window.__host.emit(lines),
    [gameLine.login('Ostrel'), ...items.map((item) => gameLine.loot(item))]);
  await rig.crew.notruf({ ts: 7, player: 'Wingmate', loc: 'Daymar', info: 'Schiff in Not' });
  const stored = async () => (await rig.crew.reports()).loot.map((r) => r.report.funde[0].item).sort();
  for (let waited = 0; (await stored()).length < items.length; waited += 50) {
    if (waited > 10_000) assert.fail('reports held while the question is open');
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  assert.deepEqual(await stored(), items);
  await page.clock.runFor(30_000); // the timer's next poll
  await until(page, () => document.getElementById('bannerText').textContent === 'Wingmate · Daymar — Schiff in Not');
  assert.equal(await page.locator('#feed .ev.kind-loot').count(), 3);
  assert.ok(await page.evaluate(() => document.getElementById('box').open), 'the question still waits');

  await page.keyboard.press('Escape');
  await until(page, () => !document.getElementById('box').open);
  await new Promise((resolve) => setTimeout(resolve, 200));
  assert.deepEqual(await maydayCalls(), [], 'Escape declines');

  await page.click('#btnMayday');
  await until(page, () => document.getElementById('box').open);
  await page.keyboard.press('Enter');
  for (let waited = 0; (await maydayCalls()).length === 0; waited += 50) {
    if (waited > 10_000) assert.fail('Enter sent no MAYDAY');
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  assert.equal((await maydayCalls())[0].body, '{"player":"Ostrel","loc":"","info":"Schiff in Not"}');
  assert.deepEqual(problems, []);
  await context.close();
});

test('boxes asked while one is open come one after the other, each with its own text and buttons', async () => {
  const { page, context, dialogs, answer, problems } = await rig.open({ config: savedConfig(rig.crew.url) });
  await settled(page);
  answer.accept = 'open';
  const answers = page.evaluate(() => Promise.all([
    askQuestion('Erste Frage?'), showMessage('Eine Meldung'), askQuestion('Zweite Frage?'),
  ]));
  const box = () => page.evaluate(() => [document.getElementById('boxText').textContent,
    document.getElementById('boxCancel').hidden]);
  await until(page, () => document.getElementById('box').open);
  assert.deepEqual(await box(), ['Erste Frage?', false]);
  await page.keyboard.press('Enter');
  await until(page, () => document.getElementById('boxText').textContent === 'Eine Meldung');
  assert.deepEqual(await box(), ['Eine Meldung', true]);
  await page.keyboard.press('Escape');
  await until(page, () => document.getElementById('boxText').textContent === 'Zweite Frage?');
  await page.click('#boxCancel');
  assert.deepEqual(await answers, [true, undefined, false]);
  assert.deepEqual(dialogs, ['Erste Frage?', 'Eine Meldung', 'Zweite Frage?']);
  assert.deepEqual(problems, []);
  await context.close();
});
