// The "Logbuch" view over the real bridge script and a real logbook file: the
// page in chromium with the bridge as WebView2 runs it (messages only), played
// by this test, which hands the history commands to quorvane-headless and its
// history.sqlite3 (and the host's import events back to the page) and answers
// the rest itself.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdir, mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { startTestRig, until, saveScreenshot } from './harness.mjs';
import { startHeadless, openBridgedPage } from './headless-host.mjs';
import { gameLine } from './fixtures/game-lines.mjs';

const HOUR = 3600000;

let rig;
let host;
let exportDir;
before(async () => {
  rig = await startTestRig({ withoutCrewServer: true });
  exportDir = await mkdtemp(path.join(tmpdir(), 'quorvane-export-'));
  host = await startHeadless({ args: ['--save-dialog-answer', path.join(exportDir, 'abend.csv')] });
});
after(async () => {
  await rig?.close();
  await host?.close();
  if (exportDir) await rm(exportDir, { recursive: true, force: true });
});

// `count` events, one a minute from `start`; every tenth place has an
// underscore, which a text search must take as the character it is.
function sessionEvents(fp, start, count) {
  const types = ['jump_target', 'death', 'loot', 'mission', 'region'];
  return Array.from({ length: count }, (_, i) => {
    const loc = i % 10 === 0 ? 'Orison_' + i : 'Orison ' + i;
    return { rid: `${fp}:${(i + 1) * 100}:${types[i % 5]}`, offset: (i + 1) * 100, type: types[i % 5], time: start + i * 60000, player: 'Ostrel', loc, detail: loc };
  });
}

test('sessions, the chart and a session\'s events come from the logbook file, filtered and paged by the store', async () => {
  const now = Date.now();
  const evening = sessionEvents('4f2a', now - 30 * HOUR, 450);
  for (let i = 0; i < evening.length; i += 100) {
    await host.request('history_keep', { log: { fp: '4f2a', path: '/spiel/LIVE/Game.log', channel: 'LIVE' }, events: evening.slice(i, i + 100) });
  }
  await host.request('history_keep', { log: { fp: '77c0', path: '/spiel/PTU/Game.log', channel: 'PTU' }, events: sessionEvents('77c0', now - 5 * 24 * HOUR, 12) });
  // Kept twice, as a replay would: once in the file.
  await host.request('history_keep', { log: { fp: '77c0', path: null, channel: null }, events: sessionEvents('77c0', now - 5 * 24 * HOUR, 12) });

  const { page, context, problems } = await openBridgedPage(rig, host);
  try {
    await page.click('#viewLogbook');
    await until(page, () => document.querySelectorAll('#lbSessions tbody tr').length === 2 && logbook.chart !== null);
    const rows = await page.locator('#lbSessions tbody tr').evaluateAll((trs) => trs.map((tr) => [...tr.cells].map((c) => c.textContent)));
    assert.deepEqual(rows.map((row) => row.slice(1)), [
      ['LIVE', '7 h 29 min', 'Ostrel', '450 Tod 90 Sprung → 90 Beute 90 Auftrag 90 Region 90'],
      ['PTU', '11 min', 'Ostrel', '12 Tod 3 Sprung → 3 Beute 2 Auftrag 2 Region 2'],
    ]);
    const sums = await page.evaluate(() => logbook.chart.data[1].reduce((sum, n) => sum + n, 0));
    assert.equal(sums, 462, 'every kept event is in the chart');
    await saveScreenshot(page, 'logbook-store.png');

    await page.click('#lbSessions tbody tr >> nth=0');
    const shown = () => page.locator('#lbPage').textContent();
    await until(page, () => document.getElementById('lbPage').textContent === 'Events 1–200 von 450');
    await page.click('#lbNext');
    await until(page, () => document.getElementById('lbPage').textContent === 'Events 201–400 von 450');
    const first = await page.locator('#lbEvents tbody tr >> nth=0').evaluate((tr) => tr.cells[2].textContent);
    assert.equal(first, 'Orison_200');

    await page.click('#lbTypes button:text("Tod 90")');
    await until(page, () => document.getElementById('lbPage').textContent === 'Events 1–90 von 90');
    await page.click('#lbTypes button:text("Tod 90")');
    // The underscore is a character, not "any character".
    await page.fill('#lbText', 'orison_');
    await until(page, () => document.getElementById('lbPage').textContent === 'Events 1–45 von 45');
    await page.fill('#lbText', "%' OR 1=1 --");
    await until(page, () => document.getElementById('lbPage').textContent === 'Events 0–0 von 0');
    assert.equal(await shown(), 'Events 0–0 von 0');

    // The shown events, all pages of them, to the file the save dialog gave.
    await page.click('#lbTypes button:text("Sprung → 90")');
    await page.fill('#lbText', 'orison_');
    await until(page, () => document.getElementById('lbPage').textContent === 'Events 1–45 von 45');
    await page.click('text=Als CSV exportieren');
    await until(page, () => /exportiert nach/.test(document.getElementById('lbMsg').textContent));
    assert.equal(await page.locator('#lbMsg').textContent(), '45 Events exportiert nach ' + path.join(exportDir, 'abend.csv'));
    const csv = (await readFile(path.join(exportDir, 'abend.csv'), 'utf8')).split('\r\n');
    assert.equal(csv[0], 'time,type,player,loc,detail');
    assert.equal(csv[1], `${new Date(evening[0].time).toISOString()},jump_target,Ostrel,Orison_0,Orison_0`);
    assert.equal(csv[45].split(',')[3], 'Orison_440');
    assert.deepEqual(csv.slice(46), ['']);
    assert.deepEqual(problems, []);
  } finally {
    await context.close();
  }
});

