// The program's memory over an evening: settled after a replayed log, then
// while the log grows by 20 lines a second, through an outage whose reports are
// drained afterwards, and while a MAYDAY banner glows. Run through
// bench/evening-bench (Xvfb, D-Bus session, keyring).
//
//   node bench/evening-bench.mjs [megabytes=50] [minutes=10] [reports=3000] [phases=lines,drain,glow]
//
// One start, the window shown throughout. After the replay of a generated log
// of `megabytes` MB and 30 s of quiet: own PSS by process and by kind (see
// programMemory). Then for `minutes` each the growing log and the glowing
// banner, and two outages, each with `reports` reports kept while the crew
// server was down and drained (30, 90 and 180 s after it): each process's own
// PSS against where it had settled before, and for the timed phases the change per hour as the minutes
// measured give it (a straight line through a short run: where an evening's
// growth shows, it shows in minutes too).
// `phases` picks some of them; with `minutes` 0 only the settled figures.
import { appendFile, readFile } from 'node:fs/promises';
import path from 'node:path';
import { startCrewServer } from '../tools/crew-server/server.mjs';
import {
  APPLICATION_ID, CREW, PROGRAM, closeWindow, crewServerClient, makeProfile, maydayAtNextPoll, programWindowsShown,
  startProgram, waitFor, waitForExit,
} from '../tests/e2e/program.mjs';
import { generateGameLog } from './gamelog-gen.mjs';
import { buildTypeOf, describeMemory, megabytesByName, programMemory, replayLog } from './program-figures.mjs';

const megabytes = Number(process.argv[2] ?? 50);
const minutes = Number(process.argv[3] ?? 10);
const reports = Number(process.argv[4] ?? 3000);
const phases = new Set((process.argv[5] ?? 'lines,drain,glow').split(','));
const TOKEN = 'vdk_bench';
// Longer than the parser's worker stays without lines.
const SETTLE_MS = 30_000;
const LINES_PER_SECOND = 20;
const DRAIN_QUIET_SECONDS = [30, 90, 180];
const OUTAGES = 2;

const lootLine = (item) => '<2026-06-14T20:00:00.000Z> [Notice] <RequestInventoryOperation> Type[Store] Request[7] ' +
  `ItemClass[${item}] ItemGEID[20000007] StoredEntity[Locker_Lorville_04] [Team_CoreGameplayFeatures][Inventory]`;

// What the crew server has received, by a text the report holds: the replay's
// last jump target and the loot items of the drain.
const arrived = new Set();
let server;
let port = 0;
let store;
async function startServer() {
  server = await startCrewServer({
    tokens: [TOKEN],
    port,
    store,
    onReceived(record) {
      const named = /"(?:loc|item)":"([^"]+)"/.exec(record.body)?.[1];
      if (named) arrived.add(named);
    },
  });
  ({ port, store } = server);
}

const sleep = (milliseconds) => new Promise((resolve) => setTimeout(resolve, milliseconds));

// Each process's own PSS after against before, and per hour over `seconds`.
function describeChange(before, after, seconds = 0) {
  const names = new Set([...before.own.keys(), ...after.own.keys()]);
  const change = [...names].map((name) => {
    const delta = (after.own.get(name) ?? 0) - (before.own.get(name) ?? 0);
    const perHour = seconds ? ` (${((delta * 3600) / seconds).toFixed(1)} MB/h)` : '';
    return `${name} ${delta >= 0 ? '+' : ''}${delta.toFixed(1)} MB${perHour}`;
  });
  return `${change.join(', ')}; now ${after.ownTotal.toFixed(0)} MB own`;
}

// With EVENING_BENCH_FILES set, each process's largest mappings by own PSS.
async function printLargestMappings(pid) {
  if (!process.env.EVENING_BENCH_FILES) return;
  for (const { name, files } of (await programMemory(pid, { files: true })).details) {
    if (name === 'sandbox') continue;
    console.log(`  ${name}: ${files.slice(0, 12).map(([kb, file]) => `${(kb / 1024).toFixed(1)} ${file || 'anon'}`).join('; ')}`);
  }
}

