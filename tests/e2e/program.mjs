// Drives the real program under Xvfb: profiles (settings folder and Game.log),
// starting and closing the program, finding its window, screenshots, a sound
// card to listen on, and the reference crew server's view of what arrived.
import { execFile, spawn } from 'node:child_process';
import { readdirSync, readFileSync } from 'node:fs';
import { mkdir, mkdtemp, readFile, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';
import vm from 'node:vm';

const run = promisify(execFile);

export const REPO_ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
export const PROGRAM =
  process.env.QUORVANE_PROGRAM ?? path.join(REPO_ROOT, 'build/default/host/src/app/quorvane');
export const OUTPUT_DIR = path.join(REPO_ROOT, 'test-output', 'e2e');
export const APPLICATION_ID = 'com.ostrel.quorvane';
export const CREW = 'veldmark';

// In the 1000 × 680 window (see mayday-banner.png): a point inside the banner
// above the feed's first row (a call's feed row has the banner's fill), the
// MAYDAY banner's fill there, a broadcast banner's, and the banner's close button.
export const BANNER_POINT = [500, 108];
export const MAYDAY_FILL = 'srgb(42,15,22)';
export const BROADCAST_FILL = 'srgb(17,40,60)';
export const BANNER_CLOSE = [602, 118];
// The "MAYDAY senden" button; the page's message or question box (see
// mayday-confirm.png and setup-saved.png) darkens the window behind it: a point
// of the background below the cards and its fill then. Enter takes the box's OK.
export const MAYDAY_BUTTON = [825, 290];
export const DIALOG_POINT = [500, 620];
export const DIALOG_FILL = 'srgb(7,14,22)';

export async function waitFor(check, { timeoutMs = 20_000, intervalMs = 100, what = 'condition' } = {}) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out after ${timeoutMs} ms waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, intervalMs));
  }
}

const settingsFile = (configHome) => path.join(configHome, APPLICATION_ID, 'config.json');

// A settings folder (XDG_CONFIG_HOME) with an optional config.json, and a
// Game.log path beside it.
export async function makeProfile({ config = null, logLines = null } = {}) {
  const root = await mkdtemp(path.join(tmpdir(), 'quorvane-e2e-'));
  const configHome = path.join(root, 'config');
  const logPath = path.join(root, 'StarCitizen', 'LIVE', 'Game.log');
  await mkdir(path.join(configHome, APPLICATION_ID), { recursive: true });
  if (config) {
    const cfg = typeof config === 'function' ? config(logPath) : config;
    await writeFile(settingsFile(configHome), JSON.stringify(cfg, null, 2));
  }
  const profile = { root, configHome, logPath };
  if (logLines) await writeGameLog(profile, logLines);
  return profile;
}

// The game starting: its Game.log written anew with these lines.
export async function writeGameLog(profile, lines) {
  await mkdir(path.dirname(profile.logPath), { recursive: true });
  await writeFile(profile.logPath, lines.map((line) => line + '\r\n').join(''));
}

export async function readSavedSettings(profile) {
  return JSON.parse(await readFile(settingsFile(profile.configHome), 'utf8'));
}

// The token the program keeps in the Secret Service, or null.
export async function storedToken() {
  try {
    return (await run('secret-tool', ['lookup', 'application', APPLICATION_ID])).stdout;
  } catch {
    return null;
  }
}

