// Line parser: turns Game.log lines into event records under a rules document.
// Loaded by the page as a plain script; its one global is makeParser.
'use strict';

// options.now reads the clock for the repeat and region windows (tests replace it).
function makeParser(rules, options = {}) {
  const REPEAT_WINDOW_MS = 4000;
  const REGION_WINDOW_MS = 6000;
  const now = options.now || Date.now;
  // What a line without events gives: one shared, frozen array, since almost
  // every line of the log is one and a fresh array each costs the collector.
  const NO_EVENTS = Object.freeze([]);

  function fail(message) {
    throw new Error('rules: ' + message);
  }

  // An absent, null or empty pattern counts as not given.
  function given(pattern) {
    return pattern !== undefined && pattern !== null && pattern !== '';
  }

  // No flags: a global or sticky pattern would carry its position from one line to the next.
  function compile(pattern, where) {
    if (!given(pattern)) return null;
    if (typeof pattern !== 'string') fail(where + ' is not text');
    try {
      return new RegExp(pattern);
    } catch (error) {
      fail(where + ' does not compile: ' + error.message);
    }
  }

  function groupValue(match, group) {
    return match[group] === undefined ? null : match[group];
  }

  if (!rules || typeof rules !== 'object') fail('document is not an object');
  const handleRules = rules.handle;
  if (!handleRules || typeof handleRules !== 'object' || Array.isArray(handleRules)) {
    fail('"handle" object is missing');
  }
  const loginPattern = compile(handleRules.login, 'handle.login');
  if (!loginPattern) fail('handle.login is missing');
  const characterPattern = compile(handleRules.character, 'handle.character');

  const eventRules = rules.events === undefined || rules.events === null ? [] : rules.events;
  if (!Array.isArray(eventRules)) fail('"events" is not an array');
  const compiledRules = eventRules.map((rule, index) => {
    const where = 'events[' + index + ']';
    if (!rule || typeof rule !== 'object') fail(where + ' is not an object');
    if (typeof rule.type !== 'string' || rule.type === '') fail(where + '.type is missing');
    const compiled = {
      type: rule.type,
      group: rule.group || 0,
      trigger: compile(rule.trigger, where + '.trigger'),
      extract: compile(rule.extract, where + '.extract'),
      mapsVehicle: rule.mapVia === 'vehicleMapping',
      pattern: compile(rule.pattern, where + '.pattern'),
      skipIfMatches: compile(rule.skipIfMatches, where + '.skipIfMatches'),
    };
    if (!compiled.trigger && !compiled.pattern) fail(where + ' has neither trigger nor pattern');
    return compiled;
  });

  // One pass over a line tells whether any rule could match it at all: most
  // lines match none, and then the rules need not scan them one by one. Left
  // out when a pattern refers back to a group by number or name, which the
  // combined pattern would renumber, or when the patterns do not combine.
  const anyRuleMatch = (() => {
    const patterns = compiledRules.map((rule) => (rule.trigger || rule.pattern).source);
    if (patterns.some((source) => /\\(?:[1-9]|k<)/.test(source))) return null;
    try {
      return new RegExp(patterns.map((source) => '(?:' + source + ')').join('|'));
    } catch {
      return null;
    }
  })();

  // Keys are matched without regard to case; a later key that lower-cases alike wins.
  const vehicleNames = new Map();
  const mapping = rules.vehicleMapping;
  if (mapping && typeof mapping === 'object') {
    for (const [code, name] of Object.entries(mapping)) {
      if (code !== '_kommentar') vehicleNames.set(code.toLowerCase(), name);
    }
  }

  let handle = null;
  const recent = new Map();
  const lastRegion = { loc: null, time: 0 };

  function mapVehicle(value) {
    const name = vehicleNames.get(String(value).toLowerCase());
    return typeof name === 'string' && name !== '' ? name : value;
  }

  // The window counts from the last event that passed, so a suppressed one does not extend it.
  function dedupeOk(type, loc) {
    const key = type + '|' + (loc === null ? '' : loc);
    const time = now();
    if (recent.has(key) && time - recent.get(key) < REPEAT_WINDOW_MS) return false;
    recent.set(key, time);
    return true;
  }

  // Container streaming writes regions in bursts: one shared state for all region rules.
  function regionOk(loc) {
    const time = now();
    if (loc === lastRegion.loc || time - lastRegion.time < REGION_WINDOW_MS) return false;
    lastRegion.loc = loc;
    lastRegion.time = time;
    return true;
  }

  function handleChange(line) {
    let match = loginPattern.exec(line);
    if (!match && characterPattern) match = characterPattern.exec(line);
    if (!match || !match[1] || match[1] === handle) return null;
    const prev = handle;
    handle = match[1];
    return { type: '_handle', player: handle, prev, handleChanged: true };
  }

  function fromTrigger(rule, line) {
    if (!rule.trigger.test(line)) return null;
    if (!rule.extract) {
      return dedupeOk(rule.type, null) ? { type: rule.type, player: handle } : null;
    }
    const match = rule.extract.exec(line);
    if (!match) return null;
    let loc = groupValue(match, rule.group || 1);
    if (loc !== null && rule.mapsVehicle) loc = mapVehicle(loc);
    return dedupeOk(rule.type, loc) ? { type: rule.type, player: handle, loc } : null;
  }

  function fromPattern(rule, line) {
    const match = rule.pattern.exec(line);
    if (!match) return null;
    if (rule.skipIfMatches && rule.skipIfMatches.test(line)) return null;
    const detail = rule.group ? groupValue(match, rule.group) : null;
    const loc = detail === null ? null : detail.trim();
    const passes = rule.type === 'region' ? regionOk(loc) : dedupeOk(rule.type, loc);
    return passes ? { type: rule.type, player: handle, loc, detail } : null;
  }

  function processLine(line) {
    const text = String(line);
    const changed = handleChange(text);
    if (changed) return [changed];
    // Until a handle is known no rule runs, however slow a rule is on a long line.
    if (handle === null) return NO_EVENTS;
    if (anyRuleMatch && !anyRuleMatch.test(text)) return NO_EVENTS;
    const events = [];
    for (const rule of compiledRules) {
      const event = rule.trigger ? fromTrigger(rule, text) : fromPattern(rule, text);
      if (event) events.push(event);
    }
    return events;
  }

  return {
    processLine,
    getHandle: () => handle,
    setHandle(text) {
      handle = text ? String(text) : null;
    },
  };
}
