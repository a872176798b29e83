// The program as the Debian package installed it (QUORVANE_PROGRAM, /usr/bin/quorvane
// when the package stage ran as root): it starts under Xvfb to its setup form, and
// the autostart entry it writes names the installed program.
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { startCrewServer } from '../../tools/crew-server/server.mjs';
import {
  APPLICATION_ID,
  CREW,
  PROGRAM,
  clickWindow,
  closeWindow,
  makeProfile,
  pixelAt,
  programWindowsShown,
  screenshot,
  startProgram,
  waitFor,
  waitForExit,
} from '../e2e/program.mjs';

// In the 1000 × 680 window (see installed-setup-form.png): a point of the setup
// form's token field and its fill, the left edge of its "Verbindung testen &
// speichern" button and its colour, and the autostart button below the form.
const TOKEN_FIELD = [490, 197];
const FIELD_FILL = 'srgb(10,22,34)';
const SAVE_BUTTON_EDGE = [29, 317];
const BUTTON_EDGE = 'srgb(57,198,230)';
const AUTOSTART_BUTTON = [277, 645];

let server;
before(async () => {
  server = await startCrewServer();
});
after(() => server?.close());

test('the installed program opens its setup form, and its autostart entry names the installed program', async () => {
  assert.ok(!PROGRAM.includes('/build/'), `QUORVANE_PROGRAM must name the installed program, not ${PROGRAM}`);
  const profile = await makeProfile({
    config: { crew: CREW, crewName: 'Veldmark', token: '', base: server.url, logPath: null, brand: null },
  });
  const program = startProgram(profile);
  const [window] = await programWindowsShown();
  try {
    await waitFor(async () => {
      const shot = await screenshot('installed-setup-form', window);
      return (await pixelAt(shot, ...TOKEN_FIELD)) === FIELD_FILL && (await pixelAt(shot, ...SAVE_BUTTON_EDGE)) === BUTTON_EDGE;
    }, { intervalMs: 500, what: 'the setup form (installed-setup-form.png)' });

    const entry = path.join(profile.configHome, 'autostart', `${APPLICATION_ID}.desktop`);
    await clickWindow(window, ...AUTOSTART_BUTTON);
    const text = await waitFor(() => readFile(entry, 'utf8').catch(() => null), { what: 'the autostart entry' });
    assert.ok(text.split('\n').includes(`Exec="${PROGRAM}" `), text);
  } finally {
    await closeWindow(window);
    assert.equal((await waitForExit(program)).code, 0, program.stderr());
  }
});
