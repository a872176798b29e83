// The rules keeper's check as a person runs it: on small logs made for it, on
// the built-in rules, on documents the client would refuse and on slow ones.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdtemp, mkdir, writeFile, rm, readFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { gameLine } from '../../tests/page/fixtures/game-lines.mjs';
import { startCrewServer } from '../crew-server/server.mjs';

const HERE = path.dirname(fileURLToPath(import.meta.url));
const BUILT_IN = path.join(HERE, '../../src/core/rules.json');
const builtIn = JSON.parse(await readFile(BUILT_IN, 'utf8'));

// Lines a second apart, so the repeat window (4 s) holds back only what it should.
const at = (second, line) => line.replace(/^<[^>]+>/, `<2026-06-14T19:22:${String(second).padStart(2, '0')}.000Z>`);
const SESSION = [
  at(0, gameLine.login('Ostrel')),
  at(1, gameLine.death('Calindra')),
  at(2, gameLine.death('Calindra')),
  at(9, gameLine.death('Calindra')),
  at(10, gameLine.jurisdiction('Hurston')),
  at(11, gameLine.noise()),
  at(12, gameLine.noise()),
];
const SECOND_SESSION = [at(0, gameLine.login('Kestrel')), at(1, gameLine.loot('recycled_material'))];

let dir;
before(async () => {
  dir = await mkdtemp(path.join(tmpdir(), 'rules-check-'));
  await mkdir(path.join(dir, 'logbackups'));
  await writeFile(path.join(dir, 'Game.log'), SESSION.join('\r\n') + '\r\n');
  await writeFile(path.join(dir, 'logbackups', 'Game Build(1) 14 Jun 26.log'), SECOND_SESSION.join('\n'));
});
after(() => rm(dir, { recursive: true, force: true }));

function check(...args) {
  return new Promise((resolve) => {
    execFile(process.execPath, [path.join(HERE, 'rules-check.mjs'), ...args], { timeout: 60000 }, (error, stdout, stderr) =>
      resolve({ status: error ? error.code : 0, stdout, stderr }));
  });
}
const rulesFile = async (name, document) => {
  const file = path.join(dir, name);
  await writeFile(file, typeof document === 'string' ? document : JSON.stringify(document));
  return file;
};

test('the built-in rules on a log and a logbackups folder: summary first, then each rule with its counts and examples', async () => {
  const { status, stdout } = await check(BUILT_IN, path.join(dir, 'Game.log'), path.join(dir, 'logbackups'));
  assert.equal(status, 0, stdout);
  const [first, second, third] = stdout.split('\n');
  assert.match(first, /: in Ordnung$/);
  assert.match(second, /^ {2}9 Zeilen aus 2 Log\(s\), \d+ Zeilen\/s, 4 Events$/);
  assert.equal(third, '  Handles: Ostrel, Kestrel');
  // The death three times: the second within the repeat window, the third after it.
  assert.match(stdout, /\[7\] death .*\n {6}3 Zeilen getroffen, 2 Events nach den Fenstern\n {6}Game\.log:2 {2}→ death "Calindra" \(Ostrel\)/);
  assert.match(stdout, /\[9\] loot .*\n {6}1 Zeilen getroffen, 1 Events .*\n {6}Game Build\(1\) 14 Jun 26\.log:2 {2}→ loot "recycled_material" \(Kestrel\)/);
  assert.match(stdout, /Zeilen ohne Regel, nach <Tag>:\n +2 {2}<Vehicle Control Flow>\n/);
});

test('--json carries the same figures for a crew\'s own checks', async () => {
  const { status, stdout } = await check('--json', BUILT_IN, path.join(dir, 'Game.log'));
  assert.equal(status, 0);
  const report = JSON.parse(stdout);
  assert.equal(report.refused, false);
  assert.deepEqual(report.handles, ['Ostrel']);
  assert.deepEqual(report.rules.map((rule) => [rule.type, rule.matched, rule.events]).filter(([, matched]) => matched > 0), [['region', 1, 1], ['death', 3, 2]]);
  assert.deepEqual(report.unmatched, [{ tag: 'Vehicle Control Flow', count: 2 }]);
  assert.deepEqual(report.slow, []);
});

