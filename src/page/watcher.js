// The host's watcher, started once the page listens for its lines.
/* exported markLogLinesHeard, logLinesHeard, startWatcher */
'use strict';

// Settled once start-up listens for "log-line". The setup form can be saved while
// the rules still load, and a watcher started before then would send the lines
// already in the log to no one: it sends them only once.
let markLogLinesHeard;
const logLinesHeard = new Promise((resolve) => (markLogLinesHeard = resolve));

// True when the host's watcher runs; a failed call counts as "no log file found".
// The host hands on only the lines that hold one of `lineTexts` (null: every
// line): the others would make nothing, and a second of them alone no longer
// wakes the page. A running watcher takes the texts of a later call.
async function startWatcher(lineTexts) {
  try {
    return (await window.quorvane.invoke('start_watcher', { lineTexts })) === true;
  } catch (err) {
    console.warn('start_watcher failed:', err);
    return false;
  }
}
