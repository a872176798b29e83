// The whole program under Xvfb against the reference crew server on loopback:
// the real GTK/WebKitGTK window, the real watcher, the real page.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { appendFile, mkdir, mkdtemp, readFile, realpath, rename, rm, symlink, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { promisify } from 'node:util';
import { startCrewServer } from '../../tools/crew-server/server.mjs';
import {
  APPLICATION_ID,
  BANNER_CLOSE,
  BANNER_POINT,
  DIALOG_FILL,
  DIALOG_POINT,
  MAYDAY_BUTTON,
  MAYDAY_FILL,
  CREW,
  PROGRAM,
  REPO_ROOT,
  addRecordingBrowser,
  chooseInFileDialog,
  clickWindow,
  closeWindow,
  crewServerClient,
  expectedReports,
  killWebProcess,
  makeProfile,
  maydayAtNextPoll,
  matchesReport,
  minimizeWindow,
  pixelAt,
  pressKey,
  programWindows,
  programCpuShare,
  programWindowsShown,
  readSavedSettings,
  restoreWindow,
  screenshot,
  startProgram,
  startSoundCard,
  threadWaitingForPipe,
  storedToken,
  typeInto,
  waitFor,
  waitForExit,
  windowMapped,
  writeGameLog,
} from './program.mjs';

const run = promisify(execFile);
const TOKEN = 'vdk_e2e_7f3a91';
const stamp = (second) => `<2026-06-14T19:00:${String(second).padStart(2, '0')}.000Z> `;

const LINES_BEFORE_START = [
  'Log started on Sun Jun 14 19:00:00 2026',
  stamp(1) + '[Notice] <Legacy login response> [CIG-net] User Login Success - Handle[Kestrel_Vos] - Time[3627831] [Team_GameServices][Login]',
  stamp(2) + '[Notice] <Player Selected Quantum Target - Local> CSCPlayerPilotComponent::OnQuantumTargetSelected | Player has selected point Stanton2_Crusader as their destination | DRAK_Corsair_2011946211357[2011946211357] | [Team_CGP4][Quantum]',
  stamp(3) + '[Notice] <RequestInventoryOperation> Type[Store] Request[7] ItemClass[behr_rifle_ballistic_01] ItemGEID[20000007] StoredEntity[Locker_Lorville_04] [Team_CoreGameplayFeatures][Inventory]',
];

const LINES_WHILE_RUNNING = [
  stamp(10) + '[Notice] <[Spawn Flow] CSCPlayerSpawnComponent::OnClientSpawned] Spawned! [Team_CoreGameplayFeatures][Spawn]',
  stamp(11) + '[Notice] <SHUDEvent_OnNotification> Added notification "Neuer Auftrag: <img src=x onerror="alert(1)"> & \'Daymar\' </script> aufsuchen: " [12] to queue. [Team_CoreGameplayFeatures][Missions]',
  stamp(12) + '[Notice] <RequestInventoryOperation> Type[Move] Request[8] ItemClass[crlf_medpen_01] ItemGEID[20000008] StoredEntity[Locker_Lorville_04] [Team_CoreGameplayFeatures][Inventory]',
  stamp(13) + '[Notice] <SHUDEvent_OnNotification> Added notification "Entered Hurston Dynamics Jurisdiction: " [17] to queue. New queue size: 1 [Team_CoreGameplayFeatures][UI]',
];

const AUTOSTART_BUTTON = [743, 386];
// The setup form (see setup-form.png): token field, "Durchsuchen…" and
// "Verbindung testen & speichern".
const TOKEN_FIELD = [490, 197];
const BROWSE_BUTTON = [883, 268];
const SAVE_BUTTON = [150, 317];

// The page plays its tones at a quarter of full scale (about 8,000); half of that
// is unmistakably a tone, not a stray sample.
const TONE_PEAK = 4_000;
// The alarm's banner comes about 930 ms before its last note ends (the audio
// context starts late), the held broadcast's banner about 160 ms after the hold.
const BROADCAST_HELD_MS = 770;

function reportsSoFar(received) {
  return received.filter((request) => request.method === 'POST' && request.body !== '{}');
}

