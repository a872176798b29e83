// Line parser on the built-in rules and on small hand-made documents.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import vm from 'node:vm';

const parserPath = new URL('../../src/core/parser.js', import.meta.url);
const rulesPath = new URL('../../src/core/rules.json', import.meta.url);

// Loaded the way the page loads it: a plain script whose global is makeParser.
vm.runInThisContext(readFileSync(parserPath, 'utf8'), { filename: parserPath.pathname });
const { makeParser } = globalThis;
const rulesText = readFileSync(rulesPath, 'utf8');
const builtInRules = () => JSON.parse(rulesText);

const T0 = Date.UTC(2026, 5, 14, 19, 22, 1, 123);

function clockedParser(rules = builtInRules()) {
  const clock = { ms: T0 };
  const parser = makeParser(rules, { now: () => clock.ms });
  return { parser, clock };
}

function stamp(offsetMs = 0) {
  return '<' + new Date(T0 + offsetMs).toISOString() + '>';
}

// The line as the game would have written it `offsetMs` after T0, or with no stamp.
const at = (offsetMs, text) => text.replace(/^<[^>]*>/, stamp(offsetMs));
const unstamped = (text) => text.replace(/^<[^>]*> /, '');

const HANDLE = 'Kestrel_Vos';
const line = {
  login: (handle = HANDLE) =>
    `${stamp()} [Notice] <Legacy login response> [CIG-net] User Login Success - Handle[${handle}] - Time[3627831] [Team_GameServices][Login]`,
  character: (handle) =>
    `${stamp()} [Notice] <AccountLoginCharacterStatus_Character> Character: createdAt 1700000000000 - updatedAt 1718390000000 - geid 200000000012345 - accountId 1234567 - name ${handle} - state STATE_CURRENT [Team_GameServices][Login]`,
  selectTarget: (vehicle = 'DRAK_Corsair', point = 'Stanton1_Hurston') =>
    `${stamp()} [Notice] <Player Selected Quantum Target - Local> CSCPlayerPilotComponent::OnQuantumTargetSelected | Player has selected point ${point} as their destination | ${vehicle}_2011946211357[2011946211357] | [Team_CGP4][Quantum]`,
  fuelRequest: (vehicle = 'KRIG_L22_AlphaWolf', point = 'Stanton1_Hurston') =>
    `${stamp()} [Notice] <Player Requested Fuel to Quantum Target - Server Routing> fuel calculation to destination ${point} requested | ${vehicle}_2011946211357[2011946211357] | [Team_CGP4][Quantum]`,
  route: (vehicle = 'RSI_Aurora_MR') =>
    `${stamp()} [Notice] <CSCItemNavigation::CalculateRoute> Route from Stanton1_Hurston to Stanton1_L1 computed | ${vehicle}_9000000123[9000000123] | [Team_CGP4][Quantum]`,
  arrived: (vehicle = 'AEGS_Gladius') =>
    `${stamp()} [Notice] <Quantum Drive Arrived - Arrived at Final Destination> CSCQuantumDrive::OnArrived | ${vehicle}_2011946211357[2011946211357] | [Team_CGP4][Quantum]`,
  jurisdiction: (name) =>
    `${stamp()} [Notice] <SHUDEvent_OnNotification> Added notification "Entered ${name} Jurisdiction: " [17] to queue. New queue size: 1 [Team_CoreGameplayFeatures][UI]`,
  streaming: (cells, name) =>
    `${stamp()} [Notice] <StatObjLoad> ObjectContainer streaming cells: ${cells} [zone: 0x1f2a] name: OOC_${name} [Team_Engine][Streaming]`,
  spawn: () =>
    `${stamp()} [Notice] <[Spawn Flow] CSCPlayerSpawnComponent::OnClientSpawned] Spawned! [Team_CoreGameplayFeatures][Spawn]`,
  death: (actor) =>
    `${stamp()} [Notice] <[ActorState] Dead> [ACTOR STATE][SSCActorStateCVars::LogActorState] Actor '${actor}' [200000000012345] ejected from zone 'Hurston' [Team_CoreGameplayFeatures][Actor]`,
  disconnect: (causes) =>
    `${stamp()} [Notice] <Channel Disconnected> ${causes.map((c) => `cause=${c}`).join(' ')} reason="connection lost" [Team_Network][Network]`,
  loot: (kind, itemClass, stored = 'Locker_Lorville_04') =>
    `${stamp()} [Notice] <RequestInventoryOperation> Type[${kind}] Request[7731] ItemClass[${itemClass}] ItemGEID[200000000998877] StoredEntity[${stored}] [Team_CoreGameplayFeatures][Inventory]`,
  mission: (text) =>
    `${stamp()} [Notice] <SHUDEvent_OnNotification> Added notification "${text}: " [12] to queue. [Team_CoreGameplayFeatures][Missions]`,
  noise: () =>
    `${stamp()} [Notice] <Vehicle Control Flow> CVehicleMovementBase::SetDriver: Local client node [200000000012345] releasing control token for 'AEGS_Gladius_2011946211357' [Team_VehicleFeatures][Vehicle]`,
};

