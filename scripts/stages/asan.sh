#!/usr/bin/env bash
# The host's suites again, built with AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/../.."
bash scripts/build asan
scripts/with-keyring ctest --preset asan --timeout 300 -j 2
