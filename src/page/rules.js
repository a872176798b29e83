// The rules and the parser that runs them: the crew's copy of the rules when it
// can be built and the built-in one otherwise, taken again while the client
// runs, and a parser off the page's thread, so that no pattern, however slow on
// whatever line, holds the polls, the banners or the buttons.
'use strict';

// The crew's own copy of the rules, when its server has one. A server that does
// not answer or sends without end must not hold start-up (no watcher, no polls):
// past the wait or the size, the built-in copy stays.
const CREW_RULES_TIMEOUT_MS = 10000;
const CREW_RULES_MAX_BYTES = 1024 * 1024;
// The crew's rules are asked for again when the game starts a new log (a patch
// shows at a new session) and at least this often while the client runs for days.
const RULES_REFRESH_MS = 4 * 60 * 60 * 1000;
// A line that keeps the parser this long without a word costs it its parser.
const PARSER_STUCK_MS = 4000;
// The worker tells how far it got at least this often while it works on a batch.
const PARSER_PROGRESS_MS = 250;
// Waited for a worker's first answer before the page parses in its own thread.
const PARSER_WORKER_START_MS = 5000;

const CREW_RULES_REFUSED = 'Parser-Regeln der Crew fehlerhaft – eingebaute Regeln aktiv';
const LINE_SKIPPED = 'Eine Logzeile hielt den Parser auf und wurde übersprungen – eingebaute Regeln aktiv';

const rulesState = {
  builtIn: null,
  // The texts the host was asked to hand lines on for (see watchedLineTexts).
  lineTexts: null,
  // The crew's document as its server last sent it, taken or refused: the same
  // text again changes nothing.
  crewText: null,
  // Which copy the parser runs: 'crew' or 'built-in'.
  inForce: null,
  // The log the lines come from (its fingerprint): another one is a new session.
  log: null,
  refreshing: false,
};

// The page's handle on the running parser, null when there is none.
let parser = null;

async function fetchBuiltInRules() {
  try {
    return await (await fetch('core/rules.json')).json();
  } catch (err) {
    console.warn('built-in rules unreadable:', err);
    return null;
  }
}

// The crew server's document as text, or null when it has none to give (the
// copy is optional): ordinary HTTP caching decides whether it comes again.
async function fetchCrewRulesText() {
  const abort = new AbortController();
  const timer = setTimeout(() => abort.abort(), CREW_RULES_TIMEOUT_MS);
  try {
    const res = await fetch(state.cfg.base + '/static/vdk/rules.json', { signal: abort.signal });
    return res.ok ? await boundedText(res, CREW_RULES_MAX_BYTES) : null;
  } catch {
    return null;
  } finally {
    clearTimeout(timer);
  }
}

// A document the parser can be built from (a check in the page's thread: building
// compiles the patterns and runs none), or null with the reason on the console.
function buildable(ruleSet, what) {
  if (!ruleSet || typeof makeParser !== 'function') return null;
  try {
    return makeParser(ruleSet);
  } catch (err) {
    console.warn(what + ' rules rejected by the parser:', err);
    return null;
  }
}

function parseJson(text) {
  try {
    return JSON.parse(text);
  } catch {
    return undefined;
  }
}

// The crew's document when it parses as JSON: one that does not is no document
// at all and leaves what runs; one that parses and cannot be built is refused.
function crewRuleSet(text) {
  return text === null ? undefined : parseJson(text);
}

// Start-up: the built-in and the crew's rules, and the parser built from the
// crew's when it can be built, from the built-in ones otherwise.
async function startParser() {
  const [builtIn, crewText] = await Promise.all([fetchBuiltInRules(), fetchCrewRulesText()]);
  rulesState.builtIn = builtIn;
  rulesState.crewText = crewText;
  const crew = crewRuleSet(crewText);
  const chosen = chooseRules(crew);
  if (!chosen) {
    showBanner('mayday', 'Fehler', 'Parser-Regeln nicht geladen');
    return;
  }
  parser = await startLineParser(chosen.ruleSet);
  rulesState.inForce = chosen.copy;
  rulesState.lineTexts = chosen.lineTexts;
  if (chosen.refused) showBanner('mayday', 'Fehler', CREW_RULES_REFUSED);
}

// Which rules to run: the crew's when it can be built, else the built-in one
// (refused: the crew's was there and could not be built); null when neither can.
function chooseRules(crew) {
  const builtIn = buildable(rulesState.builtIn, 'built-in');
  const crewBuilt = crew === undefined ? null : buildable(crew, 'crew');
  const texts = [crewBuilt, builtIn].filter(Boolean).map((built) => built.lineTexts());
  const lineTexts = texts.length === 0 || texts.includes(null) ? null : [...new Set(texts.flat())];
  if (crewBuilt) return { ruleSet: crew, copy: 'crew', refused: false, lineTexts };
  if (!builtIn) return null;
  return { ruleSet: rulesState.builtIn, copy: 'built-in', refused: crew !== undefined, lineTexts };
}

// The texts of which a line must hold one for the rules taken at start to make
// anything of it, null for every line. The host's watcher keeps them while it
// runs: a later copy of the crew's that needs others gets those lines from the
// next start.
function watchedLineTexts() {
  return rulesState.lineTexts === null ? null : [...rulesState.lineTexts];
}

// ---------------------------------------------------------------- rules while the client runs

// A new game log (a new session, where a patch shows first): the crew's rules
// and the update are asked for again.
function noteLogPosition(position) {
  if (!position || position.log === rulesState.log) return;
  const known = rulesState.log !== null;
  rulesState.log = position.log;
  if (!known) return;
  refreshRules();
  checkUpdate();
}

