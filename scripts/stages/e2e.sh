#!/usr/bin/env bash
# The whole program: the real GTK/WebKitGTK window under Xvfb, in a private D-Bus
# session with gnome-keyring, against the reference crew server on loopback.
# Screenshots land in test-output/e2e/.
set -euo pipefail
cd "$(dirname "$0")/../.."
bash scripts/build default
mkdir -p test-output/e2e
xvfb-run -a -s "-screen 0 1280x900x24" \
  scripts/with-keyring timeout 900 node --test --test-concurrency=1 tests/e2e/
