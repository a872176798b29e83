// An evening with the whole program under Xvfb: started after the game with
// ten minutes of log waiting, a crew server that takes requests and never
// answers, a question left open while the evening goes on, a MAYDAY and a
// broadcast in one poll and the next start after it.
import assert from 'node:assert/strict';
import { appendFile } from 'node:fs/promises';
import { after, before, test } from 'node:test';
import { startCrewServer } from '../../tools/crew-server/server.mjs';
import { gameLine } from '../page/fixtures/game-lines.mjs';
import {
  BANNER_CLOSE,
  BANNER_POINT,
  BROADCAST_FILL,
  CREW,
  DIALOG_FILL,
  DIALOG_POINT,
  MAYDAY_BUTTON,
  MAYDAY_FILL,
  clickWindow,
  closeWindow,
  crewServerClient,
  makeProfile,
  maydayAtNextPoll,
  pixelAt,
  pressKey,
  programWindowsShown,
  screenshot,
  startProgram,
  startSoundCard,
  waitFor,
  waitForExit,
} from './program.mjs';

const TOKEN = 'vdk_e2e_evening';
// The page plays its tones at a quarter of full scale; half of that is a tone.
const TONE_PEAK = 4_000;

let server;
let crew;
let sound;

before(async () => {
  server = await startCrewServer({ tokens: [TOKEN] });
  crew = crewServerClient(server.url);
  sound = await startSoundCard();
});
after(() => {
  server?.close();
  sound?.close();
});

const profileWith = (logLines) => makeProfile({
  config: (logPath) => ({ crew: CREW, crewName: 'Veldmark', token: TOKEN, base: server.url, logPath, brand: null }),
  logLines,
});

// Starts the program on `profile`, runs use(windowId) and closes it either way.
async function withProgram(profile, use) {
  const program = startProgram(profile, sound.env);
  const [windowId] = await programWindowsShown();
  try {
    await use(windowId);
  } finally {
    await closeWindow(windowId);
    assert.equal((await waitForExit(program)).code, 0, program.stderr());
  }
}

const fillAt = async (name, point) => pixelAt(await screenshot(name), ...point);
const lootStored = () => server.store.reports.loot.map((r) => r.report.funde[0].item);
const oplogStored = () => server.store.reports.oplog.map((r) => r.report);

// A game line as the game wrote it at `ms` (a Date.now() reading).
const at = (ms, line) => line.replace(/^<[^>]*>/, '<' + new Date(ms).toISOString() + '>');
const stampOf = (line) => Date.parse(line.slice(1, line.indexOf('>')));

test('started ten minutes after the game, the backlog is reported as it was live, each report with its line\'s time', async () => {
  await crew.reset();
  const start = Date.now() - 10 * 60_000;
  // Ten minutes of an evening: a region every 30 s (two in turn), loot of one
  // item class every 20 s, a quantum arrival every minute, a death every two.
  const timed = [[start, gameLine.login('Kestrel_Vos')]];
  for (let s = 1; s < 600; s += 1) {
    const ms = start + s * 1000;
    if (s % 30 === 0) timed.push([ms, gameLine.jurisdiction(s % 60 === 0 ? 'Hurston Dynamics' : 'Crusader')]);
    if (s % 20 === 5) timed.push([ms, gameLine.loot('scrap_metal_01')]);
    if (s % 60 === 10) timed.push([ms, gameLine.arrived()]);
    if (s % 120 === 15) timed.push([ms, gameLine.death('Vos_' + s)]);
    if (s % 3 === 0) timed.push([ms, gameLine.noise()]);
  }
  const lines = timed.map(([ms, line]) => at(ms, line));
  const profile = await profileWith(['Log started', ...lines]);
  const startedAt = Date.now();
  await withProgram(profile, async () => {
    const count = (type) => oplogStored().filter((report) => report.type === type).length;
    await waitFor(() => lootStored().length === 30 && count('region') === 19 && count('jump_arrived') === 10 &&
      count('death') === 5, { timeoutMs: 60_000, what: 'every event of the backlog' });
    // Nothing more comes: each line's events once.
    await new Promise((resolve) => setTimeout(resolve, 2000));
    assert.deepEqual([lootStored().length, count('region'), count('jump_arrived'), count('death')], [30, 19, 10, 5]);
  });
  const written = new Set(lines.map(stampOf));
  const reports = [...oplogStored(), ...server.store.reports.loot.map((r) => r.report)];
  assert.ok(reports.every((report) => written.has(report.lineTs)), 'each report carries its line\'s time');
  // Reports go side by side and may arrive in any order.
  const regions = oplogStored().filter((report) => report.type === 'region').map((report) => report.lineTs);
  assert.deepEqual(regions.sort((a, b) => a - b), Array.from({ length: 19 }, (_, i) => start + (i + 1) * 30_000));
  // "ts" stays the client's clock: when the backlog was handled.
  assert.ok(oplogStored().every((report) => report.ts >= startedAt));
});

