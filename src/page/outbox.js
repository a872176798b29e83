// Reports on their way to the crew server. Each report goes to the host's outbox
// (a file beside the settings) before it is sent, in one write with how far the
// log has been reported, so a report outlives an outage, a restart and a crash,
// and a restart does not report the same lines again. While reports wait, new
// ones queue behind them and go out oldest first, one at a time.
/* global FIXED_CREW, showSyncTime, showServerUnreached, addNotice, $, LABEL, fetchWithin, apiAddress,
   postInit, showTokenVerdict */
/* exported REPORT_TIMEOUT_MS, RETRY_FIRST_MS, RETRY_MOST_MS, OUTBOX_READ_AHEAD,
   REFUSED_BEHIND_AFTER, REFUSED_MOST_TRIES, REFUSED_MOST_MS, SAVE_RETRY_MS, BackOff,
   outboxTransition, outbox, outboxOn, reportId, randomReportId, reportEvent, takeReport,
   logHandledUpTo, queueHandOver, handOver, reportOutcome, sendReport, REPORTS_IN_FLIGHT,
   reportSlots, reportSlot, freeReportSlot, holdReason, firstTry,
   serverAnswered, retryWaitingReports, noteServerError, nextToSend, judgeRefused, drainOutbox,
   forget, queueForget, takeCounts, showDropped, showPending, unsavedReason, showUnsaved,
   retrySave, reportSummary, showRefused, resumeOutbox */
'use strict';

// A report unanswered for this long counts as lost on the way and is kept.
const REPORT_TIMEOUT_MS = 15000;
// After a report is kept, the next try waits this long, doubling up to the most.
const RETRY_FIRST_MS = 30000;
const RETRY_MOST_MS = 300000;
// Waiting reports read from the host at a time.
const OUTBOX_READ_AHEAD = 20;
// A report the server answered with a 5xx this often goes behind the others
// (once could be the server's bad moment, twice is the report); one refused in
// this many drains that delivered others, over at least this long, is dropped.
const REFUSED_BEHIND_AFTER = 2;
const REFUSED_MOST_TRIES = 5;
const REFUSED_MOST_MS = 10 * 60 * 1000;
// While the host cannot write its outbox file, it is asked to try again this often.
const SAVE_RETRY_MS = 10000;

// The wait before the next try: doubling from `firstMs` up to `mostMs`, and
// from the start again once a report went through.
class BackOff {
  constructor(firstMs, mostMs) {
    this.firstMs = firstMs;
    this.mostMs = mostMs;
    this.delayMs = 0;
    this.timer = null;
  }

  // Runs `run` after the next delay; a try already planned stays as it is.
  schedule(run) {
    if (this.timer) return;
    this.delayMs = Math.min(this.mostMs, this.delayMs ? this.delayMs * 2 : this.firstMs);
    this.timer = setTimeout(() => {
      this.timer = null;
      run();
    }, this.delayMs);
  }

  cancel() {
    clearTimeout(this.timer);
    this.timer = null;
  }

  reset() {
    this.delayMs = 0;
  }
}

// What the outbox does, its mode:
//   live      new reports go out at once, each on its first try
//   holding   reports wait: new ones queue behind them until a drain is due;
//             `hold` says what may start it before the back-off does
//   draining  the waiting reports go out oldest first, one at a time
//   unhosted  the host keeps no outbox: each report goes out once, not kept
// The events that change it:
//   kept {why}      a report was kept: "unanswered", "server" (a 5xx), "token"
//                   (401 or 403) or "other"
//   found           the host holds reports from an earlier run
//   due {by, took}  a drain is due: by "timer", "settings" or "poll" (`took`:
//                   the poll's answer shows the server takes reports)
//   triesDone       the last first try under way has ended
//   empty           a drain found nothing left
//   unhosted        the host turned out to have no outbox
// `triesOut` (first tries under way) puts off a due drain until triesDone.
function outboxTransition({ mode, hold, drainDue }, { type, why, by, took, triesOut }) {
  if (type === 'unhosted') return { mode: 'unhosted', hold: null, drainDue: false };
  if (mode === 'unhosted') return { mode, hold, drainDue };
  if (type === 'kept') return { mode: 'holding', hold: why, drainDue: false };
  if (type === 'found' && mode === 'live') return { mode: 'holding', hold: 'unanswered', drainDue: false };
  if (mode !== 'holding') {
    return type === 'empty' && mode === 'draining' ? { mode: 'live', hold: null, drainDue: false } : { mode, hold, drainDue };
  }
  // After no answer, any answer ends the wait; after a 5xx, an answer that
  // shows the server takes others (the report may be the only one it refuses);
  // after a refused token, one that shows the token is taken again.
  const pollEndsHold = hold === 'unanswered' || ((hold === 'server' || hold === 'token') && took);
  const due = (type === 'due' && (by !== 'poll' || pollEndsHold)) || (type === 'triesDone' && drainDue);
  if (!due) return { mode, hold, drainDue };
  if (triesOut) return { mode, hold, drainDue: true };
  return { mode: 'draining', hold: null, drainDue: false };
}

