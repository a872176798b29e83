// Log replay throughput: the parser alone in node against the whole page path
// in chromium (fake bridge → log-line handler → parser → feed → reports).
//
//   node bench/page-bench.mjs [lineCount=250000]
//
// Both runs get the same generated Game.log lines (bench/gamelog-gen.mjs). The
// page gets them the way the host's bridge hands them over: batches of 1,000
// lines, each batch in a task of its own, dispatched to the "log-line"
// listener one line at a time. The lines are copied into the page before the
// clock starts. The feed is filled to its 80-row cap first, so every event
// shown during the run also pays for trimming the feed; the run ends when the
// last line has been parsed and the feed still holds 80 rows.
// Prints both rates side by side and the ratio (target: the page path within
// 1.5x of the parser alone). A figure, not a pass/fail.
import { makeBuiltInParser } from './built-in-parser.mjs';
import { generateGameLog } from './gamelog-gen.mjs';
import { startTestRig, settled, savedConfig } from '../tests/page/harness.mjs';

const BATCH_SIZE = 1000;
const lineCount = Number(process.argv[2] ?? 250000);
const lines = generateGameLog(lineCount);

function parserAloneMs() {
  const warmUp = makeBuiltInParser();
  for (const line of lines.slice(0, 20000)) warmUp.processLine(line);

  const parser = makeBuiltInParser();
  const start = performance.now();
  let events = 0;
  for (const line of lines) events += parser.processLine(line).length;
  return { ms: performance.now() - start, events };
}

async function pagePathMs() {
  const rig = await startTestRig();
  try {
    const { page } = await rig.open({ config: savedConfig(rig.crew.url) });
    await settled(page);
    await page.evaluate((all) => {
      window.__benchLines = all;
      for (let i = 0; i < 80; i++) addEvent({ type: 'bench', player: '-', loc: 'fill ' + i });
    }, lines);
    return await page.evaluate(async (batchSize) => {
      // A message-channel hop per batch: a new task, without the 4 ms clamp of nested timers.
      const channel = new MessageChannel();
      const nextTask = () => new Promise((resolve) => {
        channel.port1.onmessage = resolve;
        channel.port2.postMessage(null);
      });
      const all = window.__benchLines;
      const shownBefore = state.count;
      const start = performance.now();
      for (let i = 0; i < all.length; i += batchSize) {
        await nextTask();
        window.__host.emit(all.slice(i, i + batchSize));
      }
      // The parser hands its events back from its worker.
      while (linesUnparsed() > 0) await nextTask();
      const rows = document.getElementById('feed').children.length;
      const ms = performance.now() - start;
      return { ms, rows, events: state.count - shownBefore };
    }, BATCH_SIZE);
  } finally {
    await rig.close();
  }
}

const alone = parserAloneMs();
const inPage = await pagePathMs();
const rate = (ms) => Math.round(lineCount / (ms / 1000)).toLocaleString('en-US');
console.log(`lines: ${lineCount.toLocaleString('en-US')}, batches of ${BATCH_SIZE}`);
console.log(`parser alone (node):        ${alone.ms.toFixed(0).padStart(6)} ms  ${rate(alone.ms).padStart(10)} lines/s  ${alone.events} events`);
console.log(`page path (chromium):       ${inPage.ms.toFixed(0).padStart(6)} ms  ${rate(inPage.ms).padStart(10)} lines/s  ${inPage.events} events shown, feed ${inPage.rows} rows`);
console.log(`ratio page / parser alone:  ${(inPage.ms / alone.ms).toFixed(2)}x  (target: within 1.5x)`);
