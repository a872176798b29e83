// The real program replaying a large Game.log, then following a slowly growing
// one. Run through bench/program-bench (Xvfb, D-Bus session, keyring).
//
//   node bench/program-bench.mjs [megabytes=50] [idleSeconds=60]
//
// Prints: the time from the program's start until the crew server receives the
// report of the log's last line (a unique jump target), split into start-up and
// replay, with the replay's lines/s and the CPU each process used for it;
// the peak and settled PSS of all the program's processes (UI, web, network)
// from /proc; the CPU they use while the log grows by 10 lines a second. The
// settled PSS and the CPU figures are also broken down by process name.
import { appendFile, readdir, readFile } from 'node:fs/promises';
import { generateGameLog } from './gamelog-gen.mjs';
import { startCrewServer } from '../tools/crew-server/server.mjs';
import {
  CREW, closeWindow, crewServerClient, makeProfile, programWindows, startProgram, waitFor, waitForExit,
} from '../tests/e2e/program.mjs';

const megabytes = Number(process.argv[2] ?? 50);
const idleSeconds = Number(process.argv[3] ?? 60);
const TOKEN = 'vdk_bench';
const CLOCK_TICKS = 100; // USER_HZ on Linux

// The program and everything it started (bubblewrap, web and network processes).
async function processTree(rootPid) {
  const parents = new Map();
  for (const entry of await readdir('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = await readFile(`/proc/${entry}/stat`, 'utf8');
      const name = stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')'));
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      parents.set(Number(entry), { name, ppid: Number(fields[1]), ticks: Number(fields[11]) + Number(fields[12]) });
    } catch {
      // The process ended while we looked.
    }
  }
  const tree = [rootPid];
  for (let i = 0; i < tree.length; i += 1) {
    for (const [pid, info] of parents) if (info.ppid === tree[i]) tree.push(pid);
  }
  return tree.filter((pid) => parents.has(pid)).map((pid) => ({ pid, ...parents.get(pid) }));
}

// Megabytes of PSS by process name, and their sum.
async function pssMegabytes(rootPid) {
  const byProcess = new Map();
  for (const { pid, name } of await processTree(rootPid)) {
    try {
      const rollup = await readFile(`/proc/${pid}/smaps_rollup`, 'utf8');
      const megabytes = Number(/^Pss:\s+(\d+) kB/m.exec(rollup)?.[1] ?? 0) / 1024;
      byProcess.set(name, (byProcess.get(name) ?? 0) + megabytes);
    } catch {
      // Gone, or not ours to read.
    }
  }
  const total = [...byProcess.values()].reduce((sum, megabytes) => sum + megabytes, 0);
  return { total, byProcess };
}

// CPU ticks by process name.
async function cpuTicks(rootPid) {
  const byProcess = new Map();
  for (const { name, ticks } of await processTree(rootPid)) byProcess.set(name, (byProcess.get(name) ?? 0) + ticks);
  return byProcess;
}

const sum = (byProcess) => [...byProcess.values()].reduce((total, value) => total + value, 0);
const breakdown = (byProcess, format) =>
  [...byProcess].filter(([, value]) => value > 0).map(([name, value]) => `${name} ${format(value)}`).join(', ');

const server = await startCrewServer({ tokens: [TOKEN] });
const crew = crewServerClient(server.url);
let program;
try {
  const target = `Bench_Final_${Date.now().toString(36)}`;
  const lines = [];
  let bytes = 0;
  for (const line of generateGameLog(Math.ceil((megabytes * 1e6) / 120))) {
    if (bytes >= megabytes * 1e6) break;
    lines.push(line);
    bytes += line.length + 2;
  }
  lines.push(`<2026-06-14T23:59:59.000Z> [Notice] <Player Selected Quantum Target - Local> Player has selected point ${target} as their destination [Team_CGP4][Quantum]`);
  const profile = await makeProfile({
    config: (logPath) => ({ crew: CREW, crewName: 'Veldmark', token: TOKEN, base: server.url, logPath, brand: null }),
    logLines: lines,
  });
  console.log(`Game.log: ${lines.length} lines, ${(bytes / 1e6).toFixed(1)} MB`);

  const started = Date.now();
  program = startProgram(profile);
  let peak = 0;
  const sampler = setInterval(async () => (peak = Math.max(peak, (await pssMegabytes(program.child.pid)).total)), 250);
  // The page's first request (its rules from the crew server) comes just before
  // it starts the watcher: what follows is the replay itself.
  let pageUp = null;
  let replayTicksBefore = null;
  await waitFor(async () => {
    const received = await crew.received();
    if (pageUp === null && received.length > 0) {
      pageUp = Date.now();
      replayTicksBefore = await cpuTicks(program.child.pid);
    }
    return received.some((request) => request.body.includes(`"loc":"${target}"`));
  }, { timeoutMs: 300_000, intervalMs: 100, what: 'the last line\'s report' });
  const done = Date.now();
  const replaySeconds = (done - pageUp) / 1000;
  const replayTicks = await cpuTicks(program.child.pid);
  console.log(`start-up: ${((pageUp - started) / 1000).toFixed(2)} s until the page's first request`);
  console.log(`replay: ${replaySeconds.toFixed(2)} s more until the last line's report ` +
    `(${Math.round(lines.length / replaySeconds)} lines/s; ${((done - started) / 1000).toFixed(2)} s from start)`);
  const replayUsed = new Map([...replayTicks].map(([name, ticks]) => [name, ticks - (replayTicksBefore.get(name) ?? 0)]));
  console.log(`CPU during the replay: ${breakdown(replayUsed, (ticks) => (ticks / CLOCK_TICKS).toFixed(2) + ' s')}`);

  await new Promise((resolve) => setTimeout(resolve, 10_000));
  clearInterval(sampler);
  const settled = await pssMegabytes(program.child.pid);
  peak = Math.max(peak, settled.total);
  console.log(`memory (PSS, all processes): peak ${peak.toFixed(0)} MB, settled ${settled.total.toFixed(0)} MB ` +
    `(${breakdown(settled.byProcess, (megabytes) => megabytes.toFixed(0))})`);

  const growth = generateGameLog(idleSeconds * 10 + 2, { seed: 7 }).slice(2);
  const ticksBefore = await cpuTicks(program.child.pid);
  const idleStart = Date.now();
  for (let second = 0; second < idleSeconds; second += 1) {
    await appendFile(profile.logPath, growth.slice(second * 10, second * 10 + 10).map((l) => l + '\r\n').join(''));
    await new Promise((resolve) => setTimeout(resolve, idleStart + (second + 1) * 1000 - Date.now()));
  }
  const ticksAfter = await cpuTicks(program.child.pid);
  const wallSeconds = (Date.now() - idleStart) / 1000;
  const used = new Map([...ticksAfter].map(([name, ticks]) => [name, ticks - (ticksBefore.get(name) ?? 0)]));
  const percent = (ticks) => ((100 * ticks) / CLOCK_TICKS / wallSeconds).toFixed(2);
  console.log(`CPU while the log grows by 10 lines/s: ${percent(sum(used))} % of one core ` +
    `over ${wallSeconds.toFixed(0)} s (${breakdown(used, percent)})`);
  console.log('targets: replay >= 300000 lines/s, settled PSS <= 300 MB, CPU <= 0.5 % of one core');

  const [windowId] = await programWindows();
  await closeWindow(windowId);
  await waitForExit(program);
} finally {
  if (program && program.child.exitCode === null) program.child.kill('SIGKILL');
  await server.close();
}
