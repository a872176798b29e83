// The crew server client: the token probe, the MAYDAY and broadcast checks, the
// own MAYDAY (reports go through outbox.js).
/* global shownText, isolated, state, FIXED_CREW, setDot, $, errorText, apiAddress, boundedText,
   postInit, showTokenVerdict, serverAnswered, showBanner */
/* exported POLL_INTERVAL_MS, maydaysUnderWay, maydayIdleText, LATEST_MAX_BYTES, FIELD_MAX_CHARS,
   fetchLatest, idKey, SHOWN_IDS_KEPT, shownIds, isNewId, shownField, fieldLine,
   pollCyclesStarted, newestCycleRead, isFreshAnswer, pollComms, sendMayday */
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

async function fetchLatest(path) {
  try {
    const res = await fetch(apiAddress(path), { cache: 'no-store' });
    const item = JSON.parse(await boundedText(res, LATEST_MAX_BYTES));
    return item && typeof item === 'object' ? item : null;
  } catch {
    return null; // no reply, no JSON or too large: nothing new this round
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

// Cycles overlap while the server is slow. An answer to an older cycle than one
// already read is stale: it would bring back a call that has since been replaced.
let pollCyclesStarted = 0;
const newestCycleRead = { notruf: 0, broadcast: 0 };

function isFreshAnswer(check, cycle) {
  if (cycle < newestCycleRead[check]) return false;
  newestCycleRead[check] = cycle;
  return true;
}

async function pollComms() {
  const cycle = ++pollCyclesStarted;
  if (state.cfg.token) {
    try {
      const res = await fetch(apiAddress('/api/oplog/' + FIXED_CREW), postInit('{}'));
      showTokenVerdict(res.status);
      serverAnswered(res.status);
    } catch {
      setDot('#pVps', 'bad');
    }
  }

  const call = await fetchLatest('/api/notruf/' + FIXED_CREW);
  if (call) serverAnswered();
  if (isFreshAnswer('notruf', cycle) && call && isNewId('notruf', call.ts)) {
    const [player, loc, info] = [call.player, call.loc, call.info].map(shownField);
    showBanner('mayday', 'MAYDAY', fieldLine(['', player || '?'], [' · ', loc], [' — ', info]));
  }

  const broadcast = await fetchLatest('/api/broadcast/' + FIXED_CREW);
  if (isFreshAnswer('broadcast', cycle) && broadcast && isNewId('broadcast', broadcast.id)) {
    const [from, text] = [broadcast.from, broadcast.text].map(shownField);
    showBanner('broadcast', ['Crew-Funk', ...fieldLine([' · ', from])], fieldLine(['', text]));
  }
}

async function sendMayday() {
  if (!state.cfg.token) {
    alert('Kein Token gesetzt - erst in den Einstellungen eintragen.');
    return;
  }
  if (!confirm('MAYDAY an die ganze Crew senden?')) return;

  const button = $('btnMayday');
  // A second press during a call must not keep "sende..." as the text to put back.
  if (maydaysUnderWay === 0) maydayIdleText = button.textContent;
  maydaysUnderWay += 1;
  button.textContent = 'sende...';
  const player = state.handle || 'Pilot';
  const loc = state._lastLoc || '';
  try {
    const res = await fetch(apiAddress('/api/notruf/' + FIXED_CREW),
      postInit(JSON.stringify({ player, loc, info: 'Schiff in Not' })));
    if (res.ok) {
      showBanner('mayday', 'MAYDAY GESENDET', player + (loc ? ' · ' + loc : ''));
      setDot('#pTok', 'ok');
    } else if (res.status === 401) {
      setDot('#pTok', 'bad');
      alert('MAYDAY abgelehnt: Token ungueltig (401). Token in den Einstellungen pruefen.');
    } else {
      alert('MAYDAY-Fehler: HTTP ' + res.status);
    }
  } catch (err) {
    alert('MAYDAY-Fehler: ' + errorText(err));
  }
  maydaysUnderWay -= 1;
  if (maydaysUnderWay === 0) button.textContent = maydayIdleText;
}
