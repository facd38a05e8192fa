#!/usr/bin/env bash
# Times kvsearch beside grep and ripgrep on generated corpora and prints the
# ratios (medians of hyperfine runs after a warm-up).
#   bench/compare.sh            corpora in $KV_BENCH_DIR (default /tmp/kv-bench)
# Needs: scripts/deps.sh bench (hyperfine, ripgrep, python3, GNU time).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
work=${KV_BENCH_DIR:-/tmp/kv-bench}
gen=$root/../shared/bench/make-corpus.py
runs=${KV_BENCH_RUNS:-15}
mkdir -p "$work"

scripts/deps.sh bench
cmake -S . -B build -G Ninja -DKV_BUILD_BENCH=ON >/dev/null
ninja -C build kvsearch refine-driver window-driver print-driver addfolder-driver view-figures long-line-driver chain-driver kv_bench >/dev/null
kvs=$root/build/kvsearch
export QT_QPA_PLATFORM=offscreen
# The window driver puts its list on the recent lists: keep them out of the user's.
export XDG_CONFIG_HOME=$work/config

corpus() {  # name, generator options
  if [ ! -f "$work/$1/corpus.kvl" ]; then
    python3 "$gen" "$work/$1" "${@:2}"
  fi
}
corpus c256
corpus hits --mb 76 --hit-every 1

# median in seconds of command $2 from hyperfine's JSON $1
median() { python3 -c "import json,sys; r=json.load(open(sys.argv[1]))['results']; print(r[int(sys.argv[2])]['median'])" "$@"; }
ratio() { python3 -c "import sys; print(f'{float(sys.argv[1])/float(sys.argv[2]):.2f}')" "$1" "$2"; }

echo "== cores: $(nproc); $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2-)"

# The same lines as rg: both forms turned into path:number:text.
verify() {  # corpus dir
  "$kvs" needle "$work/$1/corpus.kvl" | python3 -c '
import sys
a = sys.stdin.buffer.read().split(b"\r\n")[:-1]
for i in range(0, len(a), 2):
    n, p = a[i].split(b":", 1)
    sys.stdout.buffer.write(p + b":" + n + b":" + a[i + 1] + b"\n")' | sort > "$work/kv.txt"
  rg -F -i -n -j1 --no-heading --with-filename needle "$work/$1" | tr -d '\r' | sort > "$work/rg.txt"
  if cmp -s "$work/kv.txt" "$work/rg.txt"; then
    echo "== $1: kvsearch finds the same $(wc -l < "$work/kv.txt") lines as rg"
  else
    echo "== $1: kvsearch and rg DIFFER"; diff "$work/kv.txt" "$work/rg.txt" | head; exit 1
  fi
}
verify c256
verify hits

search() {  # corpus dir
  local list=$work/$1/corpus.kvl dir=$work/$1
  hyperfine -N --output=pipe -w 3 -r "$runs" --export-json "$work/$1.json" \
    "$kvs needle $list" "grep -r -F -i -n needle $dir" "rg -F -i -n -j1 needle $dir" >/dev/null
  local k g r
  k=$(median "$work/$1.json" 0); g=$(median "$work/$1.json" 1); r=$(median "$work/$1.json" 2)
  echo "== new search, $1: kvsearch $k s, grep $g s, rg -j1 $r s"
  echo "   kvsearch / rg = $(ratio "$k" "$r")   kvsearch / grep = $(ratio "$k" "$g")"
  eval "kv_$1=$k"
}
search c256
search hits

# Goal 2: the same search in the window, offscreen (process and in-window time).
hyperfine -N -w 2 -r "$runs" --export-json "$work/window.json" \
  "$root/build/bench/window-driver needle $work/c256/corpus.kvl" >/dev/null
w=$(median "$work/window.json" 0)
inside=$("$root/build/bench/window-driver" needle "$work/c256/corpus.kvl" 2>/dev/null)
echo "== window search, c256: $w s as a process ($inside)"
echo "   window / kvsearch = $(ratio "$w" "$kv_c256")"

# Goal 4: a search that finds a million records, in the window.
hyperfine -N -w 1 -r 5 --export-json "$work/window-hits.json" \
  "$root/build/bench/window-driver needle $work/hits/corpus.kvl" >/dev/null
