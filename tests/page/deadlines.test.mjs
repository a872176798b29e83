// Requests to a crew server that takes them and never answers: each ends by its
// deadline and frees its connection (the engine keeps six per host), the polls
// never pile up, the reports leave room for them. A fake clock runs the
// deadlines; the reference crew server holds the requests open.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startTestRig, settled, until, savedConfig } from './harness.mjs';
import { gameLine } from './fixtures/game-lines.mjs';

let rig;

before(async () => {
  rig = await startTestRig();
});
after(() => rig?.close());

const LOOT = '/api/loot/veldmark';
const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const received = async (method, path) => (await rig.crew.received()).filter((r) => r.method === method && r.path === path);

async function openLoggedIn() {
  await rig.crew.reset();
  const opened = await rig.open({ config: savedConfig(rig.crew.url) }, { beforeGoto: (p) => p.clock.install() });
  await settled(opened.page);
  await opened.page.evaluate((line) => window.__host.emit([line]), gameLine.login('Ostrel'));
  await until(opened.page, () => linesUnparsed() === 0);
  return opened;
}

// Runs the page's clock a second at a time, letting the real network answer in
// between, until `done` holds.
async function runUntil(page, done, mostSeconds, what) {
  for (let second = 0; !(await done()); second += 1) {
    if (second > mostSeconds) assert.fail(`not within ${mostSeconds} s of the page's clock: ${what}`);
    await page.clock.runFor(1000);
    await pause(20);
  }
}

test('hiccups that hold connections open: reports and polls go on, a MAYDAY is shown', async () => {
  const { page, context, problems } = await openLoggedIn();
  // The most report requests the page had open at once.
  await page.evaluate(() => {
    const counted = window.fetch;
    window.__reportsOpen = { now: 0, most: 0 };
    window.fetch = (input, init) => {
      const report = String(input).includes('/api/loot/');
      const open = window.__reportsOpen;
      if (report) open.most = Math.max(open.most, ++open.now);
      const reply = counted(input, init);
      if (report) reply.finally(() => (open.now -= 1)).catch(() => {});
      return reply;
    };
  });
  // More unanswered requests than the engine has connections, reports and polls.
  await rig.crew.faults({ count: 7, mode: 'hang', path: LOOT });
  await rig.crew.faults({ count: 7, mode: 'hang', path: '/api/notruf' });
  const items = Array.from({ length: 13 }, (_, i) => `item_${i + 1}`);
  await page.evaluate((lines) => window.__host.emit(lines), items.map((item) => gameLine.loot(item)));
  await rig.crew.notruf({ ts: 1, player: 'Wingmate', loc: 'Daymar', info: 'Schiff in Not' });

  const stored = async () => (await rig.crew.reports()).loot.map((r) => r.report.funde[0].item);
  const maydayShown = () => page.evaluate(() => document.getElementById('bannerKind').textContent === 'MAYDAY');
  await runUntil(page, async () => (await stored()).length === items.length && (await maydayShown()), 600,
    'every report stored and the MAYDAY shown');
  assert.deepEqual((await stored()).sort(), [...items].sort());
  assert.ok(Object.values(await rig.crew.rids()).every((times) => times === 1), 'each stored report arrived once');
  assert.ok((await page.evaluate(() => window.__reportsOpen.most)) <= 3, 'at most three reports open at once');
  assert.equal(await page.locator('#bannerText').textContent(), 'Wingmate · Daymar — Schiff in Not');
  assert.deepEqual(problems, []);
  await context.close();
});

test('a poll cycle never starts while one is open; an unanswered one, and a MAYDAY call, end by their deadlines', async () => {
  const { page, context, dialogs, problems } = await openLoggedIn();
  const broadcastChecks = async () => (await received('GET', '/api/broadcast/veldmark')).length;
  await rig.crew.faults({ count: 1, mode: 'hang', path: '/api/broadcast' });
  page.evaluate(() => pollComms());
  await until(page, () => window.__fetches.filter((f) => f.url.includes('/api/broadcast/')).length === 2);
  // The timer's next cycle finds this one open and starts none.
  await page.evaluate(() => {
    pollComms();
    pollComms();
  });
  await pause(200);
  assert.equal(await broadcastChecks(), 2);
  await page.clock.runFor(10_000);
  await page.evaluate(() => pollComms());
  assert.equal(await broadcastChecks(), 3);

  await rig.crew.faults({ count: 1, mode: 'hang', path: '/api/notruf' });
  const call = page.evaluate(() => sendMayday());
  await until(page, () => document.getElementById('btnMayday').textContent === 'sende...');
  await page.clock.runFor(15_000);
  await call;
  assert.deepEqual(dialogs.slice(-1), ['MAYDAY-Fehler: keine Verbindung']);
  assert.equal(await page.locator('#btnMayday').textContent(), '🆘 MAYDAY senden');
  assert.deepEqual(problems, []);
  await context.close();
});