const ev = (type, loc, detail = loc) => ({ type, player: HANDLE, loc, detail });
const vehicle = (loc) => ({ type: 'vehicle', player: HANDLE, loc });

function loggedIn(rules) {
  const made = clockedParser(rules);
  made.parser.processLine(line.login());
  return made;
}

describe('built-in rules on game lines', () => {
  const cases = [
    ['quantum target selected', line.selectTarget(), [vehicle('Corsair'), ev('jump_target', 'Stanton1_Hurston')]],
    ['fuel requested for a target', line.fuelRequest(), [vehicle('L-22 Alpha Wolf'), ev('jump_target', 'Stanton1_Hurston')]],
    ['route calculated', line.route(), [vehicle('Aurora MR')]],
    ['quantum arrival: vehicle first, then arrival', line.arrived(), [vehicle('Gladius'), ev('jump_arrived', null)]],
    ['jurisdiction of several words', line.jurisdiction('Hurston Dynamics'), [ev('region', 'Hurston Dynamics')]],
    ['"Industries" is not part of the region', line.jurisdiction('Crusader Industries'), [ev('region', 'Crusader')]],
    ['streaming container with cells', line.streaming(12, 'Stanton2b_Daymar'), [ev('region', 'Stanton2b_Daymar')]],
    ['streaming container with no cells', line.streaming(0, 'Stanton2b_Daymar'), []],
    ['spawn', line.spawn(), [ev('spawn', null)]],
    ['death', line.death('Kestrel_Vos'), [ev('death', 'Kestrel_Vos')]],
    ['disconnect with a cause', line.disconnect([30018]), [ev('thirtyk', '30018')]],
    ['disconnect: the last cause counts', line.disconnect([11, 30000]), [ev('thirtyk', '30000')]],
    ['disconnect with cause 30010', line.disconnect([30010]), []],
    ['30010 anywhere as a whole word', line.disconnect([30018]) + ' code 30010', []],
    ['30010 inside a longer number', line.disconnect([300101]), [ev('thirtyk', '300101')]],
    ['loot stored', line.loot('Store', 'behr_rifle_ballistic_01'), [ev('loot', 'behr_rifle_ballistic_01')]],
    ['loot moved', line.loot('Move', 'wpn_ksar_pistol_energy_01'), [ev('loot', 'wpn_ksar_pistol_energy_01')]],
    ['loot with an empty stored entity', line.loot('Store', 'ammo_box', ''), [ev('loot', 'ammo_box')]],
    ['loot of another operation', line.loot('Drop', 'behr_rifle_ballistic_01'), []],
    ['loot item class not lower case', line.loot('Store', 'Behr_Rifle'), []],
    ['new mission', line.mission('Neuer Auftrag: Lorville Gate 4 aufsuchen'), [ev('mission', 'Lorville Gate 4')]],
    ['mission completed', line.mission('Abgeschlossen: Area18 aufsuchen und aufsuchen'), [ev('mission', 'Area18')]],
    ['ordinary noise', line.noise(), []],
    ['empty line', '', []],
  ];
  for (const [name, text, expected] of cases) {
    test(name, () => {
      const { parser } = loggedIn();
      assert.deepEqual(parser.processLine(text), expected);
    });
  }
});

