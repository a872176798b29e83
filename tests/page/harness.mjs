// Shared set-up for the page tests: a static server over src/, Debian's
// chromium driven by playwright-core, a fake host bridge injected before the
// page's script, and the reference crew server on loopback.
import { execFileSync } from 'node:child_process';
import { createServer } from 'node:http';
import { readFileSync } from 'node:fs';
import { readFile, mkdtemp, mkdir, writeFile, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { startCrewServer } from '../../tools/crew-server/server.mjs';
import { gameLine } from './fixtures/game-lines.mjs';

export const REPO_ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
export const SRC_DIR = path.join(REPO_ROOT, 'src');
export const SCREENSHOT_DIR = path.join(REPO_ROOT, 'test-output', 'screenshots');
export const HEADLESS = process.env.QUORVANE_HEADLESS ?? path.join(REPO_ROOT, 'build/default/host/tools/quorvane-headless');

// The host's commands, {"<wire name>": "<page name>"}, from its own table: what
// the bridge script is told, and all the fake host offers.
let commandNames;
export function hostCommandNames() {
  if (!commandNames) {
    const output = execFileSync(HEADLESS, ['--page-commands'], { env: { ...process.env, XDG_CONFIG_HOME: '/nonexistent' } });
    commandNames = JSON.parse(String(output));
  }
  return commandNames;
}

// The bridge script as the host hands it to the page (Bridge::page_scripts), for
// page.addInitScript: told the host's commands first.
export function bridgeScript() {
  const script = readFileSync(path.join(REPO_ROOT, 'host/src/shell/bridge.js'), 'utf8');
  return { content: `window.__quorvane_commands = ${JSON.stringify(hostCommandNames())};\n${script}` };
}

const CONTENT_TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.json': 'application/json',
  '.png': 'image/png',
  '.svg': 'image/svg+xml',
};

// The page's files the window shell serves from npm's folder (its asset table).
const VENDOR_FILES = {
  '/vendor/uPlot.iife.min.js': path.join(REPO_ROOT, 'node_modules/uplot/dist/uPlot.iife.min.js'),
  '/vendor/uPlot.min.css': path.join(REPO_ROOT, 'node_modules/uplot/dist/uPlot.min.css'),
};

// Serves the page's assets the way the window shell does: one folder, no escape.
async function startStaticServer(root = SRC_DIR) {
  const server = createServer(async (req, res) => {
    const urlPath = decodeURIComponent(new URL(req.url, 'http://x').pathname);
    const file = VENDOR_FILES[urlPath] ?? path.join(root, urlPath === '/' ? 'index.html' : urlPath);
    if (!VENDOR_FILES[urlPath] && !file.startsWith(root + path.sep)) {
      res.writeHead(403).end();
      return;
    }
    try {
      const body = await readFile(file);
      res.writeHead(200, { 'Content-Type': CONTENT_TYPES[path.extname(file)] || 'application/octet-stream' });
      res.end(body);
    } catch {
      res.writeHead(404).end();
    }
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    url: `http://127.0.0.1:${server.address().port}`,
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}

// playwright gives every launch a fresh temporary --user-data-dir of its own.
function launchBrowser() {
  return chromium.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: [
      '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync',
    ],
  });
}

