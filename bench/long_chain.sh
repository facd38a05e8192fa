#!/usr/bin/env bash
# A long chain of result sets: kvsearch with N refines of a small set (each
# keeps every record), and the same under a limit of 64 descriptors. The time
# should grow with N alone; the descriptors held stay three.
#   bench/long_chain.sh [KVSEARCH]
set -euo pipefail
cd "$(dirname "$0")/.."
kvs=${1:-${KV_KVSEARCH:-$PWD/build/kvsearch}}
work=${KV_BENCH_DIR:-/tmp/kv-bench}/chain
mkdir -p "$work"
printf 'apple\nbanana\napple pie\n' > "$work/f.txt"
printf 'File=%s\r\n' "$work/f.txt" > "$work/l.kvl"
echo "== a chain of N refines (kvsearch, wall time and peak memory)"
for n in 1000 2000 4000 10000; do
  args=()
  for ((i = 0; i < n; i++)); do args+=(--refine a); done
  { /usr/bin/time -f "   $n refines: %e s, peak %M KB" "$kvs" "${args[@]}" apple "$work/l.kvl" 2>&1 >/dev/null || true; } | tail -1
  { ( ulimit -n 64; /usr/bin/time -f "   $n refines under ulimit -n 64: %e s, exit %x" "$kvs" "${args[@]}" apple "$work/l.kvl" ) 2>&1 >/dev/null || true; } | tail -1
done
