// The setup form: the token, the log's path, the save and the file picker.
/* global DEPLOY, $, state, FIXED_CREW, FIXED_CREW_NAME, HOSTED, errorText, setDot,
   retryWaitingReports, applyBranding, showWatcherRunning, logLinesHeard, startWatcher,
   watchedLineTexts, showMessage */
/* exported showSetup, showDash, setupMessage, tokenProblem, CLEAR_TOKEN_WARNING,
   sendsTokenInClear, testAndSave, pickLog */
'use strict';

function showSetup() {
  $('setup').style.display = 'block';
  $('feedCard').style.display = 'none';
}

function showDash() {
  $('setup').style.display = 'none';
  $('feedCard').style.display = 'block';
}

function setupMessage(text) {
  $('setupMsg').textContent = text;
  showMessage(text);
}

function tokenProblem(token) {
  const prefix = DEPLOY.tokenPrefix;
  if (!token) return 'Bitte Token eintragen.';
  if (/^\d{5,}$/.test(token)) {
    return 'Das sieht aus wie eine Discord-ID, nicht wie ein Token. Erwartet: ' + prefix + '…';
  }
  if (!token.startsWith(prefix)) return 'Token sollte mit "' + prefix + '" beginnen. Bitte pruefen.';
  return null;
}

const CLEAR_TOKEN_WARNING = 'Achtung: Die Crew-Server-Adresse beginnt mit http:// - das Token geht ' +
  'unverschluesselt ueber das Netz und kann unterwegs mitgelesen werden. Besser https:// verwenden.';

// An http address other than loopback carries the token readable to every network
// on the way. Still allowed: a crew may run its server on a private network.
function sendsTokenInClear(base) {
  let address;
  try {
    address = new URL(base);
  } catch {
    return false;
  }
  if (address.protocol !== 'http:') return false;
  const host = address.hostname;
  return !(host === 'localhost' || host === '[::1]' || /^127(\.\d+){3}$/.test(host));
}

async function testAndSave() {
  const token = ($('sToken').value || state.cfg.token || '').trim();
  const problem = tokenProblem(token);
  if (problem) {
    setupMessage(problem);
    return;
  }

  state.cfg.token = token;
  state.cfg.crew = FIXED_CREW;
  state.cfg.crewName = FIXED_CREW_NAME;
  state.cfg.logPath = $('sLog').value.trim() || null;
  applyBranding();

  if (HOSTED) {
    // A failed save still starts the watcher: the host keeps what it could store
    // (all but the token when the key store refuses it), and this run goes on
    // with the token typed. The form stays open with the error in view.
    let saveError = null;
    try {
      await window.quorvane.invoke('save_config', { cfg: state.cfg });
    } catch (err) {
      saveError = 'FEHLER beim Speichern: ' + errorText(err);
    }
    // A watcher that fails to start is "not found", not a failed save.
    await logLinesHeard;
    const found = await startWatcher(watchedLineTexts());
    setDot('#pSc', found ? 'ok' : 'bad');
    showWatcherRunning();
    const where = state.cfg.logPath || '(automatisch)';
    const lines = saveError === null
      ? [found ? 'Gespeichert + Watcher laeuft. Game.log gefunden.' : 'Gespeichert, aber Game.log NICHT gefunden:\n' + where]
      : [saveError, found ? 'Watcher laeuft. Game.log gefunden.' : 'Game.log NICHT gefunden:\n' + where];
    if (sendsTokenInClear(state.cfg.base)) lines.push(CLEAR_TOKEN_WARNING);
    setupMessage(lines.join('\n'));
    // Reports kept for a refused token may go with the new one.
    retryWaitingReports();
    if (saveError !== null) return;
  } else {
    showMessage('QUORVANE nicht erkannt - laeuft im Demo-Modus (kein echtes Speichern).');
    $('setupMsg').textContent = '(Demo) gespeichert.';
  }
  showDash();
}

async function pickLog() {
  try {
    const dialog = window.quorvane?.dialog;
    if (typeof dialog?.open !== 'function') throw new Error('kein Dateidialog verfuegbar');
    const path = await dialog.open({
      multiple: false, directory: false, filters: [{ name: 'Game.log', extensions: ['log'] }],
    });
    if (typeof path === 'string' && path) $('sLog').value = path;
  } catch (err) {
    $('setupMsg').textContent = 'Dialog-Fehler: ' + errorText(err);
  }
}

