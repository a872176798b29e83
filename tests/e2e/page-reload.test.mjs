// The page is the volatile part: its web process may die while the parser's
// worker is on a line. With the whole program under Xvfb and a crew rules
// document whose pattern is slow on one line, the web process is killed while
// the worker is on that line: the lines after it are reported after the
// reload, each once.
import assert from 'node:assert/strict';
import { appendFile, mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { startCrewServer } from '../../tools/crew-server/server.mjs';
import { gameLine } from '../page/fixtures/game-lines.mjs';
import {
  CREW,
  REPO_ROOT,
  closeWindow,
  crewServerClient,
  expectedReports,
  killWebProcess,
  makeProfile,
  matchesReport,
  programWindowsShown,
  screenshot,
  startProgram,
  waitFor,
  waitForExit,
  webThreadBusy,
} from './program.mjs';

const TOKEN = 'vdk_e2e_reload';

let server;
let crew;
let staticDir;

before(async () => {
  staticDir = await mkdtemp(path.join(tmpdir(), 'quorvane-e2e-static-'));
  server = await startCrewServer({ tokens: [TOKEN], staticDir });
  crew = crewServerClient(server.url);
});
after(() => {
  server?.close();
  if (staticDir) rm(staticDir, { recursive: true, force: true });
});

const reportsSince = async (count) => (await crew.received()).slice(count)
  .filter((request) => request.method === 'POST' && request.body !== '{}' && !request.path.startsWith('/api/notruf/'));

// Waits for exactly the reports `expected` among those the server got since its
// `count`-th request, each once, and for no more a moment later.
async function expectEachOnce(expected, count, what) {
  const reports = await waitFor(async () => {
    const sent = await reportsSince(count);
    return sent.length >= expected.length && sent;
  }, { timeoutMs: 30_000, what });
  await new Promise((resolve) => setTimeout(resolve, 2000));
  const settled = await reportsSince(count);
  assert.equal(settled.length, expected.length, JSON.stringify(settled));
  for (const report of expected) {
    assert.equal(reports.filter((request) => matchesReport(request, report)).length, 1, JSON.stringify(report));
  }
}

test('the web process killed while the parser\'s worker is on a slow line: the lines after it are reported after the reload, each once', async (t) => {
  await crew.reset();
  const rules = JSON.parse(await readFile(path.join(REPO_ROOT, 'src/core/rules.json'), 'utf8'));
  // A chain of repeats over one text: about a second and a half of backtracking
  // in the web engine on the line below, which is less than the parser waits
  // before it gives a line up.
  const slow = { ...rules, events: [...rules.events, { type: 'echo', pattern: 'SLOW ' + 'a*'.repeat(8) + 'b' }] };
  await writeFile(path.join(staticDir, 'rules.json'), JSON.stringify(slow));
  const login = gameLine.login('Kestrel_Vos');
  const start = ['Log started on Sun Jun 14 19:00:00 2026', login, gameLine.death('Before')];
  const profile = await makeProfile({
    config: (logPath) => ({ crew: CREW, crewName: 'Veldmark', token: TOKEN, base: server.url, logPath, brand: null }),
    logLines: start,
  });
  const program = startProgram(profile);
  const [windowId] = await programWindowsShown();
  try {
    await expectEachOnce(await expectedReports(start), 0, 'the report of the line before');
    const requestsBefore = (await crew.received()).length;
    const slowLine = gameLine.noise().replace('<Vehicle Control Flow>', '<Echo> SLOW ' + 'a'.repeat(50));
    const afterSlow = [gameLine.death('After'), gameLine.loot('grin_multitool_01'), gameLine.jurisdiction('Crusader')];
    await appendFile(profile.logPath, [slowLine, ...afterSlow].map((line) => line + '\r\n').join(''));
    await webThreadBusy(program);
    killWebProcess(program);
    const expected = (await expectedReports([login, slowLine, ...afterSlow])).filter((report) => afterSlow.includes(report.line));
    assert.equal(expected.length, afterSlow.length);
    await expectEachOnce(expected, requestsBefore, 'the reports of the lines after the slow one');
    assert.match(program.stderr(), /the web view's process ended; loading the page again/);
    t.diagnostic(`screenshot: ${await screenshot('reloaded-after-slow-line')}`);
  } finally {
    await rm(path.join(staticDir, 'rules.json'), { force: true });
    await closeWindow(windowId);
    assert.equal((await waitForExit(program)).code, 0, program.stderr());
  }
});
