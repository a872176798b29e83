// What every part of the page shares: the fixed crew, the state of this run, small
// helpers and the status lights.
/* global DEPLOY */
/* exported FIXED_CREW, FIXED_CREW_NAME, CREW_TAG, DEFAULT_BRAND, HOSTED, state, $, showSyncTime,
   CLOCK_FORMAT, hhmm, errorText, isolated, textSpan, BIDI_CONTROLS, shownText, FEED_MAX_ROWS,
   LABEL, addFeedRow, addNotice, setDot, setStatus */
'use strict';

const FIXED_CREW = 'veldmark';
const FIXED_CREW_NAME = 'Veldmark';
const CREW_TAG = 'VDK';
const DEFAULT_BRAND = '#39c6e6';
const HOSTED = typeof window.quorvane?.invoke === 'function';

const state = {
  cfg: {
    crew: FIXED_CREW,
    crewName: FIXED_CREW_NAME,
    token: '',
    brand: { primary: DEFAULT_BRAND, logo: null },
    base: DEPLOY.crewServer,
  },
  handle: null,
  paused: false,
  count: 0,
  soundOn: true,
};

function $(id) {
  return document.getElementById(id);
}

// The time of the last exchange with the crew server. Written only when it
// changes: rewriting the same text still costs the window a repaint, and a
// report's answer usually arrives within the second its event was shown.
function showSyncTime() {
  const time = hhmm();
  const field = $('dSync');
  if (field.textContent !== time) field.textContent = time;
}

// One formatter for the page's life: toLocaleTimeString builds a new one on
// every call, which costs the web engine a fraction of a millisecond each time.
const CLOCK_FORMAT = new Intl.DateTimeFormat('de-DE', {
  hour: '2-digit', minute: '2-digit', second: '2-digit', hour12: false,
});

function hhmm() {
  return CLOCK_FORMAT.format(new Date());
}

function errorText(err) {
  if (err && err.message) return err.message;
  return typeof err === 'string' ? err : JSON.stringify(err);
}

// Text from elsewhere (the crew server) in its own bidirectional isolate: its
// right-to-left letters or marks cannot reorder the text around it.
function isolated(text) {
  const bdi = document.createElement('bdi');
  bdi.textContent = text;
  return bdi;
}

function textSpan(className, text) {
  const span = document.createElement('span');
  if (className) span.className = className;
  span.textContent = text;
  return span;
}

// The bidirectional embedding and override controls: with them a sender could
// show "evil" as "live", or reorder the fields around its own.
const BIDI_CONTROLS = /[\u202A-\u202E\u2066-\u2069]/g;

// A text of the server's as the page shows it: text and numbers written out,
// without bidi controls, cut to maxChars; anything else (an object, a list, true)
// as missing. An object could not even be joined to text when its "toString" is
// no function.
function shownText(value, maxChars) {
  if (typeof value !== 'string' && typeof value !== 'number') return '';
  const text = String(value).replace(BIDI_CONTROLS, '');
  if (text.length <= maxChars) return text;
  // Cut by characters, not UTF-16 units: half a surrogate pair would show as a box.
  const chars = Array.from(text);
  return chars.length <= maxChars ? text : chars.slice(0, maxChars).join('') + '…';
}

// ---------------------------------------------------------------- the feed's rows

const FEED_MAX_ROWS = 80;

const LABEL = {
  vehicle: 'Schiff',
  jump_target: 'Sprung →',
  jump_arrived: 'Angekommen',
  region: 'Region',
  spawn: 'Eingestiegen',
  death: 'Tod',
  thirtyk: '30k',
  loot: 'Beute',
  mission: 'Auftrag',
  mayday: 'MAYDAY',
};

// label and text: a string, or a list of strings and nodes (isolated fields).
function addFeedRow(kind, label, text) {
  const row = document.createElement('div');
  row.className = 'ev kind-' + kind;
  const labelCell = textSpan('ty', '');
  labelCell.append(...[label].flat());
  const textCell = document.createElement('span');
  textCell.append(...[text].flat());
  row.append(textSpan('t', hhmm()), labelCell, textCell);
  const feed = $('feed');
  feed.prepend(row);
  while (feed.children.length > FEED_MAX_ROWS) feed.lastElementChild.remove();
  return row;
}

// A notice of the program's own in the feed (a report the server refused); not
// counted as an event.
function addNotice(label, text) {
  return addFeedRow('notice', label, text);
}

// ---------------------------------------------------------------- status lights

function setDot(selector, cls) {
  document.querySelector(selector).className = cls ? 'dot ' + cls : 'dot';
}

function setStatus({ sc, watch, vps, tok }) {
  setDot('#pSc', sc);
  setDot('#pWatch', watch);
  setDot('#pVps', vps);
  setDot('#pTok', tok);
}
