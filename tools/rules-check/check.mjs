// The rules keeper's check: a rules document on real logs with the page's own
// parser, what the client would refuse it for, and which of its patterns are slow.
import { readFileSync, readdirSync, statSync } from 'node:fs';
import path from 'node:path';
import vm from 'node:vm';
import { Worker } from 'node:worker_threads';

const parserPath = new URL('../../src/core/parser.js', import.meta.url);
const context = vm.createContext({ performance });
vm.runInContext(readFileSync(parserPath, 'utf8'), context, { filename: parserPath.pathname });
export const makeParser = context.makeParser;

// One line longer than this for one pattern counts as slow; one that takes the
// page's parser past its own limit (a few seconds) would cost the client its rules.
export const SLOW_LINE_MS = 100;
// A line still running after this is given up (the pattern is slow on it).
export const GIVE_UP_MS = 1500;
// Lines made to make a pattern backtrack: runs of what it repeats, this long.
const MADE_RUN_LENGTHS = [16, 24, 32, 48, 64, 256, 4096];
const EXAMPLES_PER_RULE = 3;

// A document's text as the client reads it: a file, or the crew server's address.
export async function readRulesText(where) {
  if (/^https?:\/\//.test(where)) {
    const address = /\/rules\.json$/.test(where) ? where : where.replace(/\/$/, '') + '/static/vdk/rules.json';
    const res = await fetch(address);
    if (!res.ok) throw new Error(address + ': HTTP ' + res.status);
    return res.text();
  }
  return readFileSync(where, 'utf8');
}

// Log files: a Game.log, or a folder of them (logbackups), in name order.
export function readLogs(places) {
  const files = places.flatMap((place) => {
    if (!statSync(place).isDirectory()) return [place];
    return readdirSync(place).filter((name) => name.endsWith('.log')).sort().map((name) => path.join(place, name));
  });
  return files.map((file) => ({ file, lines: readFileSync(file, 'utf8').split(/\r?\n/).filter((line) => line !== '') }));
}

// Every pattern of a document with where it stands, as the parser compiles them.
function patternsOf(rules) {
  const found = [];
  const add = (where, pattern) => {
    if (pattern !== undefined && pattern !== null && pattern !== '') found.push({ where, pattern });
  };
  if (rules && typeof rules.handle === 'object' && rules.handle) {
    add('handle.login', rules.handle.login);
    add('handle.character', rules.handle.character);
  }
  if (rules && Array.isArray(rules.events)) {
    rules.events.forEach((rule, index) => {
      if (!rule || typeof rule !== 'object') return;
      for (const key of ['trigger', 'extract', 'pattern', 'skipIfMatches']) add(`events[${index}].${key}`, rule[key]);
    });
  }
  return found;
}

// What the client would refuse the document for: every problem, not only the first.
export function refusals(text) {
  let rules;
  try {
    rules = JSON.parse(text);
  } catch (error) {
    return { rules: null, problems: ['kein JSON: ' + error.message] };
  }
  const problems = [];
  for (const { where, pattern } of patternsOf(rules)) {
    if (typeof pattern !== 'string') {
      problems.push(`${where} ist kein Text`);
      continue;
    }
    try {
      new RegExp(pattern);
    } catch (error) {
      problems.push(`${where} kompiliert nicht: ${error.message}`);
    }
  }
  try {
    makeParser(rules);
  } catch (error) {
    const message = error.message.replace(/^rules: /, '');
    if (!problems.some((problem) => message.startsWith(problem.split(' ')[0]))) problems.push(message);
  }
  return { rules, problems };
}