// Runs inside the page before its scripts. Plays the host: answers the
// commands of the host's table (commandNames) and refuses any other name,
// delivers "log-line" batches to the listeners and records every call in
// window.__host.calls. Facilities listed in options.omit are left out.
function installFakeHost({ options, commandNames }) {
  const calls = [];
  const listeners = [];
  const switchListeners = [];
  // Listeners of the other events, by name.
  const otherListeners = new Map();
  const namedListeners = (event) => {
    if (!otherListeners.has(event)) otherListeners.set(event, []);
    return otherListeners.get(event);
  };
  const autostartState = { enabled: options.autostartEnabled ?? false };
  let watcherStarted = false;
  const record = (name, args) => calls.push(args === undefined ? [name] : [name, args]);
  const answer = (value) =>
    value && typeof value === 'object' && 'reject' in value ? Promise.reject(value.reject) : Promise.resolve(value);

  const commands = {
    get_config: () => answer(options.config ?? null),
    save_config: () => answer(options.saveResult ?? null),
    // What the host keeps of this run's earlier pages.
    page_started: () => answer(options.pageStarted ?? { again: false, stuckRules: [] }),
    parser_stuck: () => answer(true),
    start_watcher: () => {
      // Like the real watcher: the lines already in the log go out at once, and
      // only when it starts; a later call finds it running and sends nothing.
      const result = options.watcherResult ?? true;
      if (result === true && !watcherStarted) {
        watcherStarted = true;
        setTimeout(() => host.emit(options.initialLines || []), 0);
      }
      return answer(result);
    },
    // The host's outbox, in memory: reports in the order added, each id once.
    outbox_add: ({ reports, reported }) => {
      if (options.outboxFails) return answer({ reject: new Error('unknown command outbox_add') });
      for (const report of reports) if (!outbox.reports.some((kept) => kept.rid === report.rid)) outbox.reports.push(report);
      if (reported) outbox.reported = reported;
      return answer({ ...counts(), dropped: takeDropped() });
    },
    outbox_remove: ({ rids }) => {
      const gone = new Set(rids);
      outbox.reports = outbox.reports.filter((report) => !gone.has(report.rid));
      return answer(counts());
    },
    // What the host's own HTTPS client says of the server's certificate.
    server_certificate: () => answer(options.certificate ?? null),
    // The call and broadcast shown last, as the host keeps them across runs.
    last_shown: (kept) => {
      for (const check of ['notruf', 'broadcast']) if (kept && check in kept) lastShown[check] = kept[check];
      return answer({ ...lastShown });
    },
    outbox_oldest: ({ count }) => {
      if (options.outboxFails) return answer({ reject: new Error('unknown command outbox_oldest') });
      return answer({ reports: outbox.reports.slice(0, count), ...counts(), dropped: takeDropped() });
    },
    ...historyCommands(),
  };
  // `dropped`: reports the host's bounds dropped, told by its next answer;
  // `unsaved`: why the outbox file cannot be written, told by every answer while
  // set (a test sets both as the host would).
  const lastShown = { notruf: null, broadcast: null, ...options.lastShown };
  const outbox = { reports: options.outboxReports ?? [], reported: null, dropped: options.outboxDropped ?? 0, unsaved: null };
  const counts = () => ({ pending: outbox.reports.length, ...(outbox.unsaved ? { unsaved: outbox.unsaved } : {}) });
  const takeDropped = () => {
    const dropped = outbox.dropped;
    outbox.dropped = 0;
    return dropped;
  };

  // The host's logbook, in memory, as the history commands answer from it:
  // events keyed by report id, sessions by their log's fingerprint. The live
  // log's path and channel are options.liveLog's. options.historyFails: a
  // host without a logbook; options.historyNotice: the notice of the next keep;
  // options.historyHangs: keeps that are stored but never answered.
  const history = { events: new Map(), sessions: new Map() };
  function historyCommands() {
    const liveLog = options.liveLog ?? { path: '/games/LIVE/Game.log', channel: 'LIVE' };
    const sessionOf = (fp) => history.sessions.get(fp);
    const matching = ({ fp, types, text }) => {
      const wanted = types && types.length ? new Set(types) : null;
      const needle = (text || '').toLowerCase();
      return [...history.events.values()]
        .filter((kept) => kept.fp === fp).map((kept) => kept.record)
        .filter((ev) => (!wanted || wanted.has(ev.type)) &&
          (!needle || [ev.loc, ev.detail].some((field) => (field || '').toLowerCase().includes(needle))))
        .sort((a, b) => a.offset - b.offset || (a.rid < b.rid ? -1 : 1));
    };
    const localDay = (ms) => {
      const d = new Date(ms);
      return d.getFullYear() + '-' + String(d.getMonth() + 1).padStart(2, '0') + '-' + String(d.getDate()).padStart(2, '0');
    };
    const refuse = (name) => answer({ reject: new Error('unknown command ' + name) });
    const unlessFailing = (name, run) => (args) => (options.historyFails ? refuse(name) : run(args ?? {}));
    return {
      history_keep: unlessFailing('history_keep', ({ log, events }) => {
        if (!history.sessions.has(log.fp)) {
          history.sessions.set(log.fp, {
            fp: log.fp, path: log.path ?? liveLog.path, channel: log.channel ?? liveLog.channel,
            first: null, last: null, handles: [], counts: {}, total: 0,
          });
        }
        const session = sessionOf(log.fp);
        let kept = 0;
        for (const ev of events) {
          if (history.events.has(ev.rid)) continue;
          history.events.set(ev.rid, { fp: log.fp, record: ev });
          kept += 1;
          session.counts[ev.type] = (session.counts[ev.type] ?? 0) + 1;
          session.total += 1;
          if (ev.player && !session.handles.includes(ev.player)) session.handles.push(ev.player);
          if (ev.time !== null) {
            session.first = session.first === null ? ev.time : Math.min(session.first, ev.time);
            session.last = session.last === null ? ev.time : Math.max(session.last, ev.time);
          }
        }
        const notice = options.historyNotice ?? null;
        options.historyNotice = null;
        return options.historyHangs ? new Promise(() => {}) : answer({ kept, notice });
      }),
      history_sessions: unlessFailing('history_sessions', ({ limit = 50, before }) => answer(
        [...history.sessions.values()]
          .filter((session) => before === undefined || (session.first ?? 0) < before)
          .sort((a, b) => (b.first ?? 0) - (a.first ?? 0))
          .slice(0, limit))),
      history_days: unlessFailing('history_days', ({ days = 42 }) => {
        const since = Date.now() - days * 86400000;
        const byDay = new Map();
        for (const { record: ev } of history.events.values()) {
          if (ev.time === null || ev.time < since) continue;
          const day = localDay(ev.time);
          if (!byDay.has(day)) byDay.set(day, {});
          byDay.get(day)[ev.type] = (byDay.get(day)[ev.type] ?? 0) + 1;
        }
        return answer([...byDay].sort(([a], [b]) => (a < b ? -1 : 1)).map(([day, counts]) => ({ day, counts })));
      }),
      history_events: unlessFailing('history_events', ({ fp, types, text, from = 0, limit = 200 }) => {
        const all = matching({ fp, types, text });
        return answer({
          total: all.length,
          events: all.slice(from, from + limit),
        });
      }),
      history_export: unlessFailing('history_export', (args) => answer({ written: matching(args).length })),
      history_clear: unlessFailing('history_clear', () => {
        history.events.clear();
        history.sessions.clear();
        return answer(null);
      }),
      history_import: unlessFailing('history_import', () => {
        if (history.importing) return answer({ reject: new Error('Es werden schon Logs eingelesen') });
        history.importing = true;
        history.cancelled = false;
        const logs = options.importLogs ?? [];
        setTimeout(() => runImport(logs), 0);
        return answer({ logs: logs.length });
      }),
      history_import_cancel: () => {
        history.cancelled = true;
        return answer(null);
      },
      'autostart.is_enabled': () =>
      (options.autostartError ? Promise.reject(options.autostartError) : Promise.resolve(autostartState.enabled)),
    'autostart.enable': () => {
      autostartState.enabled = true;
      return Promise.resolve(null);
    },
    'autostart.disable': () => {
      autostartState.enabled = false;
      return Promise.resolve(null);
    },
    'dialog.open': () => answer(options.dialogResult ?? null),
    'dialog.save': () => answer(options.saveDialogResult ?? null),
    'opener.open_url': () => Promise.resolve(null),
    'process.exit': () => Promise.resolve(null),
    'process.relaunch': () => Promise.resolve(null),
    'updater.check': () => Promise.resolve(options.update ?? null),
    'updater.download_and_install': () => Promise.resolve(null),
  };
  }
  // The import's reading, as the host does it: each log's lines in batches of
  // options.importBatchLines, the next batch only once the listener's promise
  // for the last settled, progress after each; at the end "done" or
  // "cancelled" with options.importSkipped. After options.importHoldAfter
  // batches it holds until the test calls window.__host.releaseImport().
  async function runImport(logs) {
    const size = options.importBatchLines ?? 3;
    const lines = logs.reduce((sum, log) => sum + log.lines.length, 0);
    let linesDone = 0;
    let sent = 0;
    const tell = (payload) => Promise.all(namedListeners('history-import').map((callback) => callback({ event: 'history-import', payload })));
    outer: for (let index = 0; index < logs.length; index += 1) {
      const log = logs[index];
      for (let at = 0; at < log.lines.length; at += size) {
        if (sent === options.importHoldAfter) await new Promise((resolve) => (host.releaseImport = resolve));
        if (history.cancelled) break outer;
        sent += 1;
        const batch = log.lines.slice(at, at + size);
        const payload = { fp: log.fp, path: log.path, channel: log.channel, log: index + 1, logs: logs.length, lines: batch, last: at + size >= log.lines.length };
        await Promise.all(namedListeners('history-lines').map((callback) => callback({ event: 'history-lines', payload })));
        linesDone += batch.length;
        await tell({ state: 'progress', logs: logs.length, logsDone: index + (payload.last ? 1 : 0), lines, linesDone });
      }
    }
    history.importing = false;
    await tell({ state: history.cancelled ? 'cancelled' : 'done', logs: logs.length, lines: linesDone, kept: 0, skipped: options.importSkipped ?? [] });
  }

  // Tests may change options while the page runs (window.__host.options).
  const host = {
    options,
    calls,
    outbox,
    history,
    lastShown,
    // As the bridge hands on a batch: the first `replay` lines an earlier run
    // reported, each line with its place in the log (of the batch's log, ending
    // one byte apart up to the position unless `ends` says where), and the last
    // line with where the log stands behind it.
    emit(lines, { replay = 0, position = null, ends = null } = {}) {
      lines.forEach((line, i) => {
        const place = position && { log: position.log, offset: ends ? ends[i] : position.offset - (lines.length - 1 - i) };
        const message = { event: 'log-line', payload: line, replay: i < replay, place, position: i === lines.length - 1 ? position : null };
        for (const callback of listeners) callback(message);
      });
    },
  };
  // As the bridge tells that the watcher moved to another channel's log.
  host.switchLog = (channel) => {
    for (const callback of switchListeners) callback({ event: 'log-switch', payload: channel });
  };
  window.__host = host;

  // A fake of a command the host does not have would let a test pass that the
  // program fails.
  for (const name of Object.keys(commands)) {
    if (!Object.hasOwn(commandNames, name)) throw new Error('the fake host has ' + name + ', the host does not');
  }
  const bridge = {
    invoke(command, args) {
      record(command, args);
      if (!Object.hasOwn(commandNames, command)) return Promise.reject(new Error('unknown command ' + command));
      return commands[command] ? commands[command](args) : Promise.reject(new Error('no fake for ' + command));
    },
    listen(event, callback) {
      record('listen', event);
      if (event === 'log-line') listeners.push(callback);
      else if (event === 'log-switch') switchListeners.push(callback);
      else namedListeners(event).push(callback);
      return Promise.resolve(() => {});
    },
  };
  // Each command under its page name, as the bridge script offers it.
  for (const [wire, pageName] of Object.entries(commandNames)) {
    const parts = pageName.split('.');
    const last = parts.pop();
    let group = bridge;
    for (const part of parts) group = group[part] ??= {};
    group[last] = (args) => bridge.invoke(wire, args);
  }
  for (const name of options.omit || []) delete bridge[name];
  if (!options.notHosted) window.quorvane = bridge;
  installFetchSpy();
  installFakeAudio();
  answerBoxes();

  // The page's own message and question boxes are told to the test as they
  // open (window.__boxShown, bound by openPage), which answers each: OK,
  // "Abbrechen" (a question) or closed (a message), or left open.
  function answerBoxes() {
    const showModal = HTMLDialogElement.prototype.showModal;
    HTMLDialogElement.prototype.showModal = function showAndTell() {
      showModal.call(this);
      if (this.id !== 'box') return;
      const text = this.querySelector('#boxText').textContent;
      window.__boxShown(text).then((answer) => {
        if (answer === 'open') {
          window.__boxLeftOpen = true;
          this.addEventListener('close', () => (window.__boxLeftOpen = false), { once: true });
          return;
        }
        if (answer === 'ok') this.querySelector('#boxOk').click();
        else if (!this.querySelector('#boxCancel').hidden) this.querySelector('#boxCancel').click();
        else this.close();
      });
    };
  }

  // Keeps the address, method and cache mode of every fetch the page makes.
  function installFetchSpy() {
    const fetches = [];
    window.__fetches = fetches;
    window.__fetchesPending = 0;
    const realFetch = window.fetch.bind(window);
    window.fetch = (input, init = {}) => {
      fetches.push({ url: String(input), method: init.method || 'GET', cache: init.cache || 'default' });
      window.__fetchesPending += 1;
      const reply = realFetch(input, init);
      reply.finally(() => (window.__fetchesPending -= 1)).catch(() => {});
      return reply;
    };
  }

  // Records every tone instead of playing it: one entry per oscillator. As in the
  // engines, suspend() and resume() change the state the page reads only a moment
  // later; control lists the states asked for, in order.
  function installFakeAudio() {
    const audio = { contexts: 0, tones: [], state: 'none', control: [] };
    window.__audio = audio;
    const settle = (next) => {
      audio.control.push(next);
      return new Promise((resolve) => setTimeout(() => resolve((audio.state = next)), 0)).then(() => {});
    };
    window.AudioContext = class {
      constructor() {
        audio.contexts += 1;
        audio.state = 'running';
        this.currentTime = 10;
        this.destination = {};
      }
      get state() { return audio.state; }
      suspend() { return settle('suspended'); }
      resume() { return settle('running'); }
      createOscillator() {
        const tone = { type: 'sine', frequency: { value: 0 }, connect() {} };
        tone.start = (at) => (tone.startAt = at);
        tone.stop = (at) => (tone.stopAt = at);
        audio.tones.push(tone);
        return tone;
      }
      createGain() {
        const ramp = [];
        const node = { connect() {}, gain: {} };
        node.gain.setValueAtTime = (value, at) => ramp.push(['set', value, at]);
        node.gain.exponentialRampToValueAtTime = (value, at) => ramp.push(['exp', value, at]);
        audio.tones.at(-1).gain = ramp;
        return node;
      }
    };
  }
}