describe('handle', () => {
  test('first login has no previous handle, a later one names it', () => {
    const { parser } = clockedParser();
    assert.deepEqual(parser.processLine(line.login('Alpha')), [
      { type: '_handle', player: 'Alpha', prev: null, handleChanged: true },
    ]);
    assert.deepEqual(parser.processLine(line.login('Bravo')), [
      { type: '_handle', player: 'Bravo', prev: 'Alpha', handleChanged: true },
    ]);
    assert.equal(parser.getHandle(), 'Bravo');
  });

  test('a handle differing only in case is a change', () => {
    const { parser } = loggedIn();
    const events = parser.processLine(line.login(HANDLE.toUpperCase()));
    assert.deepEqual(events, [{ type: '_handle', player: 'KESTREL_VOS', prev: HANDLE, handleChanged: true }]);
  });

  test('a character line sets the handle when no login line came', () => {
    const { parser } = clockedParser();
    assert.deepEqual(parser.processLine(line.character('Mira-7')), [
      { type: '_handle', player: 'Mira-7', prev: null, handleChanged: true },
    ]);
  });

  test('a line that changes the handle yields only the handle event', () => {
    const { parser } = loggedIn();
    const events = parser.processLine(`${line.login('Bravo')} ${line.spawn()}`);
    assert.deepEqual(events.map((e) => e.type), ['_handle']);
  });

  test('a login line repeating the current handle goes on to the event rules', () => {
    const { parser } = loggedIn();
    assert.deepEqual(parser.processLine(`${line.login()} ${line.spawn()}`), [ev('spawn', null)]);
  });

  describe('an unusable login match does not fall back to the character pattern', () => {
    const rules = {
      handle: { login: String.raw`Handle\[([A-Za-z0-9_]*)\]`, character: 'name ([A-Za-z]+) - state' },
    };
    const cases = [
      ['empty group 1', null, 'Handle[] name Other - state', null],
      ['the current handle', 'Same', 'Handle[Same] name Other - state', 'Same'],
    ];
    for (const [name, start, text, after] of cases) {
      test(name, () => {
        const parser = makeParser(rules);
        if (start) parser.setHandle(start);
        assert.deepEqual(parser.processLine(text), []);
        assert.equal(parser.getHandle(), after);
      });
    }
  });

  test('lines before the first handle yield nothing and leave no trace', () => {
    const { parser, clock } = clockedParser();
    const early = [line.jurisdiction('Hurston Dynamics'), line.arrived(), line.selectTarget()];
    for (const text of early) assert.deepEqual(parser.processLine(text), []);
    parser.processLine(line.login());
    clock.ms += 1;
    const types = early.flatMap((text) => parser.processLine(text).map((e) => e.type));
    assert.deepEqual(types, ['region', 'vehicle', 'jump_arrived', 'vehicle', 'jump_target']);
  });

  test('before the first handle no event rule runs', () => {
    // A rule that is slow on some long line must not hold the page before a login.
    const ran = new Set();
    const NativeRegExp = globalThis.RegExp;
    globalThis.RegExp = class extends NativeRegExp {
      exec(text) {
        ran.add(this.source);
        return super.exec(text);
      }
    };
    let parser;
    try {
      parser = makeParser(builtInRules());
    } finally {
      globalThis.RegExp = NativeRegExp;
    }
    // The last line holds the login pattern's text but no handle: that pattern runs.
    for (const text of [line.jurisdiction('Hurston Dynamics'), line.arrived(), 'noise', 'Handle[]']) parser.processLine(text);
    const { login, character } = builtInRules().handle;
    const handlePatterns = [login, character].map((source) => new NativeRegExp(source).source);
    assert.ok(ran.has(handlePatterns[0]));
    assert.deepEqual([...ran].filter((source) => !handlePatterns.includes(source)), []);
  });

  test('setHandle sets and clears without an event', () => {
    const { parser } = clockedParser();
    parser.setHandle('Manual');
    assert.equal(parser.getHandle(), 'Manual');
    assert.deepEqual(parser.processLine(line.spawn()), [{ type: 'spawn', player: 'Manual', loc: null, detail: null }]);
    parser.setHandle('');
    assert.equal(parser.getHandle(), null);
    assert.deepEqual(parser.processLine(line.death('x')), []);
    assert.deepEqual(parser.processLine(line.login('Manual')).map((e) => e.prev), [null]);
  });
});

