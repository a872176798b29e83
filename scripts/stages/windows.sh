#!/usr/bin/env bash
# The Windows layer: cross-build with MinGW-w64 (preset "windows"), then run its
# GoogleTest suites through Wine in a prefix of the build folder, and
# quorvane.exe itself under Xvfb up to where it needs the WebView2 Runtime.
set -euo pipefail
cd "$(dirname "$0")/../.."
start=$(date +%s)

bash scripts/build windows

export WINEPREFIX=$PWD/build/windows/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# Wine's first process starts helpers that would inherit ctest's output pipe and
# keep ctest waiting for ever: boot the prefix, then keep one server running
# (-p) with its output going nowhere, so every test finds it already there. A
# server left running in this prefix (an interrupted run) would make -w wait
# for ever, so it goes first. Booting a new prefix takes well under a minute;
# one that hangs fails the stage here instead of holding the whole run.
wineserver -k 2>/dev/null || true
if ! timeout 600 wineboot --init >/dev/null 2>&1 || ! timeout 600 wineserver -w; then
  echo "windows stage: the Wine prefix failed to boot or took over 10 minutes" >&2
  wineserver -k 2>/dev/null || true
  exit 1
fi
wineserver -p
wine cmd.exe /c exit 0 </dev/null >/dev/null 2>&1

# Each failed test of the last ctest run, as "<name> silent" when its process
# printed nothing at all, or "<name> spoke".
failed_tests() {
  awk '/^[0-9]+\/[0-9]+ Test: / { name = $3; silent = 0 }
       /^Output:$/ { getline; getline; silent = ($0 == "<end of output>") }
       /^Test Failed\.$/ { print name, (silent ? "silent" : "spoke") }' \
    build/windows/Testing/Temporary/LastTest.log
}

status=0
ctest --preset windows --timeout 120 -j 2 || status=$?
# A test prints its first line as it starts, so one that failed without a word
# never reached its own code: Wine did not start it (seen once in some twenty
# runs, silent and at once). When every failure is of that kind they run once
# more, one at a time; any failure that spoke stands.
if [ "$status" -ne 0 ] && [ -z "$(failed_tests | grep -v ' silent$' || true)" ]; then
  silent=$(failed_tests | cut -d' ' -f1 | paste -sd'|')
  if [ -n "$silent" ]; then
    echo "windows stage: running again the tests Wine failed to start: $silent"
    status=0
    ctest --preset windows --timeout 120 --output-on-failure -R "^($silent)\$" || status=$?
  fi
fi
# quorvane.exe itself, as far as it runs without the WebView2 Runtime.
bash host/tests/windows/program_without_runtime.sh || status=1
wineserver -k || true
echo "windows stage: $(($(date +%s) - start)) s"
exit "$status"
