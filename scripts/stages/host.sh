#!/usr/bin/env bash
# Host core, Linux backends, updater and the headless harness: GoogleTest via CTest,
# inside a private Secret Service session.
set -euo pipefail
cd "$(dirname "$0")/../.."
bash scripts/build default
scripts/with-keyring ctest --preset default --output-on-failure --timeout 300 -j 2