describe('repeat and region windows', () => {
  // Each step: [ms after the start in the line's stamp, line], all parsed at
  // once (the parser's own clock stands still, as when a backlog is read);
  // expected: the types that came out at each step.
  const timelines = [
    [
      'same vehicle at 0, 3000, 5000 ms: the suppressed one does not extend the window',
      [[0, line.route()], [3000, line.route()], [5000, line.route()]],
      [['vehicle'], [], ['vehicle']],
    ],
    [
      'same key exactly 4000 ms after the last passed one passes',
      [[0, line.spawn()], [3999, line.spawn()], [4000, line.spawn()]],
      [['spawn'], [], ['spawn']],
    ],
    [
      'both jump_target lines for one destination share the window',
      [[0, line.selectTarget('ANVL_Carrack')], [800, line.fuelRequest('ANVL_Carrack')], [4800, line.fuelRequest('ANVL_Carrack')]],
      [['vehicle', 'jump_target'], [], ['vehicle', 'jump_target']],
    ],
    [
      'another destination is another key',
      [[0, line.selectTarget('ANVL_Carrack', 'Stanton2_Crusader')], [100, line.selectTarget('ANVL_Carrack', 'Stanton4_Microtech')]],
      [['vehicle', 'jump_target'], ['jump_target']],
    ],
    [
      'codes that translate to one ship share the key',
      [[0, line.route('DRAK_Corsair')], [100, line.route('DRAK_CORSAIR')]],
      [['vehicle'], []],
    ],
    [
      'regions A 0 s, B 3 s, B 7 s, A 8 s, A 14 s',
      [
        [0, line.jurisdiction('Hurston Dynamics')],
        [3000, line.streaming(4, 'Stanton1_Lorville')],
        [7000, line.streaming(4, 'Stanton1_Lorville')],
        [8000, line.jurisdiction('Hurston Dynamics')],
        [14000, line.jurisdiction('Hurston Dynamics')],
      ],
      [['region'], [], ['region'], [], ['region']],
    ],
    [
      'the same region is dropped until another has passed',
      [
        [0, line.jurisdiction('Hurston Dynamics')],
        [600000, line.jurisdiction('Hurston Dynamics')],
        [601000, line.jurisdiction('Crusader')],
        [607000, line.jurisdiction('Hurston Dynamics')],
      ],
      [['region'], [], ['region'], ['region']],
    ],
  ];
  for (const [name, steps, expected] of timelines) {
    test(name, () => {
      const { parser } = loggedIn();
      const got = steps.map(([ms, text]) => parser.processLine(at(ms, text)).map((e) => e.type));
      assert.deepEqual(got, expected);
    });
  }

  test('lines without a stamp count on the last stamp, and on the steady clock before any', () => {
    const { parser, clock } = clockedParser();
    clock.ms = 0;
    const types = (text) => parser.processLine(text).map((e) => e.type);
    parser.processLine(unstamped(line.login()));
    assert.equal(parser.lineTime(), null);
    assert.deepEqual(types(unstamped(line.spawn())), ['spawn']);
    clock.ms = 3000;
    assert.deepEqual(types(unstamped(line.spawn())), []);
    clock.ms = 4000;
    assert.deepEqual(types(unstamped(line.spawn())), ['spawn']);
    // From the first stamp on, the steady clock no longer counts.
    assert.deepEqual(types(at(0, line.death('x'))), ['death']);
    assert.equal(parser.lineTime(), T0);
    clock.ms = 60_000;
    assert.deepEqual(types(unstamped(line.death('x'))), []);
    assert.equal(parser.lineTime(), T0);
    assert.deepEqual(types(at(4000, line.death('x'))), ['death']);
    assert.equal(parser.lineTime(), T0 + 4000);
    // A line that only begins like a stamp keeps the last real one.
    parser.processLine('<not a time> ' + line.noise());
    assert.equal(parser.lineTime(), T0 + 4000);
  });

  test("the game's clock set back two hours holds back no repeat and no region", () => {
    const { parser } = loggedIn();
    const types = (ms, text) => parser.processLine(at(ms, text)).map((e) => e.type);
    assert.deepEqual(types(0, line.spawn()), ['spawn']);
    assert.deepEqual(types(0, line.jurisdiction('Crusader')), ['region']);
    const back = -2 * 3600 * 1000;
    assert.deepEqual(types(back, line.spawn()), ['spawn']);
    assert.deepEqual(types(back + 1000, line.jurisdiction('Hurston Dynamics')), ['region']);
    // The windows run on from the earlier time.
    assert.deepEqual(types(back + 2000, line.spawn()), []);
    assert.deepEqual(types(back + 4000, line.spawn()), ['spawn']);
  });

  test('a region at the clock start passes, one without location does not', () => {
    const rules = { handle: { login: 'Handle\\[(\\w+)\\]' }, events: [{ type: 'region', pattern: 'Zone(?: (\\w+))?', group: 1 }] };
    const { parser } = loggedIn(rules);
    assert.deepEqual(parser.processLine('Zone'), []);
    assert.deepEqual(parser.processLine('Zone Alpha'), [ev('region', 'Alpha')]);
  });
});

