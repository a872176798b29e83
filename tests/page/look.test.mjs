// The look that the controller switches: row edges, the pulsing MAYDAY
// banner, the one-column layout at 760 px, the setup view's grid placement.
// Screenshots go to test-output/screenshots/ for a human eye.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { mkdir } from 'node:fs/promises';
import {
  startTestRig, settled, idle, saveScreenshot, savedConfig, SCREENSHOT_DIR,
} from './harness.mjs';
import { gameLine } from './fixtures/game-lines.mjs';

let rig;
let page;

before(async () => {
  await mkdir(SCREENSHOT_DIR, { recursive: true });
  rig = await startTestRig();
  ({ page } = await rig.open({ config: savedConfig(rig.crew.url) }));
  await settled(page);
});
after(() => rig?.close());

const style = (selector, property) => page.locator(selector).first().evaluate((el, p) => getComputedStyle(el)[p], property);
const glowStyle = (property) => page.locator('#banner').evaluate((el, p) => getComputedStyle(el, '::before')[p], property);

test('a full feed with a MAYDAY banner', async () => {
  const lines = [gameLine.login('Ostrel')];
  for (let i = 0; i < 6; i++) {
    lines.push(gameLine.selectTarget('Stanton1_L' + i), gameLine.death('Vos_' + i), gameLine.disconnect(30005 + i),
      gameLine.loot('scrap_' + i), gameLine.mission('Outpost ' + i), gameLine.spawn());
  }
  await page.evaluate((batch) => window.__host.emit(batch), lines);
  // The login's greeting comes first, or it would replace the MAYDAY banner below.
  await idle(page);
  await page.evaluate(() => addEvent({ type: 'mayday', player: 'Calindra', loc: 'Daymar' }));
  await rig.crew.notruf({ ts: 1, player: 'Calindra', loc: 'Daymar', info: 'Schiff in Not' });
  await page.evaluate(() => pollComms());
  await idle(page);

  assert.equal(await style('.ev.kind-death', 'borderLeftColor'), 'rgb(224, 85, 107)');
  assert.equal(await style('.ev.kind-thirtyk', 'borderLeftColor'), 'rgb(230, 179, 57)');
  assert.equal(await style('.ev.kind-mayday', 'backgroundColor'), 'rgb(42, 15, 22)');
  assert.equal(await style('.ev.kind-loot', 'borderLeftColor'), 'rgb(57, 198, 230)', 'no kind rule: brand edge');
  assert.equal(await glowStyle('boxShadow'), 'rgba(224, 85, 107, 0.35) 0px 0px 18px 2px');
  assert.equal(await style('#bannerKind', 'color'), 'rgb(224, 85, 107)');
  await saveScreenshot(page, 'dashboard-mayday.png');

  await page.evaluate(() => {
    hideBanner();
    showBanner('broadcast', 'Crew-Funk · Command', 'Sammeln bei Orison');
  });
  assert.equal(await page.evaluate(() => glow.timer), null, 'a broadcast ends the pulse');
  assert.equal(await glowStyle('content'), 'none', 'a broadcast has no glow');
});

