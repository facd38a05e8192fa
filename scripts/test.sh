#!/usr/bin/env bash
# Sets up, builds and runs every test: first the formatting check, then every
# test as the program is built (the benchmarks are built too, so that they keep
# building), then clang-tidy over the tree, then every test again built with
# AddressSanitizer and UndefinedBehaviorSanitizer (clang), where any report
# fails the run, with the fuzz targets run for a bounded time.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh test
export QT_QPA_PLATFORM=offscreen
# deps.sh installed every tool the tests use: none may be skipped as missing.
export KV_TOOLS_INSTALLED=1
# Qt makes a runtime folder in /tmp when there is none (as under CI or in a
# chroot); the test programs, also run by the build to list their tests, get
# one of their own.
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
  export XDG_RUNTIME_DIR="$PWD/build-runtime"
  mkdir -p -m 0700 "$XDG_RUNTIME_DIR"
fi
jobs="$(nproc)"
# The source folders: the same list the build adds.
mapfile -t src < <(grep -E '^[a-z]' scripts/folders.txt)

# Formatting (.clang-format); a file that differs fails the run, in a second.
find "${src[@]}" \( -name '*.cpp' -o -name '*.h' \) -print0 | xargs -0 clang-format --dry-run -Werror
echo "clang-format: no differences"

scripts/build.sh -DKV_BUILD_TESTS=ON -DKV_BUILD_BENCH=ON
ctest --test-dir build --output-on-failure --timeout 600 -j "$jobs"

# Static checks on the whole tree; a finding fails the run. They run while the
# sanitizer tree builds: each fills the cores the other leaves idle (links,
# the last long files). Its own process group, ended with the script.
# It reads the compile commands without gcc's precompiled headers, which
# clang cannot load; every source includes what it needs itself.
mkdir -p build/tidy
sed -E 's# -Winvalid-pch -include [^ ]*/cmake_pch\.hxx##g' build/compile_commands.json \
  >build/tidy/compile_commands.json
setsid run-clang-tidy -p build/tidy -quiet -j "$jobs" \
  "$(pwd)/($(IFS='|'; echo "${src[*]}"))/" \
  >build/clang-tidy.log 2>&1 &
tidy=$!
trap 'kill -- -"$tidy" 2>/dev/null || true' EXIT

sanitize="-fsanitize=address,undefined,fuzzer-no-link -fno-sanitize-recover=all -fno-omit-frame-pointer"
CC=clang CXX=clang++ cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DKV_BUILD_TESTS=ON -DKV_BUILD_BENCH=OFF -DKV_SANITIZE=ON -DCMAKE_CXX_FLAGS="$sanitize -O1" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" -DCMAKE_CXX_FLAGS_DEBUG=-gline-tables-only \
  >/dev/null
cmake --build build-asan --parallel

wait "$tidy" || { grep -E "(warning|error):" build/clang-tidy.log; exit 1; }
trap - EXIT
echo "clang-tidy: no findings"

ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure --timeout 900 -j "$jobs"
