#!/usr/bin/env node
// The crew's rules keeper's check. Usage:
//   tools/rules-check/rules-check.mjs RULES [--against OLD.json] [--json] LOG...
// RULES: a rules.json file or the crew server's address; LOG: Game.log files or
// a logbackups folder. Exit status 0: the client takes the document and no
// pattern is slow; 1: a pattern is slow; 2: the client would refuse it; 3: usage.
import { parseArgs } from 'node:util';
import { readFileSync } from 'node:fs';
import { GIVE_UP_MS, checkRules, readLogs, readRulesText } from './check.mjs';

const SHOWN_LINE_CHARS = 160;
const UNMATCHED_SHOWN = 15;
const CHANGES_SHOWN = 10;

// A log line as the terminal shows it: cut, its control characters made visible.
const cut = (text) => {
  // eslint-disable-next-line no-control-regex -- the control characters are what it replaces
  const shown = text.replace(/[\u0000-\u001f\u007f]/g, '·');
  return shown.length > SHOWN_LINE_CHARS ? shown.slice(0, SHOWN_LINE_CHARS) + '…' : shown;
};
const eventLine = (event) => event.type + (event.loc ? ' ' + JSON.stringify(event.loc) : '') + (event.player ? ' (' + event.player + ')' : '');

export function formatReport(report, rulesName) {
  const out = [];
  const say = (...lines) => out.push(...lines);
  if (report.refused) {
    say(`${rulesName}: ABGELEHNT – der Client nimmt dieses Dokument nicht (er nimmt seine eingebauten Regeln).`, '', 'Probleme:');
    for (const problem of report.problems) say('  - ' + problem);
    return out.join('\n') + '\n';
  }
  const verdict = report.slow.length ? `LANGSAM – ${report.slow.length} Muster` : 'in Ordnung';
  say(
    `${rulesName}${report.version ? ' (' + report.version + ')' : ''}: ${verdict}`,
    `  ${report.lines} Zeilen aus ${report.logs.length} Log(s), ${report.linesPerSecond} Zeilen/s, ${report.events} Events`,
    `  Handles: ${report.handles.length ? report.handles.join(', ') : '—'}`,
    `  Zeilen ohne Regel: ${report.unmatched.reduce((sum, { count }) => sum + count, 0)} in ${report.unmatched.length} Arten`,
  );
  if (report.against) {
    const a = report.against;
    say(a.refused
      ? '  Vergleich: das alte Dokument wird abgelehnt'
      : `  Vergleich mit dem alten Dokument: ${a.appear.length} neu, ${a.disappear.length} entfallen, ${a.change.length} geändert`);
  }
  if (report.slow.length) {
    say('', 'Langsame Muster:');
    for (const slow of report.slow) {
      say(`  ${slow.where}  ${JSON.stringify(slow.pattern)}`);
      if (slow.stuck) say(`    > ${GIVE_UP_MS} ms, abgebrochen (${slow.stuck.source}): ${cut(slow.stuck.line)}`);
      for (const entry of slow.slowest) say(`    ${entry.ms} ms (${entry.source}): ${cut(entry.line)}`);
    }
  }
  say('', 'Regeln:');
  report.rules.forEach((rule, i) => {
    say(`  [${i}] ${rule.type}  ${JSON.stringify(rule.pattern)}${rule.extract ? '  extract ' + JSON.stringify(rule.extract) : ''}`);
    say(`      ${rule.matched} Zeilen getroffen, ${rule.events} Events nach den Fenstern`);
    for (const example of rule.examples) say(`      ${example.where}  → ${eventLine(example.event)}`, `        ${cut(example.line)}`);
  });
  if (report.skippedLines.length) {
    say('', 'Übersprungene Zeilen (ein Muster kam darauf nicht zu Ende, wie im Client):');
    for (const line of report.skippedLines) say('  ' + cut(line));
  }
  say('', 'Zeilen ohne Regel, nach <Tag>:');
  for (const { tag, count } of report.unmatched.slice(0, UNMATCHED_SHOWN)) say(`  ${String(count).padStart(7)}  <${tag}>`);
  if (report.unmatched.length > UNMATCHED_SHOWN) say(`  … ${report.unmatched.length - UNMATCHED_SHOWN} weitere Arten`);
  if (report.against && !report.against.refused) {
    const { appear, disappear, change } = report.against;
    const list = (title, entries, show) => {
      say('', `${title} (${entries.length}):`);
      for (const entry of entries.slice(0, CHANGES_SHOWN)) say('  ' + show(entry));
    };
    list('Neu mit diesem Dokument', appear, (e) => `${e.where}  ${eventLine(e.event)}`);
    list('Entfallen gegenüber dem alten', disappear, (e) => `${e.where}  ${eventLine(e.event)}`);
    list('Geändert', change, (e) => `${e.where}  ${eventLine(e.before)}  →  ${eventLine(e.after)}`);
  }
  return out.join('\n') + '\n';
}

async function main() {
  let parsed;
  try {
    parsed = parseArgs({ allowPositionals: true, options: { against: { type: 'string' }, json: { type: 'boolean' } } });
  } catch (error) {
    process.stderr.write(error.message + '\n');
    return 3;
  }
  const [rulesPlace, ...logPlaces] = parsed.positionals;
  if (!rulesPlace || logPlaces.length === 0) {
    process.stderr.write('Aufruf: rules-check.mjs RULES.json|https://crew-server [--against ALT.json] [--json] Game.log|logbackups/ ...\n');
    return 3;
  }
  const text = await readRulesText(rulesPlace);
  const oldText = parsed.values.against ? readFileSync(parsed.values.against, 'utf8') : null;
  const report = await checkRules(text, readLogs(logPlaces), oldText);
  process.stdout.write(parsed.values.json ? JSON.stringify(report, null, 2) + '\n' : formatReport(report, rulesPlace));
  if (report.refused) return 2;
  return report.slow.length ? 1 : 0;
}

process.exitCode = await main().catch((error) => {
  process.stderr.write('rules-check: ' + error.message + '\n');
  return 3;
});
