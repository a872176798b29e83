// The "Logbuch" view against the fake host's logbook: sessions newest first, the
// chart of six weeks, one session's events filtered, searched and paged, the CSV
// export through the save dialog, clearing behind a question the page draws
// itself, and old logs read in without touching the feed, the outbox or the crew.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startTestRig, settled, idle, until, calls, savedConfig, saveScreenshot } from './harness.mjs';
import { gameLine } from './fixtures/game-lines.mjs';

let rig;
before(async () => {
  rig = await startTestRig();
});
after(() => rig?.close());

const HOUR = 3600000;
const DAY = 24 * HOUR;
const TYPES = ['jump_target', 'death', 'loot', 'mission', 'region'];

// Sessions put into the fake host's logbook as the page's keeping would.
function fill(page, sessions) {
  return page.evaluate((list) => Promise.all(list.map(({ fp, path, channel, events }) =>
    window.quorvane.invoke('history_keep', { log: { fp, path, channel }, events }))), sessions);
}

// `count` events of one session, one a minute from `start`, the types in turn.
function session(fp, start, count, { channel = 'LIVE', player = 'Ostrel', loc = (i) => 'Ort_' + i } = {}) {
  const events = Array.from({ length: count }, (_, i) => {
    const type = TYPES[i % TYPES.length];
    return { rid: fp + ':' + (i + 1) * 10 + ':' + type, offset: (i + 1) * 10, type, time: start === null ? null : start + i * 60000, player, loc: loc(i), detail: loc(i) };
  });
  return { fp, path: '/spiel/' + channel + '/logbackups/' + fp + '.log', channel, events };
}

async function openLogbook(hostOptions = {}, sessions = [], openOptions = {}) {
  await rig.crew.reset();
  const opened = await rig.open({ config: savedConfig(rig.crew.url), ...hostOptions }, openOptions);
  await settled(opened.page);
  await fill(opened.page, sessions);
  await opened.page.click('#viewLogbook');
  await idle(opened.page);
  return opened;
}

const rowsOf = (page, selector) => page.locator(selector + ' tbody tr').evaluateAll((rows) =>
  rows.map((row) => [...row.cells].map((c) => c.textContent)));
const message = (page) => page.locator('#lbMsg').textContent();
const lastCall = async (page, name) => (await calls(page)).filter(([n]) => n === name).at(-1)?.[1];

test('sessions newest first: date, channel, duration, pilot and counts, the log\'s text as text', async () => {
  const start = Date.parse('2026-06-14T18:00:00Z');
  const { page, context, problems } = await openLogbook({}, [
    session('older', start - 3 * DAY, 5, { channel: 'PTU' }),
    session('newest', start, 131, { player: '<b>Vos</b>' }),
    session('untimed', null, 2),
  ]);
  try {
    assert.equal(await page.locator('#feed').isVisible(), false);
    assert.equal(await page.locator('#viewLogbook').getAttribute('aria-pressed'), 'true');
    const rows = await rowsOf(page, '#lbSessions');
    assert.equal(rows.length, 3);
    assert.match(rows[0][0], /14\.06\.2026/);
    assert.deepEqual(rows[0].slice(1, 4), ['LIVE', '2 h 10 min', '<b>Vos</b>']);
    // The total, then the types most first.
    assert.equal(rows[0][4], '131 Sprung → 27 Tod 26 Beute 26 Auftrag 26 Region 26');
    assert.match(rows[1][0], /11\.06\.2026/);
    assert.deepEqual(rows[1].slice(1, 4), ['PTU', '4 min', 'Ostrel']);
    assert.deepEqual(rows[2].slice(0, 3), ['—', 'LIVE', '—']);
    assert.equal(await page.locator('#lbSessions b').count(), 0);

    // Back to the live feed.
    await page.click('#viewLive');
    assert.equal(await page.locator('#feed').isVisible(), true);
    assert.equal(await page.locator('#logbook').isVisible(), false);
    assert.deepEqual(problems, []);
  } finally {
    await context.close();
  }
});