// Lines made to make a pattern backtrack: for each repeated piece (x*, x+, x{n,},
// a class or a group repeated), long runs of a character it takes, alone and
// after the plain text in front of it.
export function backtrackLines(pattern) {
  const lines = new Set();
  const repeat = /(\\.|\[(?:\\.|[^\]])*\]|\((?:\\.|[^()])*\)|[^\\()[\]|*+?{}])(?:[*+]|\{\d+,\d*\})/g;
  for (const match of pattern.matchAll(repeat)) {
    let piece;
    try {
      piece = new RegExp('^(?:' + match[1] + ')$');
    } catch {
      continue;
    }
    // A character that a short run of makes the piece: a run of it is what it repeats.
    const taken = [...'a0 _-.:|[]()xyzA'].find((c) => [1, 2, 3, 4].some((n) => piece.test(c.repeat(n))));
    if (!taken) continue;
    const before = pattern.slice(0, match.index).replace(/\\(.)/g, '$1').replace(/[()[\]^$|*+?{}]/g, '');
    for (const length of MADE_RUN_LENGTHS) {
      const run = taken.repeat(length);
      lines.add(run + '\u0001');
      lines.add(before + run + '\u0001');
    }
  }
  return [...lines];
}

// Times every pattern on every line in a worker, one line at a time under a
// watch: a line still running after GIVE_UP_MS ends the worker, and timing goes
// on with the next pattern. Answers per pattern its slowest lines.
export async function timePatterns(patterns, logLines) {
  const results = patterns.map(() => ({ slowest: [], stuck: null }));
  const progress = new Int32Array(new SharedArrayBuffer(8));
  let from = 0;
  while (from < patterns.length) {
    const jobs = patterns.slice(from).map(({ pattern }) => ({ pattern, lines: [...logLines.map((l) => l.text), ...backtrackLines(pattern)] }));
    const done = await new Promise((resolve) => {
      const worker = new Worker(new URL('./time-patterns.mjs', import.meta.url), { workerData: { jobs, progress } });
      let last = -1;
      let lastSeenAt = Date.now();
      const watch = setInterval(() => {
        const now = Atomics.load(progress, 0) * 1e6 + Atomics.load(progress, 1);
        if (now !== last) {
          last = now;
          lastSeenAt = Date.now();
        } else if (Date.now() - lastSeenAt > GIVE_UP_MS) {
          clearInterval(watch);
          worker.terminate();
          resolve({ stuckAt: [Atomics.load(progress, 0), Atomics.load(progress, 1)] });
        }
      }, 50);
      worker.on('message', (message) => {
        const result = results[from + message.job];
        result.slowest = message.slowest;
      });
      worker.on('exit', () => {
        clearInterval(watch);
        resolve({ stuckAt: null });
      });
    });
    if (!done.stuckAt) break;
    const [job, line] = done.stuckAt;
    const stuck = jobs[job].lines[line];
    const result = results[from + job];
    result.stuck = { line: stuck, source: line < logLines.length ? logLines[line].where : 'erzeugt' };
    from += job + 1;
  }
  return results;
}

function tagOf(line) {
  const match = /^<[^>]*>\s+\[[^\]]*\]\s+<([^>]*)>/.exec(line);
  return match ? match[1] : null;
}

// Runs a document over the logs with the page's parser: per rule its matches,
// events and first examples, the handles, the speed and the lines of a kind no
// rule matched. Lines in `skip` (where a pattern got stuck) are left out, as
// the client leaves them out.
export function runRules(rules, logs, skip = new Set()) {
  const perRule = (rules.events || []).map(() => ({ matched: 0, events: 0, examples: [] }));
  let current = null;
  // The windows run on the lines' own times, as in the client; lines before
  // the first stamp count as one instant, so the counts do not hang on speed.
  const parser = makeParser(rules, {
    now: () => 0,
    onRuleMatch(index, event) {
      current.matched = true;
      const stats = perRule[index];
      stats.matched += 1;
      if (!event) return;
      stats.events += 1;
      if (stats.examples.length < EXAMPLES_PER_RULE) stats.examples.push({ where: current.where, line: current.text, event });
    },
  });
  const handles = [];
  const unmatched = new Map();
  const events = [];
  let lines = 0;
  const start = performance.now();
  for (const { file, lines: logLines } of logs) {
    // Each log is a session of its own: the client starts on it with no handle.
    parser.setHandle(null);
    logLines.forEach((text, i) => {
      const where = path.basename(file) + ':' + (i + 1);
      if (skip.has(text)) return;
      lines += 1;
      current = { where, text, matched: false };
      for (const event of parser.processLine(text)) {
        if (event.type === '_handle') {
          current.matched = true;
          if (!handles.includes(event.player)) handles.push(event.player);
        } else {
          events.push({ where, event });
        }
      }
      const tag = current.matched ? null : tagOf(text);
      if (tag !== null) unmatched.set(tag, (unmatched.get(tag) || 0) + 1);
    });
  }
  const seconds = (performance.now() - start) / 1000;
  return { perRule, handles, unmatched, events, lines, linesPerSecond: seconds > 0 ? Math.round(lines / seconds) : lines };
}

