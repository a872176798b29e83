// The player starts another channel of the game while the program follows the
// LIVE log, with the whole program under Xvfb: once the followed log has been
// quiet for a minute the program moves to the log the game writes now, and back
// again later; every line of both logs is reported once.
import assert from 'node:assert/strict';
import { appendFile, mkdir, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { startCrewServer } from '../../tools/crew-server/server.mjs';
import { gameLine } from '../page/fixtures/game-lines.mjs';
import {
  CREW,
  closeWindow,
  makeProfile,
  programWindowsShown,
  screenshot,
  startProgram,
  waitFor,
  waitForExit,
} from './program.mjs';

const TOKEN = 'vdk_e2e_channels';
const login = gameLine.login('Kestrel_Vos');
const logText = (lines) => lines.map((line) => line + '\r\n').join('');
// A quiet minute before the program looks at the other logs, then a look every 10 s.
const SWITCH_WITHIN_MS = 100_000;

let server;
before(async () => {
  server = await startCrewServer({ tokens: [TOKEN], port: 0 });
});
after(() => server?.close());

const lootItems = () => server.store.reports.loot.map((r) => r.report.funde[0].item).sort();

test('a player who starts PTU while the LIVE log is followed is followed there and back, each line reported once', async (t) => {
  const profile = await makeProfile({
    config: { crew: CREW, crewName: 'Veldmark', token: TOKEN, base: server.url, logPath: null, brand: null },
  });
  const prefix = path.join(profile.root, 'prefix');
  const channelLog = (channel) =>
    path.join(prefix, 'drive_c', 'Program Files', 'Roberts Space Industries', 'StarCitizen', channel, 'Game.log');
  await mkdir(path.dirname(channelLog('LIVE')), { recursive: true });
  await writeFile(channelLog('LIVE'), logText(['Log started on Sun Jun 14 20:00:00 2026', login, gameLine.loot('live_1')]));

  const program = startProgram(profile, { WINEPREFIX: prefix });
  const [windowId] = await programWindowsShown();
  try {
    await waitFor(() => lootItems().includes('live_1'), { what: 'the LIVE log reported' });

    await mkdir(path.dirname(channelLog('PTU')), { recursive: true });
    await writeFile(channelLog('PTU'), logText(['Log started on Sun Jun 14 21:00:00 2026', login, gameLine.loot('ptu_1'), gameLine.loot('ptu_2')]));
    await waitFor(() => lootItems().length === 3, { timeoutMs: SWITCH_WITHIN_MS, what: 'the PTU log reported' });
    assert.deepEqual(lootItems(), ['live_1', 'ptu_1', 'ptu_2']);
    t.diagnostic(`screenshot: ${await screenshot('channel-switched', windowId)}`);

    // Back to LIVE: only what was written there since is new.
    await appendFile(channelLog('LIVE'), logText([gameLine.loot('live_2')]));
    await waitFor(() => lootItems().length === 4, { timeoutMs: SWITCH_WITHIN_MS, what: 'the LIVE log followed again' });
    assert.deepEqual(lootItems(), ['live_1', 'live_2', 'ptu_1', 'ptu_2']);
    // A line of LIVE reported a second time would go out with live_2's report.
    await new Promise((resolve) => setTimeout(resolve, 2000));
    assert.ok([...server.store.rids.values()].every((count) => count === 1), 'no report id came twice');
  } finally {
    await closeWindow(windowId);
    assert.equal((await waitForExit(program)).code, 0, program.stderr());
  }
});
