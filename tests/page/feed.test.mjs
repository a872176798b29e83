// The log-line road inside the page: handle greeting, feed rows, the 80-row
// cap, reports to the crew server, pause, and the tones. One page for the
// whole file, so the cases run in order and build on each other.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import {
  startTestRig, settled, idle, until, tones, savedConfig,
} from './harness.mjs';
import { gameLine } from './fixtures/game-lines.mjs';

let rig;
let page;

before(async () => {
  rig = await startTestRig();
  ({ page } = await rig.open({ config: savedConfig(rig.crew.url) }));
  await settled(page);
  await rig.crew.reset();
});
after(() => rig?.close());

const emit = async (...lines) => {
  await page.evaluate((batch) => window.__host.emit(batch), lines);
  await idle(page);
};
const text = (selector) => page.locator(selector).textContent();
const feedRows = () => page.locator('#feed .ev').evaluateAll((rows) => rows.map((row) => ({
  cls: row.className, cells: [...row.children].map((cell) => [cell.className, cell.textContent]),
})));
const reports = async () => (await rig.crew.received()).filter((r) => r.method === 'POST');
const TIME = /^\d\d:\d\d:\d\d$/;

test('a login line greets the pilot and is neither shown, counted nor reported', async () => {
  await emit(gameLine.login('Ostrel'));
  assert.equal(await text('#dHandle'), 'Ostrel');
  assert.equal(await page.locator('#banner').getAttribute('class'), 'banner show');
  assert.equal(await text('#bannerKind'), 'Bordfunk online');
  assert.equal(await text('#bannerText'), 'Pilot Ostrel');
  assert.equal(await page.locator('#feed .ev').count(), 0);
  assert.equal(await text('#dCount'), '0');
  assert.deepEqual(await reports(), []);
  const pilotLink = await page.locator('#crewMenu a', { hasText: 'Mein Pilot' }).getAttribute('href');
  assert.equal(pilotLink, rig.crew.url + '/guild/veldmark/pilot/Ostrel');
});

test('every kind of event gets its row and label, newest first, and its report', async () => {
  const lines = [
    gameLine.selectTarget('Orison'), gameLine.arrived(), gameLine.jurisdiction('Crusader'), gameLine.spawn(),
    gameLine.death('Calindra'), gameLine.disconnect(30005), gameLine.loot('recycled_material'),
    gameLine.mission('Hurston Waffen-Testgelaende'),
  ];
  await emit(...lines);
  const expected = [
    ['vehicle', 'Schiff', 'Corsair'],
    ['jump_target', 'Sprung →', 'Orison'],
    ['jump_arrived', 'Angekommen', ''],
    ['region', 'Region', 'Crusader'],
    ['spawn', 'Eingestiegen', ''],
    ['death', 'Tod', 'Calindra'],
    ['thirtyk', '30k', '30005'],
    ['loot', 'Beute', 'recycled_material'],
    ['mission', 'Auftrag', 'Hurston Waffen-Testgelaende'],
  ];
  const rows = await feedRows();
  assert.deepEqual(rows.map((row) => [row.cls, row.cells[1], row.cells[2]]), expected.reverse().map(
    ([type, label, loc]) => ['ev kind-' + type, ['ty', label], ['', loc]]));
  for (const row of rows) assert.match(row.cells[0][1], TIME);
  assert.equal(await text('#dCount'), '9');
  assert.match(await text('#dSync'), TIME);

  const sent = await reports();
  const oplog = sent.filter((r) => r.path === '/api/oplog/veldmark');
  // Compact JSON, keys in order, the client's clock in whole milliseconds as "ts",
  // the line's own time as "lineTs" and a report id of its own. Reports overlap,
  // so they may arrive in any order.
  const RID = /,"rid":"[0-9a-f-]{36}"}$/;
  assert.ok(sent.every((r) => RID.test(r.body)), 'every report has an id');
  assert.equal(new Set(sent.map((r) => JSON.parse(r.body).rid)).size, sent.length, 'each its own');
  const written = new Set(lines.map((line) => Date.parse(line.slice(1, line.indexOf('>')))));
  assert.ok(sent.every((r) => written.has(JSON.parse(r.body).lineTs)), 'each with the time of its line');
  assert.deepEqual(oplog.map((r) => r.body.replace(RID, '}').replace(/"ts":\d{13},"lineTs":\d{13}}$/, '"ts":T}')).sort(), [
    '{"player":"Ostrel","type":"vehicle","loc":"Corsair","detail":null,"ts":T}',
    '{"player":"Ostrel","type":"jump_target","loc":"Orison","detail":"Orison","ts":T}',
    '{"player":"Ostrel","type":"jump_arrived","loc":null,"detail":null,"ts":T}',
    '{"player":"Ostrel","type":"region","loc":"Crusader","detail":"Crusader","ts":T}',
    '{"player":"Ostrel","type":"spawn","loc":null,"detail":null,"ts":T}',
    '{"player":"Ostrel","type":"death","loc":"Calindra","detail":"Calindra","ts":T}',
    '{"player":"Ostrel","type":"thirtyk","loc":"30005","detail":"30005","ts":T}',
    '{"player":"Ostrel","type":"mission","loc":"Hurston Waffen-Testgelaende","detail":"Hurston Waffen-Testgelaende","ts":T}',
  ].sort());
  const loot = sent.filter((r) => r.path === '/api/loot/veldmark');
  assert.deepEqual(loot.map((r) => r.body.replace(RID, '}').replace(/,"lineTs":\d{13}}$/, '}')),
    ['{"player":"Ostrel","funde":[{"item":"recycled_material"}]}']);
  assert.equal(sent.length, 9, 'loot goes to /api/loot only');
  for (const r of sent) {
    assert.equal(r.authorization, 'Bearer vdk_good');
    assert.equal(r.contentType, 'application/json');
  }
  assert.equal(await page.locator('#pVps').getAttribute('class'), 'dot ok');
  assert.equal(await page.locator('#pTok').getAttribute('class'), 'dot ok');
});

