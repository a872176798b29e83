// The crew's rules in the running page: a pattern that does not end on a line
// costs neither the page nor the lines behind it, new rules taken while the
// client runs, and the page's own thread where no worker starts.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { readFileSync } from 'node:fs';
import { processTree } from '../e2e/program.mjs';
import { startTestRig, startTestCrewServer, settled, idle, until, calls, savedConfig, SRC_DIR } from './harness.mjs';
import { gameLine } from './fixtures/game-lines.mjs';

const builtIn = JSON.parse(readFileSync(SRC_DIR + '/core/rules.json', 'utf8'));
// The built-in rules with one more: a pattern that backtracks without end on a
// long run of "a" (a chain of repeats of repeats).
const withStuckRule = {
  ...builtIn,
  version: 'stuck',
  events: [...builtIn.events, { type: 'echo', pattern: 'ECHO (a+)+b' }],
};
const STUCK_LINE = 'ECHO ' + 'a'.repeat(40);
// The built-in rules with one of the crew's own, to tell them apart.
const withEcho = { ...builtIn, version: 'echo', events: [...builtIn.events, { type: 'echo', pattern: 'ECHO (\\w+)', group: 1 }] };
const TWICE_STUCK_MS = 2 * 4000;

// The share of one core the browser's processes (this test's children) use
// over `ms` milliseconds.
async function browserCpuShare(ms) {
  const ticks = () => processTree(process.pid).filter(({ pid }) => pid !== process.pid)
    .reduce((sum, { ticks: used }) => sum + used, 0);
  const before = ticks();
  await new Promise((resolve) => setTimeout(resolve, ms));
  return (ticks() - before) / (ms / 10);
}

const fingerprint = (text) => createHash('sha256').update(text).digest('hex');
const servedRules = async (server) => (await fetch(server.url + '/static/vdk/rules.json')).text();

let rig;
before(async () => {
  rig = await startTestRig();
});
after(() => rig?.close());

const text = (page, selector) => page.locator(selector).textContent();
const feedTexts = (page) => page.locator('#feed .ev').evaluateAll((rows) => rows.map((row) => row.lastElementChild.textContent).reverse());
// Counts the page's workers as they start and end; past `startsAllowed`, a
// worker fails to start.
const countWorkers = (p, startsAllowed = null) => p.addInitScript((allowed) => {
  const Started = window.Worker;
  window.__workers = { started: 0, ended: 0 };
  window.Worker = class extends Started {
    constructor(...args) {
      if (allowed !== null && window.__workers.started >= allowed) throw new DOMException('refused', 'SecurityError');
      super(...args);
      window.__workers.started += 1;
    }

    terminate() {
      window.__workers.ended += 1;
      super.terminate();
    }
  };
}, startsAllowed);
const emit = (page, lines, batch) => page.evaluate(([l, b]) => window.__host.emit(l, b), [lines, batch]);

