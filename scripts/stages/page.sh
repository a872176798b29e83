#!/usr/bin/env bash
# The parser, the reference crew server, the rules keeper's check and the page in Debian's chromium
# (with the fake bridge, and over the real bridge script against quorvane-headless).
set -euo pipefail
cd "$(dirname "$0")/../.."
bash scripts/build default quorvane-headless
# A page that hangs must end the stage, not the whole run: a minute or two is its usual time.
timeout 900 node --test tests/page/ tools/crew-server/ tools/rules-check/ tests/set-up/
