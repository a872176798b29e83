// Reports on their way to the crew server. Each report goes to the host's outbox
// (a file beside the settings) before it is sent, in one write with how far the
// log has been reported, so a report outlives an outage, a restart and a crash,
// and a restart does not report the same lines again. While reports wait, new
// ones queue behind them and go out oldest first, one at a time.
'use strict';

// A report unanswered for this long counts as lost on the way and is kept.
const REPORT_TIMEOUT_MS = 15000;
// After a report is kept, the next try waits this long, doubling up to the most.
const RETRY_FIRST_MS = 30000;
const RETRY_MOST_MS = 300000;
// Waiting reports read from the host at a time.
const OUTBOX_READ_AHEAD = 20;

const outbox = {
  // False once the host turns out to have no outbox: reports then go out once.
  hosted: true,
  // Reports the host keeps, as it last said, and of those the ones on their first
  // try or delivered and not yet forgotten by the host: the rest are waiting.
  pending: 0,
  unsettled: 0,
  // Made from the lines of the batch being handled, and where the log stands
  // behind its last line: handed to the host together once the batch is done.
  made: [],
  position: null,
  handOverQueued: false,
  // A report was kept: new reports queue behind the waiting ones.
  waiting: false,
  // Kept without an answer: the next sign of the server retries at once.
  unanswered: false,
  firstTries: 0,
  draining: false,
  retryDelayMs: 0,
  retryTimer: null,
  // Delivered or refused for good, to be forgotten by the host.
  gone: [],
  forgetQueued: false,
  forgetting: Promise.resolve(),
  // Reports the host dropped by its bounds since the outbox was last empty, told
  // in one notice that counts on: at the bound, every new report drops one.
  dropped: 0,
  droppedNotice: null,
};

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

// `ev` made from the line at `place`, behind `sameTypeBefore` events of its type.
function reportEvent(ev, place, sameTypeBefore) {
  const rid = reportId(place, ev.type, sameTypeBefore);
  if (ev.type === 'loot') {
    takeReport('/api/loot/' + FIXED_CREW, { player: ev.player, funde: [{ item: ev.loc || null }], rid });
    return;
  }
  takeReport('/api/oplog/' + FIXED_CREW, {
    player: ev.player,
    type: ev.type,
    loc: ev.loc || null,
    detail: ev.detail || null,
    ts: Date.now(),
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
// is handed over.
function logHandledUpTo(position, dropped) {
  outbox.position = position;
  if (dropped) queueHandOver();
}

// A batch's lines are handled in one go; the hand-over runs right after it.
function queueHandOver() {
  if (outbox.handOverQueued) return;
  outbox.handOverQueued = true;
  queueMicrotask(handOver);
}

async function handOver() {
  outbox.handOverQueued = false;
  const reports = outbox.made;
  const reported = outbox.position;
  outbox.made = [];
  outbox.position = null;
  if (!outbox.hosted) {
    for (const report of reports) sendReport(report);
    return;
  }
  let answer;
  try {
    answer = await window.quorvane.invoke('outbox_add', { reports, reported });
  } catch (err) {
    // A host without an outbox: reports go out once and are not kept.
    console.warn('outbox_add failed, reports are not kept:', err);
    outbox.hosted = false;
    for (const report of reports) sendReport(report);
    return;
  }
  takeCounts(answer);
  if (outbox.waiting) {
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

// One try; resolves to "delivered", "kept", "refused" or "unanswered".
async function sendReport(report) {
  const abort = new AbortController();
  const timer = setTimeout(() => abort.abort(), REPORT_TIMEOUT_MS);
  try {
    const res = await fetch(apiAddress(report.path), { ...postInit(report.body), signal: abort.signal });
    showTokenVerdict(res.status);
    showSyncTime();
    const outcome = reportOutcome(res.status);
    if (outcome === 'refused') showRefused(report, res.status);
    return outcome;
  } catch {
    setDot('#pVps', 'bad');
    return 'unanswered';
  } finally {
    clearTimeout(timer);
  }
}

async function firstTry(report) {
  const outcome = await sendReport(report);
  outbox.firstTries -= 1;
  if (outcome === 'delivered' || outcome === 'refused') {
    forget(report.rid, true);
  } else {
    outbox.unsettled -= 1;
    holdBack(outcome);
  }
  showPending();
  if (outbox.waiting && outbox.firstTries === 0 && !outbox.retryTimer && !outbox.unanswered) drainOutbox();
}

// A report was kept: reports wait from now on, and the next try waits too.
function holdBack(outcome) {
  outbox.waiting = true;
  outbox.unanswered = outcome === 'unanswered';
  if (outbox.retryTimer) return;
  outbox.retryDelayMs = Math.min(RETRY_MOST_MS, outbox.retryDelayMs ? outbox.retryDelayMs * 2 : RETRY_FIRST_MS);
  outbox.retryTimer = setTimeout(() => {
    outbox.retryTimer = null;
    drainOutbox();
  }, outbox.retryDelayMs);
}

// The server answered a poll: after an outage, the waiting reports go at once.
function serverAnswered() {
  if (outbox.waiting && outbox.unanswered) drainOutbox();
}

// The pilot saved the settings (a new token, perhaps): the waiting reports go now.
function retryWaitingReports() {
  if (outbox.waiting) drainOutbox();
}

// Sends the waiting reports oldest first, one at a time, until none is left or
// one is kept again.
async function drainOutbox() {
  if (outbox.draining || !outbox.hosted || outbox.firstTries > 0) return;
  clearTimeout(outbox.retryTimer);
  outbox.retryTimer = null;
  outbox.unanswered = false;
  outbox.draining = true;
  try {
    for (;;) {
      // What was delivered must be gone before the host is asked again.
      queueForget();
      await outbox.forgetting;
      const answer = await window.quorvane.invoke('outbox_oldest', { count: OUTBOX_READ_AHEAD });
      takeCounts(answer);
      showPending();
      if (answer.reports.length === 0) {
        outbox.waiting = false;
        outbox.retryDelayMs = 0;
        return;
      }
      for (const report of answer.reports) {
        const outcome = await sendReport(report);
        if (outcome === 'kept' || outcome === 'unanswered') {
          holdBack(outcome);
          return;
        }
        if (outcome === 'delivered') outbox.retryDelayMs = 0;
        forget(report.rid, false);
      }
    }
  } catch (err) {
    // The host could not be asked: try again later, as after a kept report.
    console.warn('outbox drain stopped:', err);
    holdBack('kept');
  } finally {
    outbox.draining = false;
  }
}

// ---------------------------------------------------------------- forgetting

function forget(rid, firstTry) {
  outbox.gone.push({ rid, firstTry });
  queueForget();
}

// Delivered reports are forgotten in batches, one host call at a time.
function queueForget() {
  if (outbox.forgetQueued || !outbox.hosted) return;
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
  if (Number.isInteger(answer.pending)) outbox.pending = answer.pending;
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
    outbox.hosted = false;
    return;
  }
  if (outbox.pending > 0) {
    outbox.waiting = true;
    outbox.unanswered = true;
  }
  showPending();
}