test('the chart: six weeks of days, a stacked bar per day, each type in its colour', async () => {
  const today = new Date();
  const noon = (back) => new Date(today.getFullYear(), today.getMonth(), today.getDate() - back, 12).getTime();
  const { page, context } = await openLogbook({}, [
    session('yesterday', noon(1), 20),
    session('lastweek', noon(7), 45, { channel: 'PTU' }),
    // Older than six weeks: not in the chart.
    session('old', noon(60), 10),
  ]);
  try {
    await until(page, () => logbook.chart !== null);
    const chart = await page.evaluate(() => ({
      days: logbook.chart.data[0].length,
      labels: logbook.chart.series.slice(1).map((s) => s.label),
      // The first series stands on all the others: its bars are the day's sums.
      sums: logbook.chart.data[1].filter((n) => n > 0),
      deaths: logbook.chart.series.findIndex((s) => s.label === 'Tod'),
    }));
    assert.equal(chart.days, 42);
    assert.deepEqual(chart.labels, ['Sprung →', 'Region', 'Tod', 'Beute', 'Auftrag'], 'in the feed\'s order');
    assert.deepEqual(chart.sums, [45, 20]);
    // Drawn, not only built: the canvas holds the death colour (#e0556b).
    const deathPixels = await page.evaluate(() => {
      const { ctx } = logbook.chart;
      const { data } = ctx.getImageData(0, 0, ctx.canvas.width, ctx.canvas.height);
      let n = 0;
      for (let i = 0; i < data.length; i += 4) if (data[i] === 224 && data[i + 1] === 85 && data[i + 2] === 107) n += 1;
      return n;
    });
    assert.ok(deathPixels > 20, `death bars drawn (${deathPixels} pixels)`);
    await saveScreenshot(page, 'logbook.png');
  } finally {
    await context.close();
  }
});

test('a session\'s events in log order, filtered by type and text, 200 to a page', async () => {
  const { page, context } = await openLogbook({}, [
    session('long', Date.parse('2026-06-14T18:00:00Z'), 450, { loc: (i) => (i % 50 === 0 ? 'Orison Landeplatz ' + i : 'Ort_' + i) }),
  ]);
  try {
    await page.click('#lbSessions tbody tr');
    await idle(page);
    const pageText = () => page.locator('#lbPage').textContent();
    assert.equal(await pageText(), 'Events 1–200 von 450');
    let rows = await rowsOf(page, '#lbEvents');
    assert.equal(rows.length, 200);
    assert.deepEqual(rows[0].slice(1), ['Sprung →', 'Orison Landeplatz 0', 'Ostrel']);
    assert.deepEqual(rows[199].slice(1), ['Region', 'Ort_199', 'Ostrel']);
    assert.equal(await page.locator('#lbPrev').isDisabled(), true);

    await page.click('#lbNext');
    await idle(page);
    await page.click('#lbNext');
    await idle(page);
    assert.equal(await pageText(), 'Events 401–450 von 450');
    assert.equal((await rowsOf(page, '#lbEvents'))[0][2], 'Orison Landeplatz 400');
    assert.equal(await page.locator('#lbNext').isDisabled(), true);

    // A type picked starts again at the first page; the text matches places
    // and details in any case, as plain text.
    await page.click('#lbTypes button:text("Tod 90")');
    await idle(page);
    assert.equal(await pageText(), 'Events 1–90 von 90');
    assert.ok((await rowsOf(page, '#lbEvents')).every((row) => row[1] === 'Tod'));
    await page.click('#lbTypes button:text("Tod 90")');
    await page.fill('#lbText', 'oRISON');
    await until(page, () => document.getElementById('lbPage').textContent === 'Events 1–9 von 9');
    assert.deepEqual(await lastCall(page, 'history_events'), { fp: 'long', text: 'oRISON', from: 0, limit: 200 });
    await page.fill('#lbText', '.*');
    await until(page, () => document.getElementById('lbPage').textContent === 'Events 0–0 von 0');
    assert.equal(await page.locator('#lbEvents').textContent(), 'Keine Events für diese Auswahl.');
  } finally {
    await context.close();
  }
});

test('a chart library that does not run leaves the rest of the view working, and says so', async () => {
  // As under a locale the engine's Intl refuses: the library throws as it loads.
  const { page, context } = await openLogbook({}, [], {
    beforeGoto: (p) => p.route('**/vendor/uPlot.iife.min.js', (route) =>
      route.fulfill({ contentType: 'text/javascript', body: 'throw new RangeError("invalid language tag: C");' })),
  });
  try {
    await fill(page, [session('evening', Date.now() - HOUR, 12)]);
    await page.click('#viewLive');
    await page.click('#viewLogbook');
    await until(page, () => document.getElementById('lbChart').textContent === 'Diagramm nicht verfügbar.');
    assert.equal((await rowsOf(page, '#lbSessions')).length, 1);
    await page.click('#lbSessions tbody tr');
    await until(page, () => document.getElementById('lbPage').textContent === 'Events 1–12 von 12');
  } finally {
    await context.close();
  }
});

