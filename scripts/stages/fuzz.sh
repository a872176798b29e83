#!/usr/bin/env bash
# Hostile input: every libFuzzer target for a bounded time.
set -euo pipefail
cd "$(dirname "$0")/../.."
fuzz/run 20
