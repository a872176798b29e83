#!/usr/bin/env bash
# quorvane.exe where no WebView2 Runtime is installed, as in every Wine prefix:
# the task dialog with its title and texts (read through Win32, and a
# screenshot in test-output/windows/), a second start while it shows (exit 0,
# one copy left), and after the dialog the end with 101 and the message on
# standard error. Then copies of it beside no WebView2Loader.dll and beside a
# broken one: the dialog of a failed start, saying why in the system's words,
# and 101. Last, beside a loader whose runtime never starts: the window, and its
# end at a Windows shutdown. Run by scripts/stages/windows.sh with WINEPREFIX set.
set -euo pipefail
cd "$(dirname "$0")/../../.."
build=build/windows
program=$build/host/src/app/quorvane.exe
out=test-output/windows
mkdir -p "$out"
rm -f "$out"/missing-runtime* "$out"/start-failure*

fail() {
  echo "program without runtime: $*" >&2
  exit 1
}

display_file=$(mktemp)
Xvfb -displayfd 3 -screen 0 1280x900x24 -nolisten tcp 3>"$display_file" >/dev/null 2>&1 &
xvfb=$!
first=
cleanup() {
  [ -z "$first" ] || kill "$first" 2>/dev/null || true
  kill "$xvfb" 2>/dev/null || true
  rm -f "$display_file"
}
trap cleanup EXIT
for _ in $(seq 300); do [ -s "$display_file" ] && break; sleep 0.1; done
[ -s "$display_file" ] || fail "Xvfb did not start"
export DISPLAY=:$(cat "$display_file")
# The prefix's desktop process starts with the first Wine program and stays on
# the display it found: one started without a display (the stage's suites)
# keeps every window of the prefix from appearing. A fresh server, kept running,
# whose desktop comes up on this display, its output going nowhere.
wineserver -k 2>/dev/null || true
wineserver -p
wine cmd.exe /c exit 0 </dev/null >/dev/null 2>&1

# The copies of quorvane.exe running in this Wine prefix (other runs may have
# their own elsewhere).
copies() {
  local count=0 pid
  for pid in $(pgrep -x quorvane.exe || true); do
    if tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -qx "WINEPREFIX=$WINEPREFIX"; then
      count=$((count + 1))
    fi
  done
  echo "$count"
}

# A copy left running by an earlier test would take this start over.
for _ in $(seq 60); do [ "$(copies)" -eq 0 ] && break; sleep 1; done
[ "$(copies)" -eq 0 ] || fail "$(copies) copies of quorvane.exe still run from earlier tests"

# Starts quorvane.exe at $1 in the background as $first, its output in
# $out/$2.stdout and .stderr, and waits for its window titled Error ($dialog).
start_until_dialog() {
  wine "$1" >"$out/$2.stdout" 2>"$out/$2.stderr" &
  first=$!
  dialog=
  for _ in $(seq 240); do
    dialog=$(xdotool search --onlyvisible --name '^Error$' 2>/dev/null | head -1 || true)
    [ -z "$dialog" ] || return 0
    if ! kill -0 "$first" 2>/dev/null; then
      status=0
      wait "$first" || status=$?
      first=
      fail "$2: the program ended with $status before its dialog appeared; standard error: $(cat "$out/$2.stderr")"
    fi
    sleep 0.5
  done
  fail "$2: no window titled Error appeared in 120 s; standard error so far: $(cat "$out/$2.stderr")"
}

start_until_dialog "$program" missing-runtime
texts=$(wine "$build/host/tests/windows/window_texts.exe" Error | tr -d '\r')
printf '%s\n' "$texts" >"$out/missing-runtime-dialog.txt"
for expected in "Could not find the WebView2 Runtime." \
  "Make sure it is installed or download it from" \
  "https://developer.microsoft.com/en-us/microsoft-edge/webview2/" \
  "You may have it installed on another user account, but it is not available for this one." \
  "OK"; do
  grep -qF "$expected" <<<"$texts" || fail "the dialog does not say: $expected (it says: $texts)"
