// Worker of the check: times each pattern on each of its lines and tells, in
// shared memory, which line it is on, so that the check can give up a line that
// does not end.
import { parentPort, workerData } from 'node:worker_threads';

const SLOWEST_KEPT = 3;
const { jobs, progress } = workerData;

jobs.forEach(({ pattern, lines }, job) => {
  const compiled = new RegExp(pattern);
  const slowest = [];
  lines.forEach((line, index) => {
    Atomics.store(progress, 0, job);
    Atomics.store(progress, 1, index);
    const start = performance.now();
    compiled.exec(line);
    const ms = performance.now() - start;
    if (slowest.length < SLOWEST_KEPT || ms > slowest[slowest.length - 1].ms) {
      slowest.push({ ms, line, index });
      slowest.sort((a, b) => b.ms - a.ms);
      slowest.length = Math.min(slowest.length, SLOWEST_KEPT);
    }
  });
  parentPort.postMessage({ job, slowest });
});
