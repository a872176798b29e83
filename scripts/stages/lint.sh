#!/usr/bin/env bash
# The house checked by tools: every C++ source as .clang-format lays it out,
# clang-tidy's checks of .clang-tidy over the host's Linux sources (through the
# default preset's compile database), and ESLint with eslint.config.js over the
# JavaScript (the page, its tests, the tools, the benchmarks). Each reports every
# file it faults.
# QUORVANE_BUILD_JOBS limits the parallel clang-tidy runs (default: one per core).
set -euo pipefail
cd "$(dirname "$0")/../.."
jobs=${QUORVANE_BUILD_JOBS:-$(nproc)}
status=0

mapfile -t sources < <(git ls-files -- '*.cpp' '*.h')
mapfile -t unformatted < <(printf '%s\0' "${sources[@]}" |
  xargs -0 -n 16 -P "$jobs" clang-format-14 --dry-run 2>&1 |
  sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: warning: code should be clang-formatted.*/\1/p' | sort -u)
if [ ${#unformatted[@]} -gt 0 ]; then
  echo "lint: ${#unformatted[@]} of ${#sources[@]} C++ files differ from .clang-format:" >&2
  printf '  %s\n' "${unformatted[@]}" >&2
  echo "lint: format them all with: git ls-files -z -- '*.cpp' '*.h' | xargs -0 clang-format-14 -i" >&2
  status=1
fi

# The compile database of the default preset (configuring also writes the
# generated headers the sources include). The Windows backends are not in it:
# the Linux build does not compile them.
cmake --preset default >/dev/null
mapfile -t checked < <(git ls-files -- 'host/src/*.cpp' | grep -v '/windows/')
if ! printf '%s\0' "${checked[@]}" |
  xargs -0 -n 4 -P "$jobs" clang-tidy-14 -p build/default --quiet 2>/dev/null; then
  echo "lint: clang-tidy found faults (above) in the ${#checked[@]} files of host/src it checks" >&2
  status=1
fi

# The JavaScript in git, as for the C++: a scratch file left in a work tree is not the house's.
mapfile -t scripts < <(git ls-files -- '*.js' '*.mjs' '*.cjs')
if ! node_modules/.bin/eslint --max-warnings 0 -- "${scripts[@]}"; then
  echo "lint: ESLint found faults (above) in the ${#scripts[@]} JavaScript files; eslint.config.js says what it checks" >&2
  status=1
fi
exit "$status"