describe('captured values', () => {
  const rules = {
    handle: { login: String.raw`Handle\[([A-Za-z0-9_-]+)\]` },
    events: [
      { type: 'place', pattern: 'Ort:(.*);', group: 1 },
      { type: 'target', trigger: 'Ziel', extract: 'Ziel=(.*);' },
      { type: 'ping', trigger: 'Ping' },
      { type: 'either', pattern: 'Either (?:a(\\d)|b)', group: 1 },
      { type: 'both', trigger: 'Both', pattern: 'Both (\\w+)', extract: 'Both (\\w+)', group: 1 },
    ],
  };
  const cases = [
    ['pattern rule: loc trimmed, detail untrimmed', 'Ort:   Area 18  ;', [ev('place', 'Area 18', '   Area 18  ')]],
    ['trigger rule value is not trimmed', 'Ziel=  Lorville ;', [{ type: 'target', player: HANDLE, loc: '  Lorville ' }]],
    ['trigger rule without extract carries no location', 'Ping', [{ type: 'ping', player: HANDLE }]],
    ['group that took no part has no value', 'Either b', [ev('either', null)]],
    ['a rule with trigger and pattern is a trigger rule', 'Both Yes', [{ type: 'both', player: HANDLE, loc: 'Yes' }]],
  ];
  for (const [name, text, expected] of cases) {
    test(name, () => {
      const { parser } = loggedIn(rules);
      assert.deepEqual(parser.processLine(text), expected);
    });
  }
});