const outbox = {
  mode: 'live',
  hold: null,
  drainDue: false,
  backOff: new BackOff(RETRY_FIRST_MS, RETRY_MOST_MS),
  // Reports the host keeps, as it last said, and of those the ones on their first
  // try or delivered and not yet forgotten by the host: the rest are waiting.
  pending: 0,
  unsettled: 0,
  firstTries: 0,
  // Reports on their way to the crew server this moment.
  sending: 0,
  // Made from the lines of the batch being handled, and where the log stands
  // behind its last line: handed to the host together once the batch is done.
  made: [],
  position: null,
  handOverQueued: false,
  // Settles once every hand-over queued so far has been answered.
  handedOver: Promise.resolve(),
  // Reports the server answered with a 5xx, by id: {failures, counted, since}.
  // Known to this run only: after a restart a report starts over.
  refused: new Map(),
  // Delivered or refused for good, to be forgotten by the host.
  gone: [],
  forgetQueued: false,
  forgetting: Promise.resolve(),
  // Reports the host dropped by its bounds since the outbox was last empty, told
  // in one notice that counts on: at the bound, every new report drops one.
  dropped: 0,
  droppedNotice: null,
  // Why the host cannot write the outbox file, while it cannot.
  unsaved: null,
  saveRetry: null,
};

// Moves the outbox on by one event, and does what the new mode asks.
function outboxOn(type, detail = {}) {
  const before = outbox.mode;
  Object.assign(outbox, outboxTransition(outbox, { type, ...detail, triesOut: outbox.firstTries > 0 }));
  if (type === 'kept') outbox.backOff.schedule(() => outboxOn('due', { by: 'timer' }));
  if (outbox.mode === before) return;
  if (outbox.mode === 'draining') {
    outbox.backOff.cancel();
    drainOutbox();
  } else if (outbox.mode === 'live') {
    outbox.backOff.reset();
  } else if (outbox.mode === 'unhosted') {
    outbox.backOff.cancel();
  }
}

// ---------------------------------------------------------------- making reports

// The lines an earlier run reported already (`replay`) still fill the feed and
// tell the handle and the last place; only the others are reported.

// A report's id names what it reports: the line it came from (its log, known by
// the log's first line, and where the line ends in it) and the event's type,
// counted on for a second event of one type from one line. A line replayed as
// new (its position lost in a crash, the log read again) makes the same ids, so
// a server that stores a report once per id keeps it once, however often it
// comes. It travels in the body, which servers ignore unless they use it; a
// header would need their CORS rules changed. Without a host there is no log:
// the id is random.
function reportId(place, type, sameTypeBefore) {
  if (!place || typeof place.log !== 'string' || !Number.isInteger(place.offset)) return randomReportId();
  return place.log + ':' + place.offset + ':' + type + (sameTypeBefore > 0 ? ':' + (sameTypeBefore + 1) : '');
}

function randomReportId() {
  if (typeof crypto.randomUUID === 'function') return crypto.randomUUID();
  return Array.from(crypto.getRandomValues(new Uint8Array(16)), (b) => b.toString(16).padStart(2, '0')).join('');
}

// `ev` made from the line at `place`, behind `sameTypeBefore` events of its
// type. "ts" is when the client handled it, "lineTs" when the game wrote its
// line (null for a line before any time stamp): a backlog read at start has
// one "ts" and the times of the evening in "lineTs".
function reportEvent(ev, place, sameTypeBefore, lineTime = null) {
  const rid = reportId(place, ev.type, sameTypeBefore);
  const lineTs = Number.isFinite(lineTime) ? lineTime : null;
  if (ev.type === 'loot') {
    takeReport('/api/loot/' + FIXED_CREW, { player: ev.player, funde: [{ item: ev.loc || null }], lineTs, rid });
    return;
  }
  takeReport('/api/oplog/' + FIXED_CREW, {
    player: ev.player,
    type: ev.type,
    loc: ev.loc || null,
    detail: ev.detail || null,
    ts: Date.now(),
    lineTs,
    rid,
  });
}

