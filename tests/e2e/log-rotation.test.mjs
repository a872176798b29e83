// The game replacing its Game.log at a start, with the whole program under Xvfb:
// the new log is already longer than the old one when the watcher next looks,
// and is still read from its first byte; a later start that lost how far the log
// was reported sends its lines again under the same report ids, and the crew
// server keeps each report once. The game often begins a new log with the old
// one's first line, and it writes a last line just before it moves the log away
// at a crash and relaunch: every line of every log is reported, once.
import assert from 'node:assert/strict';
import { appendFile, mkdir, rename, rm, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { startCrewServer } from '../../tools/crew-server/server.mjs';
import { gameLine } from '../page/fixtures/game-lines.mjs';
import {
  APPLICATION_ID,
  CREW,
  closeWindow,
  makeProfile,
  programWindowsShown,
  startProgram,
  waitFor,
  waitForExit,
} from './program.mjs';

const TOKEN = 'vdk_e2e_rotation';
const login = gameLine.login('Kestrel_Vos');

const everyItem = ['old_1', ...Array.from({ length: 6 }, (_, i) => `new_${i + 1}`)].sort();

let server;
before(async () => {
  server = await startCrewServer({ tokens: [TOKEN], port: 0 });
});
after(() => server?.close());

// Live reports go out side by side and may reach the server in any order.
const lootItems = () => server.store.reports.loot.map((r) => r.report.funde[0].item).sort();

test('a new log already longer than the old one is reported from its first line; lines handed on again keep their report ids', async (t) => {
  const profile = await makeProfile({
    config: (logPath) => ({ crew: CREW, crewName: 'Veldmark', token: TOKEN, base: server.url, logPath, brand: null }),
    logLines: ['Log started on Sun Jun 14 20:00:00 2026', login, gameLine.loot('old_1')],
  });
  // The game moves the old log away and writes the new one at once, faster than a pass.
  const newSession = ['Log started on Sun Jun 14 21:00:00 2026', login,
    ...Array.from({ length: 6 }, (_, i) => gameLine.loot(`new_${i + 1}`))];
  let program = startProgram(profile);
  let [windowId] = await programWindowsShown();

  try {
    await t.test('the new session is reported whole and once', async () => {
      await waitFor(() => lootItems().includes('old_1'), { what: 'the old log reported' });
      const written = profile.logPath + '.new';
      await writeFile(written, newSession.map((line) => line + '\r\n').join(''));
      await rename(profile.logPath, profile.logPath + '.old');
      await rename(written, profile.logPath);
      await waitFor(() => lootItems().length === 7, { what: 'the new log reported' });
      assert.deepEqual(lootItems(), everyItem);
      assert.ok([...server.store.rids.values()].every((count) => count === 1), 'no report id came twice');
    });

    await t.test('a start that lost how far the log was reported sends the lines again under their ids, stored once', async () => {
      await closeWindow(windowId);
      assert.equal((await waitForExit(program)).code, 0, program.stderr());
      // As after a crash or a full disk: the outbox file, with the positions, is gone.
      await rm(path.join(profile.configHome, APPLICATION_ID, 'outbox.jsonl'));
      program = startProgram(profile);
      [windowId] = await programWindowsShown();
      await waitFor(() => [...server.store.rids.values()].filter((count) => count === 2).length === 6,
        { what: 'the new log reported again' });
      assert.deepEqual(lootItems(), everyItem);
      assert.equal(server.store.rids.size, 7);
    });
  } finally {
    await closeWindow(windowId).catch(() => {});
    await waitForExit(program);
  }
});

test('logs that begin with one first line are each reported whole, with the last line before a move', async (t) => {
  const firstLine = 'Log started on Sun Jun 14 20:00:00 2026';
  const profile = await makeProfile({
    config: (logPath) => ({ crew: CREW, crewName: 'Veldmark', token: TOKEN, base: server.url, logPath, brand: null }),
    logLines: [firstLine, login, gameLine.loot('first_1')],
  });
  const backups = path.join(path.dirname(profile.logPath), 'logbackups');
  await mkdir(backups);
  const logText = (lines) => lines.map((line) => line + '\r\n').join('');
  // The game at a relaunch: the old log moved into the backups folder, a new one
  // with the same first line in its place.
  const relaunch = async (backupName, lines) => {
    const written = profile.logPath + '.new';
    await writeFile(written, logText([firstLine, login, ...lines]));
    await rename(profile.logPath, path.join(backups, backupName));
    await rename(written, profile.logPath);
  };
  const items = (prefix) => lootItems().filter((item) => item.startsWith(prefix));
  let program = startProgram(profile);
  let [windowId] = await programWindowsShown();

  try {
    await t.test('a crash and a relaunch between two passes: the last line and the new log', async () => {
      await waitFor(() => items('first_').length === 1, { what: 'the first log reported' });
      await appendFile(profile.logPath, logText([gameLine.loot('first_2')]));
      await relaunch('Game Build 1.log', [1, 2, 3].map((n) => gameLine.loot(`second_${n}`)));
      await waitFor(() => items('second_').length === 3 && items('first_').length === 2,
        { what: 'the last line of the first log and the whole second log reported' });
      assert.deepEqual(items('first_'), ['first_1', 'first_2']);
      assert.deepEqual(items('second_'), ['second_1', 'second_2', 'second_3']);
    });

    await t.test('a log written while the program was stopped', async () => {
      await closeWindow(windowId);
      assert.equal((await waitForExit(program)).code, 0, program.stderr());
      await relaunch('Game Build 2.log', [1, 2].map((n) => gameLine.loot(`third_${n}`)));
      program = startProgram(profile);
      [windowId] = await programWindowsShown();
      await waitFor(() => items('third_').length === 2, { what: 'the third log reported' });
      assert.deepEqual(items('third_'), ['third_1', 'third_2']);
      assert.equal(items('first_').length + items('second_').length, 5, 'nothing of the earlier logs came again');
      const rids = server.store.reports.loot.filter((r) => /^(first|second|third)_/.test(r.report.funde[0].item))
        .map((r) => r.report.rid);
      assert.equal(new Set(rids).size, 7, 'each report has an id of its own');
      assert.ok(rids.every((rid) => server.store.rids.get(rid) === 1), 'no report id came twice');
    });
  } finally {
    await closeWindow(windowId).catch(() => {});
    await waitForExit(program);
  }
});