describe('vehicle translation', () => {
  const withMapping = (vehicleMapping) => ({ ...builtInRules(), vehicleMapping });
  const cases = [
    ['mapped code in the line case', builtInRules(), 'DRAK_Corsair', 'Corsair'],
    ['mapped code in capitals', builtInRules(), 'AEGS_GLADIUS', 'Gladius'],
    ['unknown code stays as captured', builtInRules(), 'ANVL_Carrack', 'ANVL_Carrack'],
    ['empty entry counts as none', withMapping({ anvl_carrack: '' }), 'ANVL_Carrack', 'ANVL_Carrack'],
    ['only a comment', withMapping({ _kommentar: 'leer' }), 'DRAK_Corsair', 'DRAK_Corsair'],
    ['later key differing in case wins', withMapping({ DRAK_Corsair: 'Alt', drak_corsair: 'Neu' }), 'DRAK_CORSAIR', 'Neu'],
    ['later empty entry removes an earlier one', withMapping({ DRAK_Corsair: 'Alt', drak_corsair: '' }), 'DRAK_Corsair', 'DRAK_Corsair'],
    ['entry shaped like an object key', withMapping({ aegs_constructor: 'Ok' }), 'AEGS_Constructor', 'Ok'],
    ['inherited object member is no entry', withMapping({}), 'AEGS_constructor', 'AEGS_constructor'],
  ];
  for (const [name, rules, code, expected] of cases) {
    test(name, () => {
      const { parser } = loggedIn(rules);
      assert.deepEqual(parser.processLine(line.route(code)), [vehicle(expected)]);
    });
  }

  test('"_kommentar" never becomes an entry', () => {
    const rules = {
      handle: { login: String.raw`Handle\[(\w+)\]` },
      events: [{ type: 'vehicle', trigger: 'Ship', extract: 'Ship (\\S+)', mapVia: 'vehicleMapping' }],
      vehicleMapping: { _kommentar: 'Kommentar' },
    };
    const { parser } = loggedIn(rules);
    assert.deepEqual(parser.processLine('Ship _KOMMENTAR'), [vehicle('_KOMMENTAR')]);
  });
});