test('the shown events go to a CSV file the pilot names; a closed dialog exports nothing', async () => {
  const { page, context } = await openLogbook({ saveDialogResult: '/home/pilot/abend.csv' }, [
    session('evening', Date.parse('2026-06-14T18:00:00Z'), 30),
  ]);
  try {
    await page.click('#lbSessions tbody tr');
    await page.click('#lbTypes button:text("Tod 6")');
    await page.fill('#lbText', 'ort_1');
    await until(page, () => document.getElementById('lbPage').textContent === 'Events 1–3 von 3');
    await page.click('text=Als CSV exportieren');
    await until(page, () => document.getElementById('lbMsg').textContent !== '');
    assert.deepEqual(await lastCall(page, 'dialog.save'), { defaultPath: 'logbuch-2026-06-14.csv', filters: [{ name: 'CSV', extensions: ['csv'] }] });
    assert.deepEqual(await lastCall(page, 'history_export'), { fp: 'evening', types: ['death'], text: 'ort_1', path: '/home/pilot/abend.csv' });
    assert.equal(await message(page), '3 Events exportiert nach /home/pilot/abend.csv');

    await page.evaluate(() => (window.__host.options.saveDialogResult = null));
    await page.click('text=Als CSV exportieren');
    await idle(page);
    assert.equal((await calls(page)).filter(([n]) => n === 'history_export').length, 1);
  } finally {
    await context.close();
  }
});

test('"Logbuch löschen" asks in the page\'s own box, not in one that stops it; only its OK clears', async () => {
  const { page, context, dialogs, answer } = await openLogbook({}, [session('evening', Date.now() - HOUR, 12)], { accept: false });
  try {
    await page.click('#btnClear');
    await until(page, () => !document.getElementById('box').open);
    await idle(page);
    assert.equal((await rowsOf(page, '#lbSessions')).length, 1, 'cancelled: kept');
    assert.equal((await calls(page)).filter(([n]) => n === 'history_clear').length, 0);

    answer.accept = true;
    await page.click('#btnClear');
    await until(page, () => document.getElementById('lbMsg').textContent === 'Logbuch gelöscht.');
    await idle(page);
    assert.match(dialogs[0], /^Das ganze Logbuch löschen\?/);
    assert.equal(dialogs.length, 2);
    assert.match(await page.locator('#lbSessions').textContent(), /^Noch keine Sitzung im Logbuch/);
    assert.equal(await page.locator('#lbChart').textContent(), 'Keine Events in den letzten sechs Wochen.');
  } finally {
    await context.close();
  }
});

// ---------------------------------------------------------------- old logs

// A log's lines as the host hands them on: [where the line ends, text], the
// stamp moved to `minute` minutes past 19:00.
const at = (minute, line) => line.replace(/^<[^>]+>/, `<2026-06-14T19:${String(minute).padStart(2, '0')}:00.000Z>`);
const OLD_LOGS = [
  { fp: 'old1', path: '/spiel/LIVE/logbackups/a.log', channel: 'LIVE', lines: [
    [100, at(0, gameLine.login('Ostrel'))], [200, at(1, gameLine.death('Vos'))], [300, at(2, gameLine.noise())],
    // The same death again, ten minutes on by its stamp: read in within the
    // same second, it is still an event of its own.
    [400, at(11, gameLine.death('Vos'))], [500, at(12, gameLine.loot('scrap'))],
  ] },
  // Its own handle: until this log's login, its lines make nothing.
  { fp: 'old2', path: '/spiel/LIVE/logbackups/b.log', channel: 'LIVE', lines: [
    [50, at(20, gameLine.death('Ghost'))], [90, at(21, gameLine.login('Calindra'))], [150, at(22, gameLine.mission('Daymar'))],
  ] },
];

