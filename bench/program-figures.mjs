import { existsSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { processTree } from '../tests/e2e/program.mjs';

// Figures both program benchmarks read.

export const CLOCK_TICKS = 100; // USER_HZ on Linux

// The build type CMake recorded for the build folder holding `program`.
export function buildTypeOf(program) {
  for (let folder = path.dirname(path.resolve(program)); folder !== path.dirname(folder); folder = path.dirname(folder)) {
    const cache = path.join(folder, 'CMakeCache.txt');
    if (existsSync(cache)) return /^CMAKE_BUILD_TYPE:\w+=(.*)$/m.exec(readFileSync(cache, 'utf8'))?.[1] || 'none given';
  }
  return 'unknown (no CMakeCache.txt above it)';
}

// CPU ticks used so far by the program's processes, by process name.
export function cpuTicks(rootPid) {
  const byName = new Map();
  for (const { name, ticks } of processTree(rootPid)) byName.set(name, (byName.get(name) ?? 0) + ticks);
  return byName;
}