function takeReport(path, body) {
  outbox.made.push({ rid: body.rid, path, body: JSON.stringify(body) });
  queueHandOver();
}

// The log has been handled up to `position` (the last line of a batch). A
// batch that made no report need not say so: a restart replays its lines as new
// and they make none again (the parser's time windows only hold back more when
// lines come faster), so a growing log costs no host call and no disk write a
// second. Lines dropped while paused would make reports then, so their position
// is handed over. Settles once the host has what was made up to here.
function logHandledUpTo(position, dropped) {
  outbox.position = position;
  if (dropped) queueHandOver();
  return outbox.handedOver;
}

// A batch's lines are handled in one go; the hand-over runs right after it.
function queueHandOver() {
  if (outbox.handOverQueued) return;
  outbox.handOverQueued = true;
  const done = new Promise((resolve) => queueMicrotask(() => handOver().finally(resolve)));
  outbox.handedOver = Promise.all([outbox.handedOver, done]);
}

async function handOver() {
  outbox.handOverQueued = false;
  const reports = outbox.made;
  const reported = outbox.position;
  outbox.made = [];
  outbox.position = null;
  if (outbox.mode === 'unhosted') {
    for (const report of reports) sendReport(report);
    return;
  }
  let answer;
  try {
    answer = await window.quorvane.invoke('outbox_add', { reports, reported });
  } catch (err) {
    console.warn('outbox_add failed, reports are not kept:', err);
    outboxOn('unhosted');
    for (const report of reports) sendReport(report);
    return;
  }
  takeCounts(answer);
  if (outbox.mode !== 'live') {
    showPending();
    return; // behind the waiting ones; the next drain takes them
  }
  outbox.unsettled += reports.length;
  outbox.firstTries += reports.length;
  showPending();
  for (const report of reports) firstTry(report);
}

// ---------------------------------------------------------------- sending

// What a report's answer means for it.
function reportOutcome(status) {
  if (status >= 200 && status < 300) return 'delivered';
  // The server is busy, down behind a proxy, or refuses the token the pilot may
  // still fix: the report stays.
  if (status === 401 || status === 403 || status === 408 || status === 429 || status >= 500) return 'kept';
  return 'refused';
}

// One try; resolves to "delivered", "kept", "refused" or "unanswered", and the
// answer's status.
async function sendReport(report) {
  outbox.sending += 1;
  await reportSlot();
  try {
    const { res } = await fetchWithin(REPORT_TIMEOUT_MS, apiAddress(report.path), postInit(report.body));
    showTokenVerdict(res.status);
    showSyncTime();
    const outcome = reportOutcome(res.status);
    if (outcome === 'refused') showRefused(report, res.status);
    return { outcome, status: res.status };
  } catch {
    showServerUnreached();
    return { outcome: 'unanswered', status: 0 };
  } finally {
    freeReportSlot();
    outbox.sending -= 1;
  }
}

// Reports on the way at once: of the engine's six connections to the server,
// the rest stay for the poll, a MAYDAY and the rules. The others wait their
// turn, in the order they came; a report's time limit runs from its start.
const REPORTS_IN_FLIGHT = 3;
const reportSlots = { used: 0, waiting: [] };

function reportSlot() {
  if (reportSlots.used < REPORTS_IN_FLIGHT) {
    reportSlots.used += 1;
    return Promise.resolve();
  }
  return new Promise((resolve) => reportSlots.waiting.push(resolve));
}

// A freed slot goes straight to the next waiting report.
function freeReportSlot() {
  const next = reportSlots.waiting.shift();
  if (next) next();
  else reportSlots.used -= 1;
}

// Why a kept report holds the outbox: the wait it ends with differs.
function holdReason({ outcome, status }) {
  if (outcome === 'unanswered') return 'unanswered';
  if (status === 401 || status === 403) return 'token';
  return status >= 500 ? 'server' : 'other';
}

async function firstTry(report) {
  const tried = await sendReport(report);
  outbox.firstTries -= 1;
  if (tried.outcome === 'delivered' || tried.outcome === 'refused') {
    forget(report.rid, true);
  } else {
    outbox.unsettled -= 1;
    if (tried.status >= 500) noteServerError(report, tried.status);
    outboxOn('kept', { why: holdReason(tried) });
  }
  showPending();
  if (outbox.firstTries === 0) outboxOn('triesDone');
}

