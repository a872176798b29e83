// Line parser throughput in node on a generated Game.log.
//
//   node bench/parser-bench.mjs [lineCount=250000]
//
// Writes the log into a temp folder, reads it back as the watcher would hand it over
// (one line at a time, line ending removed), runs the parser on the built-in rules
// over every line and prints lines/s and the events that passed (a replay this fast
// lies within one repeat window, so most repeated events are suppressed, as in the page).
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import vm from 'node:vm';
import { generateGameLog } from './gamelog-gen.mjs';

const parserPath = new URL('../src/core/parser.js', import.meta.url);
const rules = JSON.parse(readFileSync(new URL('../src/core/rules.json', import.meta.url), 'utf8'));
vm.runInThisContext(readFileSync(parserPath, 'utf8'), { filename: parserPath.pathname });
const { makeParser } = globalThis;

const lineCount = Number(process.argv[2] ?? 250000);
const folder = mkdtempSync(path.join(tmpdir(), 'parser-bench-'));
try {
  const logFile = path.join(folder, 'Game.log');
  writeFileSync(logFile, generateGameLog(lineCount).join('\r\n') + '\r\n');
  const text = readFileSync(logFile, 'utf8');
  const lines = text.split(/\r?\n/).filter((line) => line !== '');

  // Warm-up on a parser of its own, so the measured one starts with fresh windows.
  const warmUp = makeParser(rules);
  for (const line of lines.slice(0, 20000)) warmUp.processLine(line);

  const parser = makeParser(rules);
  const counts = {};
  const start = process.hrtime.bigint();
  for (const line of lines) {
    for (const event of parser.processLine(line)) counts[event.type] = (counts[event.type] ?? 0) + 1;
  }
  const seconds = Number(process.hrtime.bigint() - start) / 1e9;

  const megabytes = Buffer.byteLength(text) / 1e6;
  console.log(`lines          ${lines.length}`);
  console.log(`log size       ${megabytes.toFixed(1)} MB (${Math.round(Buffer.byteLength(text) / lines.length)} bytes/line)`);
  console.log(`parse time     ${(seconds * 1000).toFixed(0)} ms`);
  console.log(`throughput     ${Math.round(lines.length / seconds)} lines/s, ${(megabytes / seconds).toFixed(1)} MB/s`);
  console.log(`events         ${Object.entries(counts).map(([type, n]) => `${type}=${n}`).join(' ')}`);
} finally {
  rmSync(folder, { recursive: true, force: true });
}
