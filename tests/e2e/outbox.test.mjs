// Reports across outages and crashes, with the whole program under Xvfb: the
// crew server stopped while the game writes, then started again; the program
// killed while reports wait, then started again.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { appendFileSync, readFileSync, rmSync, statSync } from 'node:fs';
import { appendFile, readFile, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { startCrewServer } from '../../tools/crew-server/server.mjs';
import { gameLine } from '../page/fixtures/game-lines.mjs';
import {
  APPLICATION_ID,
  CREW,
  closeWindow,
  makeProfile,
  processTree,
  programWindowsShown,
  screenshot,
  startProgram,
  waitFor,
  waitForExit,
} from './program.mjs';

const TOKEN = 'vdk_e2e_outbox';
const login = gameLine.login('Kestrel_Vos');

// True while the process exists (a zombie counts as gone: it sends nothing).
function alive(pid) {
  try {
    return !/^\d+ \(.*\) Z/.test(readFileSync(`/proc/${pid}/stat`, 'utf8'));
  } catch {
    return false;
  }
}

let server;
let store;
let port;

async function startServer() {
  server = await startCrewServer({ tokens: [TOKEN], port: port ?? 0, store });
  ({ port, store } = server);
}

before(startServer);
after(() => server?.close());

const stored = () => ({ loot: store.reports.loot.map((r) => r.report), oplog: store.reports.oplog.map((r) => r.report) });
const lootItems = () => stored().loot.map((report) => report.funde[0].item);
// The two lines in the log at the start go out at once, each on its first try,
// side by side: which of them the server takes first is not fixed. What waited
// in the outbox goes one at a time, in order.
const afterStart = () => {
  const items = lootItems();
  return [...items.slice(0, 2).sort(), ...items.slice(2)];
};
const outboxFile = (profile) => path.join(profile.configHome, APPLICATION_ID, 'outbox.jsonl');

// The bodies of the reports the outbox file holds, added and not gone since, in
// the order they were added.
async function waitingInOutbox(profile) {
  const text = await readFile(outboxFile(profile), 'utf8').catch(() => '');
  const waiting = new Map();
  for (const line of text.split('\n').filter(Boolean)) {
    const record = JSON.parse(line);
    if (record.rid) waiting.set(record.rid, record.body);
    if (record.gone) waiting.delete(record.gone);
  }
  return [...waiting.values()].map((body) => JSON.parse(body));
}
const itemsWaiting = async (profile) => (await waitingInOutbox(profile)).map((report) => report.funde?.[0].item);

test('reports outlive an outage of the crew server and a killed program, each arriving once and in order', async (t) => {
  const profile = await makeProfile({
    config: (logPath) => ({ crew: CREW, crewName: 'Veldmark', token: TOKEN, base: server.url, logPath, brand: null }),
    logLines: ['Log started on Sun Jun 14 20:00:00 2026', login, gameLine.loot('before_1'), gameLine.loot('before_2')],
  });
  const append = (lines) => appendFile(profile.logPath, lines.map((line) => line + '\r\n').join(''));
  let program = startProgram(profile);
  let [windowId] = await programWindowsShown();

  try {
    await t.test('the lines already in the log are reported', async () => {
      await waitFor(() => lootItems().length === 2, { what: 'the first two reports' });
      assert.deepEqual(afterStart(), ['before_1', 'before_2']);
    });

    await t.test('lines written while the crew server is down arrive once, in file order, with their own "ts", after it is back', async () => {
      await server.close();
      const written = Date.now();
      for (let i = 1; i <= 4; i += 1) {
        await append([gameLine.loot(`outage_${i}`), gameLine.death(`Outage_${i}`)]);
        // One watcher pass each, so they go as reports of their own.
        await new Promise((resolve) => setTimeout(resolve, 1200));
      }
      await waitFor(async () => (await waitingInOutbox(profile)).length === 8, { what: 'eight reports kept in the outbox' });
      t.diagnostic(`screenshot: ${await screenshot('outbox-waiting', windowId)}`);
      const restarted = Date.now();
      await startServer();
      // The next poll that is answered sends them, or the first retry after 30 s.
      await waitFor(() => lootItems().length === 6 && stored().oplog.length === 4, { timeoutMs: 45_000, what: 'the kept reports' });
      assert.deepEqual(afterStart(), ['before_1', 'before_2', 'outage_1', 'outage_2', 'outage_3', 'outage_4']);
      const deaths = stored().oplog;
      assert.deepEqual(deaths.map((report) => report.loc), ['Outage_1', 'Outage_2', 'Outage_3', 'Outage_4']);
      for (const report of deaths) assert.ok(report.ts >= written && report.ts < restarted, `"ts" ${report.ts} is the time of its line`);
      assert.deepEqual(deaths.map((report) => report.ts), deaths.map((report) => report.ts).sort((a, b) => a - b));
      await waitFor(async () => (await waitingInOutbox(profile)).length === 0, { what: 'an empty outbox' });
      t.diagnostic(`screenshot: ${await screenshot('outbox-empty', windowId)}`);
    });

    await t.test('killed while 200 reports wait: after the next start they arrive, none twice, and the replay reports only lines written since', async () => {
      await server.close();
      await append(Array.from({ length: 200 }, (_, i) => gameLine.loot(`waiting_${i}`)));
      await waitFor(async () => (await waitingInOutbox(profile)).length === 200, { what: '200 reports kept in the outbox' });
      // The whole program at once, web and network processes with it: a network
      // process left behind would still send the first tries it had queued.
      const killed = processTree(program.child.pid);
      for (const { pid } of killed) process.kill(pid, 'SIGKILL');
      await program.exited;
      await waitFor(() => killed.every(({ pid }) => !alive(pid)), { what: 'every process of the killed program gone' });
      // Written while the program was not running: reported at its next start.
      await append([gameLine.loot('while_closed')]);
      await startServer();
      program = startProgram(profile);
      [windowId] = await programWindowsShown();
      await waitFor(() => lootItems().length === 6 + 200 + 1, { timeoutMs: 60_000, what: 'the reports kept before the kill' });
      const waiting = Array.from({ length: 200 }, (_, i) => `waiting_${i}`);
      assert.deepEqual(afterStart(), ['before_1', 'before_2', 'outage_1', 'outage_2', 'outage_3', 'outage_4', ...waiting, 'while_closed']);
      assert.equal(stored().oplog.length, 4);
      const rids = [...store.rids.values()];
      assert.equal(rids.length, 6 + 4 + 200 + 1);
      assert.ok(rids.every((count) => count === 1), 'no report id came twice');
    });
  } finally {
    await closeWindow(windowId);
    assert.equal((await waitForExit(program)).code, 0, program.stderr());
  }
});

// A long outage: 20,000 reports made while the crew server is down. The outbox
// keeps the newest 10,000; after the server is back they go out one at a time,
// oldest first, and the page goes on taking the game's lines meanwhile: a line
// written mid-drain is kept in the outbox while the drain goes on around it.
// The drain is not waited out (10,000 take minutes; bench/outbox-bench times it).
test('a flood of 20,000 reports during an outage: the newest 10,000 are kept and delivered in order while the page takes new lines', async (t) => {
  const profile = await makeProfile({
    config: (logPath) => ({ crew: CREW, crewName: 'Veldmark', token: TOKEN, base: server.url, logPath, brand: null }),
    logLines: ['Log started on Sun Jun 14 20:00:00 2026', login, gameLine.loot('flood_ready')],
  });
  const append = (lines) => appendFile(profile.logPath, lines.map((line) => line + '\r\n').join(''));
  const floodDelivered = () => lootItems().filter((item) => /^flood_\d+$/.test(item));
  const program = startProgram(profile);
  const [windowId] = await programWindowsShown();

  try {
    await waitFor(() => lootItems().includes('flood_ready'), { timeoutMs: 60_000, what: 'the first report' });
    await server.close();
    // The first report of the outage is kept; the flood then queues behind it.
    await append([gameLine.loot('flood_first_kept')]);
    await waitFor(async () => (await itemsWaiting(profile)).includes('flood_first_kept'), { what: 'the first kept report' });
    for (let from = 0; from < 20_000; from += 1000) {
      await append(Array.from({ length: 1000 }, (_, i) => gameLine.loot(`flood_${from + i}`)));
    }
    const kept = Array.from({ length: 10_000 }, (_, i) => `flood_${10_000 + i}`);
    await waitFor(async () => (await itemsWaiting(profile)).includes('flood_19999'),
      { timeoutMs: 120_000, intervalMs: 250, what: 'the last report of the flood in the outbox' });
    assert.deepEqual(await itemsWaiting(profile), kept);
    t.diagnostic(`screenshot (10,001 dropped, told in one notice): ${await screenshot('outbox-flood-kept', windowId)}`);

    // Back at the page's next poll, or its next retry.
    await startServer();
    await waitFor(() => floodDelivered().length >= 200, { timeoutMs: 120_000, what: '200 reports of the flood delivered' });
    await append([gameLine.death('Mid_Drain')]);
    let deliveredThen;
    await waitFor(async () => {
      const waiting = await waitingInOutbox(profile);
      deliveredThen = floodDelivered().length;
      return waiting.at(-1)?.loc === 'Mid_Drain';
    }, { timeoutMs: 60_000, intervalMs: 250, what: 'the line written mid-drain kept in the outbox' });
    assert.ok(deliveredThen < kept.length, 'the line was taken while the drain went on');
    await waitFor(() => floodDelivered().length >= deliveredThen + 100, { timeoutMs: 120_000, what: '100 more delivered' });

    const delivered = floodDelivered();
    assert.deepEqual(delivered, kept.slice(0, delivered.length));
    assert.ok([...store.rids.values()].every((count) => count === 1), 'no report id came twice');
    assert.deepEqual(stored().oplog.filter((report) => report.loc === 'Mid_Drain'), [], 'its report waits its turn');
  } finally {
    // Closed mid-drain: the program ends as always, the rest stays in the outbox.
    await closeWindow(windowId);
    assert.equal((await waitForExit(program)).code, 0, program.stderr());
  }
});

// The settings folder on a small file system of its own, filled up and freed
// again by the test: writes there fail with "no space left" while it is full.
async function fullableSettingsFolder(profile) {
  const folder = path.dirname(outboxFile(profile));
  const settings = await readFile(path.join(folder, 'config.json'));
  execFileSync('mount', ['-t', 'tmpfs', '-o', 'size=1m', 'tmpfs', folder]);
  await writeFile(path.join(folder, 'config.json'), settings);
  const filler = path.join(folder, 'filler');
  return {
    fill() {
      const piece = Buffer.alloc(16 * 1024, 'x');
      for (;;) {
        try {
          appendFileSync(filler, piece);
        } catch (err) {
          if (err.code !== 'ENOSPC') throw err;
          break;
        }
      }
      // And the last few bytes: nothing more fits.
      try { for (;;) appendFileSync(filler, 'x'); } catch (err) { if (err.code !== 'ENOSPC') throw err; }
    },
    free: () => rmSync(filler, { force: true }),
    unmount: () => execFileSync('umount', ['-l', folder]),
  };
}

const killProgram = async (program) => {
  const killed = processTree(program.child.pid);
  for (const { pid } of killed) process.kill(pid, 'SIGKILL');
  await program.exited;
  await waitFor(() => killed.every(({ pid }) => !alive(pid)), { what: 'every process of the killed program gone' });
};

test('a full settings folder: reports made meanwhile survive a crash and arrive once; freed without a crash, the outbox file gets them', async (t) => {
  store.reset();
  const profile = await makeProfile({
    config: (logPath) => ({ crew: CREW, crewName: 'Veldmark', token: TOKEN, base: server.url, logPath, brand: null }),
    logLines: ['Log started on Sun Jun 14 20:00:00 2026', login, gameLine.loot('before_full')],
  });
  const disk = await fullableSettingsFolder(profile);
  const append = (lines) => appendFile(profile.logPath, lines.map((line) => line + '\r\n').join(''));
  const madeWhileFull = Array.from({ length: 30 }, (_, i) => `full_${i}`);
  const madeThenFreed = Array.from({ length: 30 }, (_, i) => `freed_${i}`);
  const tries = (item) => store.received.filter((r) => r.path === `/api/loot/${CREW}` && r.body.includes(`"${item}"`)).length;
  let program = startProgram(profile);
  let [windowId] = await programWindowsShown();
  try {
    await waitFor(() => lootItems().includes('before_full'), { what: 'the first report' });
    await waitFor(async () => (await itemsWaiting(profile)).length === 0 && readFileSync(outboxFile(profile), 'utf8').length > 0,
      { what: 'the outbox file written' });

    await t.test('killed while the disk is full and reports wait: after it is freed and the program started again, each arrives once', async () => {
      disk.fill();
      // The server refuses them for now: they wait in the page and the host, not on the disk.
      store.faults.push({ remaining: 1000, mode: 'status', status: 503, path: `/api/loot/${CREW}`, body: '' });
      // One watcher pass, more than the room left in the file's last block: all
      // go out on their first try, side by side.
      await append(madeWhileFull.map((item) => gameLine.loot(item)));
      await waitFor(() => madeWhileFull.every((item) => tries(item) >= 1), { what: 'the first tries' });
      t.diagnostic(`screenshot (told beside the counter): ${await screenshot('outbox-unsaved', windowId)}`);
      assert.deepEqual(await itemsWaiting(profile), [], 'nothing of them reached the full disk');
      await killProgram(program);
      disk.free();
      store.faults.length = 0;
      program = startProgram(profile);
      [windowId] = await programWindowsShown();
      await waitFor(() => lootItems().length === 1 + madeWhileFull.length, { timeoutMs: 30_000, what: 'the reports made while the disk was full' });
      assert.deepEqual([lootItems()[0], ...lootItems().slice(1).sort()], ['before_full', ...madeWhileFull.sort()]);
    });

    await t.test('freed while the program runs: what waits is written to the outbox file, then delivered once', async () => {
      disk.fill();
      store.faults.push({ remaining: 1000, mode: 'status', status: 503, path: `/api/loot/${CREW}`, body: '' });
      await append(madeThenFreed.map((item) => gameLine.loot(item)));
      await waitFor(() => madeThenFreed.every((item) => tries(item) >= 1), { what: 'the first tries' });
      assert.deepEqual(await itemsWaiting(profile), []);
      disk.free();
      // Asked again every few seconds while it fails.
      await waitFor(async () => (await itemsWaiting(profile)).length === madeThenFreed.length, { timeoutMs: 30_000, what: 'the waiting reports in the outbox file' });
      assert.match(readFileSync(outboxFile(profile), 'utf8'), /^\{"format":"quorvane-outbox","version":1\}\n/);
      store.faults.length = 0;
      await waitFor(() => lootItems().length === 1 + madeWhileFull.length + madeThenFreed.length, { timeoutMs: 70_000, what: 'the reports delivered' });
      assert.ok([...store.rids.values()].every((count) => count === 1), 'no report id came twice');
      assert.deepEqual(lootItems().slice(1 + madeWhileFull.length).sort(), madeThenFreed.sort());
    });
  } finally {
    await closeWindow(windowId);
    assert.equal((await waitForExit(program)).code, 0, program.stderr());
    disk.unmount();
  }
});

// A crew server bug on one body: it answers 500 to that report only. The
// reports behind it still go, and it arrives once the server is fixed.
test('one report the server always refuses holds none behind it, and arrives after the fix', async () => {
  store.reset();
  store.faults.push({ remaining: 1000, mode: 'status', status: 500, path: `/api/loot/${CREW}`, body: '"refused_body"' });
  const profile = await makeProfile({
    config: (logPath) => ({ crew: CREW, crewName: 'Veldmark', token: TOKEN, base: server.url, logPath, brand: null }),
    logLines: ['Log started on Sun Jun 14 20:00:00 2026', login, gameLine.loot('refused_body')],
  });
  const append = (lines) => appendFile(profile.logPath, lines.map((line) => line + '\r\n').join(''));
  const program = startProgram(profile);
  const [windowId] = await programWindowsShown();
  try {
    await waitFor(() => store.received.some((r) => r.body.includes('"refused_body"')), { what: 'the refused report tried' });
    const behind = Array.from({ length: 17 }, (_, i) => `behind_${i}`);
    await append(behind.map((item) => gameLine.loot(item)));
    // Held after its first 500; at the next answered poll it goes behind the others.
    await waitFor(() => lootItems().length === 17, { timeoutMs: 100_000, what: 'the 17 reports behind the refused one' });
    assert.deepEqual(lootItems(), behind);
    store.faults.length = 0;
    await waitFor(() => lootItems().includes('refused_body'), { timeoutMs: 100_000, what: 'the refused report after the fix' });
    assert.deepEqual(lootItems(), [...behind, 'refused_body']);
    assert.ok([...store.rids.values()].every((count) => count === 1), 'no report id came twice');
    await waitFor(async () => (await itemsWaiting(profile)).length === 0, { what: 'an empty outbox' });
  } finally {
    await closeWindow(windowId);
    assert.equal((await waitForExit(program)).code, 0, program.stderr());
  }
});

// An outbox "file" that is a FIFO: reading it would wait for a writer for ever.
test('an outbox file that is a FIFO holds up neither the watcher, the polls nor the closing of the window', async () => {
  store.reset();
  const profile = await makeProfile({
    config: (logPath) => ({ crew: CREW, crewName: 'Veldmark', token: TOKEN, base: server.url, logPath, brand: null }),
    logLines: ['Log started on Sun Jun 14 20:00:00 2026', login, gameLine.loot('beside_fifo')],
  });
  execFileSync('mkfifo', [outboxFile(profile)]);
  const program = startProgram(profile);
  const [windowId] = await programWindowsShown();
  try {
    await waitFor(() => lootItems().includes('beside_fifo'), { timeoutMs: 30_000, what: 'the report of the line in the log' });
    await waitFor(() => store.received.some((r) => r.method === 'GET' && r.path === `/api/notruf/${CREW}`), { what: 'a MAYDAY poll' });
    // The first write put the journal in its place.
    await waitFor(() => statSync(outboxFile(profile)).isFile(), { what: 'a regular outbox file' });
  } finally {
    await closeWindow(windowId);
    assert.equal((await waitForExit(program)).code, 0, program.stderr());
  }
});
