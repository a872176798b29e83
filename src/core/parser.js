// Line parser: turns Game.log lines into event records under a rules document.
// Loaded by the page as a plain script; its one global is makeParser.
/* exported makeParser */
'use strict';

// The repeat and region windows count on the lines' own times, the stamp the
// game writes at the start of nearly every line: a backlog read at once (the
// client started after the game, a suspend) is thinned as the same lines were
// live. A line without a stamp takes the last one seen; before any, options.now
// gives the time (tests replace it): a steady clock. A time that runs backwards
// (the game's clock set back) opens the windows, it never holds an event back.
// options.onRuleMatch(index, event), for the rules keeper's check: called for
// every line a rule's trigger or pattern matched, with the event it made or null
// when the windows, the extract or skipIfMatches held it back.
function makeParser(rules, options = {}) {
  const REPEAT_WINDOW_MS = 4000;
  const REGION_WINDOW_MS = 6000;
  const now = options.now || (() => performance.now());
  const onRuleMatch = options.onRuleMatch || null;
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

  // Text every match of each pattern contains, found in one pass over the line:
  // a pattern whose text is not in it cannot match, and most lines of the log
  // hold none. A pattern without such text runs on every line.
  const literals = makeLiteralIndex();
  const handleGate = literals.gate(loginPattern, characterPattern);
  for (const rule of compiledRules) rule.gate = literals.gate(rule.trigger || rule.pattern);
  const findLiterals = literals.finder();
  // The texts of which a line must hold one for any rule to match it, or null
  // when a rule can match without: the host then hands on every line.
  const lineTexts = [handleGate, ...compiledRules.map((rule) => rule.gate)].includes(null)
    ? null
    : literals.texts();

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
  // No region has passed yet: the first one passes whatever the clock reads.
  const lastRegion = { loc: null, time: -Infinity };
  // The last line that began like a stamp, read only when a window or the
  // caller asks (most lines make nothing), and the last stamp read.
  let unreadStamp = null;
  let lastStamp = null;

  // Milliseconds since the Unix epoch of the line last parsed, or null while no
  // line has carried a stamp.
  function lineTime() {
    if (unreadStamp !== null) {
      const end = unreadStamp.indexOf('>');
      const stamp = end > 0 ? Date.parse(unreadStamp.slice(1, end)) : NaN;
      if (Number.isFinite(stamp)) lastStamp = stamp;
      unreadStamp = null;
    }
    return lastStamp;
  }

  function windowTime() {
    return lineTime() ?? now();
  }

  // Within the window: `since` has passed no longer than `windowMs` ago.
  function within(time, since, windowMs) {
    const elapsed = time - since;
    return elapsed >= 0 && elapsed < windowMs;
  }

  function mapVehicle(value) {
    const name = vehicleNames.get(String(value).toLowerCase());
    return typeof name === 'string' && name !== '' ? name : value;
  }

  // The window counts from the last event that passed, so a suppressed one does not extend it.
  function dedupeOk(type, loc) {
    const key = type + '|' + (loc === null ? '' : loc);
    const time = windowTime();
    if (recent.has(key) && within(time, recent.get(key), REPEAT_WINDOW_MS)) return false;
    recent.set(key, time);
    return true;
  }

  // Container streaming writes regions in bursts: one shared state for all region rules.
  function regionOk(loc) {
    const time = windowTime();
    if (loc === lastRegion.loc || within(time, lastRegion.time, REGION_WINDOW_MS)) return false;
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
    if (text.charCodeAt(0) === 0x3c) unreadStamp = text;
    const found = findLiterals(text);
    if (found(handleGate)) {
      const changed = handleChange(text);
      if (changed) return [changed];
    }
    // Until a handle is known no rule runs, however slow a rule is on a long line.
    if (handle === null) return NO_EVENTS;
    let events = NO_EVENTS;
    for (let index = 0; index < compiledRules.length; index += 1) {
      const rule = compiledRules[index];
      if (!found(rule.gate)) continue;
      const event = rule.trigger ? fromTrigger(rule, text) : fromPattern(rule, text);
      if (onRuleMatch && (event || (rule.trigger || rule.pattern).test(text))) onRuleMatch(index, event);
      if (!event) continue;
      if (events === NO_EVENTS) events = [];
      events.push(event);
    }
    return events;
  }

  return {
    processLine,
    lineTime,
    lineTexts: () => (lineTexts === null ? null : [...lineTexts]),
    getHandle: () => handle,
    setHandle(text) {
      handle = text ? String(text) : null;
    },
  };

  // Declared here to keep makeParser the script's one global.

  // Literal texts that matches of a pattern must contain, in the pattern's top
  // level: for each alternative, its longest run of plain characters that no
  // quantifier makes optional. Null when an alternative has no run of at least
  // `shortest` characters, or the pattern holds an escape this reading does not
  // know (a back-reference, a character code). Classes, groups, anchors, the dot
  // and the character-kind escapes end a run; what they match is left to the pattern.
  function requiredTexts(source, shortest) {
    const alternatives = [];
    let best = '';
    let run = '';
    let depth = 0;
    const endRun = () => {
      if (run.length > best.length) best = run;
      run = '';
    };
    for (let i = 0; i < source.length; i += 1) {
      const c = source[i];
      if (c === '\\') {
        const next = source[i + 1];
        i += 1;
        if (next === undefined) return null;
        if (/[0-9A-Za-z]/.test(next)) {
          if (!'dDwWsSbBnrtfv'.includes(next)) return null;
          endRun();
        } else if (depth === 0) {
          run += next;
        }
      } else if (c === '[') {
        // A class ends at its first unescaped "]".
        let j = i + 1;
        while (j < source.length && source[j] !== ']') j += source[j] === '\\' ? 2 : 1;
        i = j;
        endRun();
      } else if (c === '(') {
        depth += 1;
        endRun();
      } else if (c === ')') {
        depth -= 1;
        endRun();
      } else if (c === '|' && depth === 0) {
        endRun();
        alternatives.push(best);
        best = '';
      } else if (c === '*' || c === '?' || c === '{') {
        // The character before may be absent; a count in braces is no text.
        run = run.slice(0, -1);
        endRun();
        if (c === '{') {
          const count = /\{\d+(?:,\d*)?\}/y;
          count.lastIndex = i;
          if (count.test(source)) i = count.lastIndex - 1;
        }
      } else if (c === '+') {
        endRun();
      } else if (depth === 0 && !'^$.|]}'.includes(c)) {
        run += c;
      } else {
        endRun();
      }
    }
    endRun();
    alternatives.push(best);
    return alternatives.every((text) => text.length >= shortest) ? alternatives : null;
  }

  // The literal texts of a set of patterns, and a finder that tells, in one pass
  // over a line, which of them it contains. The pass skips ahead by the shortest
  // text's length while the two characters under it end no text's beginning.
  function makeLiteralIndex() {
    const SHORTEST = 3;
    const texts = [];
    const indexOf = new Map();

    // A gate: the numbers of the texts of which a line must contain one for
    // every pattern given to pass, or null if any pattern can match without.
    function gate(...patterns) {
      const numbers = [];
      for (const pattern of patterns) {
        if (!pattern) continue;
        const required = requiredTexts(pattern.source, SHORTEST);
        if (!required) return null;
        for (const text of required) {
          if (!indexOf.has(text)) {
            indexOf.set(text, texts.length);
            texts.push(text);
          }
          numbers.push(indexOf.get(text));
        }
      }
      return numbers.length ? numbers : null;
    }

    function finder() {
      // seen[n] === line: text n is in the line numbered `line`.
      const seen = new Float64Array(texts.length);
      let line = 0;
      const found = (numbers) => {
        if (numbers === null) return true;
        for (let i = 0; i < numbers.length; i += 1) if (seen[numbers[i]] === line) return true;
        return false;
      };
      if (texts.length === 0) return () => found;
      const HASHES = 4096;
      const hash = (a, b) => ((a << 5) ^ b) & (HASHES - 1);
      const window = Math.min(255, ...texts.map((text) => text.length));
      const shift = new Uint8Array(HASHES).fill(window - 1);
      const endingHere = Array.from({ length: HASHES }, () => []);
      texts.forEach((text, number) => {
        for (let j = 1; j < window; j += 1) {
          const h = hash(text.charCodeAt(j - 1), text.charCodeAt(j));
          shift[h] = Math.min(shift[h], window - 1 - j);
        }
        endingHere[hash(text.charCodeAt(window - 2), text.charCodeAt(window - 1))].push(number);
      });
      return (text) => {
        line += 1;
        for (let end = window - 1; end < text.length;) {
          const h = hash(text.charCodeAt(end - 1), text.charCodeAt(end));
          const skip = shift[h];
          if (skip !== 0) {
            end += skip;
            continue;
          }
          const start = end - window + 1;
          const candidates = endingHere[h];
          for (let i = 0; i < candidates.length; i += 1) {
            if (text.startsWith(texts[candidates[i]], start)) seen[candidates[i]] = line;
          }
          end += 1;
        }
        return found;
      };
    }

    return { gate, finder, texts: () => [...texts] };
  }
}
