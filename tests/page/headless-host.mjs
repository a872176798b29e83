// A real host for page tests: quorvane-headless over its standard input and
// output, with a settings folder (and so a logbook file) of its own, and the
// page over the real bridge script as WebView2 runs it (messages only), played
// by node, which hands the history commands to that host.
import { spawn } from 'node:child_process';
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { createInterface } from 'node:readline';
import { HEADLESS, bridgeScript, savedConfig, until } from './harness.mjs';

export { HEADLESS };

// `args`: its switches (--save-dialog-answer PATH: what its save dialog answers).
export async function startHeadless({ args = [], env = {} } = {}) {
  const configHome = await mkdtemp(path.join(tmpdir(), 'quorvane-headless-'));
  const child = spawn(HEADLESS, args, {
    env: { ...process.env, XDG_CONFIG_HOME: configHome, ...env },
    stdio: ['pipe', 'pipe', 'inherit'],
  });
  const waiting = new Map();
  const eventListeners = [];
  let lastId = 0;
  createInterface({ input: child.stdout }).on('line', (line) => {
    const message = JSON.parse(line);
    if ('event' in message) {
      for (const listener of eventListeners) listener(message);
      return;
    }
    const call = waiting.get(message.id);
    if (!call) return;
    waiting.delete(message.id);
    if ('err' in message) call.reject(new Error(message.err));
    else call.resolve(message.ok);
  });
  const exited = new Promise((resolve) => child.on('exit', resolve));
  return {
    configHome,
    settingsDir: path.join(configHome, 'com.ostrel.quorvane'),
    // Answers as the bridge would: the result, or a rejection with the host's text.
    request(cmd, args = {}) {
      const id = ++lastId;
      return new Promise((resolve, reject) => {
        waiting.set(id, { resolve, reject });
        child.stdin.write(JSON.stringify({ id, cmd, args }) + '\n');
      });
    },
    // Its events ({event, payload}), in the order written.
    onEvent(listener) {
      eventListeners.push(listener);
    },
    async close() {
      child.stdin.end();
      await exited;
      await rm(configHome, { recursive: true, force: true });
    },
  };
}


// WebView2's window.chrome.webview as the page sees it.
function installWebViewPort() {
  const port = new EventTarget();
  port.postMessage = (message) => window.__toHost(message);
  Object.defineProperty(window, 'chrome', { value: { webview: port } });
  window.__fromHost = (data) => port.dispatchEvent(new MessageEvent('message', { data }));
}

// What the page asks beyond the logbook, answered as a host with no log and no
// crew server in reach would.
const PAGE_COMMANDS = {
  get_config: () => savedConfig('http://127.0.0.1:9'),
  outbox_oldest: () => ({ reports: [], pending: 0, dropped: 0 }),
  start_watcher: () => false,
  'autostart.is_enabled': () => false,
  'updater.check': () => null,
};

// A "history-lines" event of headless as the window shell posts it: its
// header line (history_line_events.h), then the lines' texts.
function historyLinesText({ fp, path, channel, log, logs, lines, last }) {
  const header = { log: fp, path, channel, index: log, logs, last, ends: lines.map(([end]) => end) };
  return [JSON.stringify(header), ...lines.map(([, text]) => text)].join('\n');
}

// The page of the rig's server, its history commands and the save dialog
// answered by `host`, the others by PAGE_COMMANDS and `pageCommands`. The host's import events go to the
// page as the window shell posts them, each "history-lines" batch once the
// page has taken the one before (the bridge says so with "taken").
export async function openBridgedPage(rig, host, pageCommands = {}) {
  const answers = { ...PAGE_COMMANDS, ...pageCommands };
  const asked = [];
  const context = await rig.browser.newContext({ viewport: { width: 1200, height: 900 } });
  await context.route(/^(?!http:\/\/127\.0\.0\.1[:/])/, (route) => route.abort());
  const page = await context.newPage();
  const problems = [];
  page.on('pageerror', (error) => problems.push(error));
  let batches = 0;
  let posting = Promise.resolve();
  const taken = new Map();
  const post = (data) => page.evaluate((value) => window.__fromHost(value), data).catch(() => {});
  host.onEvent(({ event, payload }) => {
    if (event !== 'history-lines' && event !== 'history-import') return;
    posting = posting.then(async () => {
      const number = ++batches;
      const text = event === 'history-lines' ? historyLinesText(payload) : JSON.stringify(payload);
      const done = new Promise((resolve) => taken.set(String(number), resolve));
      await post(`${event}\n${number}\n${text}`);
      if (event === 'history-lines') await done;
    });
  });
  await page.exposeFunction('__toHost', async (message) => {
    if (message.startsWith('taken\n')) taken.get(message.slice(6))?.();
    if (!message.startsWith('call\n')) return;
    const [, id, cmd, json] = message.split('\n');
    asked.push(cmd);
    let reply;
    try {
      const args = JSON.parse(json);
      const byHost = cmd.startsWith('history_') || cmd === 'dialog.save';
      const ok = byHost ? await host.request(cmd, args) : answers[cmd]?.(args);
      if (ok === undefined) throw new Error('unknown command ' + cmd);
      reply = { id: Number(id), ok };
    } catch (error) {
      reply = { id: Number(id), err: error.message };
    }
    await post(reply);
  });
  await page.addInitScript(installWebViewPort);
  await page.addInitScript(bridgeScript());
  await page.goto(rig.pages.url + '/index.html');
  await until(page, () => typeof logbook === 'object' && window.quorvane !== undefined);
  return { page, context, problems, asked };
}