// Without a GPU the web view repaints the whole window in software for every
// frame in which anything changes on the page. The glow therefore changes only
// its opacity, a few times a pulse, set by a timer: a CSS animation, even one in
// steps, has the web view render at the display's rate while it runs.
test('the MAYDAY glow: opacity only, a few timed changes per pulse, from nothing to the full glow', async () => {
  await rig.crew.reset();
  const { page: glowing, context } = await rig.open({ config: savedConfig(rig.crew.url) }, {
    beforeGoto: (p) => p.clock.install(),
  });
  try {
    await settled(glowing);
    await glowing.clock.pauseAt((await glowing.evaluate(() => Date.now())) + 1000);
    // Closed first: the pulse starts now, whatever start-up showed.
    await glowing.evaluate(() => {
      hideBanner();
      showBanner('mayday', 'MAYDAY', 'Calindra · Daymar — Schiff in Not');
    });
    assert.equal(await glowing.evaluate(() => document.getAnimations().length), 0, 'no animation runs');

    // Two pulses in 10 ms steps: the opacity, and every other property of the glow.
    const look = () => glowing.locator('#banner').evaluate((banner) => {
      const style = getComputedStyle(banner, '::before');
      // Custom properties draw nothing themselves.
      const others = [...style].filter((name) => name !== 'opacity' && !name.startsWith('--'))
        .map((name) => name + ':' + style.getPropertyValue(name));
      return { opacity: Number(style.opacity), others: others.join(';') };
    });
    const looks = [];
    for (let ms = 0; ms < 2200; ms += 10) {
      looks.push(await look());
      await glowing.clock.runFor(10);
    }
    const opacities = looks.map((l) => l.opacity);
    assert.equal(new Set(looks.map((l) => l.others)).size, 1, 'only the opacity changes');
    const frames = opacities.slice(0, 110).filter((value, i) => i === 0 || value !== opacities[i - 1]).length;
    assert.ok(frames <= 3, `at most three frames per pulse, not ${frames}`);
    assert.deepEqual(opacities.slice(110), opacities.slice(0, 110), 'a pulse every 1.1 s');
    assert.equal(opacities[0], 0, 'from nothing');
    assert.equal(opacities[55], 1, 'to the full glow half-way');
    assert.equal(Math.min(...opacities), 0);
    assert.equal(Math.max(...opacities), 1);

    // The low and the high point of the glow, for the eye.
    const shots = [];
    for (const [ms, name] of [[0, 'mayday-glow-low.png'], [550, 'mayday-glow-high.png']]) {
      if (ms) await glowing.clock.runFor(ms);
      const box = await glowing.locator('#banner').boundingBox();
      shots.push(await glowing.screenshot({
        path: path.join(SCREENSHOT_DIR, name),
        clip: { x: box.x - 30, y: box.y - 30, width: box.width + 60, height: box.height + 60 },
      }));
    }
    assert.notDeepEqual(shots[0], shots[1], 'the glow shows at its high point');

    await glowing.click('#banner .bc');
    await glowing.clock.runFor(1100);
    assert.deepEqual(await glowing.evaluate(() => [glow.timer, $('banner').dataset.glow ?? null]), [null, null],
      'closed, the glow stops');
  } finally {
    await context.close();
  }
});

test('long unbroken game names wrap inside their cards in the 1000 x 680 window', async () => {
  await page.setViewportSize({ width: 1000, height: 680 });
  const long = (head) => head + '_' + 'Hangar_Interior_Section'.repeat(3) + '_200000012345';
  await page.evaluate((batch) => window.__host.emit(batch), [
    gameLine.login('Commander_Longhandle_Extraordinaire_X'),
    gameLine.death(long('PU_Human_Enemy_GroundCombat_NPC')),
    gameLine.selectTarget(long('Stanton2b_Daymar')),
  ]);
  await page.evaluate((text) => showBanner('broadcast', 'Crew-Funk · Command', text), long('Sammeln'));
  await idle(page);
  await saveScreenshot(page, 'dashboard-long-names.png');

  const box = (selector) => page.locator(selector).first().boundingBox();
  const right = (b) => b.x + b.width;
  assert.equal(await page.evaluate(() => document.documentElement.scrollWidth), 1000, 'no sideways scrolling');
  assert.ok(right(await box('aside')) <= 1000, 'the side column stays in the window');
  assert.ok(right(await box('#dHandle')) <= right(await box('aside .card')), 'the handle stays in its card');
  assert.ok(right(await box('#banner .bc')) <= 1000, 'the banner can be closed');
  await page.click('#banner .bc');

  // A briefing of many lines scrolls inside the banner.
  await page.evaluate((text) => showBanner('broadcast', 'Crew-Funk · Command', text),
    'Sammeln bei Orison, Hangar 4. '.repeat(400));
  await saveScreenshot(page, 'banner-long-briefing.png');
  const banner = await box('#banner');
  assert.ok(banner.y + banner.height <= 680 / 2, `the banner takes at most half the window (${banner.height} px)`);
  const close = await box('#banner .bc');
  assert.ok(close.y + close.height <= 680, 'the close button is in view');
  assert.ok((await box('#feed')).y < 680, 'the feed is in view');
  await page.click('#banner .bc');
  await page.setViewportSize({ width: 1200, height: 820 });
});

test('one column at 760 px, two at 761 px', async () => {
  const columns = () => style('main', 'gridTemplateColumns').then((value) => value.split(' ').length);
  await page.setViewportSize({ width: 760, height: 900 });
  assert.equal(await columns(), 1);
  await saveScreenshot(page, 'dashboard-narrow.png');
  await page.setViewportSize({ width: 761, height: 900 });
  assert.equal(await columns(), 2);
  await page.setViewportSize({ width: 1200, height: 820 });
});

test('the setup view spans the first row and puts the side column below it, in the first column', async () => {
  await page.click('text=Einstellungen');
  const [setup, aside] = await Promise.all(['#setup', 'aside'].map((s) => page.locator(s).boundingBox()));
  assert.ok(aside.y >= setup.y + setup.height, 'aside below the setup card');
  assert.equal(Math.round(aside.x), Math.round(setup.x));
  await page.fill('#sToken', '12345');
  await page.click('text=Verbindung testen & speichern');
  await saveScreenshot(page, 'setup.png');
});
