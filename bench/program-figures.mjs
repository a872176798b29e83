import { execFile } from 'node:child_process';
import { existsSync, readdirSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { promisify } from 'node:util';
import { REPO_ROOT, processTree } from '../tests/e2e/program.mjs';
import { generateGameLog } from './gamelog-gen.mjs';

// Figures both program benchmarks read.

export const CLOCK_TICKS = 100; // USER_HZ on Linux

// The build type CMake recorded for the build folder holding `program`.
export function buildTypeOf(program) {
  for (let folder = path.dirname(path.resolve(program)); folder !== path.dirname(folder); folder = path.dirname(folder)) {
    const cache = path.join(folder, 'CMakeCache.txt');
    if (existsSync(cache)) return /^CMAKE_BUILD_TYPE:\w+=(.*)$/m.exec(readFileSync(cache, 'utf8'))?.[1] || 'none given';
  }
  return 'unknown (no CMakeCache.txt above it)';
}

// CPU ticks used so far by the program's processes, by process name.
export function cpuTicks(rootPid) {
  const byName = new Map();
  for (const { name, ticks } of processTree(rootPid)) byName.set(name, (byName.get(name) ?? 0) + ticks);
  return byName;
}

// CPU ticks used so far by each thread of the program's processes, keyed
// "process/thread" by their names (threads of one name summed).
export function threadTicks(rootPid) {
  const byName = new Map();
  for (const { pid, name } of processTree(rootPid)) {
    let tasks = [];
    try {
      tasks = readdirSync(`/proc/${pid}/task`);
    } catch {
      continue;
    }
    for (const task of tasks) {
      try {
        const stat = readFileSync(`/proc/${pid}/task/${task}/stat`, 'utf8');
        const thread = stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')'));
        const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
        const key = `${name}/${thread}`;
        byName.set(key, (byName.get(key) ?? 0) + Number(fields[11]) + Number(fields[12]));
      } catch {
        // The thread ended while we looked.
      }
    }
  }
  return byName;
}

// What else the machine is doing: its load average and the memory it has
// available. A web engine that sees the machine's memory run short releases
// its own again and again (collections, caches, compiled code), and threads
// that spin while they wait take more CPU on a crowded machine.
export function machineState() {
  const load = readFileSync('/proc/loadavg', 'utf8').split(' ')[0];
  const availableKB = Number(/^MemAvailable:\s+(\d+)/m.exec(readFileSync('/proc/meminfo', 'utf8'))?.[1] ?? 0);
  return `load ${load}, ${(availableKB / 1024 / 1024).toFixed(1)} GB available`;
}

const OWN_PSS = process.env.QUORVANE_OWN_PSS ?? path.join(REPO_ROOT, 'build/release/bench/own_pss');

// Network processes on the machine outside the program's tree: one for each
// other program with a WebKit web view, whose library pages plain PSS shares
// with ours.
function otherWebKitPrograms(ours) {
  let count = 0;
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry) || ours.has(Number(entry))) continue;
    try {
      if (readFileSync(`/proc/${entry}/comm`, 'utf8').startsWith('WebKitNetworkPr')) count += 1;
    } catch {
      // Ended while we looked.
    }
  }
  return count;
}

// The program's memory by process name, in MB: `own` divides each page only
// among the program's own processes (bench/own_pss.cpp: what plain PSS reads
// when no other WebKit program runs), `pss` is the kernel's, with `others` the
// other WebKit programs running meanwhile. `kinds` is own PSS by what the pages
// hold (code, lib-data, heap, anon, …), summed over the processes.
export async function programMemory(rootPid, { files = false } = {}) {
  const tree = processTree(rootPid);
  const names = new Map(tree.map(({ pid, name }) => [pid, name]));
  const { stdout } = await promisify(execFile)(OWN_PSS, [...(files ? ['--files'] : []), ...names.keys()],
    { maxBuffer: 16 << 20 });
  const own = new Map();
  const pss = new Map();
  const kinds = new Map();
  const details = [];
  for (const line of stdout.split('\n').filter(Boolean)) {
    const reading = JSON.parse(line);
    // Sandbox helpers (bubblewrap, the D-Bus proxy) as one.
    const name = /^(bwrap|xdg-dbus-proxy)$/.test(names.get(reading.pid)) ? 'sandbox' : names.get(reading.pid);
    own.set(name, (own.get(name) ?? 0) + reading.ownKB / 1024);
    pss.set(name, (pss.get(name) ?? 0) + reading.pssKB / 1024);
    for (const [kind, kb] of Object.entries(reading.own)) kinds.set(kind, (kinds.get(kind) ?? 0) + kb / 1024);
    details.push({ name, ...reading });
  }
  const total = (byName) => [...byName.values()].reduce((sum, megabytes) => sum + megabytes, 0);
  return { own, pss, kinds, ownTotal: total(own), pssTotal: total(pss), others: otherWebKitPrograms(new Set(names.keys())), details };
}

// "quorvane 60, WebKitWebProces 100, …" of a Map of megabytes.
export function megabytesByName(byName) {
  return [...byName].filter(([, value]) => value >= 0.5).map(([name, value]) => `${name} ${value.toFixed(0)}`).join(', ');
}

// One line of a programMemory reading.
export function describeMemory(memory) {
  return `own PSS ${memory.ownTotal.toFixed(0)} MB (${megabytesByName(memory.own)}); ` +
    `plain PSS ${memory.pssTotal.toFixed(0)} MB (${megabytesByName(memory.pss)}) ` +
    `with ${memory.others} other WebKit program${memory.others === 1 ? '' : 's'} running`;
}

// A line whose report names `target`: the last line of a benchmark's log, whose
// arrival at the crew server says the replay is through.
export const jumpTargetLine = (target) =>
  `<2026-06-14T23:59:59.000Z> [Notice] <Player Selected Quantum Target - Local> Player has selected point ${target} as their destination [Team_CGP4][Quantum]`;

// A generated Game.log of about `megabytes` MB that ends with the jump to `target`.
export function replayLog(megabytes, target) {
  const lines = [];
  let bytes = 0;
  for (const line of generateGameLog(Math.ceil((megabytes * 1e6) / 120))) {
    if (bytes >= megabytes * 1e6) break;
    lines.push(line);
    bytes += line.length + 2;
  }
  lines.push(jumpTargetLine(target));
  return { lines, bytes };
}