test('hiccups that hold connections open: every report arrives once, and a wingmate\'s MAYDAY is shown', async (t) => {
  await crew.reset();
  const profile = await profileWith(['Log started', gameLine.login('Kestrel_Vos')]);
  await withProgram(profile, async (windowId) => {
    await waitFor(() => server.store.received.some((request) => request.path === `/api/broadcast/${CREW}`),
      { what: 'the first poll' });
    // More unanswered requests than the web engine keeps connections.
    await crew.faults({ count: 4, mode: 'hang', path: `/api/loot/${CREW}` });
    await crew.faults({ count: 3, mode: 'hang', path: `/api/notruf/${CREW}` });
    const items = Array.from({ length: 13 }, (_, i) => `hiccup_${i + 1}`);
    for (const item of items) {
      await appendFile(profile.logPath, gameLine.loot(item) + '\r\n');
      await new Promise((resolve) => setTimeout(resolve, 300));
    }
    await crew.setMayday({ player: 'Wingmate_Ria', loc: 'Daymar', info: 'Schiff in Not', ts: Date.now() });
    await waitFor(() => items.every((item) => lootStored().includes(item)), { timeoutMs: 240_000, intervalMs: 500,
      what: 'every report' });
    assert.deepEqual([...lootStored()].sort(), [...items].sort());
    assert.ok([...server.store.rids.values()].every((times) => times === 1), 'each stored once');
    await waitFor(async () => (await fillAt('hiccups-mayday', BANNER_POINT)) === MAYDAY_FILL,
      { timeoutMs: 180_000, intervalMs: 1000, what: 'the MAYDAY banner' });
    t.diagnostic(`screenshot: hiccups-mayday.png; window ${windowId}`);
  });
});

test('a MAYDAY question left open: reports and polls go on, a wingmate\'s MAYDAY comes in; Escape declines', async () => {
  await crew.reset();
  const profile = await profileWith(['Log started', gameLine.login('Kestrel_Vos')]);
  await withProgram(profile, async (windowId) => {
    await waitFor(() => server.store.received.some((request) => request.path === `/api/broadcast/${CREW}`),
      { what: 'the first poll' });
    await clickWindow(windowId, ...MAYDAY_BUTTON);
    await waitFor(async () => (await fillAt('question-open', DIALOG_POINT)) === DIALOG_FILL, { what: 'the question' });
    await appendFile(profile.logPath, [gameLine.loot('while_asked_1'), gameLine.loot('while_asked_2')].join('\r\n') + '\r\n');
    await waitFor(() => lootStored().length === 2, { what: 'the reports while the question is open' });
    await maydayAtNextPoll(crew, { player: 'Wingmate_Ria', loc: 'Yela', info: 'Treibstoff leer', ts: Date.now() });
    assert.equal(await fillAt('question-still-open', DIALOG_POINT), DIALOG_FILL, 'the question still waits');
    await pressKey('Escape');
    await waitFor(async () => (await fillAt('question-declined', BANNER_POINT)) === MAYDAY_FILL,
      { what: 'the wingmate\'s banner once the question is gone' });
    assert.equal(server.store.received.filter((r) => r.method === 'POST' && r.path === `/api/notruf/${CREW}`).length, 0);
  });
});

test('a MAYDAY and a broadcast in one poll: the MAYDAY keeps the banner, the broadcast follows; the next start does not sound it again', async () => {
  await crew.reset();
  await crew.setMayday({ player: 'Wingmate_Ria', loc: 'Cellin', info: 'Schilde weg', ts: Date.now() });
  await crew.setBroadcast({ id: 'evening-1', from: 'Command', text: 'Sammeln bei Orison' });
  const profile = await profileWith(['Log started']);
  let startedAt = Date.now();
  await withProgram(profile, async (windowId) => {
    await waitFor(() => sound.peakSinceAt(startedAt, 250, 700) > TONE_PEAK, { timeoutMs: 30_000, what: 'the alarm' });
    await waitFor(() => sound.peakSinceAt(startedAt, 800, 1400) > TONE_PEAK, { timeoutMs: 15_000, what: 'the chime' });
    // Well after the broadcast's answer, the MAYDAY still has the banner.
    await new Promise((resolve) => setTimeout(resolve, 1500));
    assert.equal(await fillAt('mayday-and-broadcast', BANNER_POINT), MAYDAY_FILL);
    await clickWindow(windowId, ...BANNER_CLOSE);
    await waitFor(async () => (await fillAt('broadcast-after-mayday', BANNER_POINT)) === BROADCAST_FILL,
      { what: 'the broadcast once the MAYDAY is closed' });
  });
  startedAt = Date.now();
  await withProgram(profile, async () => {
    await waitFor(async () => (await fillAt('mayday-next-start', BANNER_POINT)) === MAYDAY_FILL,
      { timeoutMs: 30_000, what: 'the call shown again' });
    await new Promise((resolve) => setTimeout(resolve, 2000));
    assert.ok(sound.peakSince(startedAt) < TONE_PEAK, 'no tone for what the last run showed');
  });
});
