// The pilot's own logbook, kept by the host on this machine: every event the
// feed shows (replayed lines too) goes to it once per line batch, keyed by its
// report id, so a replay, a reload or a restart keeps it once. Nothing of it is
// reported; nothing waits for it.
/* global outbox, errorText, shownText, addNotice */
/* exported historyKeep, LINE_STAMP, lineStampMs, historyRecord, keepEvent, keepAfterHandOver,
   keepEvents */
'use strict';

const historyKeep = {
  // Events of the batch being handled, by the fingerprint of their log.
  made: new Map(),
  queued: false,
  // A host without a logbook: the page stops asking for this run.
  unhosted: false,
  // The host's notices already shown: each once in a page's life.
  told: new Set(),
};

// Where the line's time stamp puts it (ms since the epoch), null without one.
const LINE_STAMP = /^<(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(?:\.\d+)?Z)>/;

function lineStampMs(text) {
  const match = LINE_STAMP.exec(text);
  if (!match) return null;
  const ms = Date.parse(match[1]);
  return Number.isFinite(ms) ? ms : null;
}

// The record the host keeps of `ev`, made from the line at `place` (its log's
// fingerprint and where the line ends) under report id `rid`.
function historyRecord(ev, text, place, rid) {
  return {
    rid,
    offset: place.offset,
    type: ev.type,
    time: lineStampMs(text),
    player: ev.player || null,
    loc: ev.loc || null,
    detail: ev.detail || null,
  };
}

// `ev`, shown in the feed from the log-line event `line`.
function keepEvent(ev, line, rid) {
  if (historyKeep.unhosted || !line.place || typeof line.place.log !== 'string') return;
  const fp = line.place.log;
  if (!historyKeep.made.has(fp)) historyKeep.made.set(fp, []);
  historyKeep.made.get(fp).push(historyRecord(ev, line.payload, line.place, rid));
  if (historyKeep.queued) return;
  historyKeep.queued = true;
  queueMicrotask(keepAfterHandOver);
}

// The outbox's hand-over of the same batch goes first: the host takes commands
// one at a time in the order they came, so the history is never the reason a
// report is late.
function keepAfterHandOver() {
  if (outbox.handOverQueued) {
    queueMicrotask(keepAfterHandOver);
    return;
  }
  historyKeep.queued = false;
  const made = historyKeep.made;
  historyKeep.made = new Map();
  // The page knows a live log by its fingerprint only: the host names its
  // path and channel from the log its watcher follows.
  for (const [fp, events] of made) keepEvents({ fp, path: null, channel: null }, events).catch(() => {});
}

// Hands `events` of `log` to the host's logbook; resolves to how many it kept
// newly. A notice in the answer (the file was moved aside, the disk is full)
// is shown once.
async function keepEvents(log, events) {
  if (historyKeep.unhosted) return 0;
  let answer;
  try {
    answer = await window.quorvane.invoke('history_keep', { log, events });
  } catch (err) {
    // The host answers its own failures with a notice; an error is a host
    // without a logbook.
    if (/unknown command/.test(errorText(err))) historyKeep.unhosted = true;
    console.warn('history_keep failed:', err);
    throw err;
  }
  const notice = typeof answer?.notice === 'string' ? shownText(answer.notice, 300) : '';
  if (notice && !historyKeep.told.has(notice)) {
    historyKeep.told.add(notice);
    addNotice('Logbuch', notice);
  }
  return Number.isInteger(answer?.kept) ? answer.kept : 0;
}
