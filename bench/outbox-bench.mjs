// The real program through an outage with a flood of reports: the crew server
// down while the game writes `reports` loot lines, then back, and the outbox
// drained. Run through bench/outbox-bench (Xvfb, D-Bus session, keyring).
//
//   node bench/outbox-bench.mjs [reports=20000] [outages=2]
//
// Prints memory at each step (the program's own process by RSS and its peak,
// the web and network processes by RSS and PSS), the time the program took to
// keep the flood in its outbox, then from the server's return: the time to the
// first report delivered, the drain's rate, the longest pause between two
// deliveries and the CPU each process used for the drain, how long a line
// written mid-drain took to reach the outbox (the page still takes lines while
// it sends), and the time until the outbox is empty. The same for each of
// `outages`, the last not drained, so memory after each flood can be compared.
import { appendFile, readFile } from 'node:fs/promises';
import path from 'node:path';
import { performance } from 'node:perf_hooks';
import { startCrewServer } from '../tools/crew-server/server.mjs';
import {
  APPLICATION_ID, CREW, PROGRAM, closeWindow, makeProfile, processTree, programWindowsShown, startProgram, waitFor,
  waitForExit,
} from '../tests/e2e/program.mjs';
import { CLOCK_TICKS, buildTypeOf, cpuTicks } from './program-figures.mjs';

const reports = Number(process.argv[2] ?? 20_000);
const outages = Number(process.argv[3] ?? 2);
const TOKEN = 'vdk_bench';
const KEPT_MOST = 10_000;
const APPEND_LINES = 1_000;

const lootLine = (item) => '<2026-06-14T20:00:00.000Z> [Notice] <RequestInventoryOperation> Type[Store] Request[7] ' +
  `ItemClass[${item}] ItemGEID[20000007] StoredEntity[Locker_Lorville_04] [Team_CoreGameplayFeatures][Inventory]`;
const login = '<2026-06-14T20:00:01.000Z> [Notice] <Legacy login response> [CIG-net] User Login Success - ' +
  'Handle[Kestrel_Vos] - Time[3627831] [Team_GameServices][Login]';

// Arrival time of each loot report, by item.
const arrivals = new Map();
let server;
let store;
let port = 0;
async function startServer() {
  server = await startCrewServer({
    tokens: [TOKEN],
    port,
    store,
    onReceived(record) {
      const item = /"item":"([^"]+)"/.exec(record.body)?.[1];
      if (item && !arrivals.has(item)) arrivals.set(item, performance.now());
    },
  });
  ({ port, store } = server);
}

// Memory of the program's processes: RSS (kB) and its peak for the program's own
// process, RSS and PSS (kB) for the others, by process name.
async function memory(rootPid) {
  const byName = new Map();
  for (const { pid, name } of processTree(rootPid)) {
    try {
      const status = await readFile(`/proc/${pid}/status`, 'utf8');
      const rollup = await readFile(`/proc/${pid}/smaps_rollup`, 'utf8');
      const kB = (text, field) => Number(new RegExp(`^${field}:\\s+(\\d+) kB`, 'm').exec(text)?.[1] ?? 0);
      byName.set(name, { rss: kB(status, 'VmRSS'), peak: kB(status, 'VmHWM'), pss: kB(rollup, 'Pss') });
    } catch {
      // Gone, or not ours to read.
    }
  }
  return byName;
}

const MB = (kB) => `${(kB / 1024).toFixed(0)} MB`;
async function printMemory(rootPid, when) {
  const parts = [];
  for (const [name, { rss, peak, pss }] of await memory(rootPid)) {
    if (name === 'quorvane') parts.unshift(`program RSS ${MB(rss)} (peak ${MB(peak)})`);
    else if (name.startsWith('WebKit')) parts.push(`${name.replace('WebKit', '').replace(/Proces.*/, '')} RSS ${MB(rss)} PSS ${MB(pss)}`);
  }
  console.log(`memory ${when}: ${parts.join(', ')}`);
}

// Items of the reports the outbox file holds: added and not gone since.
async function waitingInOutbox(profile) {
  const file = path.join(profile.configHome, APPLICATION_ID, 'outbox.jsonl');
  const text = await readFile(file, 'utf8').catch(() => '');
  const waiting = new Map();
  for (const line of text.split('\n')) {
    if (!line.endsWith('}')) continue;
    const record = JSON.parse(line);
    if (record.rid) waiting.set(record.rid, /"item":"([^"]+)"/.exec(record.body)?.[1]);
    if (record.gone) waiting.delete(record.gone);
  }
  return { items: new Set(waiting.values()), bytes: text.length };
}

const seconds = (from, to = performance.now()) => `${((to - from) / 1000).toFixed(1)} s`;