const eventKey = ({ where, event }) => where + '|' + event.type;
const eventText = (event) => JSON.stringify({ player: event.player ?? null, loc: event.loc ?? null, detail: event.detail ?? null });

// Events of two documents on the same logs: which appear, disappear or change.
export function compareEvents(newEvents, oldEvents) {
  const before = new Map(oldEvents.map((entry) => [eventKey(entry), entry]));
  const after = new Map(newEvents.map((entry) => [eventKey(entry), entry]));
  const appear = newEvents.filter((entry) => !before.has(eventKey(entry)));
  const disappear = oldEvents.filter((entry) => !after.has(eventKey(entry)));
  const change = newEvents
    .filter((entry) => before.has(eventKey(entry)) && eventText(before.get(eventKey(entry)).event) !== eventText(entry.event))
    .map((entry) => ({ where: entry.where, before: before.get(eventKey(entry)).event, after: entry.event }));
  return { appear, disappear, change };
}

// The whole check of one document: refused, or its run and its slow patterns.
export async function checkRules(text, logs, oldText = null) {
  const { rules, problems } = refusals(text);
  const report = { refused: problems.length > 0, problems, version: rules?.version ?? null, logs: logs.map((log) => log.file) };
  if (report.refused) return report;
  const logLines = logs.flatMap(({ file, lines }) => lines.map((line, i) => ({ text: line, where: path.basename(file) + ':' + (i + 1) })));
  const patterns = patternsOf(rules);
  const timings = await timePatterns(patterns, logLines);
  report.slow = patterns
    .map(({ where, pattern }, i) => ({ where, pattern, ...timings[i] }))
    .filter(({ slowest, stuck }) => stuck || (slowest[0] && slowest[0].ms >= SLOW_LINE_MS))
    .map(({ where, pattern, slowest, stuck }) => ({
      where,
      pattern,
      stuck: stuck ? { line: stuck.line, source: stuck.source } : null,
      slowest: slowest
        .filter((entry) => entry.ms >= SLOW_LINE_MS)
        .map(({ ms, line, index }) => ({ ms: Math.round(ms), line, source: index < logLines.length ? logLines[index].where : 'erzeugt' })),
    }));
  const skip = new Set(report.slow.filter((entry) => entry.stuck && entry.stuck.source !== 'erzeugt').map((entry) => entry.stuck.line));
  const run = runRules(rules, logs, skip);
  report.rules = (rules.events || []).map((rule, i) => ({
    type: rule.type,
    pattern: rule.trigger ?? rule.pattern,
    ...(rule.trigger ? { extract: rule.extract ?? null } : {}),
    ...run.perRule[i],
  }));
  report.handles = run.handles;
  report.lines = run.lines;
  report.linesPerSecond = run.linesPerSecond;
  report.events = run.events.length;
  report.skippedLines = [...skip];
  report.unmatched = [...run.unmatched].sort((a, b) => b[1] - a[1]).map(([tag, count]) => ({ tag, count }));
  if (oldText !== null) {
    const old = refusals(oldText);
    report.against = old.problems.length
      ? { refused: true, problems: old.problems }
      : compareEvents(run.events, runRules(old.rules, logs, skip).events);
  }
  return report;
}
