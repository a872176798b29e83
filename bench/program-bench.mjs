// The real program replaying a large Game.log, then following a slowly growing
// one. Run through bench/program-bench (Xvfb, D-Bus session, keyring).
//
//   node bench/program-bench.mjs [megabytes=50] [idleSeconds=60] [replays=3]
//
// Prints, for each of `replays` starts of the program: the time until the crew
// server receives the report of the log's last line (a unique jump target),
// split into start-up and replay, with the replay's lines/s and the CPU each
// process used for it; then their median. A further start measures memory: the
// peak and settled own PSS of all the program's processes (window, web,
// network, sandbox helpers; bench/own_pss.cpp: each page divided only among
// them, what PSS reads when no other WebKit program runs), beside plain PSS
// and the number of other WebKit programs that plain PSS shares pages with;
// then the CPU they use while the log stays still for 30 s (and the time the
// first line after it takes to its report), and while it
// grows by 10 lines a second, with the window shown and then minimized. The
// settled memory and the CPU figures are also broken down by process name; the
// growth once more with lines that hold none of the rules' texts, which the
// host keeps from the page. Then the
// time from appending a line to the crew server receiving its report. Then the
// CPU after the pointer crosses the feed once, and while a MAYDAY banner glows,
// shown and minimized; where the window is shown, also the frames drawn into
// it (X damage reports, bench/window-damage.py); with each CPU figure the
// busiest threads and the machine's load. Last, two short starts compare
// the glow's CPU and the memory with the web view drawing in software and with
// GPU compositing (QUORVANE_GPU_COMPOSITING=1), and a table puts the figures
// beside the earlier ones and the targets.
//
// Reading PSS walks every page table of the processes; sampled during a timed
// replay it takes a good part of a core from the program on a two-core machine,
// so the timed replays run without it and the memory run is not timed.
import { execFile } from 'node:child_process';
import { appendFile, rm } from 'node:fs/promises';
import path from 'node:path';
import { performance } from 'node:perf_hooks';
import { promisify } from 'node:util';
import { makeBuiltInParser } from './built-in-parser.mjs';
import {
  CLOCK_TICKS, buildTypeOf, cpuTicks, describeMemory, jumpTargetLine, megabytesByName, programMemory, replayLog,
  machineState, threadTicks,
} from './program-figures.mjs';
import { generateGameLog } from './gamelog-gen.mjs';
import { startCrewServer } from '../tools/crew-server/server.mjs';
import {
  APPLICATION_ID, CREW, PROGRAM, closeWindow, crewServerClient, makeProfile, maydayAtNextPoll, minimizeWindow, movePointer,
  programWindows, programWindowsShown, restoreWindow, startProgram, waitForExit,
} from '../tests/e2e/program.mjs';

const megabytes = Number(process.argv[2] ?? 50);
const idleSeconds = Number(process.argv[3] ?? 60);
const replays = Number(process.argv[4] ?? 3);
const REPLAY_TIMEOUT_MS = 300_000;
const STILL_SECONDS = 30;
const LATENCY_SAMPLES = 10;
const LATENCY_TIMEOUT_MS = 10_000;
const TOKEN = 'vdk_bench';
// Settled: longer than the parser's worker stays without lines.
const SETTLE_MS = 30_000;

const sum = (byProcess) => [...byProcess.values()].reduce((total, value) => total + value, 0);
const breakdown = (byProcess, format) =>
  [...byProcess].filter(([, value]) => value > 0).map(([name, value]) => `${name} ${format(value)}`).join(', ');

// The frames drawn into an X11 window over `seconds` and the pixels they
// covered, from the X server's damage reports.
async function windowDamage(windowId, seconds) {
  const { stdout } = await promisify(execFile)('python3',
    [path.join(path.dirname(new URL(import.meta.url).pathname), 'window-damage.py'), windowId, String(seconds)]);
  return JSON.parse(stdout);
}