test('a line that keeps the crew\'s pattern busy: the page stays live, that line is skipped, the built-in rules take the lines after it in order', async () => {
  const server = await startTestCrewServer({ rules: withStuckRule });
  const { page, context } = await rig.open({ config: savedConfig(server.url) });
  await settled(page);
  const position = { log: 'fp-1', offset: 9000 };
  await emit(page, [
    gameLine.login('Ostrel'), gameLine.death('Before'), STUCK_LINE, gameLine.death('After'), gameLine.loot('item_after'),
  ], { position });

  // While the worker is stuck, the page answers: the pause button works.
  await page.click('#btnPause');
  assert.equal(await text(page, '#btnPause'), 'Fortsetzen');
  assert.ok(await page.evaluate(() => linesUnparsed() > 0), 'the lines still wait for the parser');
  await page.click('#btnPause');

  await until(page, () => linesUnparsed() === 0, undefined, TWICE_STUCK_MS + 10000);
  await idle(page);
  assert.deepEqual(await feedTexts(page), ['Before', 'After', 'item_after']);
  assert.equal(await text(page, '#dHandle'), 'Ostrel');
  assert.equal(await text(page, '#bannerKind'), 'Fehler');
  assert.match(await text(page, '#bannerText'), /übersprungen – eingebaute Regeln aktiv/);
  assert.equal(await page.evaluate(() => rulesState.inForce), 'built-in');
  // Reported in order, with the handle, and the log's position after them.
  const { oplog, loot } = await server.reports();
  assert.deepEqual(oplog.map(({ report }) => [report.player, report.loc]), [['Ostrel', 'Before'], ['Ostrel', 'After']]);
  assert.deepEqual(loot.map(({ report }) => [report.player, report.funde[0].item]), [['Ostrel', 'item_after']]);
  assert.deepEqual(await page.evaluate(() => window.__host.outbox.reported), position);
  // The host learns which document it was, for a page that comes back; and the
  // given-up workers stop: the engine WebView2 is built on interrupts a
  // running pattern when its worker is terminated (a bounded check).
  await until(page, () => window.__host.calls.some(([name]) => name === 'parser_stuck'));
  const told = (await calls(page)).filter(([name]) => name === 'parser_stuck');
  assert.deepEqual(told, [['parser_stuck', { rules: fingerprint(await servedRules(server)) }]]);
  let share;
  for (const end = Date.now() + 20000; Date.now() < end && (share = await browserCpuShare(2000)) >= 0.5;);
  assert.ok(share < 0.5, `the browser still keeps ${share} of a core busy after the skip`);

  // The next lines go on with the built-in rules.
  await emit(page, [STUCK_LINE, gameLine.death('Later')]);
  await idle(page);
  assert.deepEqual((await feedTexts(page)).slice(-1), ['Later']);
  await context.close();
  await server.close();
});

// The page that comes back after its process was ended for a stuck worker.
test('a document that kept an earlier page\'s parser busy is not run again: the built-in rules take the line, and the feed says so', async () => {
  const server = await startTestCrewServer({ rules: withStuckRule });
  const { page, context } = await rig.open({
    config: savedConfig(server.url),
    pageStarted: { again: true, stuckRules: ['00', fingerprint(await servedRules(server))] },
  });
  await settled(page);
  await emit(page, [gameLine.login('Ostrel'), STUCK_LINE, gameLine.death('After')], { position: { log: 'fp-1', offset: 300 } });
  await until(page, () => linesUnparsed() === 0, undefined, 3000);
  await idle(page);
  assert.equal(await page.evaluate(() => rulesState.inForce), 'built-in');
  const rows = await feedTexts(page);
  assert.deepEqual(rows, [
    'Die Ansicht wurde neu geladen – der Abend kommt aus dem Log zurück',
    'Eine Logzeile hielt den Parser auf und wurde übersprungen – eingebaute Regeln aktiv',
    'After',
  ]);
  assert.ok(!(await calls(page)).some(([name]) => name === 'parser_stuck'));
  await context.close();
  await server.close();
});

test('new crew rules at a new game log: fetched again, in force from the next lines, told in the feed; the update check runs again', async () => {
  const server = await startTestCrewServer({ rules: builtIn });
  const { page, context } = await rig.open({ config: savedConfig(server.url) });
  await settled(page);
  await emit(page, [gameLine.login('Ostrel'), gameLine.noise()], { position: { log: 'fp-1', offset: 100 } });
  await idle(page);
  const updateChecks = async () => (await calls(page)).filter(([name]) => name === 'updater.check').length;
  assert.equal(await updateChecks(), 1);

  const renamed = structuredClone(builtIn);
  renamed.version = '2026-07-01';
  renamed.events.find((rule) => rule.type === 'death').pattern = "\\[ActorState\\] Tot>.*?Actor '([^']+)'";
  await server.setRules(renamed);
  // Lines of the same log: nothing is fetched.
  await emit(page, [gameLine.death('Same_Log')], { position: { log: 'fp-1', offset: 200 } });
  await idle(page);
  // A new log: the rules come again and replace the running ones between two lines.
  await emit(page, [gameLine.login('Ostrel')], { position: { log: 'fp-2', offset: 50 } });
  await until(page, () => [...document.querySelectorAll('#feed .ev')].some((row) => row.textContent.includes('Neue Parser-Regeln')));
  await emit(page, [gameLine.death('Old_Shape'), gameLine.death('New_Shape').replace('Dead>', 'Tot>')], { position: { log: 'fp-2', offset: 90 } });
  await idle(page);
  const rows = await feedTexts(page);
  assert.deepEqual(rows, ['Same_Log', 'Neue Parser-Regeln der Crew in Kraft (2026-07-01)', 'New_Shape']);
  // The host's watcher is told the texts the new rules need, or it would keep their lines back.
  const watcherStarts = (await calls(page)).filter(([name]) => name === 'start_watcher');
  assert.equal(watcherStarts.length, 2);
  assert.ok(watcherStarts[1][1].lineTexts.includes('[ActorState] Tot>'), JSON.stringify(watcherStarts[1][1]));
  assert.equal(await updateChecks(), 2);
  const fetched = (await server.received()).filter((r) => r.path === '/static/vdk/rules.json').length;
  assert.equal(fetched, 2);

  // A copy that cannot be built, at the next log: the built-in rules, and the banner says so.
  await server.setRules({ handle: { login: '([' } });
  await emit(page, [gameLine.noise()], { position: { log: 'fp-3', offset: 10 } });
  await until(page, () => document.getElementById('bannerText').textContent.includes('fehlerhaft'));
  await emit(page, [gameLine.death('Built_In_Again')], { position: { log: 'fp-3', offset: 20 } });
  await idle(page);
  assert.deepEqual((await feedTexts(page)).slice(-1), ['Built_In_Again']);
  await context.close();
  await server.close();
});

