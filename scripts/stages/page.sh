#!/usr/bin/env bash
# The parser, the reference crew server, the rules keeper's check and the page in Debian's chromium.
set -euo pipefail
cd "$(dirname "$0")/../.."
node --test tests/page/ tools/crew-server/ tools/rules-check/ tests/set-up/