// The server answered a poll with `status` (none for a read that only shows it
// is there): reports held by no answer go at once, those held by a 5xx when the
// answer shows the server takes reports.
function serverAnswered(status) {
  outboxOn('due', { by: 'poll', took: status !== undefined && reportOutcome(status) !== 'kept' });
}

// The pilot saved the settings (a new token, perhaps): the waiting reports go now.
function retryWaitingReports() {
  outboxOn('due', { by: 'settings' });
}

function noteServerError(report, status) {
  const seen = outbox.refused.get(report.rid) ?? { report, failures: 0, counted: 0, since: Date.now() };
  seen.failures += 1;
  seen.status = status;
  outbox.refused.set(report.rid, seen);
  return seen;
}

// Reports that went behind come after the others, each once a drain.
function nextToSend(reports, triedBehind) {
  const behind = (report) => (outbox.refused.get(report.rid)?.failures ?? 0) >= REFUSED_BEHIND_AFTER;
  return reports.find((report) => !behind(report)) ?? reports.find((report) => !triedBehind.has(report.rid));
}

// A drain that delivered reports shows the server takes others: each report it
// refused with a 5xx then counts one try against that report alone, and one
// refused often enough over long enough is given up, told as a refused one is.
function judgeRefused(triedBehind, delivered) {
  if (!delivered) return;
  for (const rid of triedBehind) {
    const seen = outbox.refused.get(rid);
    seen.counted += 1;
    if (seen.counted < REFUSED_MOST_TRIES || Date.now() - seen.since < REFUSED_MOST_MS) continue;
    outbox.refused.delete(rid);
    addNotice('Verworfen', 'Bericht verworfen (HTTP ' + seen.status + ', ' + seen.failures + ' Versuche): ' +
      reportSummary(seen.report));
    forget(rid, false);
  }
}

// Sends the waiting reports oldest first, one at a time, until none is left or
// one is kept again. One the server keeps refusing with a 5xx goes behind the
// others; when only such reports are left, each tried once, the drain holds.
async function drainOutbox() {
  const triedBehind = new Set();
  let delivered = false;
  let lastRefused = false;
  let end = null;
  try {
    for (;;) {
      // What was delivered must be gone before the host is asked again.
      queueForget();
      await outbox.forgetting;
      const answer = await window.quorvane.invoke('outbox_oldest', { count: outbox.refused.size + OUTBOX_READ_AHEAD });
      takeCounts(answer);
      showPending();
      const report = nextToSend(answer.reports, triedBehind);
      if (!report) {
        end = answer.reports.length === 0 ? { type: 'empty' } : { type: 'kept', why: 'server' };
        return;
      }
      const tried = await sendReport(report);
      if (tried.outcome === 'delivered' || tried.outcome === 'refused') {
        if (tried.outcome === 'delivered') {
          outbox.backOff.reset();
          delivered = true;
        }
        lastRefused = false;
        outbox.refused.delete(report.rid);
        forget(report.rid, false);
        continue;
      }
      // The second 5xx of a report sends it behind; the first may be the
      // server's, and so may two in a row: the drain then holds.
      if (tried.status >= 500) {
        const behind = noteServerError(report, tried.status).failures >= REFUSED_BEHIND_AFTER;
        if (behind) triedBehind.add(report.rid);
        if (behind && !lastRefused) {
          lastRefused = true;
          continue;
        }
      }
      end = { type: 'kept', why: holdReason(tried) };
      return;
    }
  } catch (err) {
    // The host could not be asked: try again later, as after a kept report.
    console.warn('outbox drain stopped:', err);
    end = { type: 'kept', why: 'other' };
  } finally {
    judgeRefused(triedBehind, delivered);
    outboxOn(end.type, end);
  }
}

// ---------------------------------------------------------------- forgetting

function forget(rid, firstTry) {
  outbox.gone.push({ rid, firstTry });
  queueForget();
}

