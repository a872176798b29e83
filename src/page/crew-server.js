// The crew server client: the token probe, the MAYDAY and broadcast checks, the
// own MAYDAY (reports go through outbox.js).
/* global shownText, isolated, addFeedRow, HOSTED, state, FIXED_CREW, showServerUnreached,
   showTokenRefused, $, fetchWithin, apiAddress, boundedText, REPORT_TIMEOUT_MS, postInit,
   showTokenVerdict, serverAnswered, showBanner, showMessage, askQuestion */
/* exported POLL_INTERVAL_MS, maydaysUnderWay, maydayIdleText, LATEST_MAX_BYTES, FIELD_MAX_CHARS,
   fetchLatest, idKey, SHOWN_IDS_KEPT, shownIds, isNewId, shownField, fieldLine,
   POLL_DEADLINE_MS, pollUnderWay, pollComms, pollCycle, CALL_OLD_MS, EARLIEST_CALL_TIME, callAge,
   ageText, showCall, showBroadcast, shownBefore, readShownBefore, keepShown, sendMayday */
'use strict';

const POLL_INTERVAL_MS = 30000;
// The MAYDAY button stays usable during a call, so calls may overlap.
let maydaysUnderWay = 0;
let maydayIdleText = '';

// What the page takes from a MAYDAY or broadcast answer. A call or a broadcast is
// a few lines; reading and laying out megabytes of it would hold the page (no
// log lines, no reports) for as long as a server cares to send.
const LATEST_MAX_BYTES = 64 * 1024;
const FIELD_MAX_CHARS = 500;

// A redirect is not followed: a MAYDAY or broadcast from another address
// (another origin, or the same server's plain http) is none of the crew's.
async function fetchLatest(path, withinMs) {
  try {
    const { value } = await fetchWithin(withinMs, apiAddress(path), { cache: 'no-store', redirect: 'error' },
      (res) => boundedText(res, LATEST_MAX_BYTES));
    const item = JSON.parse(value);
    return item && typeof item === 'object' ? item : null;
  } catch {
    return null; // no reply in time, no JSON or too large: nothing new this round
  }
}

// "ts" and "id" may be any JSON value; compared by type and text, so that 5 and
// "5" differ, an object id is not new at every poll, and a number too large for
// JSON's text (1e400) is not taken for null.
function idKey(id) {
  return typeof id === 'number' ? 'number:' + id : typeof id + ':' + JSON.stringify(id);
}

// What each check has shown in this run. Comparing with the last one alone, a
// server that answers in turns with two calls (two copies behind one address)
// would sound the alarm at every poll. Bounded: a crew makes few calls a night.
const SHOWN_IDS_KEPT = 100;
const shownIds = { notruf: new Set(), broadcast: new Set() };

function isNewId(check, id) {
  if (!id) return false;
  const shown = shownIds[check];
  const key = idKey(id);
  if (shown.has(key)) return false;
  shown.add(key);
  if (shown.size > SHOWN_IDS_KEPT) shown.delete(shown.values().next().value);
  return true;
}

// A field of a MAYDAY or broadcast answer, cut to what fits a banner.
function shownField(value) {
  return shownText(value, FIELD_MAX_CHARS);
}

// A banner line of crew-server fields: each present field after its separator,
// each isolated from the others.
function fieldLine(...pieces) {
  return pieces.flatMap(([separator, field]) => (field ? [separator, isolated(field)] : []));
}

// A poll cycle ends within this, whatever the server does, so one never waits
// for the one before: a cycle the timer finds open is the one it gets.
const POLL_DEADLINE_MS = 10000;
let pollUnderWay = null;

function pollComms() {
  if (!pollUnderWay) pollUnderWay = pollCycle().finally(() => (pollUnderWay = null));
  return pollUnderWay;
}

async function pollCycle() {
  const end = performance.now() + POLL_DEADLINE_MS;
  const left = () => end - performance.now();
  if (state.cfg.token) {
    try {
      const { res } = await fetchWithin(left(), apiAddress('/api/oplog/' + FIXED_CREW), postInit('{}'));
      showTokenVerdict(res.status);
      serverAnswered(res.status);
    } catch {
      showServerUnreached();
    }
  }

  const call = await fetchLatest('/api/notruf/' + FIXED_CREW, left());
  if (call) serverAnswered();
  if (call && isNewId('notruf', call.ts)) showCall(call);

  const broadcast = await fetchLatest('/api/broadcast/' + FIXED_CREW, left());
  if (broadcast && isNewId('broadcast', broadcast.id)) showBroadcast(broadcast);
}

