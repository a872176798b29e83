// Old game logs read into the logbook ("Alte Logs einlesen"): the host reads the
// logs (the logbackups folders beside the followed log, or what the pilot
// picks) and hands their lines over in batches, one log after the other. A
// parser of the import's own, in a worker of its own with the rules in force,
// makes their events, fresh for each log; they go to the logbook only, never
// to the feed, the outbox or the crew server.
/* global rulesState, crewRuleSet, logbookMessage, watchedLineTexts, askHost, errorText, $,
   historyRecord, reportId, keepEvents, startParserWorker, makeParser, NUMBER_FORMAT, logbook,
   refreshLogbook, shownText */
/* exported IMPORT_STUCK_MS, IMPORT_STUCK, importRun, rulesInForce, importOldLogs, importPicked,
   cancelImport, takeImportLines, importBatch, startImportWorker, stopImportWorker, parseInWorker,
   importWorkerMain, showImportProgress, onImportProgress, importSummary */
'use strict';

// A batch the import's worker has not answered in this long holds a line the
// rules are stuck on: the import ends there.
const IMPORT_STUCK_MS = 20000;

const IMPORT_STUCK = 'Einlesen abgebrochen: eine Logzeile hielt den Parser auf';

const importRun = {
  // Whether an import runs as far as the page knows, and why it failed here.
  running: false,
  failure: null,
  worker: null,
  // The log the worker's parser is on: another one starts it afresh.
  fp: null,
  log: null,
  // The batches in order: each waits for the one before it; and the logbook's
  // keeping of the last batch that made events.
  chain: Promise.resolve(),
  keeping: Promise.resolve(),
  // Events the logbook took newly during this import.
  kept: 0,
};

// The rules the live parser runs now, as a document.
function rulesInForce() {
  return rulesState.inForce === 'crew' ? crewRuleSet(rulesState.crewText) : rulesState.builtIn;
}

async function importOldLogs(paths) {
  if (importRun.running) return;
  logbookMessage('');
  const args = { lineTexts: watchedLineTexts() };
  if (paths) args.paths = paths;
  try {
    await askHost('history_import', args);
  } catch (err) {
    logbookMessage('Einlesen nicht möglich: ' + errorText(err));
    return;
  }
  showImportProgress({ logs: 0, logsDone: 0, lines: 0, linesDone: 0 });
}

// A folder or a log picked by the pilot.
async function importPicked(directory) {
  const dialog = window.quorvane?.dialog;
  if (typeof dialog?.open !== 'function') {
    logbookMessage('Kein Dateidialog verfügbar');
    return;
  }
  let picked;
  try {
    picked = await dialog.open({
      multiple: !directory, directory, filters: directory ? [] : [{ name: 'Game-Logs', extensions: ['log'] }],
    });
  } catch (err) {
    logbookMessage('Dialog-Fehler: ' + errorText(err));
    return;
  }
  const paths = [picked].flat().filter((path) => typeof path === 'string' && path);
  if (paths.length) await importOldLogs(paths);
}

async function cancelImport() {
  $('lbImportText').textContent = 'Wird abgebrochen…';
  try {
    await askHost('history_import_cancel', {});
  } catch (err) {
    logbookMessage('Abbrechen nicht möglich: ' + errorText(err));
  }
}

// ---------------------------------------------------------------- the lines

// A batch of "history-lines": the bridge lets the host send the next one only
// once the promise returned here settles, so no more than a batch or two of
// old logs is ever in the page or on its way to the logbook. It settles once
// the batch is parsed and handed to the logbook, and the logbook has kept the
// one before: the store writes one batch while the host reads the next.
function takeImportLines(event) {
  const batch = event.payload;
  importRun.chain = importRun.chain
    .then(() => importBatch(batch))
    .catch((err) => console.warn('import batch lost:', err));
  return importRun.chain;
}

async function importBatch(batch) {
  if (importRun.failure || !batch || !Array.isArray(batch.lines) || typeof batch.fp !== 'string') return;
  importRun.running = true;
  const fresh = batch.fp !== importRun.fp || batch.log !== importRun.log;
  importRun.fp = batch.fp;
  importRun.log = batch.log;
  let found;
  try {
    importRun.worker ??= await startImportWorker();
    found = await parseInWorker(importRun.worker, batch.lines.map((line) => String(line[1])), fresh);
  } catch (err) {
    console.warn('import parser:', err);
    importRun.failure = err.message === IMPORT_STUCK ? IMPORT_STUCK : 'Einlesen abgebrochen: ' + errorText(err);
    stopImportWorker();
    cancelImport();
    return;
  }
  const events = [];
  for (const [index, made] of found) {
    const [offset, text] = batch.lines[index];
    const place = { log: batch.fp, offset };
    const madeOfType = new Map();
    for (const ev of made) {
      if (ev.type === '_handle') continue;
      const before = madeOfType.get(ev.type) ?? 0;
      madeOfType.set(ev.type, before + 1);
      events.push(historyRecord(ev, String(text), place, reportId(place, ev.type, before)));
    }
  }
  await importRun.keeping;
  if (events.length === 0) return;
  const log = { fp: batch.fp, path: batch.path ?? null, channel: batch.channel ?? null };
  // A keep that failed is told by the host's notice; the import goes on.
  importRun.keeping = keepEvents(log, events).then((kept) => (importRun.kept += kept), () => {});
}