// Runs `step(second)` at the start of each of `seconds` seconds and prints the
// CPU all the program's processes used meanwhile, in % of one core; with
// `windowId`, also the frames drawn into that window, their size and the CPU
// each cost, and the threads that used most. CPU time used is what it is on a
// loaded machine too (but for threads that spin while they wait for others);
// the frame rate is what the page asks for as long as the machine keeps up.
// Answers the total in %.
async function reportCpu(rootPid, what, seconds, step, windowId = null) {
  const damage = windowId && windowDamage(windowId, seconds);
  const ticksBefore = cpuTicks(rootPid);
  const threadsBefore = threadTicks(rootPid);
  const started = Date.now();
  for (let second = 0; second < seconds; second += 1) {
    await step(second);
    await new Promise((resolve) => setTimeout(resolve, started + (second + 1) * 1000 - Date.now()));
  }
  const ticksAfter = cpuTicks(rootPid);
  const threadsAfter = threadTicks(rootPid);
  const wallSeconds = (Date.now() - started) / 1000;
  const used = new Map([...ticksAfter].map(([name, ticks]) => [name, ticks - (ticksBefore.get(name) ?? 0)]));
  const percent = (ticks) => ((100 * ticks) / CLOCK_TICKS / wallSeconds).toFixed(2);
  let frames = '';
  if (damage) {
    const { frames: count, pixels } = await damage;
    const perFrame = count ? `, ${Math.round(pixels / count / 1000)} kpx and ` +
      `${((1000 * sum(used)) / CLOCK_TICKS / count).toFixed(1)} ms of CPU a frame` : '';
    frames = `; ${(count / seconds).toFixed(1)} frames/s drawn${perFrame}`;
  }
  const busiest = [...threadsAfter].map(([name, ticks]) => [name, ticks - (threadsBefore.get(name) ?? 0)])
    .filter(([, ticks]) => ticks > 0).sort((a, b) => b[1] - a[1]).slice(0, 4);
  console.log(`CPU ${what}: ${percent(sum(used))} % of one core ` +
    `over ${wallSeconds.toFixed(0)} s (${breakdown(used, percent)})${frames}; ` +
    `busiest threads: ${busiest.map(([name, ticks]) => `${name} ${percent(ticks)}`).join(', ') || 'none'}; ` +
    `machine: ${machineState()}`);
  return Number(percent(sum(used)));
}

// The page's first request during one start (its rules, just before it starts
// the watcher), and the reports awaited by the jump target they carry.
let firstRequest = null;
const awaitedReports = new Map();
const server = await startCrewServer({
  tokens: [TOKEN],
  onReceived(record) {
    const now = performance.now();
    if (firstRequest && firstRequest.at === null) {
      firstRequest.at = now;
      firstRequest.ticks = cpuTicks(firstRequest.pid);
    }
    for (const [target, reached] of awaitedReports) {
      if (!record.body.includes(`"loc":"${target}"`)) continue;
      awaitedReports.delete(target);
      reached(now);
    }
  },
});

// `promise`, or a failure once `milliseconds` have passed.
async function within(promise, milliseconds, what) {
  let timer;
  const timedOut = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`timed out waiting for ${what}`)), milliseconds);
  });
  try {
    return await Promise.race([promise, timedOut]);
  } finally {
    clearTimeout(timer);
  }
}

// When the crew server receives the report of the jump to `target`.
function reportOf(target) {
  return new Promise((resolve) => awaitedReports.set(target, resolve));
}

// Starts the program and waits for the last line's report. Answers the times
// in seconds and the CPU each process used between the two arrivals. Each start
// finds the log new: an earlier start's outbox says how far it reported, and
// the lines up to there would be shown, not reported, the last one included.
async function replay(profile, target, onStarted = () => {}) {
  await rm(path.join(profile.configHome, APPLICATION_ID, 'outbox.jsonl'), { force: true });
  const started = performance.now();
  const program = startProgram(profile);
  onStarted(program);
  try {
    firstRequest = { pid: program.child.pid, at: null, ticks: null };
    const ended = program.exited.then(({ code, signal }) => {
      throw new Error(`program ended (${code ?? signal}): ${program.stderr()}`);
    });
    const done = await within(Promise.race([reportOf(target), ended]), REPLAY_TIMEOUT_MS, 'the last line\'s report');
    const ticks = cpuTicks(program.child.pid);
    return {
      program,
      startup: (firstRequest.at - started) / 1000,
      seconds: (done - firstRequest.at) / 1000,
      used: new Map([...ticks].map(([name, value]) => [name, value - (firstRequest.ticks.get(name) ?? 0)])),
    };
  } catch (error) {
    if (program.child.exitCode === null) program.child.kill('SIGKILL');
    throw error;
  } finally {
    awaitedReports.delete(target);
    firstRequest = null;
  }
}

// Appends `count` jump lines to the followed log, one at a time, each at another
// point of the watcher's one-second pass, and prints how long each took to
// reach the crew server.
async function reportLatency(logPath, count, what = `${count} lines`) {
  const milliseconds = [];
  for (let i = 0; i < count; i += 1) {
    await new Promise((resolve) => setTimeout(resolve, 1000 + (i * 1000) / count));
    const target = `Bench_Latency_${i}_${Date.now().toString(36)}`;
    const reached = reportOf(target);
    const written = performance.now();
    await appendFile(logPath, jumpTargetLine(target) + '\r\n');
    try {
      milliseconds.push((await within(reached, LATENCY_TIMEOUT_MS, `the report of ${target}`)) - written);
    } finally {
      awaitedReports.delete(target);
    }
  }
  milliseconds.sort((a, b) => a - b);
  const ms = (value) => `${Math.round(value)} ms`;
  console.log(`append to report, ${what}: median ${ms(milliseconds[Math.floor(count / 2)])} ` +
    `(range ${ms(milliseconds[0])}–${ms(milliseconds.at(-1))})`);
}

