// A whole import of old logs without a window: quorvane-headless reads a folder
// of generated logs and hands their lines over as "history-lines" batches; this
// script plays the page: a fresh parser on the built-in rules for each log, the
// events of each batch kept with history_keep, the next batch read only then.
// Prints lines/s of the whole import and the host's peak memory.
//
//   node bench/history-import-bench.mjs <quorvane-headless> [megabytes=200] [logs=20]
import { spawn } from 'node:child_process';
import { mkdtempSync, mkdirSync, readFileSync, rmSync, openSync, writeSync, closeSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import readline from 'node:readline';
import vm from 'node:vm';
import { generateGameLog } from './gamelog-gen.mjs';

const parserPath = new URL('../src/core/parser.js', import.meta.url);
const rules = JSON.parse(readFileSync(new URL('../src/core/rules.json', import.meta.url), 'utf8'));
vm.runInThisContext(readFileSync(parserPath, 'utf8'), { filename: parserPath.pathname });
const { makeParser } = globalThis;

const [headlessPath, megabytesArg, logsArg] = process.argv.slice(2);
const megabytes = Number(megabytesArg ?? 200);
const logCount = Number(logsArg ?? 20);
const folder = mkdtempSync(path.join(tmpdir(), 'history-import-bench-'));
const backups = path.join(folder, 'logbackups');
mkdirSync(backups);
mkdirSync(path.join(folder, 'config'));

const sample = generateGameLog(2000).join('\n').length / 2000 + 1;
const linesPerLog = Math.ceil((megabytes * 1e6) / sample / logCount);
for (let i = 0; i < logCount; i += 1) {
  // Each log its own session: its own first line.
  const lines = generateGameLog(linesPerLog);
  lines[0] = `<2026-06-${String(1 + (i % 28)).padStart(2, '0')}T19:00:00.000Z> Log started #${i}`;
  const out = openSync(path.join(backups, `Game Build ${1000 + i}.log`), 'w');
  for (let at = 0; at < lines.length; at += 20000) writeSync(out, lines.slice(at, at + 20000).join('\n') + '\n');
  closeSync(out);
}

const headless = spawn(headlessPath, [], {
  env: { ...process.env, XDG_CONFIG_HOME: path.join(folder, 'config') },
  stdio: ['pipe', 'pipe', 'inherit'],
});
const output = readline.createInterface({ input: headless.stdout });
let nextId = 1;
const answers = new Map();
const send = (cmd, args) => new Promise((resolve) => {
  const id = nextId++;
  answers.set(id, resolve);
  headless.stdin.write(JSON.stringify({ id, cmd, args }) + '\n');
});

let parser = null;
let parserLog = 0;
let kept = 0;
let shownEvents = 0;
let summary = null;
const start = process.hrtime.bigint();
const finished = new Promise((resolve) => {
  output.on('line', async (line) => {
    const message = JSON.parse(line);
    if ('id' in message) {
      answers.get(message.id)?.(message);
      answers.delete(message.id);
      return;
    }
    if (message.event === 'history-import' && message.payload.state !== 'progress') {
      summary = message.payload;
      resolve();
      return;
    }
    if (message.event !== 'history-lines') return;
    const batch = message.payload;
    if (batch.log !== parserLog) {
      parser = makeParser(rules);
      parserLog = batch.log;
    }
    const events = [];
    for (const [offset, text] of batch.lines) {
      const made = parser.processLine(text);
      made.forEach((event, n) => {
        if (event.type.startsWith('_')) return;
        events.push({
          rid: `${batch.fp}:${offset}:${event.type}${n ? ':' + n : ''}`, offset, type: event.type,
          time: null, player: event.player ?? '', loc: event.loc ?? '', detail: event.detail ?? '',
        });
      });
    }
    shownEvents += events.length;
    if (events.length) {
      const answer = await send('history_keep', { log: { fp: batch.fp, path: batch.path, channel: batch.channel }, events });
      kept += answer.ok.kept;
    }
  });
});

const texts = makeParser(rules).lineTexts();
await send('history_import', { paths: [backups], lineTexts: texts });
await finished;
await send('history_status', {});
const seconds = Number(process.hrtime.bigint() - start) / 1e9;
const status = readFileSync(`/proc/${headless.pid}/status`, 'utf8');
const peakKb = Number(/VmHWM:\s+(\d+)/.exec(status)[1]);
headless.stdin.end();
await new Promise((resolve) => headless.on('exit', resolve));

console.log(`import: ${summary.logs} logs, ${summary.lines} lines, ${megabytes} MB in ${seconds.toFixed(2)} s: ` +
  `${Math.round(summary.lines / seconds)} lines/s (target: at least 1,000,000; a peer tool: about 285,000)`);
console.log(`events: ${shownEvents} made by the parser, ${kept} kept; skipped: ${summary.skipped.length}`);
console.log(`host peak RSS: ${(peakKb / 1024).toFixed(1)} MB`);
rmSync(folder, { recursive: true, force: true });