describe('rules documents', () => {
  const login = String.raw`Handle\[(\w+)\]`;
  const malformed = [
    ['no "handle"', { events: [] }, /"handle" object is missing/],
    ['"handle" is not an object', { handle: 'Handle' }, /"handle" object is missing/],
    ['"handle" without login', { handle: { character: 'name (\\w+)' } }, /handle\.login is missing/],
    ['login does not compile', { handle: { login: 'Handle[(' } }, /handle\.login does not compile/],
    ['character does not compile', { handle: { login, character: '(?<' } }, /handle\.character does not compile/],
    ['event pattern does not compile', { handle: { login }, events: [{ type: 'a', pattern: 'x(' }] }, /events\[0\]\.pattern/],
    ['unused skipIfMatches does not compile', { handle: { login }, events: [{ type: 'a', trigger: 'x', skipIfMatches: '*' }] }, /events\[0\]\.skipIfMatches/],
    ['rule with neither trigger nor pattern', { handle: { login }, events: [{ type: 'a', group: 1 }] }, /neither trigger nor pattern/],
    ['rule without type', { handle: { login }, events: [{ pattern: 'x' }] }, /events\[0\]\.type is missing/],
    ['"events" is not a list', { handle: { login }, events: { type: 'a' } }, /"events" is not an array/],
    ['pattern that is not text', { handle: { login: 5 } }, /handle\.login is not text/],
  ];
  for (const [name, rules, message] of malformed) {
    test(`refused: ${name}`, () => {
      assert.throws(() => makeParser(rules), message);
    });
  }

  // A pattern runs only on lines holding the plain text every match of it
  // contains, read from the pattern: that must never cost a rule its match.
  test('a rule yields its event on exactly the lines its pattern matches, whatever the pattern is made of', () => {
    const patterns = [
      'ab?cde', 'x{2}yz', 'abc{0}def', 'ab*c+d', 'ab+?cd', 'a{2,}bc{1,3}', '{x}yz',
      '[(|]abc', 'abc[^]]def', String.raw`p[\]]q`, 'Alpha|Bravo', '(?:one|two) three|four',
      String.raw`\.\*end`, String.raw`\x41bc`, String.raw`\u0041pple`, String.raw`\cJabc`, String.raw`a\sbcd`,
      String.raw`\bword\b`, '^start', 'end$', '(?<=pre)post', '(?!nope)yes', 'Ä+öü', 'long literal text at the end',
      'any|',
    ];
    const lines = [
      'acde', 'abcde', 'xxyz', 'x2yz', 'abdef', 'acccd', 'abbcd', 'aabcc', '{x}yz', '|abc', '(abc', 'abcXdef', 'abc]def',
      'p]q', 'p\\q', 'Bravo', 'Alpha', 'two three', 'four', 'one four', '.*end', 'Abc', 'Apple', '\nabc', 'a bcd',
      'a word here', 'swordfish', 'start here', 'not start', 'the end', 'end not', 'prepost', 'post', 'yes', 'ÄÄöü',
      'a long literal text at the end', 'long literal text at the en', 'zz', '',
    ];
    const clock = { ms: T0 };
    const events = patterns.map((pattern, index) => ({ type: 'rule' + index, pattern }));
    const parser = makeParser({ handle: { login }, events }, { now: () => clock.ms });
    parser.setHandle('Alpha');
    for (const text of lines) {
      clock.ms += 10_000; // past every repeat window
      const expected = events.filter(({ pattern }) => new RegExp(pattern).test(text)).map(({ type }) => type);
      assert.deepEqual(parser.processLine(text).map((e) => e.type), expected, text);
    }
  });

  describe('rules whose patterns refer back to groups, or share group names, still match', () => {
    const cases = [
      ['by number', [String.raw`zone (\w+)`, String.raw`(\w+) and \1 again`], 'echo and echo again', 'echo and other again'],
      ['by name', [String.raw`zone (\w+)`, String.raw`(?<word>\w+)=\k<word>`], 'x=x', 'x=y'],
      ['shared names', [String.raw`zone (?<where>\w+)`, String.raw`ship (?<where>\w+)`], 'ship Corsair', 'ship'],
    ];
    for (const [name, patterns, matching, notMatching] of cases) {
      test(name, () => {
        const events = patterns.map((pattern, index) => ({ type: 'rule' + index, pattern, group: 1 }));
        const parser = makeParser({ handle: { login }, events }, { now: () => T0 });
        parser.processLine('Handle[Alpha]');
        assert.deepEqual(parser.processLine('zone Daymar').map((e) => [e.type, e.loc]), [['rule0', 'Daymar']]);
        assert.deepEqual(parser.processLine(matching).map((e) => e.type), ['rule1'], matching);
        assert.deepEqual(parser.processLine(notMatching), [], notMatching);
      });
    }
  });

  test('without events only handles are recognised', () => {
    for (const events of [undefined, []]) {
      const parser = makeParser({ handle: { login }, events });
      assert.equal(parser.processLine('Handle[Alpha]')[0].type, '_handle');
      assert.deepEqual(parser.processLine(line.spawn()), []);
    }
  });
});