console.log(`measuring ${PROGRAM}, build type ${buildTypeOf(PROGRAM)}`);
await startServer();
const target = `Evening_Final_${Date.now().toString(36)}`;
const { lines, bytes } = replayLog(megabytes, target);
const profile = await makeProfile({
  config: (logPath) => ({ crew: CREW, crewName: 'Veldmark', token: TOKEN, base: server.url, logPath, brand: null }),
  logLines: lines,
});
console.log(`Game.log: ${lines.length} lines, ${(bytes / 1e6).toFixed(1)} MB; ${minutes} min a phase`);
const program = startProgram(profile);
const pid = program.child.pid;
const [windowId] = await programWindowsShown();
try {
  await waitFor(() => arrived.has(target), { timeoutMs: 300_000, intervalMs: 50, what: 'the last line\'s report' });
  await sleep(SETTLE_MS);
  let settled = await programMemory(pid);
  console.log(`settled after the replay: ${describeMemory(settled)}; own PSS by kind: ${megabytesByName(settled.kinds)}`);
  await printLargestMappings(pid);

  if (minutes > 0 && phases.has('lines')) {
    const growth = generateGameLog(minutes * 60 * LINES_PER_SECOND + 2, { seed: 7 }).slice(2);
    const started = Date.now();
    for (let second = 0; second < minutes * 60; second += 1) {
      const from = second * LINES_PER_SECOND;
      await appendFile(profile.logPath, growth.slice(from, from + LINES_PER_SECOND).map((line) => line + '\r\n').join(''));
      await sleep(started + (second + 1) * 1000 - Date.now());
    }
    await sleep(SETTLE_MS);
    const grown = await programMemory(pid);
    console.log(`after ${minutes} min of ${LINES_PER_SECOND} lines/s and 30 s of quiet: ` +
      describeChange(settled, grown, (Date.now() - started) / 1000));
    await printLargestMappings(pid);
    settled = grown;
  }

  // Two outages: the second shows whether what the first left is used again.
  for (let outage = 1; minutes > 0 && phases.has('drain') && outage <= OUTAGES; outage += 1) {
    // An outage: the first report after the crew server went down is kept, the
    // game's next lines queue behind it (first tries go out only while nothing
    // waits), and all of them are drained once the server is back.
    await server.close();
    const items = Array.from({ length: reports }, (_, i) => `drain${outage}_${i}`);
    const outbox = path.join(profile.configHome, APPLICATION_ID, 'outbox.jsonl');
    // The report's body is a JSON text inside the outbox's record.
    const kept = (item) => async () => (await readFile(outbox, 'utf8').catch(() => '')).includes(`\\"item\\":\\"${item}\\"`);
    await appendFile(profile.logPath, lootLine(items[0]) + '\r\n');
    await waitFor(kept(items[0]), { timeoutMs: 60_000, intervalMs: 200, what: 'the first report in the outbox' });
    await appendFile(profile.logPath, items.slice(1).map((item) => lootLine(item) + '\r\n').join(''));
    await waitFor(kept(items.at(-1)), { timeoutMs: 120_000, intervalMs: 200, what: 'the last report in the outbox' });
    const waiting = await programMemory(pid);
    await startServer();
    await waitFor(() => items.every((item) => arrived.has(item)), { timeoutMs: 600_000, intervalMs: 500, what: 'the drain' });
    const drainedAt = Date.now();
    console.log(`outage ${outage}, ${reports} reports kept while the server was down: ${describeChange(settled, waiting)}`);
    // The engines hand freed memory back in their own time.
    let drained;
    for (const quietSeconds of DRAIN_QUIET_SECONDS) {
      await sleep(drainedAt + quietSeconds * 1000 - Date.now());
      drained = await programMemory(pid);
      console.log(`outage ${outage} drained, and ${quietSeconds} s of quiet: ${describeChange(settled, drained)}`);
    }
    await printLargestMappings(pid);
    settled = drained;
  }

  if (minutes > 0 && phases.has('glow')) {
    await maydayAtNextPoll(crewServerClient(server.url), { player: 'Bench_Wingmate', loc: 'Daymar', info: 'Schiff in Not', ts: Date.now() });
    const glowStarted = Date.now();
    const glowing = await programMemory(pid);
    for (let minute = 1; minute <= minutes; minute += 1) {
      await sleep(glowStarted + minute * 60_000 - Date.now());
      const now = await programMemory(pid);
      console.log(`MAYDAY glowing ${minute} min: ${describeChange(glowing, now, (Date.now() - glowStarted) / 1000)}`);
    }
    await printLargestMappings(pid);
  }
} finally {
  await closeWindow(windowId).catch(() => {});
  await waitForExit(program).catch(() => program.child.kill('SIGKILL'));
  await server.close();
}
