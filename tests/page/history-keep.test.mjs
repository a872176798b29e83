// The pilot's logbook on the live road: what the feed shows is handed to the
// host's logbook once per batch, behind the batch's reports, replayed lines
// too, under the ids the reports carry; nothing waits for it.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startTestRig, settled, idle, until, calls, savedConfig } from './harness.mjs';
import { gameLine } from './fixtures/game-lines.mjs';

let rig;
before(async () => {
  rig = await startTestRig();
});
after(() => rig?.close());

const LOG = 'a1b2c3d4a1b2c3d4';
// The time the stamp at the start of a game line names.
const stampMs = (line) => Date.parse(line.slice(1, line.indexOf('>')));

async function openLive(hostOptions = {}) {
  await rig.crew.reset();
  const opened = await rig.open({ config: savedConfig(rig.crew.url), ...hostOptions });
  await settled(opened.page);
  await emit(opened.page, [gameLine.login('Ostrel')], { position: { log: LOG, offset: 1 } });
  return opened;
}
const emit = async (page, lines, batch) => {
  await page.evaluate(([l, b]) => window.__host.emit(l, b), [lines, batch]);
  await idle(page);
};
const keepCalls = async (page) => (await calls(page)).filter(([name]) => name === 'history_keep').map(([, args]) => args);
const notices = (page) => page.locator('#feed .ev.kind-notice > span:last-child').allTextContents();

test('each batch\'s shown events are kept once, after its reports, replayed lines too, under the reports\' ids', async () => {
  const { page, context, problems } = await openLive();
  try {
    const batch = [gameLine.login('Ostrel'), gameLine.death('Vos'), gameLine.noise(), gameLine.loot('scrap'),
      'no stamp <Channel Disconnected> cause=30005 reason="connection lost"'];
    // The first two lines an earlier run reported already.
    await emit(page, batch, { replay: 2, position: { log: LOG, offset: 500 }, ends: [100, 200, 300, 400, 500] });

    const keeps = await keepCalls(page);
    assert.equal(keeps.length, 1, 'one call for the batch');
    assert.deepEqual(keeps[0], {
      log: { fp: LOG, path: null, channel: null },
      events: [
        { rid: LOG + ':200:death', offset: 200, type: 'death', time: stampMs(batch[1]), player: 'Ostrel', loc: 'Vos', detail: 'Vos' },
        { rid: LOG + ':400:loot', offset: 400, type: 'loot', time: stampMs(batch[3]), player: 'Ostrel', loc: 'scrap', detail: 'scrap' },
        { rid: LOG + ':500:thirtyk', offset: 500, type: 'thirtyk', time: null, player: 'Ostrel', loc: '30005', detail: '30005' },
      ],
    });
    const names = (await calls(page)).map(([name]) => name);
    assert.ok(names.lastIndexOf('outbox_add') < names.indexOf('history_keep'), 'the reports went to the outbox first: ' + names);
    // The reports carry the same ids: the replayed death made none.
    const rids = (await rig.crew.reports()).loot.map((r) => r.report.rid).concat(
      (await rig.crew.reports()).oplog.map((r) => r.report.rid));
    assert.deepEqual(rids.sort(), [LOG + ':400:loot', LOG + ':500:thirtyk']);

    assert.deepEqual(problems, []);
  } finally {
    await context.close();
  }
});

test('two events of one type from one line are kept apart, as they are reported', async () => {
  const rules = JSON.parse(JSON.stringify(await (await fetch(rig.pages.url + '/core/rules.json')).json()));
  rules.events.push({ type: 'death', pattern: "ejected from zone '([A-Za-z]+)'", group: 1 });
  await rig.crew.setRules(rules);
  const { page, context } = await openLive();
  try {
    await emit(page, [gameLine.death('Vos')], { position: { log: LOG, offset: 80 } });
    const [keep] = await keepCalls(page);
    assert.deepEqual(keep.events.map((ev) => ev.rid), [LOG + ':80:death', LOG + ':80:death:2']);
  } finally {
    await context.close();
    await rig.crew.setRules('');
  }
});

test('the host\'s notice is shown once in the feed; a keep that never answers holds back no report', async () => {
  const { page, context } = await openLive({ historyNotice: 'Logbuch pausiert: Datentraeger voll' });
  try {
    await emit(page, [gameLine.loot('one')], { position: { log: LOG, offset: 10 } });
    await page.evaluate(() => (window.__host.options.historyNotice = 'Logbuch pausiert: Datentraeger voll'));
    await emit(page, [gameLine.loot('two')], { position: { log: LOG, offset: 20 } });
    assert.deepEqual(await notices(page), ['Logbuch pausiert: Datentraeger voll']);

    await page.evaluate(() => (window.__host.options.historyHangs = true));
    for (const offset of [30, 40]) await emit(page, [gameLine.loot('hung_' + offset)], { position: { log: LOG, offset } });
    await until(page, () => window.__fetchesPending === 0);
    const items = (await rig.crew.reports()).loot.map((r) => r.report.funde[0].item);
    assert.deepEqual(items.sort(), ['hung_30', 'hung_40', 'one', 'two']);
  } finally {
    await context.close();
  }
});

test('a host without a logbook is asked once; the feed and the reports go on', async () => {
  const { page, context, problems } = await openLive({ historyFails: true });
  try {
    await emit(page, [gameLine.loot('a')], { position: { log: LOG, offset: 10 } });
    await emit(page, [gameLine.loot('b')], { position: { log: LOG, offset: 20 } });
    assert.equal((await keepCalls(page)).length, 1);
    assert.equal(await page.locator('#feed .ev.kind-loot').count(), 2);
    assert.equal((await rig.crew.reports()).loot.length, 2);
    assert.deepEqual(await notices(page), []);
    assert.deepEqual(problems, []);
  } finally {
    await context.close();
  }
});
