// The line parser off the page's thread: a worker runs the rules, so that no
// pattern, however slow on whatever line, holds the polls, the banners or the
// buttons; a line that keeps it busy is skipped and the built-in rules go on.
/* global makeParser, state, logHandledUpTo, showLineEvents, showBanner, outbox */
/* exported PARSER_STUCK_MS, PARSER_PROGRESS_MS, PARSER_WORKER_START_MS, PARSER_CATCH_UP_MS,
   PARSER_IDLE_MS, LINE_SKIPPED, PARSER_NOT_RESTARTED, parser, lineQueue, parseLogLine, linesUnparsed,
   parserCaughtUp, handleParsedLine, startLineParser, pageLineParser, parserWorkerMain,
   parserWorkerScript, startParserWorker, workerLineParser */
'use strict';

// A line that keeps the parser this long without a word costs it its parser.
const PARSER_STUCK_MS = 4000;
// The worker tells how far it got at least this often while it works on a batch.
const PARSER_PROGRESS_MS = 250;
// Waited for a worker's first answer before the page parses in its own thread.
const PARSER_WORKER_START_MS = 5000;
// Waited at most for the parser to catch up before a given-up worker's web
// process is ended.
const PARSER_CATCH_UP_MS = 10000;
// A worker without lines this long is ended: its engine and the compiled rules
// hold about 13 MB of the web process through a quiet evening. The next line
// starts another with the same rules and handle, in some milliseconds.
const PARSER_IDLE_MS = 20000;

const LINE_SKIPPED = 'Eine Logzeile hielt den Parser auf und wurde übersprungen – eingebaute Regeln aktiv';
const PARSER_NOT_RESTARTED = 'Der Parser ließ sich nicht neu starten – eingebaute Regeln aktiv';

// The page's handle on the running parser, null when there is none.
let parser = null;

// Lines wait here, in log order, until their events are handled. A line that
// came while the feed was paused is dropped, not queued (a handle change among
// them is missed too), but keeps its place: where the log stands behind it goes
// to the host in order, as paused lines are dropped on purpose, not left for a
// restart.
const lineQueue = { waiting: [], flushQueued: false };

// The last line of a batch (it carries `position`) gives a promise that settles
// once the batch's events are handled and its reports are with the host: the
// host gives the batch up only then, so a page that dies meanwhile leaves its
// lines to the next one.
function parseLogLine(event) {
  const line = {
    payload: state.paused ? null : String(event.payload),
    replay: event.replay === true,
    place: event.place,
    position: event.position || null,
    paused: state.paused,
    kept: null,
  };
  const kept = line.position ? new Promise((resolve) => (line.kept = resolve)) : undefined;
  lineQueue.waiting.push(line);
  // The bridge hands on a batch line by line in one go: it goes on as one.
  if (!lineQueue.flushQueued) {
    lineQueue.flushQueued = true;
    queueMicrotask(() => {
      lineQueue.flushQueued = false;
      parser.take(lineQueue.waiting.splice(0));
    });
  }
  return kept;
}

// Lines whose events are still to come (page tests wait for none).
function linesUnparsed() {
  return lineQueue.waiting.length + (parser ? parser.unfinished() : 0);
}

// Settles once the parser has handled every line it was given and their reports
// are with the host, or after `PARSER_CATCH_UP_MS` in any case.
async function parserCaughtUp() {
  const end = performance.now() + PARSER_CATCH_UP_MS;
  while (linesUnparsed() > 0 && performance.now() < end) await new Promise((resolve) => setTimeout(resolve, 100));
  await outbox.handedOver;
}

// A line's events, then where the log stands behind it: the reports of a batch
// go to the host together with it. `time`: the line's own (see makeParser's lineTime).
function handleParsedLine(line, events, time = null) {
  if (!line.paused && events) showLineEvents(events, line, time);
  if (line.position) line.kept(logHandledUpTo(line.position, line.paused));
}