done
import -window root "$out/missing-runtime-dialog.png"

# A second start hands over to the copy that shows the dialog.
second=0
timeout 60 wine "$program" >/dev/null 2>&1 || second=$?
[ "$second" -eq 0 ] || fail "a second start ended with $second, not 0"
[ "$(copies)" -eq 1 ] || fail "$(copies) copies run after a second start, not 1"

# Wine's task dialog ignores Escape (Windows closes it): its OK button ends it.
xdotool windowfocus --sync "$dialog" key Escape
sleep 1
if xdotool search --onlyvisible --name '^Error$' >/dev/null; then
  xdotool windowfocus --sync "$dialog" key Return
fi
status=0
wait "$first" || status=$?
first=
[ "$status" -eq 101 ] || fail "the program ended with $status, not 101"
grep -qx "running the application failed: could not find the WebView2 Runtime" \
  <(tr -d '\r' <"$out/missing-runtime.stderr") ||
  fail "standard error says: $(cat "$out/missing-runtime.stderr")"
[ ! -s "$out/missing-runtime.stdout" ] || fail "the program wrote to standard output"

# A start that fails before any window of its own: the same kind of dialog,
# with the reason, then 101 with the reason on standard error too. The loader
# missing, and one that is no DLL at all.
failing=$build/start-failure
for case in missing-loader broken-loader; do
  rm -rf "$failing"
  mkdir -p "$failing"
  cp "$program" "$failing/quorvane.exe"
  [ "$case" = missing-loader ] || echo "not a library" >"$failing/WebView2Loader.dll"
  reason="WebView2Loader.dll beside the program could not be loaded: "
  start_until_dialog "$failing/quorvane.exe" "start-failure-$case"
  texts=$(wine "$build/host/tests/windows/window_texts.exe" Error | tr -d '\r')
  printf '%s\n' "$texts" >"$out/start-failure-$case-dialog.txt"
  for expected in "Running the application failed." "$reason" "OK"; do
    grep -qF "$expected" <<<"$texts" || fail "$case: the dialog does not say: $expected (it says: $texts)"
  done
  # The system's words for the error follow the reason, not a bare number.
  words=$(grep -F "$reason" <<<"$texts" | head -1)
  words=${words#*"$reason"}
  [ -n "$words" ] && ! grep -qE '^error [0-9]+$' <<<"$words" ||
    fail "$case: the dialog gives no words for the error: $texts"
  xdotool windowfocus --sync "$dialog" key Return
  status=0
  wait "$first" || status=$?
  first=
  [ "$status" -eq 101 ] || fail "$case: the program ended with $status, not 101"
  grep -qF "running the application failed: $reason$words" \
    <(tr -d '\r' <"$out/start-failure-$case.stderr") ||
    fail "$case: standard error says: $(cat "$out/start-failure-$case.stderr")"
done
rm -rf "$failing"

# A runtime that is there but whose environment never comes: the window shows
# and runs its messages. A Windows shutdown (or the restart manager closing the
# program for an update) is agreed to at once and ends it with 0, no dialog.
silent=$build/silent-runtime
rm -rf "$silent"
mkdir -p "$silent"
cp "$program" "$silent/quorvane.exe"
cp "$build/host/tests/windows/libsilent_runtime_loader.dll" "$silent/WebView2Loader.dll"
wine "$silent/quorvane.exe" >"$out/session-end.stdout" 2>"$out/session-end.stderr" &
first=$!
for _ in $(seq 240); do
  xdotool search --onlyvisible --name '^Quorvane$' >/dev/null 2>&1 && break
  kill -0 "$first" 2>/dev/null || fail "session end: the program ended before its window appeared"
  sleep 0.5
done
xdotool search --onlyvisible --name '^Quorvane$' >/dev/null 2>&1 ||
  fail "session end: no window titled Quorvane appeared in 120 s"
agreed=0
wine "$build/host/tests/windows/tell_window.exe" Quorvane end-session || agreed=$?
[ "$agreed" -eq 0 ] || fail "session end: the window did not agree to end (tell_window: $agreed)"
for _ in $(seq 60); do kill -0 "$first" 2>/dev/null || break; sleep 0.5; done
kill -0 "$first" 2>/dev/null && fail "session end: the program still runs 30 s after the session ended"
status=0
wait "$first" || status=$?
first=
[ "$status" -eq 0 ] || fail "session end: the program ended with $status, not 0"
[ ! -s "$out/session-end.stderr" ] || fail "session end: standard error says: $(cat "$out/session-end.stderr")"
rm -rf "$silent"

# Beside a runtime whose doubles write down what the program asks of them: the
# page is navigated to only once every bridge script is ready; after the
# browser process has ended, the new web view is made once its environment says
# all the old processes have ended (three seconds on), not at once and not only
# after the ten seconds it would wait at most; minimized, the web view keeps its
# bounds and is never hidden (the page's timers would be throttled); at the
# session's end it is closed.
recording=$build/recording-runtime
rm -rf "$recording"
mkdir -p "$recording"
cp "$program" "$recording/quorvane.exe"
cp "$build/host/tests/windows/librecording_runtime_loader.dll" "$recording/WebView2Loader.dll"
asked=$recording/asked.txt
QUORVANE_RUNTIME_LOG=$(winepath -w "$asked") wine "$recording/quorvane.exe" \
  >"$out/recording.stdout" 2>"$out/recording.stderr" &
first=$!
for _ in $(seq 240); do
  [ "$(grep -cx navigate "$asked" 2>/dev/null)" = 2 ] && break
  kill -0 "$first" 2>/dev/null || fail "recording: the program ended before it navigated twice"
  sleep 0.5
done
[ "$(grep -cx navigate "$asked" 2>/dev/null)" = 2 ] ||
  fail "recording: not two navigations in 120 s (asked: $(cat "$asked"))"
sleep 1
awk '/^script added$/ { added++ } /^script ready$/ { ready++ }
     /^navigate$/ { if (added < 2 || ready != added) bad = 1; added = ready = 0 }
     END { exit bad }' "$asked" ||
  fail "recording: navigated before every bridge script was ready: $(cat "$asked")"
waited=$(sed -n 's/^waited \([0-9]*\)$/\1/p' "$asked")
[ -n "$waited" ] && [ "$waited" -ge 2500 ] && [ "$waited" -le 8000 ] ||
  fail "recording: the new web view did not wait for the old browser's end: $(cat "$asked")"
wine "$build/host/tests/windows/tell_window.exe" Quorvane minimize || fail "recording: no window to minimize"
sleep 2
wine "$build/host/tests/windows/tell_window.exe" Quorvane end-session ||
  fail "recording: the window did not agree to end"
for _ in $(seq 60); do kill -0 "$first" 2>/dev/null || break; sleep 0.5; done
kill -0 "$first" 2>/dev/null && fail "recording: the program still runs 30 s after the session ended"
status=0
wait "$first" || status=$?
first=
[ "$status" -eq 0 ] || fail "recording: the program ended with $status, not 0"
cp "$asked" "$out/recording-asked.txt"
! grep -qx hidden "$asked" || fail "recording: the web view was hidden: $(cat "$asked")"
! grep -qx 'bounds empty' "$asked" || fail "recording: the web view was sized to nothing: $(cat "$asked")"
[ "$(tail -1 "$asked")" = close ] || fail "recording: the web view was not closed last: $(cat "$asked")"
rm -rf "$recording"
echo "program without runtime: dialogs, handover, exit 101, the bridge before the page, the wait for the old browser, the minimized web view and the end with the session as expected"
