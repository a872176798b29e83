// The rules the parser runs: the crew's copy when it can be built and the
// built-in one otherwise, taken again while the client runs.
/* global makeParser, state, shownText, addNotice, fetchWithin, boundedText, showBanner, checkUpdate,
   startWatcher, parser: writable, startLineParser, LINE_SKIPPED, parserCaughtUp */
/* exported CREW_RULES_TIMEOUT_MS, CREW_RULES_MAX_BYTES, RULES_REFRESH_MS, CREW_RULES_REFUSED,
   rulesState, rulesFingerprint, crewRulesGivenUp, fetchBuiltInRules, fetchCrewRulesText, buildable, parseJson, crewRuleSet,
   startParser, chooseRules, watchedLineTexts, takeLineTexts, noteLogPosition, startRulesRefresh,
   refreshRules */
'use strict';

// The crew's own copy of the rules, when its server has one. A server that does
// not answer or sends without end must not hold start-up (no watcher, no polls):
// past the wait or the size, the built-in copy stays.
const CREW_RULES_TIMEOUT_MS = 10000;
const CREW_RULES_MAX_BYTES = 1024 * 1024;
// The crew's rules are asked for again when the game starts a new log (a patch
// shows at a new session) and at least this often while the client runs for days.
const RULES_REFRESH_MS = 4 * 60 * 60 * 1000;

const CREW_RULES_REFUSED = 'Parser-Regeln der Crew fehlerhaft – eingebaute Regeln aktiv';

const rulesState = {
  builtIn: null,
  // The texts the host was asked to hand lines on for (see watchedLineTexts).
  lineTexts: null,
  // The crew's document as its server last sent it, taken or refused: the same
  // text again changes nothing.
  crewText: null,
  // Which copy the parser runs: 'crew' or 'built-in'.
  inForce: null,
  // The log the lines come from (its fingerprint): another one is a new session.
  log: null,
  refreshing: false,
};

// The crew's documents (by fingerprint) whose patterns kept the parser busy
// without end in this run: the host keeps them for a page that comes back.
async function rulesFingerprint(text) {
  const digest = await crypto.subtle.digest('SHA-256', new TextEncoder().encode(text));
  return Array.from(new Uint8Array(digest), (b) => b.toString(16).padStart(2, '0')).join('');
}

async function fetchBuiltInRules() {
  try {
    return await (await fetch('core/rules.json')).json();
  } catch (err) {
    console.warn('built-in rules unreadable:', err);
    return null;
  }
}

// The crew server's document as text, or null when it has none to give (the
// copy is optional): ordinary HTTP caching decides whether it comes again.
async function fetchCrewRulesText() {
  try {
    const { value } = await fetchWithin(CREW_RULES_TIMEOUT_MS, state.cfg.base + '/static/vdk/rules.json', {},
      (res) => (res.ok ? boundedText(res, CREW_RULES_MAX_BYTES) : null));
    return value;
  } catch {
    return null;
  }
}

// A document the parser can be built from (a check in the page's thread: building
// compiles the patterns and runs none), or null with the reason on the console.
function buildable(ruleSet, what) {
  if (!ruleSet || typeof makeParser !== 'function') return null;
  try {
    return makeParser(ruleSet);
  } catch (err) {
    console.warn(what + ' rules rejected by the parser:', err);
    return null;
  }
}

function parseJson(text) {
  try {
    return JSON.parse(text);
  } catch {
    return undefined;
  }
}

// The crew's document when it parses as JSON: one that does not is no document
// at all and leaves what runs; one that parses and cannot be built is refused.
function crewRuleSet(text) {
  return text === null ? undefined : parseJson(text);
}

// Start-up: the built-in and the crew's rules, and the parser built from the
// crew's when it can be built, from the built-in ones otherwise. A document that
// kept an earlier page's parser busy without end (`stuckRules`) is not run again.
async function startParser(stuckRules) {
  const [builtIn, crewText] = await Promise.all([fetchBuiltInRules(), fetchCrewRulesText()]);
  rulesState.builtIn = builtIn;
  rulesState.crewText = crewText;
  const stuck = crewText !== null && stuckRules.length > 0 && stuckRules.includes(await rulesFingerprint(crewText));
  const crew = stuck ? undefined : crewRuleSet(crewText);
  const chosen = chooseRules(crew);
  if (!chosen) {
    showBanner('mayday', 'Fehler', 'Parser-Regeln nicht geladen');
    return;
  }
  parser = await startLineParser(chosen.ruleSet, { rules: builtIn, taken: crewRulesGivenUp });
  rulesState.inForce = chosen.copy;
  rulesState.lineTexts = chosen.lineTexts;
  if (chosen.refused) showBanner('mayday', 'Fehler', CREW_RULES_REFUSED);
  // Told by the page that gave it up, in a banner the greeting of the replayed
  // login would replace here: a row stays.
  if (stuck) addNotice('Regeln', LINE_SKIPPED);
}