// The host hands on only the lines holding one of the parser's texts.
describe('line texts', () => {
  test('with the built-in rules, the lines left out would have made no event', () => {
    const { parser: reference } = clockedParser();
    const texts = reference.lineTexts();
    const sample = [
      line.noise(), line.selectTarget(), line.login(), line.noise(), line.fuelRequest(), line.route(), line.arrived(),
      line.jurisdiction('Hurston Dynamics'), line.streaming(0, 'Daymar'), line.streaming(12, 'Daymar'), line.spawn(),
      line.death(HANDLE), line.disconnect([30018]), line.disconnect([30010]), line.loot('Store', 'ammo_box'),
      line.mission('Neuer Auftrag: Daymar aufsuchen'), line.character('Other_Pilot'), line.noise(),
    ];
    const eventsOf = (keep) => {
      const { parser } = clockedParser();
      // Two rounds, the second past every window: each rule's event comes twice.
      return [0, 1].flatMap((round) => sample.flatMap((text, index) =>
        (keep(text) ? parser.processLine(at(round * 60_000 + index * 500, text)) : [])));
    };
    const holdsText = (text) => texts.some((wanted) => text.includes(wanted));
    assert.ok(!holdsText(line.noise()));
    const all = eventsOf(() => true);
    assert.ok(all.length > 20);
    assert.deepEqual(eventsOf(holdsText), all);
  });

  test('null when the login, the character or an event pattern can match without plain text', () => {
    const login = String.raw`Handle\[(\w+)\]`;
    const documents = [
      { handle: { login: String.raw`^(\w+)$` } },
      { handle: { login, character: 'x(\\w+)' } },
      { handle: { login }, events: [{ type: 'a', pattern: 'spawn' }, { type: 'b', pattern: 'any|' }] },
      { handle: { login }, events: [{ type: 'a', trigger: '(Spawned)' }] },
    ];
    for (const rules of documents) assert.equal(makeParser(rules).lineTexts(), null, JSON.stringify(rules));
    assert.deepEqual(makeParser({ handle: { login }, events: [{ type: 'a', pattern: 'ab?cde|fgh' }] }).lineTexts(),
      ['Handle[', 'cde', 'fgh']);
  });
});

describe('built-in rules file', () => {
  const doc = builtInRules();

  test('is pretty-printed with two spaces', () => {
    assert.equal(rulesText, JSON.stringify(doc, null, 2) + '\n');
  });

  test('keys in their documented order', () => {
    assert.deepEqual(Object.keys(doc), ['version', 'scVersionHint', '_kommentar', 'handle', 'events', 'vehicleMapping']);
    assert.deepEqual(doc.events.map((rule) => rule.type), [
      'vehicle', 'jump_target', 'jump_target', 'jump_arrived', 'region', 'region',
      'spawn', 'death', 'thirtyk', 'loot', 'mission',
    ]);
    assert.deepEqual(Object.keys(doc.events[0]), ['type', 'trigger', 'extract', 'group', 'mapVia']);
    assert.deepEqual(Object.keys(doc.vehicleMapping), [
      '_kommentar', 'drak_corsair', 'krig_l22_alphawolf', 'krig_l21_wolf', 'rsi_aurora_mr', 'aegs_gladius',
    ]);
  });

  test('key patterns are byte-exact', () => {
    assert.equal(doc.handle.login, String.raw`Handle\[([A-Za-z0-9_-]+)\]`);
    assert.equal(doc.handle.character, '_Character>.*? name ([A-Za-z0-9_-]+) - state');
    assert.equal(doc.events[0].extract, String.raw`\| ([A-Z]{3,5}_[A-Za-z0-9_]+)_\d{8,}\[\d+\]`);
    assert.equal(doc.events[4].pattern, 'Entered ([A-Za-z0-9_ ]+?) (?:Industries )?Jurisdiction');
    assert.equal(doc.events[5].pattern, String.raw`cells:\s*[1-9]\d*\s*\[.*?name:\s*OOC_([A-Za-z0-9_]+)`);
    assert.equal(doc.events[8].skipIfMatches, String.raw`\b30010\b`);
    assert.equal(
      doc.events[9].pattern,
      String.raw`Type\[(?:Store|Move)\].*?ItemClass\[([a-z][a-z0-9_]*)\].*?StoredEntity\[([^\]]*)\]`,
    );
    assert.ok(rulesText.includes(String.raw`"login": "Handle\\[([A-Za-z0-9_-]+)\\]"`));
  });
});
