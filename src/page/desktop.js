// What the host offers beyond the page: updates and autostart.
/* global shownText, $, errorText, showMessage, askQuestion */
/* exported UPDATE_NOTES_MAX_CHARS, UPDATE_VERSION_MAX_CHARS, checkUpdate, refreshAutostart,
   toggleAutostart */
'use strict';

// The version and notes of an update come from the crew server's manifest, which
// its signature does not cover: shown like the server's other texts, the notes cut
// to what a question can hold.
const UPDATE_NOTES_MAX_CHARS = 1000;
const UPDATE_VERSION_MAX_CHARS = 40;

async function checkUpdate() {
  try {
    const updater = window.quorvane?.updater;
    if (typeof updater?.check !== 'function') return;
    const update = await updater.check();
    if (!update || update.available !== true) return;
    const question = 'Update ' + shownText(update.version, UPDATE_VERSION_MAX_CHARS) + ' verfuegbar.\n' +
      shownText(update.body, UPDATE_NOTES_MAX_CHARS) +
      '\n\nJetzt installieren? Der Client startet danach neu.';
    if (!(await askQuestion(question))) return;
    await updater.downloadAndInstall();
    if (typeof window.quorvane?.process?.relaunch === 'function') await window.quorvane.process.relaunch();
  } catch (err) {
    // An unreachable crew server or a refused update must not bother the pilot.
    console.warn('update check ended:', err);
  }
}

async function refreshAutostart() {
  const button = $('btnAutostart');
  const autostart = window.quorvane?.autostart;
  if (typeof autostart?.isEnabled !== 'function') {
    button.textContent = 'Autostart: —';
    return;
  }
  try {
    button.textContent = 'Autostart: ' + ((await autostart.isEnabled()) ? 'an' : 'aus');
  } catch {
    button.textContent = 'Autostart: —';
  }
}

async function toggleAutostart() {
  const autostart = window.quorvane?.autostart;
  if (!autostart) return;
  try {
    if (await autostart.isEnabled()) await autostart.disable();
    else await autostart.enable();
    await refreshAutostart();
  } catch (err) {
    showMessage('Autostart-Fehler: ' + errorText(err));
  }
}