// A worker where one starts (its script made from the parser's own source, so it
// comes from the page's origin in every web view), the page's own thread where
// none does (the page opened as a plain file). `fallback` is what a stuck line
// leaves: `rules`, the built-in ones, and `taken()`, called once they run.
async function startLineParser(ruleSet, fallback) {
  const worker = await startParserWorker(ruleSet, null);
  return worker ? workerLineParser(worker, ruleSet, fallback) : pageLineParser(ruleSet);
}

function pageLineParser(ruleSet, handle = null) {
  let running = makeParser(ruleSet);
  running.setHandle(handle);
  return {
    take(lines) {
      for (const line of lines) {
        const events = line.payload === null ? null : running.processLine(line.payload);
        handleParsedLine(line, events, running.lineTime());
      }
    },
    replaceRules(next) {
      const current = running.getHandle();
      running = makeParser(next);
      running.setHandle(current);
    },
    unfinished: () => 0,
  };
}

// The worker's side: a parser per rules message, carrying the handle on, and a
// batch of lines answered with the events (and time) of those that made any, in
// pieces while it takes long (how far it got is what tells a stuck line).
function parserWorkerMain() {
  let running = null;
  self.onmessage = ({ data }) => {
    if (data.rules) {
      const handle = running ? running.getHandle() : data.handle;
      try {
        running = makeParser(data.rules);
      } catch (err) {
        self.postMessage({ refused: String(err.message) });
        return;
      }
      running.setHandle(handle);
      self.postMessage({ built: true });
      return;
    }
    const { batch, lines, progressMs } = data;
    let found = [];
    let told = performance.now();
    for (let i = 0; i < lines.length; i += 1) {
      if (lines[i] !== null) {
        const events = running.processLine(lines[i]);
        if (events.length) found.push([i, { events, time: running.lineTime() }]);
      }
      if (i + 1 < lines.length && (progressMs === 0 || performance.now() - told > progressMs)) {
        self.postMessage({ batch, parsed: i + 1, found, handle: running.getHandle() });
        found = [];
        told = performance.now();
      }
    }
    self.postMessage({ batch, parsed: lines.length, found, handle: running.getHandle() });
  };
}

function parserWorkerScript(main) {
  return "'use strict';\n" + makeParser.toString() + '\n(' + main.toString() + ')();\n';
}

// A worker that has built its parser from `ruleSet`, or null when none starts
// (refused by the web view, or silent past the wait). `main` is the worker's
// side (another than the live parser's for reading old logs).
async function startParserWorker(ruleSet, handle, main = parserWorkerMain) {
  let worker;
  try {
    const url = URL.createObjectURL(new Blob([parserWorkerScript(main)], { type: 'text/javascript' }));
    worker = new Worker(url);
    URL.revokeObjectURL(url);
  } catch (err) {
    console.warn('no parser worker, parsing in the page:', err);
    return null;
  }
  const built = await new Promise((resolve) => {
    const timer = setTimeout(() => resolve(false), PARSER_WORKER_START_MS);
    const settle = (ok) => {
      clearTimeout(timer);
      resolve(ok);
    };
    worker.onmessage = ({ data }) => settle(data.built === true);
    worker.onerror = (event) => {
      event.preventDefault();
      settle(false);
    };
    worker.postMessage({ rules: ruleSet, handle });
  });
  worker.onmessage = null;
  worker.onerror = null;
  if (built) return worker;
  worker.terminate();
  console.warn('parser worker did not start, parsing in the page');
  return null;
}