// Delivered reports are forgotten in batches, one host call at a time.
function queueForget() {
  if (outbox.forgetQueued || outbox.mode === 'unhosted') return;
  outbox.forgetQueued = true;
  outbox.forgetting = outbox.forgetting.then(async () => {
    outbox.forgetQueued = false;
    const gone = outbox.gone;
    outbox.gone = [];
    if (gone.length === 0) return;
    try {
      takeCounts(await window.quorvane.invoke('outbox_remove', { rids: gone.map((g) => g.rid) }));
    } catch (err) {
      // Still kept by the host: sent again later and stored once by its id.
      console.warn('outbox_remove failed:', err);
    }
    outbox.unsettled -= gone.filter((g) => g.firstTry).length;
    showPending();
  });
}

// ---------------------------------------------------------------- showing

function takeCounts(answer) {
  if (!answer || typeof answer !== 'object') return;
  if (Number.isInteger(answer.pending)) {
    outbox.pending = answer.pending;
    showUnsaved(typeof answer.unsaved === 'string' ? answer.unsaved : null);
  }
  if (answer.dropped > 0) showDropped(answer.dropped);
  if (outbox.pending === 0) {
    outbox.dropped = 0;
    outbox.droppedNotice = null;
  }
}

function showDropped(count) {
  outbox.dropped += count;
  const text = outbox.dropped + (outbox.dropped === 1 ? ' Bericht' : ' Berichte') +
    ' verworfen: Ausgang voll oder aelter als 14 Tage';
  // Counted on in place while the notice is still in the feed.
  if (outbox.droppedNotice?.isConnected) outbox.droppedNotice.lastElementChild.textContent = text;
  else outbox.droppedNotice = addNotice('Verworfen', text);
}

function showPending() {
  const waiting = Math.max(0, outbox.pending - outbox.unsettled);
  const text = waiting > 0 ? waiting + ' ausstehend' : '';
  const field = $('pPending');
  if (field.textContent !== text) field.textContent = text;
}

// What the host said of the failed write, in the pilot's words where it is one
// of the usual causes.
function unsavedReason(text) {
  if (/no space left|not enough space|disk is full|nicht gen\u00fcgend speicherplatz/i.test(text)) return 'Datentraeger voll';
  if (/read-only file system|schreibgesch\u00fctzt/i.test(text)) return 'Ordner schreibgeschuetzt';
  if (/permission denied|access is denied|zugriff verweigert/i.test(text)) return 'keine Schreibrechte';
  return text;
}

// Beside the counter while the host cannot write the outbox file: what waits
// lives in memory only, and a crash would lose it. The host is asked again
// until the write succeeds, and the notice goes then.
function showUnsaved(text) {
  outbox.unsaved = text;
  const field = $('pUnsaved');
  const shown = text ? 'nicht gespeichert: ' + unsavedReason(text) : '';
  if (field.textContent !== shown) {
    field.textContent = shown;
    field.title = text ? 'Ausstehende Berichte koennen nicht gespeichert werden (' + text + ')' : '';
  }
  if (text && !outbox.saveRetry) {
    outbox.saveRetry = setTimeout(retrySave, SAVE_RETRY_MS);
  } else if (!text) {
    clearTimeout(outbox.saveRetry);
    outbox.saveRetry = null;
  }
}

async function retrySave() {
  outbox.saveRetry = null;
  try {
    takeCounts(await window.quorvane.invoke('outbox_oldest', { count: 0 }));
  } catch (err) {
    console.warn('outbox save retry failed:', err);
  }
  if (outbox.unsaved && !outbox.saveRetry) outbox.saveRetry = setTimeout(retrySave, SAVE_RETRY_MS);
}

// What the report was about, for the pilot: its label and place.
function reportSummary(report) {
  try {
    const body = JSON.parse(report.body);
    if (Array.isArray(body.funde)) return LABEL.loot + ' ' + (body.funde[0]?.item || '');
    const label = Object.hasOwn(LABEL, body.type) ? LABEL[body.type] : body.type;
    return label + (body.loc || body.detail ? ' ' + (body.loc || body.detail) : '');
  } catch {
    return report.path;
  }
}

function showRefused(report, status) {
  addNotice('Abgelehnt', 'Bericht abgelehnt (HTTP ' + status + '): ' + reportSummary(report));
}

// ---------------------------------------------------------------- start-up

// What an earlier run left waiting: it goes out at the first sign of the server.
async function resumeOutbox() {
  try {
    takeCounts(await window.quorvane.invoke('outbox_oldest', { count: 0 }));
  } catch (err) {
    console.warn('no outbox in this host, reports are not kept:', err);
    outboxOn('unhosted');
    return;
  }
  if (outbox.pending > 0) outboxOn('found');
  showPending();
}