console.log(`measuring ${PROGRAM}, build type ${buildTypeOf(PROGRAM)}; ${reports} reports while the crew server is down`);
await startServer();
const profile = await makeProfile({
  config: (logPath) => ({ crew: CREW, crewName: 'Veldmark', token: TOKEN, base: server.url, logPath, brand: null }),
  logLines: ['Log started on Sun Jun 14 20:00:00 2026', login, lootLine('ready')],
});
const program = startProgram(profile);
const pid = program.child.pid;
const [windowId] = await programWindowsShown();
try {
  await waitFor(() => arrivals.has('ready'), { timeoutMs: 60_000, what: 'the first report' });
  await new Promise((resolve) => setTimeout(resolve, 3000));
  await printMemory(pid, 'before the outage');

  // After each outage but the last the outbox is drained; the next shows
  // whether the memory the flood before took is used again.
  for (let round = 1; round <= outages; round += 1) {
    const name = (i) => `flood${round}_${i}`;
    const midDrain = `mid_drain_${round}`;
    // The first report of the outage is kept; the flood then queues behind it
    // (first tries go out only while nothing waits).
    await server.close();
    await appendFile(profile.logPath, lootLine(name('first')) + '\r\n');
    await waitFor(async () => (await waitingInOutbox(profile)).items.has(name('first')), { what: 'the first kept report' });

    const written = performance.now();
    for (let from = 0; from < reports; from += APPEND_LINES) {
      const lines = [];
      for (let i = from; i < Math.min(reports, from + APPEND_LINES); i += 1) lines.push(lootLine(name(i)));
      await appendFile(profile.logPath, lines.join('\r\n') + '\r\n');
    }
    let kept;
    await waitFor(async () => (kept = await waitingInOutbox(profile)).items.has(name(reports - 1)),
      { timeoutMs: 600_000, intervalMs: 200, what: 'the last report of the flood in the outbox' });
    console.log(`outage ${round}: ${seconds(written)} from writing ${reports} lines to their last report in the outbox; ` +
      `${kept.items.size} reports wait, outbox file ${(kept.bytes / 1e6).toFixed(1)} MB`);
    await printMemory(pid, `after flood ${round}`);
    if (round === outages) break;

    const arrivedBefore = arrivals.size;
    const back = performance.now();
    await startServer();
    const first = reports >= KEPT_MOST ? name(reports - KEPT_MOST) : name('first');
    await waitFor(() => arrivals.has(first), { timeoutMs: 120_000, intervalMs: 20, what: 'the first report of the drain' });
    const drainStarted = arrivals.get(first);
    const ticksBefore = cpuTicks(pid);
    console.log(`server back: first report delivered after ${seconds(back, drainStarted)} (the page's next poll)`);

    // A line the game writes mid-drain: the page takes it while it sends.
    await waitFor(() => arrivals.size >= arrivedBefore + 1000, { timeoutMs: 300_000, intervalMs: 20, what: '1,000 delivered' });
    await printMemory(pid, 'after 1,000 delivered');
    const midWritten = performance.now();
    await appendFile(profile.logPath, lootLine(midDrain) + '\r\n');
    await waitFor(async () => (await waitingInOutbox(profile)).items.has(midDrain),
      { timeoutMs: 300_000, intervalMs: 20, what: 'the mid-drain line in the outbox' });
    console.log(`a line written mid-drain reached the outbox ${seconds(midWritten)} later, ` +
      `while ${arrivals.size - arrivedBefore} reports had arrived`);

    await waitFor(() => arrivals.has(midDrain), { timeoutMs: 1_200_000, intervalMs: 100, what: 'the drain' });
    const drained = arrivals.get(midDrain);
    const used = [...cpuTicks(pid)].map(([process, ticks]) => [process, ticks - (ticksBefore.get(process) ?? 0)])
      .filter(([, ticks]) => ticks > 0).map(([process, ticks]) => `${process} ${(ticks / CLOCK_TICKS).toFixed(1)} s`);
    const times = [...arrivals.values()].filter((at) => at >= drainStarted).sort((a, b) => a - b);
    let longest = 0;
    for (let i = 1; i < times.length; i += 1) longest = Math.max(longest, times[i] - times[i - 1]);
    console.log(`drain: ${times.length} reports in ${seconds(drainStarted, drained)}, ` +
      `${Math.round((times.length * 1000) / (drained - drainStarted))} reports/s, ` +
      `longest pause between two deliveries ${Math.round(longest)} ms; CPU: ${used.join(', ')}`);
    await waitFor(async () => (await waitingInOutbox(profile)).items.size === 0, { what: 'an empty outbox' });
    const { bytes } = await waitingInOutbox(profile);
    console.log(`outbox empty ${seconds(back)} after the server came back; outbox file ${bytes} bytes`);
    await new Promise((resolve) => setTimeout(resolve, 3000));
    await printMemory(pid, 'after the drain');
  }
} finally {
  await closeWindow(windowId);
  await waitForExit(program).catch(() => program.child.kill('SIGKILL'));
  await server.close();
}