test('old logs: each parsed with a fresh handle and kept with its log; the feed, the outbox and the crew see nothing', async () => {
  const { page, context, problems } = await openLogbook({
    importLogs: OLD_LOGS, importSkipped: [{ path: '/spiel/LIVE/logbackups/riesig.log', why: 'größer als 1 GiB' }],
  });
  try {
    const before = (await calls(page)).length;
    await page.click('text=Alte Logs einlesen');
    await until(page, () => /^Eingelesen/.test(document.getElementById('lbMsg').textContent));
    await idle(page);
    assert.equal(await message(page), 'Eingelesen: 2 Logs, 8 Zeilen, 4 Events neu im Logbuch.\n' +
      'Übersprungen: /spiel/LIVE/logbackups/riesig.log (größer als 1 GiB)');
    const made = (await calls(page)).slice(before);
    assert.ok(made.some(([n, args]) => n === 'history_import' && Array.isArray(args.lineTexts)), 'the rules\' texts go along');
    const keeps = made.filter(([n]) => n === 'history_keep').map(([, args]) => [args.log.fp, args.log.path, args.events.map((ev) => [ev.rid, ev.player, ev.time])]);
    const stamp = (minute) => Date.parse(`2026-06-14T19:${String(minute).padStart(2, '0')}:00.000Z`);
    assert.deepEqual(keeps, [
      ['old1', '/spiel/LIVE/logbackups/a.log', [['old1:200:death', 'Ostrel', stamp(1)]]],
      ['old1', '/spiel/LIVE/logbackups/a.log', [['old1:400:death', 'Ostrel', stamp(11)], ['old1:500:loot', 'Ostrel', stamp(12)]]],
      ['old2', '/spiel/LIVE/logbackups/b.log', [['old2:150:mission', 'Calindra', stamp(22)]]],
    ]);
    assert.equal(made.filter(([n]) => n === 'outbox_add').length, 0);
    assert.equal(await page.locator('#feed .ev').count(), 0);
    assert.equal(await page.locator('#dCount').textContent(), '0');
    assert.deepEqual((await rig.crew.received()).filter((r) => r.method === 'POST' && r.body !== '{}'), []);
    assert.equal(await page.locator('#lbImport').isVisible(), false);
    assert.equal((await rowsOf(page, '#lbSessions')).length, 2, 'the view shows the sessions read in');

    // Read in again: nothing new.
    await page.click('text=Alte Logs einlesen');
    await until(page, () => /0 Events neu/.test(document.getElementById('lbMsg').textContent));
    assert.deepEqual(problems, []);
  } finally {
    await context.close();
  }
});

test('an import runs no more than a batch ahead of the logbook', async () => {
  const { page, context } = await openLogbook({ importLogs: OLD_LOGS, importBatchLines: 2, historyHangs: true });
  try {
    await page.click('text=Alte Logs einlesen');
    // The first batch's keep never answers: the second batch is parsed and
    // waits for it, and the host is asked for no third.
    await until(page, () => window.__host.calls.filter(([n]) => n === 'history_keep').length === 1);
    await new Promise((resolve) => setTimeout(resolve, 300));
    assert.equal((await calls(page)).filter(([n]) => n === 'history_keep').length, 1);
    assert.equal(await page.locator('#lbImport').isVisible(), true);
    assert.equal(await page.locator('#btnImport').isDisabled(), true);
  } finally {
    await context.close();
  }
});

test('an import shows how far it got and stops when cancelled', async () => {
  const { page, context } = await openLogbook({ importLogs: OLD_LOGS, importBatchLines: 2, importHoldAfter: 2 });
  try {
    await page.click('text=Alte Logs einlesen');
    await until(page, () => document.getElementById('lbImportText').textContent === 'Log 1 von 2 · 4 von 8 Zeilen');
    assert.equal(await page.locator('#lbImportBar').evaluate((bar) => [bar.value, bar.max].join('/')), '4/8');
    await page.click('#lbImport >> text=Abbrechen');
    await until(page, () => window.__host.calls.some(([n]) => n === 'history_import_cancel'));
    await page.evaluate(() => window.__host.releaseImport());
    await until(page, () => document.getElementById('lbMsg').textContent.startsWith('Einlesen abgebrochen'));
    assert.equal(await message(page), 'Einlesen abgebrochen. Bis dahin 2 Events neu im Logbuch.');
    assert.equal(await page.locator('#lbImport').isVisible(), false);
    assert.equal(await page.locator('#btnImport').isDisabled(), false);
  } finally {
    await context.close();
  }
});
