// Reports that wait: kept through failures in the host's outbox (the fake bridge
// keeps it in memory here), sent again oldest first with back-off, counted beside
// the VPS light; replayed lines are not reported again. A fake clock runs the
// back-off; the reference crew server answers.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startTestRig, settled, idle, until, savedConfig } from './harness.mjs';
import { gameLine } from './fixtures/game-lines.mjs';

let rig;

before(async () => {
  rig = await startTestRig();
});
after(() => rig?.close());

const LOOT = '/api/loot/veldmark';
const pendingText = (page) => page.locator('#pPending').textContent();
// The parser's worker hands a batch's events back in a task of its own, and its
// reports are made then: a test that waits for fetches must wait for that first.
const emit = async (page, lines, batch) => {
  await page.evaluate(([l, b]) => window.__host.emit(l, b), [lines, batch]);
  await until(page, () => linesUnparsed() === 0);
};
const lootItems = async () => (await rig.crew.reports()).loot.map((r) => r.report.funde[0].item);
const lootTries = async (item) => (await rig.crew.received()).filter((r) => r.path === LOOT && r.body.includes(item)).length;
const triedTimes = async (item, times) => {
  for (let waited = 0; (await lootTries(item)) < times; waited += 50) {
    if (waited > 15_000) assert.fail(`${item} tried ${await lootTries(item)} times, not ${times}`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  assert.equal(await lootTries(item), times);
};
const notices = (page) => page.locator('#feed .ev.kind-notice > span:last-child').allTextContents();

async function openLoggedIn(hostOptions = {}, { busy = false } = {}) {
  await rig.crew.reset();
  const opened = await rig.open({ config: savedConfig(rig.crew.url), ...hostOptions }, { beforeGoto: (p) => p.clock.install() });
  // A page busy sending is never without a request under way.
  if (busy) await until(opened.page, () => window.__host.calls.some(([name]) => name === 'start_watcher'));
  else await settled(opened.page);
  await emit(opened.page, [gameLine.login('Ostrel')]);
  return opened;
}

test('a 500, a hang, a 429, then recovery: each report arrives once, in order, and the counter goes; a 400 is not retried', async () => {
  const { page, context, problems } = await openLoggedIn();
  await rig.crew.faults({ count: 1, mode: 'status', status: 500, path: LOOT });
  await rig.crew.faults({ count: 1, mode: 'hang', path: LOOT });
  await rig.crew.faults({ count: 1, mode: 'status', status: 429, path: LOOT });

  await emit(page, [gameLine.loot('item_1')]);
  await until(page, () => document.getElementById('pPending').textContent === '1 ausstehend');
  // Behind a waiting report, new ones wait too and are not sent.
  await emit(page, [gameLine.loot('item_2'), gameLine.loot('item_3')]);
  await until(page, () => document.getElementById('pPending').textContent === '3 ausstehend');
  assert.equal(await lootTries('item_2'), 0);

  // The clock runs on by itself too: each step waits a second more than the delay.
  const fetchesBefore = await page.evaluate(() => window.__fetches.length);
  await page.clock.runFor(31_000); // the first retry (and the answered poll): the server hangs
  await triedTimes('item_1', 2);
  // The poll cycle goes on reading; an answer of it that came after the page gave
  // up would send the report again at once, before the poll this test waits for.
  await until(page, (start) => window.__fetchesPending === 1 &&
    window.__fetches.slice(start).some((f) => f.url.includes('/api/broadcast/')), fetchesBefore);
  await page.clock.runFor(16_000); // the page gives up on it
  await until(page, () => document.getElementById('pVps').className === 'dot bad');
  // After no answer, the next poll that is answered sends at once: 429.
  await page.clock.runFor(31_000);
  await triedTimes('item_1', 3);
  await until(page, () => window.__fetchesPending === 0);
  // A busy server is left alone until the back-off (now 2 minutes) is over,
  // answered polls or not.
  await page.clock.runFor(90_000);
  assert.equal(await lootTries('item_1'), 3);
  assert.equal(await pendingText(page), '3 ausstehend');
  await page.clock.runFor(31_000); // the server takes them now
  await until(page, () => document.getElementById('pPending').textContent === '');
  assert.deepEqual(await lootItems(), ['item_1', 'item_2', 'item_3']);
  assert.deepEqual(await page.evaluate(() => window.__host.outbox.reports), []);

  // New reports go straight out again; one the server refuses is dropped and told once.
  await rig.crew.faults({ count: 1, mode: 'status', status: 400, path: LOOT });
  await emit(page, [gameLine.loot('item_4')]);
  await until(page, () => document.querySelectorAll('#feed .ev.kind-notice').length === 1);
  await page.clock.runFor(600_000);
  await until(page, () => window.__fetchesPending === 0);
  assert.equal(await lootTries('item_4'), 1);
  assert.deepEqual(await notices(page), ['Bericht abgelehnt (HTTP 400): Beute item_4']);
  assert.equal(await pendingText(page), '');
  assert.deepEqual(problems, []);
  await context.close();
});

test('a refused token keeps reports until the pilot saves one; a failed MAYDAY is told and never kept', async () => {
  const { page, context, dialogs } = await openLoggedIn();
  await page.evaluate(() => (state.cfg.token = 'vdk_wrong'));
  await emit(page, [gameLine.loot('item_t')]);
  await until(page, () => document.getElementById('pPending').textContent === '1 ausstehend');
  assert.equal(await page.locator('#pTok').getAttribute('class'), 'dot bad');

  await rig.crew.faults({ count: 1, mode: 'status', status: 503, path: '/api/notruf' });
  await page.evaluate(() => sendMayday());
  await until(page, () => window.__fetchesPending === 0);
  assert.deepEqual(dialogs.slice(-1), ['MAYDAY-Fehler: HTTP 503']);
  assert.equal(await page.evaluate(() => window.__host.outbox.reports.length), 1);

  await page.evaluate(() => {
    document.getElementById('sToken').value = 'vdk_good';
    return testAndSave();
  });
  await until(page, () => document.getElementById('pPending').textContent === '');
  assert.deepEqual(await lootItems(), ['item_t']);
  await context.close();
});

test('replayed lines fill the feed but are not reported; a batch hands over where the log stands when it made a report or dropped its lines', async () => {
  const { page, context } = await openLoggedIn();
  const handOvers = () => page.evaluate(() => window.__host.calls.filter(([name]) => name === 'outbox_add').length);
  const reported = () => page.evaluate(() => window.__host.outbox.reported);
  const position = { log: '00ff00ff00ff00ff', offset: 4096 };
  await emit(page, [gameLine.loot('old_1'), gameLine.loot('old_2'), gameLine.loot('new_1')], { replay: 2, position });
  await until(page, () => window.__fetchesPending === 0 && linesUnparsed() === 0 && document.getElementById('pPending').textContent === '');
  assert.equal(await page.locator('#feed .ev.kind-loot').count(), 3);
  assert.deepEqual(await lootItems(), ['new_1']);
  assert.deepEqual(await reported(), position);

  // Lines that make no report cost the host nothing; the next report takes their position along.
  const before = await handOvers();
  for (const offset of [4200, 4300]) await emit(page, [gameLine.noise()], { position: { log: position.log, offset } });
  await page.evaluate(() => Promise.resolve());
  assert.equal(await handOvers(), before);
  assert.deepEqual(await reported(), position);
  await emit(page, [gameLine.loot('new_2'), gameLine.noise()], { position: { log: position.log, offset: 4400 } });
  await until(page, () => window.__host.outbox.reported.offset === 4400);
  assert.equal(await handOvers(), before + 1);

  // A paused page drops its lines and still hands over where the log stands.
  await page.click('#btnPause');
  await emit(page, [gameLine.noise(), gameLine.loot('paused')], { position: { log: position.log, offset: 5000 } });
  await until(page, () => window.__host.outbox.reported.offset === 5000);
  await until(page, () => window.__fetchesPending === 0);
  assert.deepEqual(await lootItems(), ['new_1', 'new_2']);
  await context.close();
});

test('what an earlier run left goes first, at the first answered poll, and reports dropped by the bounds are told once', async () => {
  const left = ['left_1', 'left_2'].map((item) => ({
    rid: 'rid-' + item, path: LOOT, body: JSON.stringify({ player: 'Ostrel', funde: [{ item }], rid: 'rid-' + item }),
  }));
  const { page, context } = await openLoggedIn({ outboxReports: left, outboxDropped: 7 });
  await until(page, () => document.getElementById('pPending').textContent === '');
  await emit(page, [gameLine.loot('after_start')]);
  await until(page, () => window.__fetchesPending === 0 && linesUnparsed() === 0 && document.getElementById('pPending').textContent === '');
  assert.deepEqual(await lootItems(), ['left_1', 'left_2', 'after_start']);
  const rids = await rig.crew.rids();
  assert.deepEqual(Object.values(rids), [1, 1, 1]);
  assert.equal(rids['rid-left_1'], 1);
  assert.deepEqual(await notices(page), ['7 Berichte verworfen: Ausgang voll oder aelter als 14 Tage']);
  await context.close();
});

test('a host without an outbox still sends each report once', async () => {
  const { page, context } = await openLoggedIn({ outboxFails: true });
  await emit(page, [gameLine.loot('plain')]);
  await until(page, () => window.__fetchesPending === 0);
  assert.deepEqual(await lootItems(), ['plain']);
  assert.equal(await pendingText(page), '');
  await context.close();
});

// What the host keeps of 20,000 reports made during an outage: the newest
// 10,000, with 10,000 dropped (the host's bound is tested with the host, the
// flood through the whole program in tests/e2e). They go out one at a time,
// oldest first, and the page goes on with the log meanwhile: a line's report is
// handed to the host between two deliveries and waits its turn. Drops the host
// tells later count on in the one notice.
test('after a flood, the 10,000 kept go out one at a time while the page goes on with the log; the drops are told in one notice', async () => {
  const loot = (n) => ({
    rid: 'flood-' + n, path: LOOT, body: JSON.stringify({ player: 'Ostrel', funde: [{ item: 'flood_' + n }], rid: 'flood-' + n }),
  });
  const flood = Array.from({ length: 10_000 }, (_, i) => loot(10_000 + i));
  const { page, context, problems } = await openLoggedIn({ outboxReports: flood, outboxDropped: 10_000 }, { busy: true });
  const delivered = async (count) => {
    for (let waited = 0; (await rig.crew.reports()).loot.length < count; waited += 50) {
      if (waited > 120_000) assert.fail(`fewer than ${count} delivered`);
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
  };
  await delivered(200);
  await page.evaluate(() => (window.__host.outbox.dropped = 5));
  await emit(page, [gameLine.death('Mid_Flood')]);
  assert.equal(await page.locator('#feed .ev.kind-death').count(), 1);
  const handedOver = await page.evaluate(() => window.__host.calls.findLastIndex(([name]) => name === 'outbox_add'));
  assert.ok(handedOver > 0);
  const sentBefore = (await rig.crew.reports()).loot.length;
  await delivered(sentBefore + 100);

  const calls = await page.evaluate(() => window.__host.calls.map(([name]) => name));
  assert.ok(calls.slice(0, handedOver).includes('outbox_remove') && calls.slice(handedOver).includes('outbox_remove'),
    'the line was handed over between deliveries');
  const items = await lootItems();
  assert.deepEqual(items, flood.slice(0, items.length).map((report) => JSON.parse(report.body).funde[0].item));
  assert.deepEqual(Object.values(await rig.crew.rids()).filter((seen) => seen !== 1), []);
  // Its report waits behind the flood.
  assert.deepEqual((await rig.crew.reports()).oplog, []);
  assert.deepEqual(await notices(page), ['10005 Berichte verworfen: Ausgang voll oder aelter als 14 Tage']);
  assert.deepEqual(problems, []);
  await context.close();
});

test('a report is named by the line it came from: a line handed on again as new by a later run makes the same ids, and the crew server keeps each report once', async () => {
  const position = { log: '00ab00ab00ab00ab', offset: 300 };
  const lines = [gameLine.loot('first'), gameLine.noise(), gameLine.loot('second')];
  const batch = { position, ends: [120, 200, 300] };
  // The parser, the host and the server each answer in their own time: the
  // server's count is what says the reports of a run went out.
  const storedInAll = async (count) => {
    for (let tries = 0; tries < 500; tries += 1) {
      if (Object.values(await rig.crew.rids()).reduce((sum, seen) => sum + seen, 0) >= count) return;
      await new Promise((resolve) => setTimeout(resolve, 20));
    }
  };
  const first = await openLoggedIn();
  await emit(first.page, lines, batch);
  await storedInAll(2);
  await first.context.close();
  // The position was lost (a crash, a full disk): the next run hands the lines on as new.
  const { page, context } = await rig.open({ config: savedConfig(rig.crew.url) });
  await settled(page);
  await emit(page, [gameLine.login('Ostrel'), ...lines], { position, ends: [40, ...batch.ends] });
  await storedInAll(4);
  await idle(page);
  assert.deepEqual(await rig.crew.rids(), { [position.log + ':120:loot']: 2, [position.log + ':300:loot']: 2 });
  assert.deepEqual(await lootItems(), ['first', 'second']);

  // Two events of one type from one line, another type, and no log to name.
  const ids = await page.evaluate(() => [
    reportId({ log: 'ab', offset: 7 }, 'loot', 0),
    reportId({ log: 'ab', offset: 7 }, 'loot', 1),
    reportId({ log: 'ab', offset: 7 }, 'death', 0),
    reportId(null, 'loot', 0) === reportId(null, 'loot', 0),
  ]);
  assert.deepEqual(ids, ['ab:7:loot', 'ab:7:loot:2', 'ab:7:death', false]);
  await context.close();
});

// One report the server always answers 500 (a server bug on one body) while it
// takes the others: it goes behind them at its second 500, the reports behind
// it go at the next answered poll, and it is tried again in each drain. Refused
// in five drains that delivered others, over ten minutes, it is given up with
// one line in the feed. Another, refused only until the server is fixed, arrives.
test('a report the server refuses alone goes behind the others and is given up after bounded tries; one refused until a fix arrives', async () => {
  const { page, context, problems } = await openLoggedIn();
  await rig.crew.faults({ count: 1000, mode: 'status', status: 500, path: LOOT, body: 'refused_always' });
  await rig.crew.faults({ count: 3, mode: 'status', status: 500, path: LOOT, body: 'refused_until_fixed' });
  await emit(page, [gameLine.loot('refused_always'), gameLine.loot('refused_until_fixed')]);
  await until(page, () => document.getElementById('pPending').textContent === '2 ausstehend');
  await emit(page, [gameLine.loot('behind_0'), gameLine.loot('behind_1')]);

  const arrived = async (item) => {
    for (let waited = 0; !(await lootItems()).includes(item); waited += 50) {
      if (waited > 15_000) assert.fail(`${item} not delivered: ${await lootItems()}`);
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
  };
  // One poll cycle at a time, each let to run out, as the real clock would.
  const cycle = async () => {
    await page.clock.runFor(30_000);
    await new Promise((resolve) => setTimeout(resolve, 300));
    await until(page, () => window.__fetchesPending === 0);
  };
  // Two answered polls (the first sends both refused ones behind) and the others are through.
  await page.clock.runFor(1_000);
  await cycle();
  await cycle();
  await arrived('behind_1');
  assert.deepEqual(await lootItems(), ['behind_0', 'behind_1']);

  // A new report each poll cycle: each goes at the next answered poll, whatever the back-off.
  const noticeCount = () => page.evaluate(() => document.querySelectorAll('#feed .ev.kind-notice').length);
  let step = 2;
  for (; step < 30 && (await noticeCount()) === 0; step += 1) {
    await emit(page, [gameLine.loot('behind_' + step)]);
    await cycle();
    await arrived('behind_' + step);
  }
  const items = await lootItems();
  assert.deepEqual(items.filter((item) => item.startsWith('behind_')), Array.from({ length: step }, (_, i) => 'behind_' + i));
  assert.deepEqual(items.filter((item) => item.startsWith('refused_')), ['refused_until_fixed']);
  // Given up once five drains that delivered others saw it refused, and ten
  // minutes after its first 500, not long after.
  assert.ok(step * 30 + 61 >= 600 && step * 30 + 61 <= 700, `given up after ${step * 30 + 61} s`);
  const given = await notices(page);
  assert.equal(given.length, 1);
  assert.match(given[0], /^Bericht verworfen \(HTTP 500, \d+ Versuche\): Beute refused_always$/);
  await until(page, () => document.getElementById('pPending').textContent === '');
  assert.deepEqual(Object.values(await rig.crew.rids()).filter((seen) => seen !== 1), []);
  assert.deepEqual(problems, []);
  await context.close();
});

// The outbox's mode after each event, from each mode it can come in.
test('the outbox moves between its modes as the table says', async () => {
  const { page, context } = await openLoggedIn();
  const live = { mode: 'live', hold: null, drainDue: false };
  const holding = (hold, drainDue = false) => ({ mode: 'holding', hold, drainDue });
  const draining = { mode: 'draining', hold: null, drainDue: false };
  const unhosted = { mode: 'unhosted', hold: null, drainDue: false };
  const rows = [
    // from, event, to
    [live, { type: 'kept', why: 'server' }, holding('server')],
    [live, { type: 'found' }, holding('unanswered')],
    [live, { type: 'due', by: 'poll', took: true }, live],
    [live, { type: 'triesDone' }, live],
    [live, { type: 'unhosted' }, unhosted],
    [holding('unanswered'), { type: 'due', by: 'poll', took: false }, draining],
    [holding('server'), { type: 'due', by: 'poll', took: true }, draining],
    [holding('server'), { type: 'due', by: 'poll', took: false }, holding('server')],
    [holding('other'), { type: 'due', by: 'poll', took: true }, holding('other')],
    [holding('token'), { type: 'due', by: 'poll', took: true }, draining],
    [holding('token'), { type: 'due', by: 'poll', took: false }, holding('token')],
    [holding('other'), { type: 'due', by: 'timer' }, draining],
    [holding('other'), { type: 'due', by: 'settings' }, draining],
    [holding('other'), { type: 'due', by: 'timer', triesOut: true }, holding('other', true)],
    [holding('other', true), { type: 'triesDone' }, draining],
    [holding('other'), { type: 'triesDone' }, holding('other')],
    [holding('server', true), { type: 'kept', why: 'unanswered' }, holding('unanswered')],
    [holding('server'), { type: 'found' }, holding('server')],
    [draining, { type: 'kept', why: 'other' }, holding('other')],
    [draining, { type: 'empty' }, live],
    [draining, { type: 'due', by: 'timer' }, draining],
    [draining, { type: 'unhosted' }, unhosted],
    [unhosted, { type: 'kept', why: 'server' }, unhosted],
    [unhosted, { type: 'found' }, unhosted],
  ];
  const results = await page.evaluate((all) => all.map(([from, event]) => outboxTransition(from, event)), rows);
  rows.forEach(([from, event, to], i) => assert.deepEqual(results[i], to, `${JSON.stringify(from)} + ${JSON.stringify(event)}`));
  await context.close();
});

test('while the host cannot save the outbox the pilot is told why beside the counter; the host is asked again and the notice goes once it saved', async () => {
  const { page, context, problems } = await openLoggedIn();
  const unsavedText = () => page.locator('#pUnsaved').textContent();
  await page.evaluate(() => (window.__host.outbox.unsaved =
    'An /home/pilot/.config/com.ostrel.quorvane/outbox.jsonl konnte nicht angehaengt werden: No space left on device'));
  await rig.crew.faults({ count: 1, mode: 'status', status: 503, path: LOOT });
  await emit(page, [gameLine.loot('unsaved_1')]);
  await until(page, () => document.getElementById('pPending').textContent === '1 ausstehend');
  assert.equal(await unsavedText(), 'nicht gespeichert: Datentraeger voll');
  assert.match(await page.locator('#pUnsaved').getAttribute('title'), /^Ausstehende Berichte koennen nicht gespeichert werden \(An .*No space left on device\)$/);

  // The host is asked again while the notice stands, also with nothing to send.
  const saveAsks = () => page.evaluate(() => window.__host.calls.filter(([name, args]) => name === 'outbox_oldest' && args.count === 0).length);
  const before = await saveAsks();
  await page.clock.runFor(11_000);
  await until(page, () => window.__fetchesPending === 0);
  assert.ok((await saveAsks()) > before);
  assert.equal(await unsavedText(), 'nicht gespeichert: Datentraeger voll');
  await page.evaluate(() => (window.__host.outbox.unsaved = null));
  await page.clock.runFor(11_000);
  await until(page, () => document.getElementById('pUnsaved').textContent === '');
  assert.equal(await page.locator('#pUnsaved').getAttribute('title'), '');
  const asked = await saveAsks();
  await page.clock.runFor(30_000);
  assert.equal(await saveAsks(), asked, 'no more asking once saved');
  assert.deepEqual(problems, []);
  await context.close();
});

test('a token the server refuses for minutes is told in words; once it is taken again the kept reports go at the next poll', async () => {
  const { page, context, problems } = await openLoggedIn();
  // The crew server refuses the token on every request while `refusing` holds.
  let refusing = true;
  await context.route(rig.crew.url + '/api/**', (route) => (refusing && route.request().method() !== 'OPTIONS'
    ? route.fulfill({ status: 401, contentType: 'application/json', body: '{"error":"unauthorized"}', headers: { 'Access-Control-Allow-Origin': '*' } })
    : route.continue()));
  const words = () => page.locator('#pTokWhy').textContent();
  await emit(page, [gameLine.loot('item_k')]);
  await until(page, () => document.getElementById('pPending').textContent === '1 ausstehend');
  assert.equal(await words(), 'Token abgelehnt');
  // Long enough for the back-off to reach minutes, in steps short beside the
  // requests' deadlines, each let to run out.
  for (let second = 0; second < 400; second += 5) {
    await page.clock.runFor(5000);
    await until(page, () => window.__fetchesPending === 0);
  }
  assert.equal(await words(), 'Token abgelehnt');
  assert.ok(await lootTries('item_k') === 0, 'the refusals came from the route, not the server');

  refusing = false;
  let waited = 0;
  while ((await lootItems()).length === 0) {
    if (waited > 31) assert.fail(`not delivered ${waited} s after the token was taken again`);
    await page.clock.runFor(1000);
    await new Promise((resolve) => setTimeout(resolve, 20));
    waited += 1;
  }
  assert.deepEqual(await lootItems(), ['item_k']);
  await until(page, () => document.getElementById('pPending').textContent === '');
  assert.equal(await words(), '');
  assert.equal(await page.locator('#pTok').getAttribute('class'), 'dot ok');
  assert.deepEqual(problems, []);
  await context.close();
});