// Opens the page with a fake host. hostOptions: config, watcherResult,
// saveResult, initialLines, dialogResult, update, autostartEnabled,
// autostartError, omit, notHosted ({reject: x} as a value makes that call fail),
// outboxReports and outboxDropped (what an earlier run left in the outbox),
// outboxFails (a host without an outbox), liveLog, historyFails, historyNotice,
// historyHangs, saveDialogResult and importLogs, importBatchLines,
// importSkipped, importHoldAfter (the logbook and its import, above), lastShown
// ({notruf, broadcast}: what an earlier run showed last), certificate (the
// host's word on the server's certificate: 'untrusted' or null).
// Every message and question box of the page is answered with answer.accept
// (true: OK, false: "Abbrechen" or closed, 'open': left open) and its text kept
// in dialogs, in order. A native alert or confirm is a problem: the page has none.
async function openPage(browser, pageUrl, hostOptions = {}, { beforeGoto, accept = true } = {}) {
  const context = await browser.newContext({ viewport: { width: 1200, height: 820 } });
  // Nothing may leave loopback: other addresses are refused and remembered.
  const blocked = [];
  await context.route(/^(?!https?:\/\/127\.0\.0\.1[:/]|data:|about:)/, (route) => {
    blocked.push(route.request().url());
    return route.abort();
  });
  const page = await context.newPage();
  const problems = [];
  page.on('pageerror', (err) => problems.push(err));
  const dialogs = [];
  const answer = { accept };
  await page.exposeBinding('__boxShown', (source, text) => {
    dialogs.push(text);
    return answer.accept === 'open' ? 'open' : answer.accept ? 'ok' : 'cancel';
  });
  page.on('dialog', async (dialog) => {
    problems.push(new Error(`native ${dialog.type()} box: ${dialog.message()}`));
    await dialog.dismiss();
  });
  await page.addInitScript(installFakeHost, { options: hostOptions, commandNames: hostCommandNames() });
  if (beforeGoto) await beforeGoto(page);
  await page.goto(pageUrl + '/index.html');
  return { page, context, problems, blocked, dialogs, answer };
}