async function close(program) {
  const [windowId] = await programWindows();
  await closeWindow(windowId);
  await waitForExit(program);
}

console.log(`measuring ${PROGRAM}, build type ${buildTypeOf(PROGRAM)}; machine: ${machineState()}`);

let program;
const figures = {};
try {
  const target = `Bench_Final_${Date.now().toString(36)}`;
  const { lines, bytes } = replayLog(megabytes, target);
  const profile = await makeProfile({
    config: (logPath) => ({ crew: CREW, crewName: 'Veldmark', token: TOKEN, base: server.url, logPath, brand: null }),
    logLines: lines,
  });
  console.log(`Game.log: ${lines.length} lines, ${(bytes / 1e6).toFixed(1)} MB`);

  // Lines per second of the web process's CPU time, the replay's busiest
  // process: unlike the wall-clock rate it hardly moves when other work shares
  // the machine.
  const rates = [];
  const webRates = [];
  for (let run = 1; run <= replays; run += 1) {
    const result = await replay(profile, target);
    program = result.program;
    rates.push(lines.length / result.seconds);
    webRates.push((lines.length * CLOCK_TICKS) / Math.max(1, result.used.get('WebKitWebProces') ?? 0));
    console.log(`replay ${run}/${replays}: start-up ${result.startup.toFixed(2)} s until the page's first request, ` +
      `then ${result.seconds.toFixed(2)} s until the last line's report: ${Math.round(rates.at(-1))} lines/s ` +
      `(CPU: ${breakdown(result.used, (ticks) => (ticks / CLOCK_TICKS).toFixed(2) + ' s')})`);
    await close(program);
  }
  rates.sort((a, b) => a - b);
  webRates.sort((a, b) => a - b);
  figures.replay = Math.round(rates[Math.floor(rates.length / 2)]);
  figures.replayWeb = Math.round(webRates[Math.floor(webRates.length / 2)]);
  console.log(`replay through the bridge, median of ${replays}: ${figures.replay} lines/s ` +
    `(range ${Math.round(rates[0])}–${Math.round(rates.at(-1))}); ` +
    `${figures.replayWeb} lines per second of the web process's CPU time`);

  // The memory run: the same replay with own PSS sampled throughout, then
  // settled (past the parser worker's end after a quiet spell).
  let peak = 0;
  let sampler;
  const sampleFrom = (started) => {
    let sampling = false;
    sampler = setInterval(async () => {
      if (sampling) return;
      sampling = true;
      peak = Math.max(peak, (await programMemory(started.child.pid).catch(() => ({ ownTotal: 0 }))).ownTotal);
      sampling = false;
    }, 250);
  };
  try {
    program = (await replay(profile, target, sampleFrom)).program;
    await new Promise((resolve) => setTimeout(resolve, SETTLE_MS));
  } finally {
    clearInterval(sampler);
  }
  const settled = await programMemory(program.child.pid);
  peak = Math.max(peak, settled.ownTotal);
  figures.settled = settled;
  console.log(`memory after the replay: peak own PSS ${peak.toFixed(0)} MB; settled ${describeMemory(settled)}; ` +
    `own PSS by kind: ${megabytesByName(settled.kinds)}`);

  // The floor under the next figure: the program following a log that does
  // not change (the web engine's own timers, the watcher's pass, the page's
  // 30-s poll of the crew server).
  figures.still = await reportCpu(program.child.pid, 'while the log stays still', STILL_SECONDS, async () => {});
  // Quiet for longer than the parser's worker stays: the next line starts one.
  await reportLatency(profile.logPath, 1, 'the first line after the quiet');

  // Then the same growth with the window minimized, as it mostly is while the
  // game is in front: the web view then draws nothing.
  const growth = generateGameLog(idleSeconds * 20 + 2, { seed: 7 }).slice(2);
  const lineTexts = makeBuiltInParser().lineTexts();
  const noise = generateGameLog(idleSeconds * 40 + 2, { seed: 11 }).slice(2)
    .filter((line) => !lineTexts.some((text) => line.includes(text)));
  const grow = (offset, lines = growth) => async (second) => {
    const from = offset + second * 10;
    await appendFile(profile.logPath, lines.slice(from, from + 10).map((l) => l + '\r\n').join(''));
  };
  const [windowId] = await programWindows();
  figures.growing = await reportCpu(program.child.pid, 'while the log grows by 10 lines/s', idleSeconds, grow(0), windowId);
  await minimizeWindow(windowId);
  figures.growingMinimized = await reportCpu(program.child.pid, 'while the log grows by 10 lines/s, window minimized',
    idleSeconds, grow(idleSeconds * 10));
  await restoreWindow(windowId);
  figures.growingNoise = await reportCpu(program.child.pid,
    'while the log grows by 10 lines/s that no rule can match', STILL_SECONDS, grow(0, noise), windowId);

  await reportLatency(profile.logPath, LATENCY_SAMPLES);

  // A pointer crossing the feed once. Scrollbars that fade in and out would
  // repaint the window for seconds after it.
  const crossing = [[300, 220], [310, 320], [320, 420], [900, 640]];
  await reportCpu(program.child.pid, 'in the 5 s after the pointer crosses the feed', 5, async (second) => {
    if (second === 0) for (const [x, y] of crossing) await movePointer(windowId, x, y);
  });

  // A crew member's MAYDAY: its banner glows until the pilot closes it. Shown
  // at the page's next poll (every 30 s).
  await maydayAtNextPoll(crewServerClient(server.url), { player: 'Bench_Wingmate', loc: 'Daymar', info: 'Schiff in Not', ts: Date.now() });
  await new Promise((resolve) => setTimeout(resolve, 1000));
  figures.glow = await reportCpu(program.child.pid, 'over 5 s while a MAYDAY banner glows', 5, async () => {}, windowId);
  await minimizeWindow(windowId);
  await reportCpu(program.child.pid, 'over 5 s while it glows in the minimized window', 5, async () => {});
  await restoreWindow(windowId);
  await close(program);
  program = null;

  // The two ways the web view can draw: in software (the program's default)
  // and composited with the GPU (under Xvfb: Mesa's software rasterizer). Each
  // a start with a short log and a MAYDAY waiting at the first poll.
  for (const [mode, env] of [['software drawing', {}], ['GPU compositing', { QUORVANE_GPU_COMPOSITING: '1' }]]) {
    await crewServerClient(server.url).setMayday({ player: 'Bench_Wingmate', loc: 'Daymar', info: 'Schiff in Not', ts: Date.now() });
    const shortProfile = await makeProfile({
      config: (logPath) => ({ crew: CREW, crewName: 'Veldmark', token: TOKEN, base: server.url, logPath, brand: null }),
      // Without the login line: its greeting banner would replace the MAYDAY's.
      logLines: lines.slice(2, 1002),
    });
    program = startProgram(shortProfile, env);
    const [shortWindow] = await programWindowsShown();
    await new Promise((resolve) => setTimeout(resolve, 8000));
    const memory = await programMemory(program.child.pid);
    figures[mode] = {
      glow: await reportCpu(program.child.pid, `over 5 s while a MAYDAY banner glows, ${mode}`, 5, async () => {}, shortWindow),
      own: memory.ownTotal,
    };
    console.log(`memory with ${mode}, short log, banner glowing: ${describeMemory(memory)}`);
    await close(program);
    program = null;
  }

  // Side by side: this run, the figures before this round of work (release
  // build, same machine), and the targets.
  const rows = [
    ['replay through the bridge, median', `${figures.replay} lines/s`, '1,530,527 lines/s', '>= 1,380,000 lines/s'],
    ['replay, lines per web-process CPU second', `${figures.replayWeb}`, '', ''],
    ['settled own PSS, all processes', `${figures.settled.ownTotal.toFixed(0)} MB`, '276 MB', '<= 230 MB'],
    ['settled plain PSS, all processes', `${figures.settled.pssTotal.toFixed(0)} MB (${figures.settled.others} other WebKit)`, '', ''],
    ['CPU, log still', `${figures.still} %`, '0.10 %', '<= 0.3 %'],
    ['CPU, log grows 10 lines/s, shown', `${figures.growing} %`, '0.78 %', '<= 0.4 %'],
    ['CPU, log grows 10 lines/s, minimized', `${figures.growingMinimized} %`, '0.82 %', '<= 0.4 %'],
    ['CPU, log grows 10 lines/s no rule matches', `${figures.growingNoise} %`, '', ''],
    ['CPU, MAYDAY glow, shown', `${figures.glow} %`, '1.97 %', '<= 5 %'],
    ...['software drawing', 'GPU compositing'].map((mode) =>
      [`glow / own PSS, short log, ${mode}`, `${figures[mode].glow} % / ${figures[mode].own.toFixed(0)} MB`, '', '']),
  ];
  const widths = [0, 1, 2, 3].map((column) => Math.max(...rows.map((row) => row[column].length), 12));
  console.log('\nfigure'.padEnd(widths[0] + 1) + ' | ' + 'this run'.padEnd(widths[1]) + ' | ' +
    'before'.padEnd(widths[2]) + ' | target');
  for (const row of rows) console.log(row.map((cell, column) => cell.padEnd(widths[column])).join(' | ').trimEnd());
} finally {
  if (program && program.child.exitCode === null) program.child.kill('SIGKILL');
  await server.close();
}