function startRulesRefresh() {
  setInterval(() => {
    refreshRules();
    checkUpdate();
  }, RULES_REFRESH_MS);
}

// A changed document replaces the parser between two lines, with the same checks
// and fallback as at start.
async function refreshRules() {
  if (!parser || rulesState.refreshing) return;
  rulesState.refreshing = true;
  try {
    const text = await fetchCrewRulesText();
    const crew = crewRuleSet(text);
    if (crew === undefined || text === rulesState.crewText) return;
    rulesState.crewText = text;
    const chosen = chooseRules(crew);
    if (!chosen) return;
    parser.replaceRules(chosen.ruleSet);
    rulesState.inForce = chosen.copy;
    if (chosen.refused) {
      showBanner('mayday', 'Fehler', CREW_RULES_REFUSED);
      return;
    }
    const version = typeof crew.version === 'string' ? shownText(crew.version, 40) : '';
    addNotice('Regeln', 'Neue Parser-Regeln der Crew in Kraft' + (version ? ' (' + version + ')' : ''));
  } finally {
    rulesState.refreshing = false;
  }
}

// ---------------------------------------------------------------- the line parser

// Lines wait here, in log order, until their events are handled. A line that
// came while the feed was paused is dropped, not queued (a handle change among
// them is missed too), but keeps its place: where the log stands behind it goes
// to the host in order, as paused lines are dropped on purpose, not left for a
// restart.
const lineQueue = { waiting: [], flushQueued: false };

function parseLogLine(event) {
  noteLogPosition(event.position);
  lineQueue.waiting.push({
    payload: state.paused ? null : String(event.payload),
    replay: event.replay === true,
    place: event.place,
    position: event.position || null,
    paused: state.paused,
  });
  // The bridge hands on a batch line by line in one go: it goes on as one.
  if (lineQueue.flushQueued) return;
  lineQueue.flushQueued = true;
  queueMicrotask(() => {
    lineQueue.flushQueued = false;
    parser.take(lineQueue.waiting.splice(0));
  });
}

// Lines whose events are still to come (page tests wait for none).
function linesUnparsed() {
  return lineQueue.waiting.length + (parser ? parser.unfinished() : 0);
}

// A line's events, then where the log stands behind it: the reports of a batch
// go to the host together with it.
function handleParsedLine(line, events) {
  if (!line.paused && events) showLineEvents(events, line);
  if (line.position) logHandledUpTo(line.position, line.paused);
}

// A worker where one starts (its script made from the parser's own source, so it
// comes from the page's origin in every web view), the page's own thread where
// none does (the page opened as a plain file).
async function startLineParser(ruleSet) {
  const worker = await startParserWorker(ruleSet, null);
  return worker ? workerLineParser(worker, ruleSet) : pageLineParser(ruleSet);
}

function pageLineParser(ruleSet, handle = null) {
  let running = makeParser(ruleSet);
  running.setHandle(handle);
  return {
    take(lines) {
      for (const line of lines) handleParsedLine(line, line.payload === null ? null : running.processLine(line.payload));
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
// batch of lines answered with the events of those that made any, in pieces
// while it takes long (how far it got is what tells a stuck line).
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
        if (events.length) found.push([i, events]);
      }
      if (i + 1 < lines.length && (progressMs === 0 || performance.now() - told > progressMs)) {
        self.postMessage({ batch, upTo: i + 1, found, handle: running.getHandle() });
        found = [];
        told = performance.now();
      }
    }
    self.postMessage({ batch, upTo: lines.length, found, handle: running.getHandle() });
  };
}

function parserWorkerScript() {
  return "'use strict';\n" + makeParser.toString() + '\n(' + parserWorkerMain.toString() + ')();\n';
}

// A worker that has built its parser from `ruleSet`, or null when none starts
// (refused by the web view, or silent past the wait).
async function startParserWorker(ruleSet, handle) {
  let worker;
  try {
    const url = URL.createObjectURL(new Blob([parserWorkerScript()], { type: 'text/javascript' }));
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
function workerLineParser(firstWorker, firstRules) {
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
  let restarting = false;

  function send() {
    if (sent || restarting) return;
    while (waiting.length && waiting[0].rules) {
      running = waiting.shift().rules;
      worker.postMessage({ rules: running, handle });
    }
    if (waiting.length === 0) return;
    const upTo = waiting.findIndex((item) => item.rules);
    const count = carefulLines || (upTo < 0 ? waiting.length : upTo);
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

  function listen(current) {
    current.onmessage = ({ data }) => {
      if (current !== worker || !sent || data.batch !== sent.batch) return;
      handle = data.handle;
      const events = new Map(data.found);
      for (let i = sent.done; i < data.upTo; i += 1) handleParsedLine(sent.lines[i], events.get(i) || []);
      sent.done = data.upTo;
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
      running = rulesState.builtIn;
    } else {
      carefulLines = rest.length;
    }
    waiting = rest.concat(waiting);
    const next = await startParserWorker(running, handle);
    if (next) {
      worker = next;
      listen(worker);
    } else {
      // A worker that does not start again leaves the page its own thread, and
      // there only the built-in rules, the project's own, are safe to run.
      const inPage = pageLineParser(rulesState.builtIn, handle);
      Object.assign(lineParser, inPage);
      inPage.take(waiting.splice(0).filter((item) => !item.rules));
    }
    if (known || !next) {
      rulesState.inForce = 'built-in';
      showBanner('mayday', 'Fehler', LINE_SKIPPED);
    }
    restarting = false;
    send();
  }

  listen(worker);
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