// A game's backups folder of made logs: two evenings and a file that is no text.
async function makeBackups() {
  const root = await mkdtemp(path.join(tmpdir(), 'quorvane-backups-'));
  const folder = path.join(root, 'LIVE', 'logbackups');
  await mkdir(folder, { recursive: true });
  const stamped = (day, minute, line) => line.replace(/^<[^>]+>/, `<2026-05-${day}T20:${String(minute).padStart(2, '0')}:00.000Z>`);
  const log = (day, lines) => lines.map((line, i) => stamped(day, i, line) + '\r\n').join('');
  await writeFile(path.join(folder, 'Game Build(1) 10.05.26.log'), log(10, [
    gameLine.login('Ostrel'), gameLine.noise(), gameLine.death('Vos'), gameLine.loot('scrap'), gameLine.noise(), gameLine.death('Vos'),
  ]));
  // The next evening's log begins with a death before its login: no handle yet, no event.
  await writeFile(path.join(folder, 'Game Build(2) 11.05.26.log'), log(11, [
    gameLine.death('Ghost'), gameLine.login('Calindra'), gameLine.mission('Daymar'), gameLine.selectTarget('Yela'),
  ]));
  await writeFile(path.join(folder, 'Game Build(3) kaputt.log'), Buffer.alloc(4096, 0));
  return { root, folder };
}

test('old logs read in through the host\'s reader: kept per log, never in the feed or the outbox, read once', async () => {
  await host.request('history_clear', {});
  const backups = await makeBackups();
  const { page, context, problems, asked } = await openBridgedPage(rig, host, { 'dialog.open': () => backups.folder });
  try {
    await page.click('#viewLogbook');
    await page.click('text=Ordner wählen…');
    await until(page, () => /^Eingelesen/.test(document.getElementById('lbMsg').textContent), undefined, 30_000);
    assert.equal(await page.locator('#lbMsg').textContent(), 'Eingelesen: 2 Logs, 10 Zeilen, 6 Events neu im Logbuch.\n' +
      `Übersprungen: ${path.join(backups.folder, 'Game Build(3) kaputt.log')} (keine Textdatei)`);
    await until(page, () => document.querySelectorAll('#lbSessions tbody tr').length === 2);
    const rows = await page.locator('#lbSessions tbody tr').evaluateAll((trs) => trs.map((tr) => [...tr.cells].map((c) => c.textContent)));
    assert.deepEqual(rows.map((row) => row.slice(1)), [
      ['LIVE', '1 min', 'Calindra', '3 Sprung → 1 Auftrag 1 Schiff 1'],
      ['LIVE', '3 min', 'Ostrel', '3 Tod 2 Beute 1'],
    ]);
    assert.equal(await page.locator('#feed .ev').count(), 0);
    assert.ok(!asked.includes('outbox_add'), asked.join());

    // Read in again: the host skips what it has read whole, nothing is new.
    await page.click('text=Ordner wählen…');
    await until(page, () => /schon eingelesen/.test(document.getElementById('lbMsg').textContent), undefined, 30_000);
    assert.match(await page.locator('#lbMsg').textContent(), /0 Events neu im Logbuch/);
    assert.deepEqual(problems, []);
  } finally {
    await context.close();
    await rm(backups.root, { recursive: true, force: true });
  }
});