// A test file's browser, page server and (unless withoutCrewServer) reference
// crew server. rig.open opens the page as openPage does.
export async function startTestRig({ withoutCrewServer = false } = {}) {
  const started = await Promise.allSettled([
    launchBrowser(), startStaticServer(), withoutCrewServer ? null : startTestCrewServer(),
  ]);
  const failure = started.find((result) => result.status === 'rejected');
  if (failure) {
    // What did start is closed, or its server would keep the test file running.
    await Promise.all(started.map((result) => result.value?.close()));
    throw failure.reason;
  }
  const [browser, pages, crew] = started.map((result) => result.value);
  return {
    browser,
    pages,
    crew,
    open: (hostOptions, options) => openPage(browser, pages.url, hostOptions, options),
    async close() {
      await browser.close();
      await pages.close();
      await crew?.close();
    },
  };
}

// Polls from node rather than with waitForFunction, so that pages with an
// installed fake clock are waited for the same way.
export async function until(page, predicate, arg, timeoutMs = 15000) {
  const end = Date.now() + timeoutMs;
  while (!(await page.evaluate(predicate, arg))) {
    if (Date.now() > end) throw new Error('timed out waiting for ' + predicate);
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
}

// Waits until no fetch of the page is waiting for its reply, the parser has
// handed back every line and no box waits for its answer (one left open aside),
// and a moment more for the page to read the bodies it reads.
export async function idle(page) {
  await until(page, () => window.__fetchesPending === 0 && (typeof linesUnparsed !== 'function' || linesUnparsed() === 0) &&
    (window.__boxLeftOpen === true || !document.querySelector('dialog[open]')));
  await new Promise((resolve) => setTimeout(resolve, 40));
}

// Start-up has ended once start_watcher has been called and the first poll
// cycle is over (in demo mode at once).
export async function settled(page) {
  await until(page, () => !window.quorvane ||
    (window.__host.calls.some(([name]) => name === 'start_watcher') &&
      window.__fetches.some((f) => f.url.includes('/api/broadcast/'))));
  await idle(page);
}

// Opens the page with the saved token for the rig's crew server, lets start-up
// end and logs the pilot "Ostrel" in; answers what rig.open does.
export async function openWithPilot(rig) {
  const opened = await rig.open({ config: savedConfig(rig.crew.url) });
  await settled(opened.page);
  await opened.page.evaluate((line) => window.__host.emit([line]), gameLine.login('Ostrel'));
  await idle(opened.page);
  return opened;
}

export function calls(page) {
  return page.evaluate(() => window.__host.calls);
}

export function tones(page) {
  return page.evaluate(() => window.__audio);
}

export async function startTestCrewServer({ tokens = ['vdk_good'], rules } = {}) {
  const staticDir = await mkdtemp(path.join(tmpdir(), 'crew-static-'));
  const setRules = (document) =>
    writeFile(path.join(staticDir, 'rules.json'), typeof document === 'string' ? document : JSON.stringify(document));
  if (rules !== undefined) await setRules(rules);
  const server = await startCrewServer({ tokens, staticDir, allowOrigins: ['*'] });
  const control = async (what, body) => {
    const res = await fetch(server.url + '/_test/' + what, {
      method: body === undefined ? 'GET' : 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    return res.json().catch(() => null);
  };
  return {
    url: server.url,
    // The crew's rules document as the server serves it from now on.
    setRules,
    received: () => control('received'),
    reset: () => control('reset', {}),
    notruf: (item) => control('notruf', item),
    broadcast: (item) => control('broadcast', item),
    faults: (fault) => control('faults', fault),
    reports: () => control('reports'),
    rids: () => control('rids'),
    close: async () => {
      await server.close();
      await rm(staticDir, { recursive: true, force: true });
    },
  };
}

export async function saveScreenshot(page, name) {
  await mkdir(SCREENSHOT_DIR, { recursive: true });
  await page.screenshot({ path: path.join(SCREENSHOT_DIR, name), fullPage: true });
}

// Config as the host stores it, with a saved token and the test server.
export function savedConfig(base, overrides = {}) {
  return { crew: '', crewName: '', token: 'vdk_good', base, logPath: null, brand: null, ...overrides };
}
