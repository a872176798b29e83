#!/usr/bin/env bash
# The parser, the reference crew server, the rules keeper's check and the page in Debian's chromium
# (with the fake bridge, and over the real bridge script against quorvane-headless).
set -euo pipefail
cd "$(dirname "$0")/../.."
bash scripts/build default quorvane-headless
node --test tests/page/ tools/crew-server/ tools/rules-check/ tests/set-up/
