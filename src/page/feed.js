// The live feed of the pilot's events, the handle, the banner and pausing.
/* global addFeedRow, LABEL, state, $, showSyncTime, addNotice, setDot, beep, reportEvent,
   renderLinks, keepEvent, reportId */
/* exported LOCATION_TYPES, addEvent, setHandle, showLineEvents, onLogSwitch,
   BANNER_MAYDAYS_WAITING_MAX, banners, showBanner, putBanner, hideBanner, GLOW_PULSE_MS, GLOW_STEPS,
   glow, pulseGlow, togglePause, showWatcherRunning */
'use strict';

// Event types whose location a MAYDAY call carries.
const LOCATION_TYPES = new Set(['region', 'jump_arrived', 'jump_target', 'spawn']);

function addEvent(ev) {
  addFeedRow(ev.type, Object.hasOwn(LABEL, ev.type) ? LABEL[ev.type] : ev.type, ev.loc || ev.detail || '');
  if (ev.type !== '_handle') {
    state.count += 1;
    $('dCount').textContent = String(state.count);
    showSyncTime();
  }
}

function setHandle(handle, changed) {
  state.handle = handle;
  $('dHandle').textContent = handle || '—';
  renderLinks();
  if (changed === true) showBanner('broadcast', 'Bordfunk online', 'Pilot ' + handle);
}

// A line's events, in the order the parser made them; `line` is the log-line
// event they came from (`replay`, `place`), `lineTime` the time it was written.
function showLineEvents(events, line, lineTime) {
  // Events of one type made from this line so far: each report gets its own id.
  const madeOfType = new Map();
  for (const ev of events) {
    if (ev.type === '_handle') {
      setHandle(ev.player, ev.handleChanged);
      continue;
    }
    if (typeof ev.loc === 'string' && ev.loc && LOCATION_TYPES.has(ev.type)) state._lastLoc = ev.loc;
    addEvent(ev);
    const before = madeOfType.get(ev.type) ?? 0;
    madeOfType.set(ev.type, before + 1);
    if (!line.replay) reportEvent(ev, line.place, before, lineTime);
    keepEvent(ev, line, reportId(line.place, ev.type, before));
  }
}

// The watcher moved to the log of the channel the game writes now.
function onLogSwitch(event) {
  addNotice('Kanal', 'Das Spiel schreibt jetzt in ' + String(event.payload) + ': Quorvane folgt diesem Log');
}

// ---------------------------------------------------------------- banner

// One banner shows at a time. One of kind "mayday" (a call, or an error told
// as loudly) stays until the pilot closes it: a banner of another kind that
// comes meanwhile waits behind it (the latest such one; they replace each
// other, as when shown), a later MAYDAY goes in front and the one it covers
// waits. Closing a banner shows what waits, MAYDAYs first, newest first.
const BANNER_MAYDAYS_WAITING_MAX = 20;
const banners = { shown: null, maydaysWaiting: [], otherWaiting: null };

// label and text: a string, or a list of strings and nodes (crew-server fields
// come as isolated nodes). The tone sounds as the banner comes, shown or
// waiting; `sound: false` for one that must not sound (seen before, or old).
function showBanner(kind, label, text, { sound = true } = {}) {
  const banner = { kind, label: [label].flat(), text: [text].flat() };
  if (sound) beep(kind);
  const covered = banners.shown;
  if (covered?.kind === 'mayday') {
    if (kind !== 'mayday') {
      banners.otherWaiting = banner;
      return;
    }
    banners.maydaysWaiting.push(covered);
    if (banners.maydaysWaiting.length > BANNER_MAYDAYS_WAITING_MAX) banners.maydaysWaiting.shift();
  }
  putBanner(banner);
}

function putBanner(banner) {
  banners.shown = banner;
  $('banner').className = banner.kind === 'mayday' ? 'banner show mayday' : 'banner show';
  $('bannerKind').replaceChildren(...banner.label);
  $('bannerText').replaceChildren(...banner.text);
  pulseGlow();
}

function hideBanner() {
  const next = banners.maydaysWaiting.pop() ?? banners.otherWaiting;
  if (next === banners.otherWaiting) banners.otherWaiting = null;
  if (next) {
    putBanner(next);
    return;
  }
  banners.shown = null;
  $('banner').className = 'banner';
  pulseGlow();
}

// The MAYDAY banner's glow pulses once every 1.1 s: from nothing it flares to
// the full glow and fades through half of it, in three steps (page.css gives
// each its opacity). A timer sets each one: a CSS animation, even one in steps,
// has the web view render at the display's rate for as long as it runs, and
// every step here is a repaint of the whole window (about 17 ms of CPU without
// a GPU), so each step more costs about a third more while a call waits to be
// closed. The step is an attribute the style sheet knows, not a custom property
// set on the banner: each new value of one kept memory in the web process,
// about 1.5 MB a minute for as long as the banner glowed.
const GLOW_PULSE_MS = 1100;
const GLOW_STEPS = 3;
const glow = { timer: null, startedAt: 0 };

// Starts or stops the pulse as the banner asks. It also runs while the page is
// hidden (the window minimized): nothing is drawn then, and a banner shown
// before the page turned visible glows all the same.
function pulseGlow() {
  const banner = $('banner');
  if (!banner.classList.contains('mayday')) {
    clearTimeout(glow.timer);
    glow.timer = null;
    delete banner.dataset.glow;
    return;
  }
  if (glow.timer !== null) return;
  glow.startedAt = performance.now();
  const stepMs = GLOW_PULSE_MS / GLOW_STEPS;
  // Each step is timed from the start, so late timers do not stretch the pulse.
  const step = () => {
    const elapsed = performance.now() - glow.startedAt;
    const index = Math.floor(elapsed / stepMs);
    banner.dataset.glow = String(index % GLOW_STEPS);
    // At least a millisecond: on a step edge the rest can round to almost nothing,
    // and a timer due at once would find the same step again, and again.
    glow.timer = setTimeout(step, Math.max(1, (index + 1) * stepMs - elapsed));
  };
  step();
}

// ---------------------------------------------------------------- pause

function togglePause() {
  state.paused = !state.paused;
  $('btnPause').textContent = state.paused ? 'Fortsetzen' : 'Pausieren';
  showWatcherRunning();
}

// The Watcher light of a running watcher: amber while the feed is paused.
function showWatcherRunning() {
  setDot('#pWatch', state.paused ? 'warn' : 'ok');
}