wh=$(median "$work/window-hits.json" 0)
insideh=$("$root/build/bench/window-driver" needle "$work/hits/corpus.kvl" 2>/dev/null)
echo "== window search, hits: $wh s as a process ($insideh)"
echo "   window / kvsearch = $(ratio "$wh" "$kv_hits")"
peakw=$(/usr/bin/time -f %M "$root/build/bench/window-driver" needle "$work/hits/corpus.kvl" 2>&1 >/dev/null | tail -n 1)
echo "== peak memory (KB), the window showing a million records: $peakw"

# The results view alone: a million lines appended, scrolled, wrapped.
echo "== results view, a million lines:"
"$root/build/bench/view-figures" 2>/dev/null | sed 's/^/   /'

# Goal 6: one 100 MB matching line in the window (shown in under 1 s, no
# pause or step of 50 ms), and the same line found by kvsearch alone.
echo "== one long matching line in the window:"
TMPDIR=$work "$root/build/bench/long-line-driver" 100 2>/dev/null | sed 's/^/   /'
TMPDIR=$work "$root/build/bench/long-line-driver" 100 --utf8 2>/dev/null | sed -n 1p | sed 's/^/   /'

# Goal 3: a refine over the records of the second corpus against rg over the store.
out=$(KV_KEEP_STORE=1 "$root/build/bench/refine-driver" needle needle "$work/hits/corpus.kvl" "$runs" 2>"$work/store.path")
store=$(cat "$work/store.path")
hyperfine -N --output=pipe -w 2 -r "$runs" --export-json "$work/refine.json" \
  "rg -F -i -n -j1 needle $store" >/dev/null
rs=$(median "$work/refine.json" 0)
ref=${out%% s *}
echo "== refine: $out; rg over the store file $rs s"
echo "   refine / rg = $(ratio "$ref" "$rs")"
rm -f "$store"

# The chain of result sets: Previous and Next refill the views from the store
# (a million records), Open Results copies and shows them; the peak memory
# does not grow with the steps taken.
chain=$("$root/build/bench/chain-driver" needle "$work/hits/corpus.kvl" 5 2>/dev/null)
echo "== chain, hits: $chain"
peak1=$(/usr/bin/time -f %M "$root/build/bench/chain-driver" needle "$work/hits/corpus.kvl" 1 2>&1 >/dev/null | tail -n 1)
peak9=$(/usr/bin/time -f %M "$root/build/bench/chain-driver" needle "$work/hits/corpus.kvl" 9 2>&1 >/dev/null | tail -n 1)
echo "== peak memory (KB), back and forth once: $peak1, nine times: $peak9"

# Goal 5: peak memory of a new search stays flat in the bytes searched.
rss() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1; }
echo "== peak memory (KB): c256 $(rss "$kvs" needle "$work/c256/corpus.kvl"), hits $(rss "$kvs" needle "$work/hits/corpus.kvl")"
if [ ! -f "$work/long/one.txt" ]; then
  mkdir -p "$work/long"
  python3 -c "
import sys
with open(sys.argv[1], 'wb') as f:
    for i in range(1024): f.write(b'word ' * 209715 + (b'Needle' if i == 1023 else b'x' * 6) + b' ')
" "$work/long/one.txt"
  printf 'File=%s\r\n' "$work/long/one.txt" > "$work/long/one.kvl"
fi
echo "== peak memory (KB), one line of $(stat -c %s "$work/long/one.txt") bytes: $(rss "$kvs" --no-file-info needle "$work/long/one.kvl")"

echo "== rules (bytes per second)"
"$root/build/bench/kv_bench" --benchmark_min_time=0.2 2>/dev/null | grep -E "^[A-Z]"

# Goal 6: a long report from the window: 150,000 records to a PDF file, Cancel
# after 1 s, the preview, and memory against the report's length.
pd=$root/build/bench/print-driver
echo "== report, 150000 records to PDF: $("$pd" 150000 "$work/report.pdf" 2>/dev/null | tr '\n' ';')"
echo "== report, Cancel after 1 s: $("$pd" 150000 "$work/cancelled.pdf" --cancel-after 1000 2>/dev/null | tr '\n' ';')"
echo "== report, 150000 records to the preview: $("$pd" 150000 "$work/p.pdf" --preview 2>/dev/null | tr '\n' ';')"
for n in 15000 1500000; do
  echo "== report, $n records to PDF: $("$pd" "$n" "$work/report-$n.pdf" 2>/dev/null | tr '\n' ';')"
done
rm -f "$work"/report*.pdf

# Long lines and long strings: time beside grep, and bounded memory.
bench/long_lines.sh