// The parser gave a line of the crew's rules up: the built-in rules run from
// here on. The worker it gave up may still be on that line, as an engine that
// cannot interrupt a running pattern leaves it a core until the window closes:
// the host then ends the web process, once what was made so far is kept, and
// the page that comes back has the evening and the built-in rules.
async function crewRulesGivenUp() {
  const wasCrew = rulesState.inForce === 'crew';
  rulesState.inForce = 'built-in';
  if (!wasCrew || rulesState.crewText === null) return;
  try {
    const rules = await rulesFingerprint(rulesState.crewText);
    await parserCaughtUp();
    await window.quorvane.invoke('parser_stuck', { rules });
  } catch (err) {
    // The pages after this one may run the document again, and a given-up
    // worker may keep its core: the rest of the evening goes on.
    console.warn('parser_stuck failed:', err);
  }
}

// Which rules to run: the crew's when it can be built, else the built-in one
// (refused: the crew's was there and could not be built); null when neither can.
function chooseRules(crew) {
  const builtIn = buildable(rulesState.builtIn, 'built-in');
  const crewBuilt = crew === undefined ? null : buildable(crew, 'crew');
  const texts = [crewBuilt, builtIn].filter(Boolean).map((built) => built.lineTexts());
  const lineTexts = texts.length === 0 || texts.includes(null) ? null : [...new Set(texts.flat())];
  if (crewBuilt) return { ruleSet: crew, copy: 'crew', refused: false, lineTexts };
  if (!builtIn) return null;
  return { ruleSet: rulesState.builtIn, copy: 'built-in', refused: crew !== undefined, lineTexts };
}

// The texts of which a line must hold one for the rules in force (and the
// built-in ones, which a stuck line leaves) to make anything of it, null for
// every line.
function watchedLineTexts() {
  return rulesState.lineTexts === null ? null : [...rulesState.lineTexts];
}

// ---------------------------------------------------------------- rules while the client runs

// New rules may need lines the host keeps back: the running watcher is told
// their texts, and hands those lines on from its next pass.
function takeLineTexts(lineTexts) {
  if (JSON.stringify(lineTexts) === JSON.stringify(rulesState.lineTexts)) return;
  rulesState.lineTexts = lineTexts;
  startWatcher(watchedLineTexts());
}

// A new game log (a new session, where a patch shows first): the crew's rules
// and the update are asked for again.
function noteLogPosition(position) {
  if (!position || position.log === rulesState.log) return;
  const known = rulesState.log !== null;
  rulesState.log = position.log;
  if (!known) return;
  refreshRules();
  checkUpdate();
}

function startRulesRefresh() {
  setInterval(() => {
    refreshRules();
    checkUpdate();
  }, RULES_REFRESH_MS);
}

// A changed document replaces the parser between two lines, with the same checks
// and fallback as at start.
async function refreshRules() {
  if (!parser || rulesState.refreshing) return;
  rulesState.refreshing = true;
  try {
    const text = await fetchCrewRulesText();
    const crew = crewRuleSet(text);
    if (crew === undefined || text === rulesState.crewText) return;
    rulesState.crewText = text;
    const chosen = chooseRules(crew);
    if (!chosen) return;
    parser.replaceRules(chosen.ruleSet);
    rulesState.inForce = chosen.copy;
    takeLineTexts(chosen.lineTexts);
    if (chosen.refused) {
      showBanner('mayday', 'Fehler', CREW_RULES_REFUSED);
      return;
    }
    const version = typeof crew.version === 'string' ? shownText(crew.version, 40) : '';
    addNotice('Regeln', 'Neue Parser-Regeln der Crew in Kraft' + (version ? ' (' + version + ')' : ''));
  } finally {
    rulesState.refreshing = false;
  }
}

