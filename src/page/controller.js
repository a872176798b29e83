// Start-up, last of the page's scripts: it wires the parts together and listens
// for the host's events and the document's, in the host or as the demo.
/* global DEPLOY, state, FIXED_CREW, FIXED_CREW_NAME, $, setDot, DEFAULT_BRAND, setStatus, HOSTED,
   resumeOutbox, applyBranding, onLogSwitch, showWatcherRunning, setHandle, addEvent, showBanner,
   pollComms, POLL_INTERVAL_MS, refreshAutostart, checkUpdate, markLogLinesHeard, startWatcher,
   parser, parseLogLine, noteLogPosition, startParser, watchedLineTexts, startRulesRefresh,
   showSetup, takeImportLines, onImportProgress, outbox, addNotice, readShownBefore */
/* exported DEMO_INTERVAL_MS, DEMO_SCRIPT, DEMO_MAYDAY_AFTER, onLogLine, initHost, pageStarted,
   initDemo, pageIsQuiet */
'use strict';

const DEMO_INTERVAL_MS = 2200;

const DEMO_SCRIPT = [
  ['spawn', 'Area18'],
  ['vehicle', 'Corsair'],
  ['jump_target', 'Orison'],
  ['jump_arrived', 'Orison'],
  ['region', 'Crusader'],
  ['loot', 'Recycled Material'],
  ['mission', 'Hurston Waffen-Testgelaende'],
  ['thirtyk', 'Yela'],
];
const DEMO_MAYDAY_AFTER = 5;

// A line from the host: a new game log may bring new rules, and the parser takes
// the line off the page's thread; its events come back to the feed in log order.
// The promise of a batch's last line settles once the batch's reports are kept.
function onLogLine(event) {
  if (!parser) return undefined;
  noteLogPosition(event.position);
  return parseLogLine(event);
}

async function initHost() {
  const host = window.quorvane;
  try {
    const saved = await host.invoke('get_config', {});
    if (saved && typeof saved === 'object') {
      // Beside the record when the host found its settings file unreadable and
      // kept it aside: told, and never saved back.
      const { settingsNotice, ...cfg } = saved;
      Object.assign(state.cfg, cfg);
      if (typeof settingsNotice === 'string') addNotice('Einstellungen', settingsNotice);
    }
  } catch (err) {
    console.warn('get_config failed, using defaults:', err);
  }
  state.cfg.crew = FIXED_CREW;
  state.cfg.crewName = FIXED_CREW_NAME;
  if (!state.cfg.base) state.cfg.base = DEPLOY.crewServer;
  // An empty path field saves "search automatically": a saved path left out of
  // it would be lost by a save that meant to change only the token.
  if (!$('sLog').value && state.cfg.logPath) $('sLog').value = state.cfg.logPath;
  applyBranding();
  refreshAutostart();
  const started = await pageStarted();

  await startParser(started.stuckRules);

  // What waits from an earlier run goes before new reports: the host answers
  // this before it takes the first of them. Not waited for: the log, the
  // watcher and the polls must not hang on an outbox file that is slow to read.
  resumeOutbox();
  // The watcher sends the existing log at once, so listen before starting it.
  await host.listen('log-line', onLogLine);
  await host.listen('log-switch', onLogSwitch);
  // An import under way outlives a reload: its next batches come to this page.
  await host.listen('history-lines', takeImportLines);
  await host.listen('history-import', onImportProgress);
  markLogLinesHeard();
  const found = await startWatcher(watchedLineTexts());
  setDot('#pSc', found ? 'ok' : 'warn');
  showWatcherRunning();

  await readShownBefore();
  pollComms();
  setInterval(pollComms, POLL_INTERVAL_MS);
  checkUpdate();
  startRulesRefresh();
  if (!state.cfg.token) showSetup();
}

// Asked by the Windows host, which makes the web view anew after a runtime
// update only at such a moment: no report on its way to the crew server and no
// banner up.
function pageIsQuiet() {
  return outbox.sending === 0 && !$('banner').classList.contains('show');
}

// What the host keeps of this run's earlier pages. A page loaded again while
// the program runs starts empty and fills from the log: the pilot learns why.
async function pageStarted() {
  let started = null;
  try {
    started = await window.quorvane.invoke('page_started', {});
  } catch (err) {
    console.warn('page_started failed:', err);
  }
  if (started?.again === true) addNotice('Neu geladen', 'Die Ansicht wurde neu geladen – der Abend kommt aus dem Log zurück');
  return { stuckRules: Array.isArray(started?.stuckRules) ? started.stuckRules : [] };
}

function initDemo() {
  $('demoTag').textContent = 'DEMO-Vorschau — simulierter Feed (kein echter Watcher)';
  state.cfg.brand.primary = DEFAULT_BRAND;
  applyBranding();
  setStatus({ sc: 'ok', watch: 'ok', vps: 'ok', tok: 'ok' });
  setHandle('Ostrel', true);

  let step = 0;
  setInterval(() => {
    if (state.paused) return;
    const [type, loc] = DEMO_SCRIPT[step % DEMO_SCRIPT.length];
    addEvent({ type, player: 'Ostrel', loc });
    step += 1;
    if (step === DEMO_MAYDAY_AFTER) showBanner('mayday', 'MAYDAY', 'Calindra · Daymar');
  }, DEMO_INTERVAL_MS);
}

$('sToken').placeholder = DEPLOY.tokenPrefix + '…';
document.querySelector('a.home').setAttribute('href', DEPLOY.homepage);
document.addEventListener('click', () => $('crewMenu').classList.remove('open'));
document.addEventListener('DOMContentLoaded', () => (HOSTED ? initHost() : initDemo()));
