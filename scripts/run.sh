#!/usr/bin/env bash
# Sets up, builds and starts Kalvane; arguments go to the program
# (the first one may name a list document).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh run
scripts/build.sh -DKV_BUILD_TESTS=OFF -DKV_BUILD_BENCH=OFF
exec build/kalvane "$@"