test('where no worker starts, the page parses in its own thread', async () => {
  const { page, context } = await rig.open({ config: savedConfig(rig.crew.url) }, {
    beforeGoto: (p) => p.addInitScript(() => {
      window.Worker = function Worker() {
        throw new DOMException('refused', 'SecurityError');
      };
    }),
  });
  await settled(page);
  await emit(page, [gameLine.login('Ostrel'), gameLine.death('Inline')]);
  await idle(page);
  assert.deepEqual(await feedTexts(page), ['Inline']);
  await context.close();
});

test('a worker without lines for 20 s ends; the next lines start another with the crew\'s rules and the handle it had', async () => {
  const server = await startTestCrewServer({ rules: withEcho });
  const { page, context } = await rig.open({ config: savedConfig(server.url) }, {
    beforeGoto: (p) => countWorkers(p),
  });
  await settled(page);
  await emit(page, [gameLine.login('Ostrel'), gameLine.noise()]);
  await idle(page);
  await until(page, () => window.__workers.ended === window.__workers.started, undefined, 30000);

  await emit(page, ['ECHO after_quiet', gameLine.death('Later')], { position: { log: 'fp-1', offset: 700 } });
  await idle(page);
  assert.deepEqual(await feedTexts(page), ['after_quiet', 'Later']);
  assert.equal(await page.evaluate(() => window.__workers.started - window.__workers.ended), 1);
  const { oplog } = await server.reports();
  assert.deepEqual(oplog.map(({ report }) => [report.player, report.type, report.loc]),
    [['Ostrel', 'echo', 'after_quiet'], ['Ostrel', 'death', 'Later']]);
  assert.deepEqual(await page.evaluate(() => window.__host.outbox.reported), { log: 'fp-1', offset: 700 });
  await context.close();
  await server.close();
});

test('a worker that does not start again after the quiet: the built-in rules go on in the page, and a banner says so', async () => {
  const server = await startTestCrewServer({ rules: withEcho });
  const { page, context } = await rig.open({ config: savedConfig(server.url) }, {
    beforeGoto: (p) => countWorkers(p, 1),
  });
  await settled(page);
  await emit(page, [gameLine.login('Ostrel')]);
  await idle(page);
  await until(page, () => window.__workers.ended === 1, undefined, 30000);

  await emit(page, ['ECHO not_built_in', gameLine.death('Inline')]);
  await idle(page);
  assert.deepEqual(await feedTexts(page), ['Inline']);
  assert.equal(await text(page, '#bannerKind'), 'Fehler');
  assert.match(await text(page, '#bannerText'), /nicht neu starten – eingebaute Regeln aktiv/);
  assert.equal(await page.evaluate(() => rulesState.inForce), 'built-in');
  const { oplog } = await server.reports();
  assert.deepEqual(oplog.map(({ report }) => [report.player, report.loc]), [['Ostrel', 'Inline']]);
  await context.close();
  await server.close();
});