// A call older than this is shown with its age and without the alarm: it is no
// longer a call to fly to. Its "ts" counts as a time when it reads as one in
// milliseconds since the Unix epoch (after 2001); any other "ts" (a counter, a
// text, seconds) tells no age, and the call sounds: better once too often.
const CALL_OLD_MS = 60 * 60 * 1000;
const EARLIEST_CALL_TIME = 1e12;

function callAge(ts) {
  const age = typeof ts === 'number' && ts > EARLIEST_CALL_TIME ? Date.now() - ts : 0;
  return age > CALL_OLD_MS ? age : null;
}

function ageText(ms) {
  const minutes = Math.floor(ms / 60000);
  const hours = Math.floor(minutes / 60);
  if (hours >= 48) return 'vor ' + Math.floor(hours / 24) + ' Tagen';
  return 'vor ' + hours + ' Std. ' + (minutes % 60) + ' Min.';
}

// Each call and broadcast gets a feed row too, so none is lost once its banner
// is closed or replaced. The host keeps which were shown last: at the next
// start the same one is shown again, without its tone.
function showCall(call) {
  const [player, loc, info] = [call.player, call.loc, call.info].map(shownField);
  const line = () => fieldLine(['', player || '?'], [' · ', loc], [' — ', info]);
  const age = callAge(call.ts);
  const label = age === null ? 'MAYDAY' : 'MAYDAY (' + ageText(age) + ')';
  const sound = age === null && idKey(call.ts) !== shownBefore.notruf;
  showBanner('mayday', label, line(), { sound });
  addFeedRow('mayday', label, line());
  keepShown('notruf', call.ts);
}

function showBroadcast(broadcast) {
  const [from, text] = [broadcast.from, broadcast.text].map(shownField);
  const label = () => ['Crew-Funk', ...fieldLine([' · ', from])];
  const sound = idKey(broadcast.id) !== shownBefore.broadcast;
  showBanner('broadcast', label(), fieldLine(['', text]), { sound });
  addFeedRow('broadcast', label(), fieldLine(['', text]));
  keepShown('broadcast', broadcast.id);
}

// The id keys of the call and broadcast an earlier run showed last, once read.
const shownBefore = { notruf: null, broadcast: null };

async function readShownBefore() {
  try {
    const kept = await window.quorvane.invoke('last_shown', {});
    for (const check of ['notruf', 'broadcast']) {
      if (kept && kept[check] !== null && kept[check] !== undefined) shownBefore[check] = idKey(kept[check]);
    }
  } catch (err) {
    console.warn('last shown calls not read:', err);
  }
}

function keepShown(check, id) {
  if (!HOSTED) return;
  window.quorvane.invoke('last_shown', { [check]: id }).catch((err) => console.warn('last shown call not kept:', err));
}

async function sendMayday() {
  if (!state.cfg.token) {
    showMessage('Kein Token gesetzt - erst in den Einstellungen eintragen.');
    return;
  }
  if (!(await askQuestion('MAYDAY an die ganze Crew senden?'))) return;

  const button = $('btnMayday');
  // A second press during a call must not keep "sende..." as the text to put back.
  if (maydaysUnderWay === 0) maydayIdleText = button.textContent;
  maydaysUnderWay += 1;
  button.textContent = 'sende...';
  const player = state.handle || 'Pilot';
  const loc = state._lastLoc || '';
  try {
    const { res } = await fetchWithin(REPORT_TIMEOUT_MS, apiAddress('/api/notruf/' + FIXED_CREW),
      postInit(JSON.stringify({ player, loc, info: 'Schiff in Not' })));
    if (res.ok) {
      showBanner('mayday', 'MAYDAY GESENDET', player + (loc ? ' · ' + loc : ''));
      showTokenRefused(false);
    } else if (res.status === 401) {
      showTokenRefused(true);
      showMessage('MAYDAY abgelehnt: Token ungueltig (401). Token in den Einstellungen pruefen.');
    } else {
      showMessage('MAYDAY-Fehler: HTTP ' + res.status);
    }
  } catch {
    // No answer in time, or none at all: the engine's text says no more.
    showMessage('MAYDAY-Fehler: keine Verbindung');
  }
  maydaysUnderWay -= 1;
  if (maydaysUnderWay === 0) button.textContent = maydayIdleText;
}
