#!/usr/bin/env bash
# Sets up, builds and packs Kalvane as a Debian package in build/
# (build/kalvane_<version>_<arch>.deb), built with Debian's hardening flags.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh package
scripts/build.sh -DKV_BUILD_TESTS=OFF -DKV_BUILD_BENCH=OFF
cmake --build build --target package
ls build/kalvane_*.deb