test('markup in a log line is shown as text, never run', async () => {
  const actor = '<img src=x onerror="window.__pwned=1">';
  await emit(gameLine.death(actor), gameLine.mission('<b>Lorville</b>'));
  const rows = await feedRows();
  assert.deepEqual(rows[1].cells[2], ['', actor]);
  assert.deepEqual(rows[0].cells[2], ['', '<b>Lorville</b>']);
  assert.equal(await page.locator('#feed img, #feed b').count(), 0);
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
});

test('a move to another channel\'s log is a notice naming the channel, as text; nothing is counted or reported', async () => {
  const before = { count: await text('#dCount'), reports: (await reports()).length };
  await page.evaluate(() => window.__host.switchLog('PTU'));
  await page.evaluate(() => window.__host.switchLog('<b>EPTU</b>'));
  await idle(page);
  const rows = await feedRows();
  assert.equal(rows[1].cls, 'ev kind-notice');
  assert.deepEqual(rows[1].cells.slice(1), [['ty', 'Kanal'], ['', 'Das Spiel schreibt jetzt in PTU: Quorvane folgt diesem Log']]);
  assert.deepEqual(rows[0].cells[2], ['', 'Das Spiel schreibt jetzt in <b>EPTU</b>: Quorvane folgt diesem Log']);
  assert.equal(await page.locator('#feed b').count(), 0);
  assert.deepEqual({ count: await text('#dCount'), reports: (await reports()).length }, before);
});

test('the feed keeps the newest 80 rows while the counter counts every event', async () => {
  const before = Number(await text('#dCount'));
  const actors = Array.from({ length: 81 }, (_, i) => 'Pilot' + (i + 1));
  await emit(...actors.map((actor) => gameLine.death(actor)));
  const rows = await feedRows();
  assert.equal(rows.length, 80);
  assert.equal(rows[0].cells[2][1], 'Pilot81');
  assert.equal(rows[79].cells[2][1], 'Pilot2');
  assert.equal(Number(await text('#dCount')), before + 81);
  // 340px of feed: the rows scroll inside the card, the page does not grow.
  const [feedHeight, pageHeight] = await page.evaluate(() => [
    document.getElementById('feed').getBoundingClientRect().height, document.documentElement.scrollHeight,
  ]);
  assert.equal(feedHeight, 340);
  assert.ok(pageHeight <= 820, `page height ${pageHeight}`);
});

