// The pilot's logbook through the whole program under Xvfb: an evening is kept
// as it is played, the program is closed, the game starts its next log and the
// program is started again; the "Logbuch" shows both sessions with their counts.
// The view is read as a pilot would take its text: selected and copied.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { access } from 'node:fs/promises';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { promisify } from 'node:util';
import { startCrewServer } from '../../tools/crew-server/server.mjs';
import { gameLine } from '../page/fixtures/game-lines.mjs';
import {
  APPLICATION_ID, BANNER_CLOSE, CREW, clickWindow, closeWindow, makeProfile, programWindowsShown, screenshot, startProgram,
  waitFor, waitForExit, writeGameLog,
} from './program.mjs';

const run = promisify(execFile);
const TOKEN = 'vdk_e2e_logbook';
// With the banner closed, the "Logbuch" heading of the first card (the
// window's own coordinates).
const LOGBOOK_VIEW = [229, 97];
// The view shows local times: the program's are UTC here, as the lines' stamps.
const UTC = { TZ: 'UTC' };

let server;
before(async () => {
  server = await startCrewServer({ tokens: [TOKEN], port: 0 });
});
after(() => server?.close());

const reportCount = () => server.store.reports.oplog.length + server.store.reports.loot.length;

// The text of the window's page, selected and copied to the clipboard.
async function pageText(windowId) {
  await run('xdotool', ['key', '--window', windowId, 'ctrl+a', 'ctrl+c']);
  return waitFor(async () => {
    try {
      return (await run('xclip', ['-o', '-selection', 'clipboard'])).stdout;
    } catch {
      return null;
    }
  }, { what: 'the copied page text' });
}

// A line written on the day `daysAgo` days before today (UTC) at `time`, and
// that day as the view writes it.
const dayAgo = (daysAgo) => new Date(Date.now() - daysAgo * 86_400_000).toISOString().slice(0, 10);
const writtenOn = (daysAgo, time) => (line) => line.replace(/^<[^>]+>/, `<${dayAgo(daysAgo)}T${time}.000Z>`);
const shownDay = (daysAgo) => dayAgo(daysAgo).split('-').reverse().join('\\.');

test('an evening kept, the program closed and started again: the Logbuch shows its session and counts', async (t) => {
  const evening = [
    gameLine.login('Ostrel'), gameLine.selectTarget('Orison'), gameLine.arrived(), gameLine.death('Vos'),
    gameLine.loot('recycled_material'), gameLine.mission('Daymar'), gameLine.selectTarget('Lorville'),
  ].map(writtenOn(2, '19:22:01'));
  const profile = await makeProfile({
    config: (logPath) => ({ crew: CREW, crewName: 'Veldmark', token: TOKEN, base: server.url, logPath, brand: null }),
    logLines: evening,
  });
  let program = startProgram(profile, UTC);
  let [windowId] = await programWindowsShown();
  // Kept once reported: the logbook is asked right behind the outbox.
  await waitFor(() => reportCount() === 7, { what: 'the evening\'s reports' });
  await new Promise((resolve) => setTimeout(resolve, 1000));
  await closeWindow(windowId);
  assert.equal((await waitForExit(program)).code, 0);
  await access(path.join(profile.configHome, APPLICATION_ID, 'history.sqlite3'));

  // The game's next start, a day on: a new log, one jump in it.
  await writeGameLog(profile, [gameLine.login('Ostrel'), gameLine.selectTarget('Yela')].map(writtenOn(1, '20:00:00')));
  program = startProgram(profile, UTC);
  try {
    [windowId] = await programWindowsShown();
    await waitFor(() => reportCount() === 9, { what: 'the next log\'s report' });
    await clickWindow(windowId, ...BANNER_CLOSE);
    await clickWindow(windowId, ...LOGBOOK_VIEW);
    // The chart's legend (its day, then each type) is there once the chart
    // library has drawn.
    const text = await waitFor(async () => {
      const copied = await pageText(windowId);
      return /\nTag—[^\n]*Tod—[^]*Sitzungen[^]*Ostrel[^]*Ostrel/i.test(copied) && copied;
    }, { what: 'the Logbuch with its chart and two sessions' });
    t.diagnostic(`screenshot: ${await screenshot('logbook', windowId)}`);
    const sessions = text.slice(text.search(/Sitzungen/i));
    // Newest first: this start's log, then the evening with its counts.
    assert.match(sessions, new RegExp(`^[^\\n]*${shownDay(1)},? 20:00\\s+LIVE\\s+unter 1 min\\s+Ostrel\\s+2\\s+Sprung → 1\\s+Schiff 1\\n` +
      `[^\\n]*${shownDay(2)},? 19:22\\s+LIVE\\s+unter 1 min\\s+Ostrel\\s+7\\s+Sprung → 2\\s+Tod 1\\s+Angekommen 1\\s+Beute 1\\s+Auftrag 1\\s+Schiff 1\\n`, 'm'));
  } finally {
    await closeWindow(windowId).catch(() => {});
    await waitForExit(program);
  }
});
