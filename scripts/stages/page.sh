#!/usr/bin/env bash
# The parser, the reference crew server and the page in Debian's chromium.
set -euo pipefail
cd "$(dirname "$0")/../.."
node --test tests/page/ tools/crew-server/ tests/set-up/
