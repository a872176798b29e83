#!/usr/bin/env bash
# The Windows layer: cross-build with MinGW-w64 (preset "windows"), then run its
# GoogleTest suites through Wine in a prefix of the build folder, and
# quorvane.exe itself under Xvfb up to where it needs the WebView2 Runtime; then
# the installer and an update end to end on a virtual display.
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

# The installer's tests need a display (below).
on_display='^InstallerTest\.'
status=0
ctest --preset windows --timeout 120 -j 2 -E "$on_display" || status=$?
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
# The WinHTTP client's size limit against a loopback HTTPS server.
QUORVANE_WINDOWS_BUILD=$PWD/build/windows timeout 300 \
  node --test tests/updates/windows-http-client.test.mjs || status=1

# The installer's passive mode (/P, as the updater starts it) shows its progress
# window, so its tests and the update end to end run on a virtual display; a
# crash there must not wait for someone to close Wine's crash dialog. Wine turns
# the installer's Start-menu entry into a menu entry of the desktop (even with
# winemenubuilder overridden): that goes into the build folder, not the home.
wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1
desktop_files=$PWD/build/windows/desktop-files
# A fresh server again, its desktop process on this display (see
# program_without_runtime.sh).
XDG_DATA_HOME=$desktop_files/data XDG_CONFIG_HOME=$desktop_files/config \
  xvfb-run -a -s "-screen 0 1280x900x24" bash -c "
  { wineserver -k 2>/dev/null || true; } && wineserver -p &&
  wine cmd.exe /c exit 0 </dev/null >/dev/null 2>&1
  ctest --preset windows --timeout 180 -R '$on_display' &&
  QUORVANE_WINDOWS_BUILD='$PWD/build/windows' timeout 600 node --test tests/updates/windows-installer.test.mjs
" || status=1
wineserver -k || true
echo "windows stage: $(($(date +%s) - start)) s"
exit "$status"
