#!/usr/bin/env bash
# Long lines and long strings: kvsearch beside grep -F -i (hyperfine medians)
# and the peak memory of kvsearch and of the window (GNU time), on generated
# files in $KV_BENCH_DIR/long (default /tmp/kv-bench/long). Run by compare.sh
# after the program is built; alone, it builds what it needs.
#   bench/long_lines.sh
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
work=${KV_BENCH_DIR:-/tmp/kv-bench}/long
runs=${KV_BENCH_RUNS:-10}
mkdir -p "$work"
if [ ! -x build/kvsearch ] || [ ! -x build/bench/window-driver ]; then
  cmake -S . -B build -G Ninja -DKV_BUILD_BENCH=ON >/dev/null
  ninja -C build kvsearch window-driver >/dev/null
fi
kvs=${KV_KVSEARCH:-$root/build/kvsearch}
export QT_QPA_PLATFORM=offscreen XDG_CONFIG_HOME=$work/config

median() { python3 -c "import json,sys; print(f\"{json.load(open(sys.argv[1]))['results'][int(sys.argv[2])]['median']:.4f}\")" "$@"; }
ratio() { python3 -c "import sys; print(f'{float(sys.argv[1])/float(sys.argv[2]):.2f}')" "$1" "$2"; }
rss() { { /usr/bin/time -f %M "$@" 2>&1 >/dev/null || true; } | tail -1; }
timed() {  # label, command...: its time and peak memory
  local label=$1
  shift
  { /usr/bin/time -f "   $label: %e s, peak %M KB" "$@" 2>&1 >/dev/null || true; } | tail -1
}
list() { printf 'File=%s\r\n' "$work/$1" > "$work/$1.kvl"; }

# The files: made once.
python3 - "$work" <<'EOF'
import os, sys
w = sys.argv[1]
def make(name, writer):
    path = os.path.join(w, name)
    if not os.path.exists(path):
        with open(path + ".part", "wb") as f:
            writer(f)
        os.rename(path + ".part", path)
# 2 GB of zeros without a line end, a hole on the disk.
make("sparse.bin", lambda f: f.truncate(2 << 30))
# One line of 200 MB of words that holds the string, then a short line.
def matching(f):
    words = (b"word " * 209715)[: 1 << 20]
    f.write(b"first\r\n")
    for i in range(200):
        f.write(words)
    f.write(b"Needle end\r\nlast needle\r\n")
make("match.txt", matching)
# A line whose every other place begins the string and fails late: the
# string is "abab..." of m bytes, the line runs of m - 1 bytes of it.
def late(m, mb):
    def writer(f):
        needle = (b"ab" * (m // 2 + 1))[:m]
        run = needle[: m - 2] + b"a"
        f.write(run * ((mb << 20) // len(run)) + b"\r\nx" + needle + b"x\r\n")
        open(os.path.join(w, f"needle{m}"), "wb").write(needle)
    return writer
make("late32002.txt", late(32002, 4))
make("late4096.txt", late(4096, 64))
# A short string of the vector test whose candidates all fail late.
make("zq.txt", lambda f: f.write(b"zq" * (32 << 20) + b"\r\n"))
# 256 MB of 1 MB lines of "a", for the strings "aaa...ab" it is full of.
make("a256.txt", lambda f: [f.write(b"a" * (1 << 20) + b"\n") for _ in range(256)])
EOF
for f in sparse.bin match.txt late32002.txt late4096.txt zq.txt a256.txt; do list "$f"; done

echo "== long lines and long strings (kvsearch and grep -F -i, medians of $runs runs)"
compare() {  # label, string, list, file
  hyperfine -N -i --output=pipe -w 1 -r "$runs" --export-json "$work/cmp.json" \
    "$kvs --no-file-info -- '$2' $3" "grep -c -F -i -- '$2' $4" >/dev/null 2>&1
  local k g
  k=$(median "$work/cmp.json" 0); g=$(median "$work/cmp.json" 1)
  echo "   $1: kvsearch $k s, grep $g s, kvsearch / grep = $(ratio "$k" "$g")"
}
n32002=$(cat "$work/needle32002"); n4096=$(cat "$work/needle4096")
nzq=$(python3 -c "print('ZQ' * 31 + 'E', end='')")
compare "4 MB line, a 32,002-byte string failing late everywhere" "$n32002" "$work/late32002.txt.kvl" "$work/late32002.txt"
compare "64 MB line, a 4,096-byte string failing late everywhere" "$n4096" "$work/late4096.txt.kvl" "$work/late4096.txt"
compare "64 MB line of zqzq.., the 63-byte string ZQ..ZQE" "$nzq" "$work/zq.txt.kvl" "$work/zq.txt"
compare "200 MB matching line" needle "$work/match.txt.kvl" "$work/match.txt"
for m in 4096 5001 32001; do
  na=$(python3 -c "import sys; print('a' * (int(sys.argv[1]) - 1) + 'b', end='')" "$m")
  compare "256 MB of 1 MB lines of a, the $m-byte string a..ab" "$na" "$work/a256.txt.kvl" "$work/a256.txt"
done

# Long strings in ordinary text: cut from the corpus, the last byte changed,
# so that the whole corpus is searched.
corpus=${KV_BENCH_DIR:-/tmp/kv-bench}/c256
if [ -f "$corpus/corpus.kvl" ]; then
  for m in 8 100 1000 10000 32002; do
    s=$(python3 -c "
import sys
b = open(sys.argv[1], 'rb').read()[100000:100000 + int(sys.argv[2])].replace(b'\r', b' ').replace(b'\n', b' ')
sys.stdout.write(b[:-1].decode() + '#')" "$corpus/f00000.txt" "$m")
    hyperfine -N -i --output=pipe -w 1 -r "$runs" --export-json "$work/cmp.json" \
      "$kvs -- '$s' $corpus/corpus.kvl" "grep -r -c -F -i -- '$s' $corpus" >/dev/null 2>&1
    k=$(median "$work/cmp.json" 0); g=$(median "$work/cmp.json" 1)
    echo "   256 MB corpus, a $m-byte string found nowhere: kvsearch $k s, grep $g s, kvsearch / grep = $(ratio "$k" "$g")"
  done
fi

echo "== 2 GB sparse file without a line end"
timed kvsearch "$kvs" needle "$work/sparse.bin.kvl"
timed "grep -F -i (it skips the holes of a sparse file)" grep -c -F -i needle "$work/sparse.bin"
echo "   the window: peak $(rss "$root/build/bench/window-driver" needle "$work/sparse.bin.kvl") KB"
echo "== 200 MB matching line"
timed kvsearch "$kvs" needle "$work/match.txt.kvl"
timed "kvsearch with a refine" "$kvs" --refine NEEDLE needle "$work/match.txt.kvl"
timed "grep -F -i" grep -F -i needle "$work/match.txt"
echo "   the window, showing the line: peak $(rss "$root/build/bench/window-driver" needle "$work/match.txt.kvl") KB"
echo "== under a limit of 64 MB of address space"
for f in sparse.bin match.txt; do
  rc=0
  ( ulimit -v 65536; "$kvs" --no-file-info needle "$work/$f.kvl" >/dev/null ) || rc=$?
  echo "   kvsearch over $f: exit status $rc"
done
