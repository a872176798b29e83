#!/usr/bin/env bash
# The Debian package from the release build: validators, contents, Depends,
# lintian; then the package installed (as root with apt-get, removed again
# afterwards; otherwise unpacked into a throwaway root), the installed program
# started under Xvfb to its setup form, and (as root) updated by the Linux
# updater to a signed newer package that scripts/release made.
set -euo pipefail
cd "$(dirname "$0")/../.."
start=$(date +%s)

bash scripts/build release
out=build/package
rm -rf "$out"
deb=$(packaging/make-deb build/release "$out")
echo "package stage: built $deb"

fail() {
  echo "package stage: $*" >&2
  exit 1
}

# Contents: the program, the desktop's files, the documentation Debian asks for.
contents=$(dpkg-deb -c "$deb" | awk '{print $6}')
for file in ./usr/bin/quorvane \
  ./usr/share/applications/com.ostrel.quorvane.desktop \
  ./usr/share/metainfo/com.ostrel.quorvane.metainfo.xml \
  ./usr/share/icons/hicolor/32x32/apps/com.ostrel.quorvane.png \
  ./usr/share/icons/hicolor/128x128/apps/com.ostrel.quorvane.png \
  ./usr/share/icons/hicolor/256x256/apps/com.ostrel.quorvane.png \
  ./usr/share/man/man1/quorvane.1.gz \
  ./usr/share/doc/quorvane/changelog.gz \
  ./usr/share/doc/quorvane/copyright; do
  grep -qxF "$file" <<<"$contents" || fail "$file is missing from the package"
done
depends=$(dpkg-deb -f "$deb" Depends)
for library in libc6 libgtk-4-1 libwebkitgtk-6.0-4 libsecret-1-0 libcurl4 libsodium23 libzip4; do
  grep -qE "(^|, )$library( |,|$)" <<<"$depends" || fail "Depends lacks $library: $depends"
done

unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
dpkg-deb -x "$deb" "$unpacked"
desktop-file-validate "$unpacked/usr/share/applications/com.ostrel.quorvane.desktop"
appstreamcli validate --no-net "$unpacked/usr/share/metainfo/com.ostrel.quorvane.metainfo.xml"
# Every finding lintian still has is overridden in the package, with its reason
# (packaging/linux/lintian-overrides, and the README).
lintian --fail-on error,warning,info --display-info "$deb"

if [ "$(id -u)" -eq 0 ]; then
  # The machine is left as found: a quorvane package installed before would be
  # replaced, so the stage refuses to run then.
  if dpkg-query -W -f '${Status}' quorvane 2>/dev/null | grep -q ' installed$'; then
    fail "a quorvane package is installed on this machine; remove it first (apt-get remove quorvane)"
  fi
  trap 'rm -rf "$unpacked"; apt-get remove --purge -y -o DPkg::Lock::Timeout=300 quorvane >/dev/null 2>&1 || true' EXIT
  apt-get install -y --no-install-recommends -o DPkg::Lock::Timeout=300 "$(realpath "$deb")" >/dev/null
  program=/usr/bin/quorvane
else
  program=$unpacked/usr/bin/quorvane
fi

mkdir -p test-output/e2e
QUORVANE_PROGRAM=$program xvfb-run -a -s "-screen 0 1280x900x24" \
  scripts/with-keyring timeout 240 node --test --test-concurrency=1 tests/package/
if [ "$(id -u)" -eq 0 ]; then
  QUORVANE_RELEASE_BUILD=$PWD/build/release timeout 300 node --test tests/updates/linux-package.test.mjs
else
  echo "package stage: not root, so the update through apt-get is not tried"
fi
echo "package stage: $(($(date +%s) - start)) s"