// A stand-in for the desktop's web browser: the default handler of http and
// https addresses in the profile, recording each address it is started with.
// Start the program with `env` to use it.
export async function addRecordingBrowser(profile) {
  const applications = path.join(profile.root, 'share', 'applications');
  const recorder = path.join(profile.root, 'browser.sh');
  const record = path.join(profile.root, 'opened-addresses.txt');
  await mkdir(applications, { recursive: true });
  await writeFile(recorder, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${record}'\n`, { mode: 0o755 });
  await writeFile(path.join(applications, 'recording-browser.desktop'), [
    '[Desktop Entry]', 'Type=Application', 'Name=Recording browser', `Exec=${recorder} %u`,
    'MimeType=x-scheme-handler/http;x-scheme-handler/https;', 'NoDisplay=true', '',
  ].join('\n'));
  await writeFile(path.join(profile.configHome, 'mimeapps.list'), [
    '[Default Applications]',
    'x-scheme-handler/http=recording-browser.desktop',
    'x-scheme-handler/https=recording-browser.desktop', '',
  ].join('\n'));
  return {
    env: { XDG_DATA_DIRS: [path.join(profile.root, 'share'), process.env.XDG_DATA_DIRS || '/usr/local/share:/usr/share'].join(':') },
    opened: async () => (await readFile(record, 'utf8').catch(() => '')).split('\n').filter(Boolean),
  };
}

// The pointer moved to a point of the window, in the window's own coordinates.
const pointerTo = (windowId, x, y) => ['mousemove', '--window', windowId, String(x), String(y)];

export async function movePointer(windowId, x, y) {
  await run('xdotool', pointerTo(windowId, x, y));
}

// A left click at a point of the window, in its own coordinates.
export async function clickWindow(windowId, x, y) {
  await run('xdotool', [...pointerTo(windowId, x, y), 'click', '1']);
}

// A key pressed in the window that has the focus, as a member at the keyboard.
export async function pressKey(key) {
  await run('xdotool', ['key', key]);
}

// Types into the field at a point of the window, as a member at the keyboard.
export async function typeInto(windowId, x, y, text) {
  await clickWindow(windowId, x, y);
  await run('xdotool', ['type', '--delay', '40', text]);
  // The web view hands its page one key at a time and a click can overtake keys
  // still queued: let the field take them all before anything else is clicked.
  await new Promise((resolve) => setTimeout(resolve, 1500));
}

// Picks a file in the program's open-file dialog by typing its path, as a
// member can. The dialog is a window of its own, named after the program file.
export async function chooseInFileDialog(file) {
  const dialogShown = async () => {
    const { stdout } = await run('xwininfo', ['-root', '-tree']);
    return [...stdout.matchAll(/^\s+(0x[0-9a-f]+) "quorvane": \(.*\)\s+(\d+)x\d+\+/gm)]
      .find((match) => Number(match[2]) > 1)?.[1];
  };
  const dialog = await waitFor(dialogShown, { what: 'the file dialog' });
  // Without a window manager the keys go to the window under the pointer.
  await run('xdotool', ['mousemove', '--window', dialog, '100', '100']);
  await run('xdotool', ['type', '--delay', '40', file]);
  await new Promise((resolve) => setTimeout(resolve, 1000));
  await run('xdotool', ['key', 'Return']);
  await waitFor(async () => !(await dialogShown()), { what: 'the file dialog to close' });
}

// Without a window manager, GTK takes its window unmapped from outside for a
// minimized one, as a window manager's minimize would leave it, and the web view
// then counts its page as hidden.
export async function minimizeWindow(windowId) {
  await run('xdotool', ['windowunmap', '--sync', windowId]);
}

export async function restoreWindow(windowId) {
  await run('xdotool', ['windowmap', '--sync', windowId]);
}

export async function windowMapped(windowId) {
  const { stdout } = await run('xwininfo', ['-id', windowId]);
  return !/Map State: IsUnMapped/.test(stdout);
}

// The colour of one pixel of a screenshot, as ImageMagick writes it: "srgb(r,g,b)".
export async function pixelAt(file, x, y) {
  const { stdout } = await run('convert', [file, '-format', `%[pixel:p{${x},${y}}]`, 'info:']);
  return stdout.trim();
}

// A sound server with one null sound card, and a recording of what is played
// on it with the time each piece arrived. Start the program with `env` to play
// on it.
const SOUND_RATE = 8000;
const PITCH_MIN_SAMPLES = 100;

export async function startSoundCard() {
  const dir = await mkdtemp(path.join(tmpdir(), 'quorvane-sound-'));
  const socket = path.join(dir, 'native');
  const server = `unix:${socket}`;
  // The socket sits in a folder only this user can enter, so it needs no cookie.
  const daemon = spawn('pulseaudio', [
    '-n', '--daemonize=no', '--use-pid-file=no', '--exit-idle-time=-1',
    '--load=module-null-sink sink_name=speaker',
    `--load=module-native-protocol-unix auth-anonymous=1 socket=${socket}`,
  ], { stdio: 'ignore' });
  await waitFor(() => run('pactl', ['--server', server, 'info']).then(() => true, () => false),
    { what: 'the sound server' });
  const recorder = spawn('parec', ['--server', server, '-d', 'speaker.monitor', '--raw', '--format=s16le',
    `--rate=${SOUND_RATE}`, '--channels=1', '--latency-msec=50'], { stdio: ['ignore', 'pipe', 'ignore'] });
  const pieces = [];
  recorder.stdout.on('data', (samples) => {
    let peak = 0;
    // The pitch by zero crossings (a tone of f Hz crosses zero 2f times a second),
    // counted from the first crossing to the last, so silence around a tone is left out.
    let crossings = 0;
    let first = -1;
    let last = -1;
    let sign = 0;
    for (let i = 0; i + 1 < samples.length; i += 2) {
      const sample = samples.readInt16LE(i);
      peak = Math.max(peak, Math.abs(sample));
      if (sample === 0) continue;
      if (sign !== 0 && Math.sign(sample) !== sign) {
        crossings += 1;
        if (first < 0) first = i / 2;
        last = i / 2;
      }
      sign = Math.sign(sample);
    }
    // A few milliseconds of sound (a piece can be that short) give no pitch to trust.
    const hz = crossings >= 8 && last - first >= PITCH_MIN_SAMPLES ? ((crossings - 1) / 2) * (SOUND_RATE / (last - first)) : 0;
    pieces.push({ at: Date.now(), peak, hz });
  });
  const loudest = (since, pitched) => pieces.reduce(
    (max, piece) => (piece.at >= since && pitched(piece.hz) ? Math.max(max, piece.peak) : max), 0);
  return {
    env: { PULSE_SERVER: server },
    // The loudest sample played since `since` (a Date.now() reading), full scale 32767.
    peakSince: (since) => loudest(since, () => true),
    // The same, of the pieces long enough to have a pitch in [lowHz, highHz).
    peakSinceAt: (since, lowHz, highHz) => loudest(since, (hz) => hz >= lowHz && hz < highHz),
    close: () => {
      recorder.kill();
      daemon.kill();
    },
  };
}

export function startProgram(profile, extraEnv = {}) {
  const child = spawn(PROGRAM, [], {
    env: { ...process.env, XDG_CONFIG_HOME: profile.configHome, ...extraEnv },
    stdio: ['ignore', 'ignore', 'pipe'],
  });
  let stderr = '';
  child.stderr.on('data', (chunk) => (stderr += chunk));
  const exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
  return { child, exited, stderr: () => stderr };
}

// The program and everything it started (bubblewrap, web and network processes).
// Read at once, without yielding: a snapshot taken while the program runs on
// would credit part of its work to the wrong side.
export function processTree(rootPid) {
  const parents = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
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

// True when a thread of the process waits in the kernel for the other end of a
// pipe (an open of a FIFO that nobody writes to).
export function threadWaitingForPipe(pid) {
  return readdirSync(`/proc/${pid}/task`).some((task) => {
    try {
      return readFileSync(`/proc/${pid}/task/${task}/wchan`, 'utf8') === 'wait_for_partner';
    } catch {
      return false;  // the thread ended while we looked
    }
  });
}

// The program's web process, as processTree gives it.
export function webProcess(program) {
  const web = processTree(program.child.pid).filter(({ name }) => name.startsWith('WebKitWebProces'));
  if (web.length !== 1) throw new Error(`expected one web process, found ${JSON.stringify(web)}`);
  return web[0];
}

// Kills the program's web process, as the system's out-of-memory killer or a
// crash would.
export function killWebProcess(program) {
  process.kill(webProcess(program).pid, 'SIGKILL');
}

// The CPU time (clock ticks) each thread of the process has used so far.
function threadTicks(pid) {
  const ticks = new Map();
  for (const task of readdirSync(`/proc/${pid}/task`)) {
    try {
      const stat = readFileSync(`/proc/${pid}/task/${task}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      ticks.set(task, Number(fields[11]) + Number(fields[12]));
    } catch {
      // The thread ended while we looked.
    }
  }
  return ticks;
}

// Waits until one thread of the web process works without a pause (a parser
// worker on a slow line): more than half of a core over a fifth of a second.
export function webThreadBusy(program, options = {}) {
  const { pid } = webProcess(program);
  let before = threadTicks(pid);
  return waitFor(() => {
    const now = threadTicks(pid);
    const busy = [...now].some(([task, ticks]) => ticks - (before.get(task) ?? ticks) > 10);
    before = now;
    return busy;
  }, { intervalMs: 200, what: 'a busy thread in the web process', ...options });
}

// The share of one core the program and its web and network processes used
// over `ms` milliseconds.
export async function programCpuShare(program, ms) {
  const ticks = () => processTree(program.child.pid).reduce((sum, { ticks: used }) => sum + used, 0);
  const before = ticks();
  await new Promise((resolve) => setTimeout(resolve, ms));
  return (ticks() - before) / (ms / 10);
}

export async function waitForExit(program, timeoutMs = 15_000) {
  let timer;
  const timeout = new Promise((resolve) => (timer = setTimeout(() => resolve(null), timeoutMs)));
  const result = await Promise.race([program.exited, timeout]);
  clearTimeout(timer);
  if (!result) {
    program.child.kill('SIGKILL');
    throw new Error(`program did not exit within ${timeoutMs} ms; stderr:\n${program.stderr()}`);
  }
  return result;
}

// The X11 ids of the top-level windows titled "Quorvane". xwininfo fails when a
// window goes away while it walks the tree (a program that has just ended): it
// looks again then.
export async function programWindows() {
  for (let attempt = 1; ; attempt += 1) {
    try {
      const { stdout } = await run('xwininfo', ['-root', '-tree']);
      return [...stdout.matchAll(/^\s+(0x[0-9a-f]+) "Quorvane": /gm)].map((match) => match[1]);
    } catch (error) {
      if (attempt === 5 || !/Bad (Window|Drawable)/.test(error.stderr ?? '')) throw error;
      await new Promise((resolve) => setTimeout(resolve, 200));
    }
  }
}

// Waits for the program's window to be shown, and gives the ids found then.
export function programWindowsShown() {
  return waitFor(async () => {
    const ids = await programWindows();
    return ids.length > 0 && ids;
  }, { what: 'the window "Quorvane"' });
}

export async function screenshot(name, windowId = 'root') {
  await mkdir(OUTPUT_DIR, { recursive: true });
  const file = path.join(OUTPUT_DIR, name + '.png');
  await run('import', ['-window', windowId, file]);
  return file;
}

// What the window manager's close button does.
export async function closeWindow(windowId) {
  await run('python3', [path.join(REPO_ROOT, 'tests/e2e/close-window.py'), windowId]);
}

export function crewServerClient(url) {
  const call = async (method, route, body) => {
    const res = await fetch(url + route, {
      method,
      headers: body ? { 'Content-Type': 'application/json' } : {},
      body: body ? JSON.stringify(body) : undefined,
    });
    if (!res.ok) throw new Error(`${method} ${route}: HTTP ${res.status}`);
    return res.json();
  };
  return {
    received: () => call('GET', '/_test/received'),
    reset: () => call('POST', '/_test/reset', {}),
    setMayday: (item) => call('POST', '/_test/notruf', item),
    setBroadcast: (item) => call('POST', '/_test/broadcast', item),
    faults: (fault) => call('POST', '/_test/faults', fault),
  };
}

// Sets a MAYDAY call on the crew server and waits for the page's next poll
// (every 30 s) to fetch it.
export async function maydayAtNextPoll(crew, call) {
  const polls = async () => (await crew.received())
    .filter((request) => request.method === 'GET' && request.path === `/api/notruf/${CREW}`).length;
  // Set first: every poll counted after that was answered with this call.
  await crew.setMayday(call);
  const pollsBefore = await polls();
  await waitFor(async () => (await polls()) > pollsBefore, { timeoutMs: 45_000, what: 'the next MAYDAY poll' });
}

// The reports the page must send for these lines: the page's own parser and
// rules, run here as the oracle, with the page's report shapes.
export async function expectedReports(lines) {
  // The parser's windows read the lines' stamps, else the page's steady clock.
  const context = vm.createContext({ performance });
  vm.runInContext(await readFile(path.join(REPO_ROOT, 'src/core/parser.js'), 'utf8'), context);
  const rules = JSON.parse(await readFile(path.join(REPO_ROOT, 'src/core/rules.json'), 'utf8'));
  const parser = context.makeParser(rules);
  const reports = [];
  for (const line of lines) {
    for (const ev of parser.processLine(line)) {
      if (ev.type === '_handle') continue;
      const lineTs = parser.lineTime();
      if (ev.type === 'loot') {
        reports.push({ line, path: `/api/loot/${CREW}`, body: { player: ev.player, funde: [{ item: ev.loc || null }], lineTs } });
      } else {
        reports.push({
          line,
          path: `/api/oplog/${CREW}`,
          body: { player: ev.player, type: ev.type, loc: ev.loc || null, detail: ev.detail || null, ts: null, lineTs },
        });
      }
    }
  }
  return reports;
}

// A received report matches when its body is exactly the expected JSON text,
// with the page's own "ts" (a clock reading) where the page puts it, the line's
// own time as "lineTs" and its own report id last.
export function matchesReport(request, expected) {
  if (request.method !== 'POST' || request.path !== expected.path) return false;
  let body;
  try {
    body = JSON.parse(request.body);
  } catch {
    return false;
  }
  const stamped = 'ts' in expected.body ? { ...expected.body, ts: body.ts } : expected.body;
  const text = JSON.stringify({ ...stamped, rid: body.rid });
  return request.body === text && typeof body.rid === 'string' && body.rid !== '' &&
    (!('ts' in body) || Number.isInteger(body.ts));
}
