import { existsSync, readFileSync } from 'node:fs';
import path from 'node:path';

// The build type CMake recorded for the build folder holding `program`.
export function buildTypeOf(program) {
  for (let folder = path.dirname(path.resolve(program)); folder !== path.dirname(folder); folder = path.dirname(folder)) {
    const cache = path.join(folder, 'CMakeCache.txt');
    if (existsSync(cache)) return /^CMAKE_BUILD_TYPE:\w+=(.*)$/m.exec(readFileSync(cache, 'utf8'))?.[1] || 'none given';
  }
  return 'unknown (no CMakeCache.txt above it)';
}