// The line a stuck worker is on is known only to a few lines: it tells how far
// it got every PARSER_PROGRESS_MS. So a stuck worker is first replaced by one
// with the same rules that takes the lines it left one by one, telling each; the
// line that keeps that one too is skipped, and a worker with the built-in rules
// takes the lines after it. A line that was only slow once costs nothing.
function workerLineParser(firstWorker, firstRules, fallback) {
  let worker = firstWorker;
  // The rules the worker runs, and what waits: lines, and rules to take between
  // two of them ({ rules }), in log order.
  let running = firstRules;
  let waiting = [];
  // The batch at the worker; `careful` while it tells every line.
  let sent = null;
  let carefulLines = 0;
  let batches = 0;
  let handle = null;
  let watchdog = null;
  let idleEnd = null;
  // While a worker is being started; `worker` is null while none runs.
  let restarting = false;

  function send() {
    if (sent || restarting) return;
    while (waiting.length && waiting[0].rules) {
      running = waiting.shift().rules;
      if (worker) worker.postMessage({ rules: running, handle });
    }
    if (waiting.length === 0) {
      armIdleEnd();
      return;
    }
    if (!worker) {
      wake();
      return;
    }
    clearTimeout(idleEnd);
    const nextRules = waiting.findIndex((item) => item.rules);
    const count = carefulLines || (nextRules < 0 ? waiting.length : nextRules);
    const careful = carefulLines > 0;
    carefulLines = 0;
    sent = { batch: ++batches, lines: waiting.splice(0, count), done: 0, careful };
    worker.postMessage({
      batch: sent.batch,
      lines: sent.lines.map((line) => line.payload),
      progressMs: careful ? 0 : PARSER_PROGRESS_MS,
    });
    armWatchdog();
  }

  function armWatchdog() {
    clearTimeout(watchdog);
    watchdog = sent ? setTimeout(giveUp, PARSER_STUCK_MS) : null;
  }

  function armIdleEnd() {
    clearTimeout(idleEnd);
    idleEnd = setTimeout(() => {
      if (sent || restarting || !worker) return;
      worker.terminate();
      worker = null;
    }, PARSER_IDLE_MS);
  }

  async function wake() {
    restarting = true;
    if (!(await startAgain())) {
      fallback.taken();
      showBanner('mayday', 'Fehler', PARSER_NOT_RESTARTED);
    }
    restarting = false;
    send();
  }

  // A worker with the running rules and handle in the place of the one that
  // ended; where none starts, the page's own thread, and there only the
  // built-in rules, the project's own, are safe to run. Answers which it was.
  async function startAgain() {
    const next = await startParserWorker(running, handle);
    if (next) {
      worker = next;
      listen(worker);
      return true;
    }
    const inPage = pageLineParser(fallback.rules, handle);
    Object.assign(lineParser, inPage);
    inPage.take(waiting.splice(0).filter((item) => !item.rules));
    return false;
  }

  function listen(current) {
    current.onmessage = ({ data }) => {
      if (current !== worker || !sent || data.batch !== sent.batch) return;
      handle = data.handle;
      const found = new Map(data.found);
      for (let i = sent.done; i < data.parsed; i += 1) {
        const { events, time } = found.get(i) || { events: [], time: null };
        handleParsedLine(sent.lines[i], events, time);
      }
      sent.done = data.parsed;
      if (sent.done === sent.lines.length) sent = null;
      armWatchdog();
      send();
    };
    // A worker that dies (out of memory) is given up like a stuck one.
    current.onerror = (event) => {
      event.preventDefault();
      if (current === worker) giveUp();
    };
  }

  async function giveUp() {
    if (restarting) return;
    restarting = true;
    clearTimeout(watchdog);
    worker.terminate();
    const rest = sent ? sent.lines.slice(sent.done) : [];
    const known = sent !== null && sent.careful;
    sent = null;
    if (known) {
      const skipped = rest.shift();
      console.warn('parser stuck on a line, skipped:', String(skipped.payload).slice(0, 200));
      handleParsedLine(skipped, []);
      running = fallback.rules;
    } else {
      carefulLines = rest.length;
    }
    waiting = rest.concat(waiting);
    const started = await startAgain();
    if (known || !started) {
      fallback.taken();
      showBanner('mayday', 'Fehler', LINE_SKIPPED);
    }
    restarting = false;
    send();
  }

  listen(worker);
  armIdleEnd();
  const lineParser = {
    take(lines) {
      waiting.push(...lines);
      send();
    },
    replaceRules(next) {
      waiting.push({ rules: next });
      send();
    },
    unfinished: () => waiting.filter((item) => !item.rules).length + (sent ? sent.lines.length - sent.done : 0),
  };
  return lineParser;
}