test('every problem the client would refuse a document for, with the engine\'s message; exit status 2', async () => {
  const cases = [
    ['not JSON', '{"handle": ', [/^kein JSON: /]],
    ['no "handle"', { events: [] }, [/"handle" object is missing/]],
    ['two patterns that do not compile', { handle: { login: 'Handle\\[(\\w+' }, events: [{ type: 'x', pattern: 'a[' }] },
      [/^handle\.login kompiliert nicht: Invalid regular expression: .*Unterminated group/, /^events\[0\]\.pattern kompiliert nicht: .*Unterminated character class/]],
  ];
  for (const [name, document, expected] of cases) {
    const { status, stdout } = await check('--json', await rulesFile('refused.json', document), path.join(dir, 'Game.log'));
    assert.equal(status, 2, name);
    const { refused, problems } = JSON.parse(stdout);
    assert.equal(refused, true, name);
    assert.equal(problems.length, expected.length, name + ': ' + problems);
    expected.forEach((pattern, i) => assert.match(problems[i], pattern, name));
  }
  const { stdout } = await check(await rulesFile('refused.json', { events: [] }), path.join(dir, 'Game.log'));
  assert.match(stdout.split('\n')[0], /ABGELEHNT/);
});

test('a pattern that backtracks is named slow, with the line it did not finish; the others still run; exit status 1', async () => {
  const slow = { ...builtIn, events: [...builtIn.events, { type: 'echo', pattern: 'a*a*a*a*a*a*a*a*a*a*b' }] };
  const stuckLine = at(13, 'a'.repeat(40));
  await writeFile(path.join(dir, 'slow.log'), [...SESSION, stuckLine].join('\n'));
  const { status, stdout } = await check('--json', await rulesFile('slow.json', slow), path.join(dir, 'slow.log'));
  assert.equal(status, 1);
  const report = JSON.parse(stdout);
  assert.deepEqual(report.slow.map((entry) => entry.where), ['events[11].pattern']);
  assert.equal(report.slow[0].stuck.line, stuckLine);
  assert.equal(report.slow[0].stuck.source, 'slow.log:8');
  assert.deepEqual(report.skippedLines, [stuckLine]);
  assert.equal(report.events, 3);
});

test('a pattern slow only on lines made to make it backtrack is found on a log where it is fast', async () => {
  const slow = { ...builtIn, events: [...builtIn.events, { type: 'echo', pattern: 'Echo (x+x+)+y' }] };
  const { status, stdout } = await check(await rulesFile('slow2.json', slow), path.join(dir, 'Game.log'));
  assert.equal(status, 1);
  assert.match(stdout.split('\n')[0], /LANGSAM – 1 Muster/);
  assert.match(stdout, /Langsame Muster:\n {2}events\[11\]\.pattern {2}"Echo \(x\+x\+\)\+y"\n {4}(> \d+ ms, abgebrochen|\d+ ms) \(erzeugt\): Echo xxxx/);
});

test('--against an older document: the events that appear, disappear and change', async () => {
  const renamed = structuredClone(builtIn);
  renamed.events.find((rule) => rule.type === 'death').pattern = "\\[ActorState\\] Dead>.*?Actor '([^']{1,4})";
  renamed.events.push({ type: 'sighting', pattern: 'releasing control token' });
  renamed.events = renamed.events.filter((rule) => rule.type !== 'loot');
  const { status, stdout } = await check('--json', '--against', BUILT_IN, await rulesFile('new.json', renamed), path.join(dir, 'Game.log'), path.join(dir, 'logbackups'));
  assert.equal(status, 0);
  const { against } = JSON.parse(stdout);
  // The second sighting a second later falls in the repeat window.
  assert.deepEqual(against.appear.map((e) => [e.where, e.event.type]), [['Game.log:6', 'sighting']]);
  assert.deepEqual(against.disappear.map((e) => [e.where, e.event.type]), [['Game Build(1) 14 Jun 26.log:2', 'loot']]);
  assert.deepEqual(against.change.map((e) => [e.where, e.before.loc, e.after.loc]), [['Game.log:2', 'Calindra', 'Cali'], ['Game.log:4', 'Calindra', 'Cali']]);
});

test('the crew server\'s address instead of a file', async () => {
  const staticDir = path.join(dir, 'static');
  await mkdir(staticDir, { recursive: true });
  await writeFile(path.join(staticDir, 'rules.json'), JSON.stringify({ events: [] }));
  const server = await startCrewServer({ staticDir });
  try {
    const { status, stdout } = await check('--json', server.url, path.join(dir, 'Game.log'));
    assert.equal(status, 2);
    assert.match(JSON.parse(stdout).problems[0], /"handle"/);
  } finally {
    await server.close();
  }
});