async function startImportWorker() {
  const ruleSet = rulesInForce();
  const worker = ruleSet ? await startParserWorker(ruleSet, null, importWorkerMain) : null;
  if (!worker) throw new Error('kein Parser verfügbar');
  return worker;
}

function stopImportWorker() {
  importRun.worker?.terminate();
  importRun.worker = null;
}

// The events of `lines`, as [index, events] of the lines that made any.
function parseInWorker(worker, lines, fresh) {
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(IMPORT_STUCK)), IMPORT_STUCK_MS);
    worker.onmessage = ({ data }) => {
      clearTimeout(timer);
      resolve(Array.isArray(data.found) ? data.found : []);
    };
    worker.onerror = (event) => {
      event.preventDefault();
      clearTimeout(timer);
      reject(new Error('der Parser ist ausgefallen'));
    };
    worker.postMessage({ lines, fresh });
  });
}

// The worker's side: a parser of the rules it was started with, made afresh
// for each log (its own handle and windows). An old log is read far faster
// than it was written: its windows run on the lines' own time stamps.
function importWorkerMain() {
  const STAMP = /^<(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(?:\.\d+)?Z)>/;
  let rules = null;
  let running = null;
  let line = '';
  let lineMs = 0;
  const now = () => {
    const match = STAMP.exec(line);
    const ms = match ? Date.parse(match[1]) : NaN;
    // A line without a stamp stands where the last one did.
    if (Number.isFinite(ms)) lineMs = ms;
    return lineMs;
  };
  const fresh = () => {
    lineMs = 0;
    return makeParser(rules, { now });
  };
  self.onmessage = ({ data }) => {
    if (data.rules) {
      try {
        rules = data.rules;
        running = fresh();
      } catch (err) {
        self.postMessage({ refused: String(err.message) });
        return;
      }
      self.postMessage({ built: true });
      return;
    }
    if (data.fresh) running = fresh();
    const found = [];
    for (let i = 0; i < data.lines.length; i += 1) {
      line = data.lines[i];
      const events = running.processLine(line);
      if (events.length) found.push([i, events]);
    }
    self.postMessage({ found });
  };
}

// ---------------------------------------------------------------- progress and summary

// The bar follows the bytes read where the host counts them (its count of
// lines grows while it still surveys the logs), else the lines.
function showImportProgress({ logs, logsDone, lines, linesDone, bytes, bytesDone }) {
  importRun.running = true;
  $('lbImport').hidden = false;
  $('btnImport').disabled = true;
  const bar = $('lbImportBar');
  const [done, all] = Number(bytes) > 0 ? [bytesDone, bytes] : [linesDone, lines];
  bar.max = Math.max(1, Number(all) || 1);
  bar.value = Number(done) || 0;
  $('lbImportText').textContent = logs
    ? 'Log ' + NUMBER_FORMAT.format(Math.min(logs, (Number(logsDone) || 0) + 1)) + ' von ' + NUMBER_FORMAT.format(logs) +
      ' · ' + NUMBER_FORMAT.format(Number(linesDone) || 0) + ' von ' + NUMBER_FORMAT.format(Number(lines) || 0) + ' Zeilen'
    : 'Logs werden gesucht…';
}

// "history-import": how far the host has read, and at the end what it did.
async function onImportProgress(event) {
  const report = event.payload || {};
  if (report.state === 'progress') {
    showImportProgress(report);
    return;
  }
  if (report.state !== 'done' && report.state !== 'cancelled') return;
  // The page's last batches first: their events count too.
  await importRun.chain;
  await importRun.keeping;
  stopImportWorker();
  const { kept, failure } = importRun;
  Object.assign(importRun, { running: false, failure: null, fp: null, log: null, kept: 0 });
  $('lbImport').hidden = true;
  $('btnImport').disabled = false;
  logbookMessage(importSummary(report, kept, failure));
  if (logbook.view === 'logbook') refreshLogbook();
}

function importSummary(report, kept, failure) {
  const logs = Number(report.logs) || 0;
  const lines = Number(report.lines) || 0;
  const keptText = NUMBER_FORMAT.format(kept) + (kept === 1 ? ' Event' : ' Events') + ' neu im Logbuch';
  const text = [];
  if (report.state === 'cancelled') {
    text.push((failure ?? 'Einlesen abgebrochen') + '. Bis dahin ' + keptText + '.');
  } else if (logs === 0 && !(report.skipped || []).length) {
    text.push('Keine alten Logs gefunden.');
  } else {
    text.push('Eingelesen: ' + NUMBER_FORMAT.format(logs) + (logs === 1 ? ' Log' : ' Logs') + ', ' +
      NUMBER_FORMAT.format(lines) + ' Zeilen, ' + keptText + '.');
  }
  for (const skipped of Array.isArray(report.skipped) ? report.skipped : []) {
    text.push('Übersprungen: ' + shownText(skipped?.path, 200) + ' (' + shownText(skipped?.why, 200) + ')');
  }
  return text.join('\n');
}