// The page sends each report as soon as it has parsed the line, and requests in
// flight may overtake one another: the crew server can see them in another order.
// So each expected report must arrive exactly once, with the member's token, and
// the order the page handled them in shows in the oplog reports' "ts".
function assertReports(reports, expected) {
  assert.equal(reports.length, expected.length, JSON.stringify(reports));
  const unmatched = [...reports];
  const matched = expected.map((report) => {
    const at = unmatched.findIndex((request) => matchesReport(request, report));
    assert.ok(at >= 0, `no report matches ${JSON.stringify(report)} among ${JSON.stringify(reports)}`);
    return unmatched.splice(at, 1)[0];
  });
  assert.ok(reports.every((request) => request.authorization === `Bearer ${TOKEN}`));
  const stamps = matched.filter((request) => request.path.startsWith('/api/oplog/')).map((request) => JSON.parse(request.body).ts);
  assert.deepEqual(stamps, [...stamps].sort((a, b) => a - b), 'oplog "ts" in the order of the lines');
}

describe('the program under Xvfb', () => {
  let server;
  let crew;
  let sound;

  // The crew's static folder: its rules.json, when a test puts one there.
  let staticDir;

  before(async () => {
    staticDir = await mkdtemp(path.join(tmpdir(), 'quorvane-e2e-static-'));
    server = await startCrewServer({ tokens: [TOKEN], staticDir });
    crew = crewServerClient(server.url);
    sound = await startSoundCard();
  });
  after(() => {
    server?.close();
    if (staticDir) rm(staticDir, { recursive: true, force: true });
    sound?.close();
  });

  // Takes screenshots named `name` until one shows the MAYDAY banner; answers its file.
  const bannerShownIn = (name) => waitFor(async () => {
    const file = await screenshot(name);
    return (await pixelAt(file, ...BANNER_POINT)) === MAYDAY_FILL && file;
  }, { intervalMs: 500, what: `the MAYDAY banner (${name}.png)` });

  // Waits for a MAYDAY tone played since `since`, a Date.now() reading.
  const toneHeardSince = (since) => waitFor(() => sound.peakSince(since) > TONE_PEAK,
    { timeoutMs: 30_000, what: 'the MAYDAY tone' });

  // Waits until the crew server holds as many reports as expected, counting from
  // its `after`-th request, then checks them.
  const expectReportsToArrive = async (expected, what, after = 0) => {
    const reports = await waitFor(async () => {
      const sent = reportsSoFar((await crew.received()).slice(after));
      return sent.length >= expected.length && sent;
    }, { what });
    assertReports(reports, expected);
  };

  test('with a token and a Game.log: reports, MAYDAYs in and out, links, autostart, one instance, closing', async (t) => {
    await crew.reset();
    await crew.setMayday({ player: 'Wingmate_Ria', loc: 'Daymar', info: 'Schiff in Not', ts: Date.now() });
    const profile = await makeProfile({
      config: (logPath) => ({ crew: CREW, crewName: 'Veldmark', token: TOKEN, base: server.url, logPath, brand: null }),
      logLines: LINES_BEFORE_START,
    });
    const browser = await addRecordingBrowser(profile);
    const program = startProgram(profile, { ...browser.env, ...sound.env });
    const windows = await programWindowsShown();
    assert.equal(windows.length, 1);

    await t.test('lines already in the log reach the crew server as exact reports, stamped in order', async () => {
      const expected = await expectedReports(LINES_BEFORE_START);
      assert.ok(expected.some((report) => report.path === `/api/loot/${CREW}`), 'fixture has a loot line');
      await expectReportsToArrive(expected, 'the reports of the existing lines');
    });

    await t.test('appended lines arrive one by one as they are written', async () => {
      const expectedAll = await expectedReports([...LINES_BEFORE_START, ...LINES_WHILE_RUNNING]);
      let alreadySent = expectedAll.filter((report) => LINES_BEFORE_START.includes(report.line)).length;
      for (const line of LINES_WHILE_RUNNING) {
        const expected = expectedAll.filter((report) => report.line === line);
        assert.ok(expected.length > 0, `fixture line yields a report: ${line}`);
        const written = Date.now();
        await appendFile(profile.logPath, line + '\r\n');
        const reports = await waitFor(async () => {
          const sent = reportsSoFar(await crew.received());
          return sent.length >= alreadySent + expected.length && sent;
        }, { intervalMs: 25, timeoutMs: 10_000, what: `the report of: ${line}` });
        const latency = Date.now() - written;
        // A figure, not a verdict: the watcher's one-second pass bounds it on an idle
        // machine; bench/program-bench measures it under control.
        t.diagnostic(`${expected[0].body.type ?? 'loot'}: ${latency} ms from append to report`);
        assertReports(reports.slice(alreadySent), expected);
        alreadySent += expected.length;
      }
      const markup = expectedAll.find((report) => report.body.type === 'mission');
      assert.equal(markup.body.loc, `<img src=x onerror="alert(1)"> & 'Daymar' </script>`);
    });

    await t.test('a MAYDAY on the crew server shows as the banner', async () => {
      // A new call comes in front of the one shown at the first poll.
      await maydayAtNextPoll(crew, { player: 'Wingmate_Ria', loc: 'Daymar', info: 'Schiff in Not', ts: Date.now() });
      // The banner is drawn a moment after the poll's answer.
      const file = await bannerShownIn('mayday-banner');
      t.diagnostic(`screenshot: ${file}`);
    });

    await t.test('the Homepage button opens the crew homepage in the default browser', async () => {
      const { homepage } = JSON.parse(await readFile(path.join(REPO_ROOT, 'deploy/deployment.json'), 'utf8'));
      // Where the button sits in the crew links panel of the 1000 × 680 window
      // (see mayday-banner.png).
      await clickWindow(windows[0], 898, 498);
      const opened = await waitFor(async () => {
        const addresses = await browser.opened();
        return addresses.length > 0 && addresses;
      }, { what: 'the browser to be started' });
      assert.deepEqual(opened, [homepage]);
    });

    await t.test('a MAYDAY that comes while the window is minimized sounds, and shows when it is restored', async () => {
      // A pilot in flight has the game in front: the page keeps polling while hidden.
      // Each MAYDAY stays until closed: the calls shown so far, one after the other.
      await waitFor(async () => {
        if ((await pixelAt(await screenshot('banner-closed'), ...BANNER_POINT)) !== MAYDAY_FILL) return true;
        await clickWindow(windows[0], ...BANNER_CLOSE);
        return false;
      }, { intervalMs: 500, what: 'the banners to close' });
      await minimizeWindow(windows[0]);
      const calledAt = Date.now();
      await maydayAtNextPoll(crew, { player: 'Wingmate_Ria', loc: 'Yela', info: 'Treibstoff leer', ts: Date.now() });
      await toneHeardSince(calledAt);
      await restoreWindow(windows[0]);
      const file = await bannerShownIn('mayday-after-minimized');
      t.diagnostic(`screenshot: ${file}`);
    });

    await t.test('"MAYDAY senden", confirmed, calls the crew with the pilot and the last place the log named', async () => {
      await clickWindow(windows[0], ...MAYDAY_BUTTON);
      await waitFor(async () => (await pixelAt(await screenshot('mayday-confirm'), ...DIALOG_POINT)) === DIALOG_FILL,
        { what: 'the question before the MAYDAY goes out' });
      await pressKey('Return');
      const call = await waitFor(async () => (await crew.received())
        .find((request) => request.method === 'POST' && request.path === `/api/notruf/${CREW}`), { what: 'the MAYDAY call' });
      assert.equal(call.authorization, `Bearer ${TOKEN}`);
      assert.equal(call.body, JSON.stringify({ player: 'Kestrel_Vos', loc: 'Hurston Dynamics', info: 'Schiff in Not' }));
      await new Promise((resolve) => setTimeout(resolve, 1000));
      t.diagnostic(`screenshot: ${await screenshot('mayday-sent')}`);
    });

    await t.test('the autostart button writes the session\'s entry for this program, and a second click removes it', async () => {
      const entry = path.join(profile.configHome, 'autostart', `${APPLICATION_ID}.desktop`);
      const entryText = () => readFile(entry, 'utf8').catch(() => null);
      await clickWindow(windows[0], ...AUTOSTART_BUTTON);
      const text = await waitFor(entryText, { what: 'the autostart entry' });
      assert.match(text, /^X-GNOME-Autostart-enabled=true$/m);
      assert.ok(text.split('\n').includes(`Exec="${await realpath(PROGRAM)}" `), text);
      await clickWindow(windows[0], ...AUTOSTART_BUTTON);
      await waitFor(async () => (await entryText()) === null, { what: 'the autostart entry to be removed' });
    });

    // Long after the login line: the new page has the evening back from the
    // log (the pilot, the feed), and reports what comes after as before.
    await t.test('when the web view\'s process dies, the page comes back with the evening: the lines written since are reported once, with the pilot, and the feed and handle are shown again', async () => {
      const requestsBefore = (await crew.received()).length;
      await killWebProcess(program);
      // Written while the page is gone or still loading: they wait for it.
      const lines = [
        stamp(30) + '[Notice] <Player Selected Quantum Target - Local> CSCPlayerPilotComponent::OnQuantumTargetSelected | Player has selected point Stanton1_Lorville as their destination | DRAK_Corsair_2011946211357[2011946211357] | [Team_CGP4][Quantum]',
        stamp(31) + '[Notice] <RequestInventoryOperation> Type[Store] Request[9] ItemClass[klwe_pistol_energy_01] ItemGEID[20000009] StoredEntity[Locker_Lorville_04] [Team_CoreGameplayFeatures][Inventory]',
        stamp(40) + '[Notice] <Player Selected Quantum Target - Local> CSCPlayerPilotComponent::OnQuantumTargetSelected | Player has selected point Stanton3_Arccorp as their destination | DRAK_Corsair_2011946211357[2011946211357] | [Team_CGP4][Quantum]',
        stamp(41) + '[Notice] <RequestInventoryOperation> Type[Store] Request[10] ItemClass[grin_multitool_01] ItemGEID[20000010] StoredEntity[Locker_Lorville_04] [Team_CoreGameplayFeatures][Inventory]',
      ];
      await appendFile(profile.logPath, lines.map((line) => line + '\r\n').join(''));
      await waitFor(async () => (await crew.received()).slice(requestsBefore).some((request) => request.method === 'GET' && request.path === `/api/notruf/${CREW}`),
        { what: 'the reloaded page\'s MAYDAY poll' });
      // As the evening's log made them: the pilot of the login line long before,
      // the ship with each jump (ten seconds apart in the log, past the repeat window).
      const expected = (await expectedReports([...LINES_BEFORE_START, ...LINES_WHILE_RUNNING, ...lines]))
        .filter((report) => lines.includes(report.line));
      assert.equal(expected.length, 6);
      assert.ok(expected.every((report) => report.body.player === 'Kestrel_Vos'));
      await expectReportsToArrive(expected, 'the reports of lines written after the reload', requestsBefore);
      // The lines before, replayed for the new page, are not reported again.
      await new Promise((resolve) => setTimeout(resolve, 2000));
      assert.equal(reportsSoFar((await crew.received()).slice(requestsBefore)).length, expected.length);
      assert.match(program.stderr(), /the web view's process ended; loading the page again/);
      // The feed (its rows again, and a notice that the page came back) and
      // the handle: looked at by eye.
      t.diagnostic(`screenshot: ${await screenshot('after-web-process-died')}`);
    });

    await t.test('a second start hands over and exits 0, leaving one window as it was', async () => {
      for (const minimized of [false, true]) {
        if (minimized) await minimizeWindow(windows[0]);
        const second = startProgram(profile);
        const { code } = await waitForExit(second);
        assert.equal(code, 0, second.stderr());
        assert.deepEqual(await programWindows(), windows);
        // The running copy is asked for the focus, which a minimized window cannot take.
        await new Promise((resolve) => setTimeout(resolve, 500));
        assert.equal(await windowMapped(windows[0]), !minimized, `minimized: ${minimized}`);
      }
      await restoreWindow(windows[0]);
    });

    await t.test('closing the window ends the program with 0 while the watcher runs', async () => {
      await closeWindow(windows[0]);
      const { code } = await waitForExit(program);
      assert.equal(code, 0, program.stderr());
      assert.deepEqual(await programWindows(), []);
    });
  });

  // Starts the program with the token and a log the game has not logged in to yet
  // (so no line sounds a tone), the window never clicked; runs listen(startedAt),
  // a Date.now() reading, and closes the program either way: a copy left running
  // would take over the next start.
  const listenToAStart = async (listen) => {
    const profile = await makeProfile({
      config: (logPath) => ({ crew: CREW, crewName: 'Veldmark', token: TOKEN, base: server.url, logPath, brand: null }),
      logLines: [LINES_BEFORE_START[0]],
    });
    const startedAt = Date.now();
    const program = startProgram(profile, sound.env);
    const [windowId] = await programWindowsShown();
    try {
      await listen(startedAt);
    } finally {
      await closeWindow(windowId);
      assert.equal((await waitForExit(program)).code, 0, program.stderr());
    }
  };

  test('started before the game and never clicked, it sounds the MAYDAY tone', async () => {
    // Started with the session, the window is left behind the game.
    await crew.reset();
    await crew.setMayday({ player: 'Wingmate_Ria', loc: 'Cellin', info: 'Schilde weg', ts: Date.now() });
    await listenToAStart(toneHeardSince);
  });

  // After its last tone the page lets the audio context sleep; a banner that comes
  // while the context is going to sleep must wake it all the same. The start's
  // first poll finds a call; the broadcast's answer is held so that its banner
  // comes about when the alarm's last note ends (a few milliseconds before or after
  // on an idle machine, where the context reads "running" for less than ten after
  // it was asked to sleep).
  test('a broadcast just as the MAYDAY alarm ends: the alarm and then the chime sound', async () => {
    await crew.reset();
    await crew.setMayday({ player: 'Wingmate_Ria', loc: 'Cellin', info: 'Schilde weg', ts: Date.now() });
    await crew.setBroadcast({ id: 'e2e-chime', from: 'Command', text: 'Sammeln bei Orison' });
    await crew.faults({ count: 1, mode: 'delay', ms: BROADCAST_HELD_MS, path: `/api/broadcast/${CREW}` });
    await listenToAStart(async (startedAt) => {
      await waitFor(() => sound.peakSinceAt(startedAt, 250, 700) > TONE_PEAK,
        { timeoutMs: 30_000, what: 'the MAYDAY alarm (330 and 440 Hz)' });
      await waitFor(() => sound.peakSinceAt(startedAt, 800, 1400) > TONE_PEAK,
        { timeoutMs: 15_000, what: 'the broadcast chime (880 and 1175 Hz)' });
    });
  });

  // A start with the crew's rules document `rules` and the log `lines`; runs
  // check(profile) and closes the program either way.
  const withCrewRules = async (rules, lines, check) => {
    await crew.reset();
    await writeFile(path.join(staticDir, 'rules.json'), JSON.stringify(rules));
    const profile = await makeProfile({
      config: (logPath) => ({ crew: CREW, crewName: 'Veldmark', token: TOKEN, base: server.url, logPath, brand: null }),
      logLines: lines,
    });
    const program = startProgram(profile, sound.env);
    const [windowId] = await programWindowsShown();
    try {
      await check(profile, program);
    } finally {
      await rm(path.join(staticDir, 'rules.json'), { force: true });
      await closeWindow(windowId);
      assert.equal((await waitForExit(program)).code, 0, program.stderr());
    }
  };
  const builtInRules = async () => JSON.parse(await readFile(path.join(REPO_ROOT, 'src/core/rules.json'), 'utf8'));
  const deathLine = (second, actor) => stamp(second) + `[Notice] <[ActorState] Dead> [ACTOR STATE][SSCActorStateCVars::LogActorState] Actor '${actor}' [200000000012345] ejected from zone 'Hurston' [Team_CoreGameplayFeatures][Actor]`;

  test('a crew rules document with a pattern that does not compile: the banner says so and the built-in rules report the log', async (t) => {
    const broken = { ...(await builtInRules()), events: [{ type: 'death', pattern: "\\[ActorState\\] Dead>.*?Actor '([^']+)'(" }] };
    // No login yet: the "Bordfunk online" banner of a login would replace the one looked for.
    await withCrewRules(broken, [LINES_BEFORE_START[0]], async (profile) => {
      t.diagnostic(`screenshot: ${await bannerShownIn('crew-rules-refused')}`);
      const lines = [LINES_BEFORE_START[1], deathLine(20, 'Calindra')];
      for (const line of lines) await appendFile(profile.logPath, line + '\r\n');
      await expectReportsToArrive(await expectedReports(lines), 'the reports the built-in rules make');
    });
  });

  // WebKit's engine does not interrupt a pattern when its worker is terminated:
  // the given-up workers would keep two cores busy until the window closed. The
  // web process is ended instead, and the page comes back with the evening and
  // the built-in rules.
  test('a crew pattern that backtracks without end on a line: the line is skipped, the built-in rules report the lines after it, no core stays busy, the log goes on', async (t) => {
    const rules = await builtInRules();
    // A chain of repeats over the same text: its tries grow as a power of the run's length.
    const stuck = { ...rules, events: [...rules.events, { type: 'echo', pattern: 'ECHO a*a*a*a*a*a*a*a*a*a*a*b' }] };
    const stuckLine = stamp(21) + '[Notice] <Echo> ECHO ' + 'a'.repeat(40);
    const lines = [LINES_BEFORE_START[0], LINES_BEFORE_START[1], deathLine(20, 'Before'), stuckLine, deathLine(22, 'After')];
    await withCrewRules(stuck, lines, async (profile, program) => {
      await expectReportsToArrive(await expectedReports(lines), 'the reports of the lines around the stuck one');
      await waitFor(() => /ended for a parser worker it could not stop/.test(program.stderr()),
        { what: 'the web process to be ended for the given-up worker' });
      // A bounded check, not a speed figure: some three seconds in which the
      // program and its web processes use less than half a core.
      await waitFor(async () => (await programCpuShare(program, 3000)) < 0.5,
        { timeoutMs: 45_000, intervalMs: 0, what: 'the program to stop keeping a core busy' });
      t.diagnostic(`screenshot: ${await screenshot('crew-pattern-stuck')}`);
      const later = deathLine(40, 'Later');
      const requestsBefore = (await crew.received()).length;
      await appendFile(profile.logPath, later + '\r\n');
      await expectReportsToArrive(await expectedReports([LINES_BEFORE_START[1], later]), 'the report of a line written after it', requestsBefore);
      // The page that came back reported none of the lines before again.
      await new Promise((resolve) => setTimeout(resolve, 2000));
      assert.equal(reportsSoFar((await crew.received()).slice(requestsBefore)).length, 1);
    });
  });

  test('while the search for the log hangs on a file that never answers, the window still answers and draws; the log is followed once the search goes on', async (t) => {
    await crew.reset();
    const profile = await makeProfile({
      config: { crew: CREW, crewName: 'Veldmark', token: TOKEN, base: server.url, logPath: null, brand: null },
    });
    // The log lies in a Wine prefix that only the community helper script's
    // setting names, and that setting is a pipe nobody writes to yet: reading it
    // hangs, as a file on a stalled network mount would.
    const prefix = path.join(profile.root, 'prefix');
    const log = path.join(prefix, 'drive_c', 'Program Files', 'Roberts Space Industries', 'StarCitizen', 'LIVE', 'Game.log');
    await mkdir(path.dirname(log), { recursive: true });
    await writeFile(log, LINES_BEFORE_START.map((line) => line + '\r\n').join(''));
    const helperFolder = path.join(profile.configHome, 'starcitizen-lug');
    const stall = path.join(profile.root, 'stalled-pipe');
    await mkdir(helperFolder, { recursive: true });
    await run('mkfifo', [stall]);
    await symlink(stall, path.join(helperFolder, 'winedir.conf'));

    const program = startProgram(profile);
    const [windowId] = await programWindowsShown();
    const searchHangs = () => threadWaitingForPipe(program.child.pid);
    try {
      await waitFor(searchHangs, { what: 'the search to wait on the pipe' });
      await clickWindow(windowId, ...MAYDAY_BUTTON);
      await waitFor(async () => (await pixelAt(await screenshot('stalled-search-confirm'), ...DIALOG_POINT)) === DIALOG_FILL,
        { what: 'the question before the MAYDAY goes out, while the search hangs' });
      await pressKey('Return');
      await waitFor(async () => (await crew.received()).some((request) => request.method === 'POST' && request.path === `/api/notruf/${CREW}`),
        { what: 'the MAYDAY call, while the search hangs' });
      t.diagnostic(`screenshot: ${await bannerShownIn('stalled-search-mayday-sent')}`);
      assert.ok(searchHangs(), 'the search went on before the test let it');

      // The setting becomes a plain file, and the reader waiting on the pipe gets its line.
      const setting = path.join(helperFolder, 'winedir.conf');
      await writeFile(setting + '.new', prefix + '\n');
      await rename(setting + '.new', setting);
      const requestsBefore = (await crew.received()).length;
      await writeFile(stall, prefix + '\n');
      await expectReportsToArrive(await expectedReports(LINES_BEFORE_START), 'the reports of the log found in the prefix',
        requestsBefore);
    } finally {
      await closeWindow(windowId);
      assert.equal((await waitForExit(program)).code, 0, program.stderr());
    }
  });

  test('without a token or a Game.log the setup form opens, and what is entered there is kept', async (t) => {
    await crew.reset();
    const profile = await makeProfile({
      config: { crew: CREW, crewName: 'Veldmark', token: '', base: server.url, logPath: null, brand: null },
    });
    const first = startProgram(profile);
    const [firstWindow] = await programWindowsShown();
    await waitFor(async () => (await crew.received()).some((request) => request.path === `/api/notruf/${CREW}`),
      { what: 'the page to poll the crew server' });
    await new Promise((resolve) => setTimeout(resolve, 1500));
    t.diagnostic(`screenshot: ${await screenshot('setup-form')}`);
    assert.deepEqual((await crew.received()).filter((request) => request.method === 'POST'), []);

    // The log lies where no search looks: only the path entered finds it.
    const expected = await expectedReports(LINES_BEFORE_START);
    const reportsArrive = () => expectReportsToArrive(expected, 'the reports of the log\'s lines');

    await t.test('the token typed and the Game.log chosen in the file dialog are saved, the token in the Secret Service only', async () => {
      try {
        await writeGameLog(profile, LINES_BEFORE_START);
        await typeInto(firstWindow, ...TOKEN_FIELD, TOKEN);
        await clickWindow(firstWindow, ...BROWSE_BUTTON);
        await chooseInFileDialog(profile.logPath);
        await clickWindow(firstWindow, ...SAVE_BUTTON);
        await waitFor(async () => (await pixelAt(await screenshot('setup-saved'), ...DIALOG_POINT)) === DIALOG_FILL,
          { what: 'the notice that the settings are saved' });
        await pressKey('Return');
        await reportsArrive();
        const saved = await readSavedSettings(profile);
        assert.equal(saved.logPath, profile.logPath);
        assert.equal(saved.token, '');
        assert.equal(await storedToken(), TOKEN);
      } finally {
        await closeWindow(firstWindow);
        assert.equal((await waitForExit(first)).code, 0, first.stderr());
      }
    });

    await t.test('the next start follows the saved path with the saved token and reports only what was written since', async () => {
      await crew.reset();
      const line = LINES_WHILE_RUNNING[0];
      await appendFile(profile.logPath, line + '\r\n');
      const second = startProgram(profile);
      const [secondWindow] = await programWindowsShown();
      try {
        const expectedSince = (await expectedReports([...LINES_BEFORE_START, line])).filter((report) => report.line === line);
        await expectReportsToArrive(expectedSince, 'the report of the line written since the last start');
        // The replay of the lines reported before sends nothing: give it time to.
        await new Promise((resolve) => setTimeout(resolve, 3000));
        assertReports(reportsSoFar(await crew.received()), expectedSince);
      } finally {
        await closeWindow(secondWindow);
        assert.equal((await waitForExit(second)).code, 0, second.stderr());
      }
    });
  });
});