test('while paused, lines are dropped and a handle change among them is missed', async () => {
  const count = await text('#dCount');
  await page.click('#btnPause');
  assert.equal(await text('#btnPause'), 'Fortsetzen');
  assert.equal(await page.locator('#pWatch').getAttribute('class'), 'dot warn');
  await emit(gameLine.login('Other'), gameLine.death('WhilePaused'));
  assert.equal(await text('#dCount'), count);
  assert.equal(await text('#dHandle'), 'Ostrel');

  await page.click('#btnPause');
  assert.equal(await text('#btnPause'), 'Pausieren');
  assert.equal(await page.locator('#pWatch').getAttribute('class'), 'dot ok');
  await emit(gameLine.death('AfterPause'));
  assert.equal(await page.locator('#feed .ev .ty + span').first().textContent(), 'AfterPause');
  assert.equal(await text('#dHandle'), 'Ostrel');
});

test('a type without a label shows its own name; no location or detail leaves the third column empty', async () => {
  for (const type of ['salvage', 'constructor']) {
    await page.evaluate((t) => addEvent({ type: t, player: 'Ostrel' }), type);
    const [row] = await feedRows();
    assert.deepEqual(row, { cls: 'ev kind-' + type, cells: [row.cells[0], ['ty', type], ['', '']] });
  }
});

test('tones: alarm and chime with their exact notes and envelopes, one audio context', async () => {
  const already = (await tones(page)).tones.length;
  await page.evaluate(() => {
    showBanner('mayday', 'MAYDAY', 'x');
    showBanner('broadcast', 'Crew-Funk', 'y');
  });
  const audio = await tones(page);
  assert.equal(audio.contexts, 1);
  const round = (n) => Math.round(n * 1e6) / 1e6;
  const played = audio.tones.slice(already).map((tone) => ({
    type: tone.type, hz: tone.frequency.value, start: round(tone.startAt - 10), stop: round(tone.stopAt - 10),
    gain: tone.gain.map(([kind, value, at]) => [kind, value, round(at - 10)]),
  }));
  const note = (type, hz, at) => ({
    type, hz, start: at, stop: round(at + 0.2),
    gain: [['set', 0.0001, at], ['exp', 0.25, round(at + 0.02)], ['exp', 0.0001, round(at + 0.18)]],
  });
  assert.deepEqual(played, [
    note('square', 440, 0), note('square', 330, 0.22), note('square', 440, 0.44), note('square', 330, 0.66),
    note('sine', 880, 0), note('sine', 1175, 0.12),
  ]);
});

test('the audio context sleeps once every tone has ended and wakes for the next', async () => {
  const endAll = () => page.evaluate(() => window.__audio.tones.forEach((tone) => tone.onended?.()));
  const stateIs = (state) => until(page, (s) => window.__audio.state === s, state);
  await page.evaluate(() => showBanner('broadcast', 'Crew-Funk', 'eins'));
  await stateIs('running');
  await endAll();
  await stateIs('suspended');
  await page.evaluate(() => showBanner('mayday', 'MAYDAY', 'zwei'));
  await stateIs('running');
  assert.equal((await tones(page)).contexts, 1);
});

// The context still reads "running" just after the last tone asked it to sleep:
// a banner in that moment must wake it all the same, or its tones wait silently
// for the next banner.
test('a banner right after the last tone has ended wakes the context that is about to sleep', async () => {
  await page.evaluate(() => showBanner('broadcast', 'Crew-Funk', 'eins'));
  await until(page, () => window.__audio.state === 'running');
  const readBeforeTheBanner = await page.evaluate(() => {
    window.__audio.tones.forEach((tone) => tone.onended?.());
    const state = window.__audio.state;
    showBanner('mayday', 'MAYDAY', 'zwei');
    return state;
  });
  assert.equal(readBeforeTheBanner, 'running');
  await until(page, () => window.__audio.control.at(-1) === window.__audio.state);
  assert.deepEqual((await tones(page)).control.slice(-2), ['suspended', 'running']);
});

test('sound off: banners still show, silently; sound on: the chime plays at once', async () => {
  const count = async () => (await tones(page)).tones.length;
  const already = await count();
  await page.click('#btnSound');
  assert.equal(await page.locator('#btnSound').textContent(), 'Ton: aus');
  await page.evaluate(() => showBanner('mayday', 'MAYDAY', 'leise'));
  assert.equal(await page.locator('#bannerText').textContent(), 'leise');
  assert.equal(await count(), already);
  await page.click('#btnSound');
  assert.equal(await page.locator('#btnSound').textContent(), 'Ton: an');
  const chime = (await tones(page)).tones.slice(already).map((tone) => tone.frequency.value);
  assert.deepEqual(chime, [880, 1175]);
});
