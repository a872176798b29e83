// Opening the "Logbuch" view with a million kept events: the page in chromium
// over the real bridge script, its history commands answered by
// quorvane-headless from a real history.sqlite3.
//
//   bench/logbook-bench [events=1000000] [importLogs=10]
//
// First the logbook is filled: one evening of `events` events (and a few short
// sessions beside it), kept in batches of 2,000 as the page keeps a replayed
// log, which gives the store's keeping rate. Then, each five times in a fresh
// page and the median printed: the view opened (the sessions drawn, and the
// six weeks' chart, loaded with its library), the evening opened (its first 200 events and their count
// drawn), the next page, one type picked, and a text searched over its places
// and details. Each time runs from the click to the rows drawn. Figures, not
// a pass/fail; the target is "well under a second" for opening the evening.
// Last, `importLogs` generated logs of 100,000 lines each read in through the
// page's "Ordner wählen…": the host reads, the page's worker parses, the
// logbook keeps; lines/s from the click to the summary. (headless hands each
// batch on as it writes it; this page takes them one at a time, as the window
// shell lets it.)
import { mkdir, mkdtemp, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { startTestRig, until } from '../tests/page/harness.mjs';
import { startHeadless, openBridgedPage } from '../tests/page/headless-host.mjs';
import { generateGameLog } from './gamelog-gen.mjs';

const eventCount = Number(process.argv[2] ?? 1_000_000);
const importLogs = Number(process.argv[3] ?? 10);
const IMPORT_LOG_LINES = 100_000;
const KEEP_BATCH = 2000;
const RUNS = 5;
const TYPES = ['jump_target', 'jump_arrived', 'region', 'death', 'loot', 'mission', 'vehicle', 'spawn'];
const PLACES = ['Orison', 'Lorville', 'Area18', 'New Babbage', 'Daymar', 'Yela', 'Crusader', 'Hurston'];

function evening(fp, start, count, from = 0) {
  const events = [];
  for (let i = from; i < from + count; i += 1) {
    const type = TYPES[i % TYPES.length];
    const loc = PLACES[(i * 7) % PLACES.length] + '_' + (i % 1000);
    events.push({ rid: `${fp}:${i * 120}:${type}`, offset: i * 120, type, time: start + i * 20, player: 'Ostrel', loc, detail: loc });
  }
  return events;
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

async function timed(page, action, done, arg) {
  const start = performance.now();
  await action();
  await until(page, done, arg, 60_000);
  return performance.now() - start;
}

const host = await startHeadless();
const rig = await startTestRig({ withoutCrewServer: true });
try {
  console.log(`logbook bench: ${process.env.QUORVANE_HEADLESS ?? 'build/default quorvane-headless'}, ${eventCount} events`);
  const start = Date.now() - 6 * 3600000;
  const fillStart = performance.now();
  for (let from = 0; from < eventCount; from += KEEP_BATCH) {
    await host.request('history_keep', {
      log: { fp: 'bench-evening', path: '/spiel/LIVE/Game.log', channel: 'LIVE' },
      events: evening('bench-evening', start, Math.min(KEEP_BATCH, eventCount - from), from),
    });
  }
  const fillMs = performance.now() - fillStart;
  for (let s = 1; s <= 20; s += 1) {
    await host.request('history_keep', {
      log: { fp: 'bench-short-' + s, path: '/spiel/LIVE/logbackups/' + s + '.log', channel: 'LIVE' },
      events: evening('bench-short-' + s, start - s * 86400000, 300),
    });
  }
  console.log(`filled: ${eventCount} events in ${(fillMs / 1000).toFixed(1)} s (${Math.round(eventCount / (fillMs / 1000))} events/s kept)`);

  const figures = { sessions: [], chart: [], evening: [], nextPage: [], type: [], search: [] };
  const total = eventCount.toLocaleString('de-DE');
  for (let run = 0; run < RUNS; run += 1) {
    const { page, context } = await openBridgedPage(rig, host);
    const opened = performance.now();
    figures.sessions.push(await timed(page, () => page.click('#viewLogbook'),
      () => document.querySelectorAll('#lbSessions tbody tr').length === 21));
    await until(page, () => logbook.chart !== null, undefined, 60_000);
    figures.chart.push(performance.now() - opened);
    figures.evening.push(await timed(page, () => page.click('#lbSessions tbody tr >> nth=0'),
      (text) => document.getElementById('lbPage').textContent === text, `Events 1–200 von ${total}`));
    figures.nextPage.push(await timed(page, () => page.click('#lbNext'),
      (text) => document.getElementById('lbPage').textContent === text, `Events 201–400 von ${total}`));
    figures.type.push(await timed(page, () => page.click('#lbTypes button >> nth=0'),
      () => /^Events 1–200 von /.test(document.getElementById('lbPage').textContent) && logbook.types.size === 1));
    await page.click('#lbTypes button >> nth=0');
    figures.search.push(await timed(page, () => page.fill('#lbText', 'daymar_7'),
      () => logbook.text === 'daymar_7' && /^Events 1–\d+ von /.test(document.getElementById('lbPage').textContent)));
    await context.close();
  }
  const rows = [
    ['view opened: sessions drawn', figures.sessions],
    ['view opened: chart drawn (six weeks by day)', figures.chart],
    ['evening opened (first 200 of all)', figures.evening],
    ['next page', figures.nextPage],
    ['one type picked', figures.type],
    // The search waits for typing to pause (250 ms) before it asks the host.
    ['text searched (incl. 250 ms typing pause)', figures.search],
  ];
  for (const [what, values] of rows) {
    console.log(`${what.padEnd(44)} median ${median(values).toFixed(0).padStart(6)} ms   (${values.map((v) => v.toFixed(0)).join(', ')})`);
  }

  const backups = await mkdtemp(path.join(tmpdir(), 'quorvane-bench-backups-'));
  try {
    const folder = path.join(backups, 'LIVE', 'logbackups');
    await mkdir(folder, { recursive: true });
    for (let i = 0; i < importLogs; i += 1) {
      const text = generateGameLog(IMPORT_LOG_LINES, { seed: 100 + i }).map((line) => line + '\r\n').join('');
      await writeFile(path.join(folder, `Game Build(${i}).log`), text);
    }
    const { page, context } = await openBridgedPage(rig, host, { 'dialog.open': () => folder });
    await page.click('#viewLogbook');
    const ms = await timed(page, () => page.click('text=Ordner wählen…'),
      () => /^Eingelesen/.test(document.getElementById('lbMsg').textContent));
    const summary = await page.locator('#lbMsg').textContent();
    const lines = importLogs * IMPORT_LOG_LINES;
    console.log(`import of ${importLogs} logs, ${lines} lines: ${(ms / 1000).toFixed(1)} s, ${Math.round(lines / (ms / 1000))} lines/s (${summary.split('\n')[0]})`);
    await context.close();
  } finally {
    await rm(backups, { recursive: true, force: true });
  }
} finally {
  await rig.close();
  await host.close();
}
