#!/usr/bin/env bash
# Times kvsearch beside grep and ripgrep on generated corpora and prints the
# ratios: the commands of a comparison run in turn, one run each per round
# (hyperfine), and each figure is the median over the rounds.
#   bench/compare.sh [SECTION]...   corpora in $KV_BENCH_DIR (default /tmp/kv-bench)
# Sections: goals warm cold window refine memory rules (all of them when none
# is named) and tests (the test command itself, from a clean copy of the tree,
# on 2 cores and on all but one; only when named: it takes many minutes).
# cold drops the page cache before every run, which needs root; otherwise it
# prints "skipped".
# Needs: scripts/deps.sh bench (hyperfine, ripgrep, python3, GNU time).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
work=${KV_BENCH_DIR:-/tmp/kv-bench}
gen=$root/../shared/bench/make-corpus.py
runs=${KV_BENCH_RUNS:-15}
cold_runs=${KV_BENCH_COLD_RUNS:-9}
sections=("$@")
[ ${#sections[@]} -gt 0 ] || sections=(goals warm cold window view refine chain memory rules report)
wants() { [[ " ${sections[*]} " == *" $1 "* ]]; }
mkdir -p "$work"

scripts/deps.sh bench
cmake -S . -B build -G Ninja -DKV_BUILD_BENCH=ON >/dev/null
ninja -C build kvsearch refine-driver window-driver print-driver addfolder-driver view-figures long-line-driver chain-driver kv_bench read-limit >/dev/null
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

cores=$(nproc)
ratio() { python3 -c "import sys; print(f'{float(sys.argv[1])/float(sys.argv[2]):.2f}')" "$1" "$2"; }

# alternate NAME ROUNDS PREPARE COMMAND...: one run of each command per round,
# in turn; prints the median seconds of each, in order. PREPARE runs before
# every run (empty: nothing).
alternate() {
  local name=$1 n=$2 prep=$3 r
  shift 3
  local files=()
  for r in $(seq "$n"); do
    hyperfine -N --output=pipe -r 1 ${prep:+--prepare "$prep"} \
      --export-json "$work/$name.$r.json" "$@" >/dev/null 2>&1
    files+=("$work/$name.$r.json")
  done
  python3 - "${files[@]}" <<'EOF'
import json, statistics, sys
rounds = [json.load(open(f))["results"] for f in sys.argv[1:]]
print(" ".join(f"{statistics.median(r[i]['times'][0] for r in rounds):.4f}"
               for i in range(len(rounds[0]))))
EOF
}

echo "== cores: $cores; $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2-)"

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

# The same search in the window, offscreen: its time inside the window and
# the longest the window left events waiting, beside kvsearch, in turn.
window() {  # corpus dir, rounds
  local list=$work/$1/corpus.kvl r k w
  : > "$work/window-$1.txt"
  for r in $(seq "$2"); do
    hyperfine -N --output=pipe -r 1 --export-json "$work/wk-$1.$r.json" "$kvs needle $list" \
      >/dev/null 2>&1
    "$root/build/bench/window-driver" needle "$list" 2>/dev/null >> "$work/window-$1.txt"
  done
  python3 - "$work/window-$1.txt" "$work"/wk-"$1".*.json <<'EOF'
import json, re, statistics, sys
# "0.0810 s in the window, 1754 records, longest wait for events 9.8 ms"
runs = [re.match(r"([\d.]+) s .*?(\d+) records.*?events ([\d.]+) ms", l).groups()
        for l in open(sys.argv[1]) if l.strip()]
inside = statistics.median(float(r[0]) for r in runs)
wait = statistics.median(float(r[2]) for r in runs)
worst = max(float(r[2]) for r in runs)
kv = statistics.median(json.load(open(f))["results"][0]["times"][0] for f in sys.argv[2:])
print(f"{inside:.4f} {kv:.4f} {wait:.1f} {worst:.1f} {runs[0][1]}")
EOF
}
# Each goal of the performance round with its figure: paired runs, one of
# each command per round in turn, medians.
# goal TEXT VALUE LIMIT [min]: VALUE at most LIMIT (at least, with min).
goal() {
  python3 - "$@" <<'EOF'
import sys
text, value, limit = sys.argv[1], float(sys.argv[2]), float(sys.argv[3])
least = len(sys.argv) > 4 and sys.argv[4] == "min"
met = value >= limit if least else value <= limit
print(f"   goal {text}: {value:.2f} ({'at least' if least else 'at most'} {limit:g}): "
      + ("met" if met else "NOT MET"))
EOF
}
if wants goals; then
  model=$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')
  flags=$(grep -m1 '^flags' /proc/cpuinfo)
  isa=AVX2; [[ $flags == *avx512bw* ]] && isa=AVX-512; [[ $flags == *avx2* ]] || isa="no AVX2"
  echo "== goals on $model, $cores cores ($isa)"
  echo "   peers: $(rg --version | head -1); $(ugrep --version | head -1 | cut -d' ' -f1-2);" \
    "$(grep --version | head -1); $(hyperfine --version)"
  echo "   $("$kvs" --version) at $(git rev-parse --short HEAD)"
  c=$work/c256 h=$work/hits
  rgf="rg -F -i -n --no-messages"
  # Whether this build has kvsearch -j (the search on every core).
  if "$kvs" --help | grep -q -- '--threads N'; then jobs=1; else jobs=0; fi

  # Warm 256 MB corpus.
  alternate goals-warmup 1 "" "$kvs needle $c/corpus.kvl" "$rgf needle $c" >/dev/null
  read -r k ra r1 u < <(alternate goals-warm "$runs" "" "$kvs needle $c/corpus.kvl" \
    "$rgf needle $c" "$rgf -j1 needle $c" "ugrep -r -F -i -n needle $c")
  echo "== warm, c256: kvsearch $k s; rg $ra s, rg -j1 $r1 s, ugrep $u s"
  goal "kvsearch / rg" "$(ratio "$k" "$ra")" 0.8
  if [ "$jobs" = 1 ]; then
    read -r k1 r1 < <(alternate goals-warm-j1 "$runs" "" "$kvs -j 1 needle $c/corpus.kvl" \
      "$rgf -j1 needle $c")
    echo "   kvsearch -j 1 $k1 s, rg -j1 $r1 s"
  else
    k1=$k
    echo "   kvsearch -j 1: this build searches on one thread only; its time is kvsearch's"
  fi
  goal "kvsearch -j 1 / rg -j1" "$(ratio "$k1" "$r1")" 0.6
  warm_k1=$k1

  # Warm real tree: one file list for all of them.
  tree=$work/real-tree.list
  [ -f "$tree" ] || python3 bench/real_tree.py "$tree" > "$work/real-tree.txt"
  # xargs says 123 when a batch of files has no match: not a failure here.
  files() { echo "sh -c \"xargs -d '\\n' -a $tree $* needle -- || test \$? = 123\""; }
  alternate goals-tree-warmup 1 "" "$kvs --files-from $tree needle" "$(files "$rgf")" >/dev/null
  read -r k ra r1 u < <(alternate goals-tree "$runs" "" "$kvs --files-from $tree needle" \
    "$(files "$rgf")" "$(files "$rgf -j1")" "$(files ugrep -F -i -n)")
  echo "== warm, real tree ($(cat "$work/real-tree.txt")): kvsearch $k s; rg $ra s, rg -j1 $r1 s, ugrep $u s"
  goal "kvsearch / rg" "$(ratio "$k" "$ra")" 0.8

  # Cold 256 MB corpus.
  if [ "$(id -u)" -ne 0 ]; then
    echo "== cold, c256: skipped (dropping the page cache needs root)"
  else
    drop="sh -c 'sync; echo 3 > /proc/sys/vm/drop_caches'"
    read -r k ra r1 < <(alternate goals-cold "$cold_runs" "$drop" "$kvs needle $c/corpus.kvl" \
      "$rgf needle $c" "$rgf -j1 needle $c")
    echo "== cold, c256: kvsearch $k s; rg $ra s, rg -j1 $r1 s"
    goal "kvsearch / rg" "$(ratio "$k" "$ra")" 1.0
  fi

  # Every line matches.
  read -r k g ra < <(alternate goals-hits "$runs" "" "$kvs needle $h/corpus.kvl" \
    "grep -r -F -i -n needle $h" "$rgf needle $h")
  echo "== every line matches, hits ($(cat "$h"/*.txt | wc -l) lines): kvsearch $k s; grep -F -i $g s, rg $ra s"
  goal "kvsearch / grep -F -i" "$(ratio "$k" "$g")" 0.8
  goal "kvsearch / rg" "$(ratio "$k" "$ra")" 1.0

  # One 100 MB matching line, the match at its far end.
  long=$work/long100
  if [ ! -f "$long/one.txt" ]; then
    mkdir -p "$long"
    python3 -c "
import sys
with open(sys.argv[1], 'wb') as f:
    f.write(b'first line\n')
    for i in range(100): f.write(b'word ' * 209715 + (b'Needle' if i == 99 else b'x' * 6) + b' ')
    f.write(b'\nlast line\n')
" "$long/one.txt"
    printf 'File=%s\r\n' "$long/one.txt" > "$long/one.kvl"
  fi
  read -r k r1 < <(alternate goals-long "$runs" "" "$kvs needle $long/one.kvl" \
    "$rgf -j1 needle $long/one.txt")
  echo "== one matching line of $(stat -c %s "$long/one.txt") bytes: kvsearch $k s, rg -j1 $r1 s"
  goal "kvsearch / rg -j1" "$(ratio "$k" "$r1")" 1.2

  # The window against kvsearch on both corpora.
  for set in "c256 $runs" "hits 5"; do
    read -r name n <<< "$set"
    read -r w k wait worst recs < <(window "$name" "$n")
    echo "== window, $name: $w s in the window, kvsearch $k s ($recs records); longest wait for events: median $wait ms, worst $worst ms"
    goal "window / kvsearch, $name" "$(ratio "$w" "$k")" 1.1
    goal "worst wait for events (ms), $name" "$worst" 10
  done

  # Close to the limit: one worker's search of cached data against read()
  # alone into an aligned buffer on one core, both over c256.
  ls "$c"/*.txt > "$work/c256.list"
  "$root/build/bench/read-limit" "$work/c256.list" "$runs" > "$work/read-limit.txt"
  sed 's/^/   /' "$work/read-limit.txt"
  limit=$(sed -n 1p "$work/read-limit.txt" | sed 's/.*: \([0-9.]*\) GB\/s.*/\1/')
  bytes=$(cat "$c"/*.txt | wc -c)
  speed=$(python3 -c "import sys; print(f'{float(sys.argv[1]) / float(sys.argv[2]) / 1e9:.2f}')" "$bytes" "$warm_k1")
  echo "== one worker's search of c256 cached: $speed GB/s (kvsearch -j 1, $bytes bytes); read() alone $limit GB/s"
  goal "search / read() alone" "$(ratio "$speed" "$limit")" 0.6 min
fi

# Warm: the corpus in the page cache (a warm-up round first).
kv_c256=
search() {  # corpus dir
  local list=$work/$1/corpus.kvl dir=$work/$1 k g r
  alternate "warmup-$1" 1 "" "$kvs needle $list" "grep -r -F -i -n needle $dir" \
    "rg -F -i -n -j1 needle $dir" >/dev/null
  read -r k g r < <(alternate "warm-$1" "$runs" "" "$kvs needle $list" \
    "grep -r -F -i -n needle $dir" "rg -F -i -n -j1 needle $dir")
  echo "== new search, $1, page cache warm, $cores cores: kvsearch $k s, grep $g s, rg -j1 $r s"
  echo "   kvsearch / rg -j1 = $(ratio "$k" "$r")   kvsearch / grep = $(ratio "$k" "$g")"
  eval "kv_$1=$k"
}
if wants warm || wants window; then
  search c256
  search hits
fi

# Cold: the page cache dropped before every run, as after a boot.
if wants cold; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "== cold new search, c256: skipped (dropping the page cache needs root)"
  else
    drop="sh -c 'sync; echo 3 > /proc/sys/vm/drop_caches'"
    sh -c 'sync; echo 3 > /proc/sys/vm/drop_caches'
    verify c256
    read -r k a r c < <(alternate cold "$cold_runs" "$drop" "$kvs needle $work/c256/corpus.kvl" \
      "rg -F -i -n needle $work/c256" "rg -F -i -n -j1 needle $work/c256" \
      "sh -c 'cat $work/c256/*.txt'")
    echo "== cold new search, c256, $cores cores: kvsearch $k s, rg $a s (all cores), rg -j1 $r s, cat $c s"
    echo "   kvsearch / rg = $(ratio "$k" "$a")   kvsearch / rg -j1 = $(ratio "$k" "$r")"
  fi
fi

if wants window; then
  read -r w k wait worst n < <(window c256 "$runs")
  echo "== window search, c256, $cores cores: $w s in the window, kvsearch $k s ($n records)"
  echo "   window / kvsearch = $(ratio "$w" "$k")   longest wait for events: median $wait ms, worst $worst ms"
  read -r w k wait worst n < <(window hits 5)
  echo "== window search, hits, $cores cores: $w s in the window, kvsearch $k s ($n records)"
  echo "   window / kvsearch = $(ratio "$w" "$k")   longest wait for events: median $wait ms, worst $worst ms"
fi

# The results view alone, and one 100 MB matching line in the window.
if wants view; then
  # The results view alone: a million lines appended, scrolled, wrapped.
  echo "== results view, a million lines:"
  "$root/build/bench/view-figures" 2>/dev/null | sed 's/^/   /'

  # Goal 6: one 100 MB matching line in the window (shown in under 1 s, no
  # pause or step of 50 ms), and the same line found by kvsearch alone.
  echo "== one long matching line in the window:"
  TMPDIR=$work "$root/build/bench/long-line-driver" 100 2>/dev/null | sed 's/^/   /'
  TMPDIR=$work "$root/build/bench/long-line-driver" 100 --utf8 2>/dev/null | sed -n 1p | sed 's/^/   /'
fi

# A refine over the records of the second corpus against rg over the store.
if wants refine; then
  out=$(KV_KEEP_STORE=1 "$root/build/bench/refine-driver" needle needle "$work/hits/corpus.kvl" "$runs" 2>"$work/store.path")
  store=$(cat "$work/store.path")
  hyperfine -N --output=pipe -w 2 -r "$runs" --export-json "$work/refine.json" \
    "rg -F -i -n -j1 needle $store" >/dev/null
  rs=$(python3 -c "import json,sys; print(json.load(open(sys.argv[1]))['results'][0]['median'])" "$work/refine.json")
  ref=${out%% s *}
  echo "== refine, $cores cores: $out; rg -j1 over the store file $rs s"
  echo "   refine / rg = $(ratio "$ref" "$rs")"
  rm -f "$store"
fi

# The chain of result sets: Previous and Next refill the views from the store
# (a million records), Open Results copies and shows them; the peak memory
# does not grow with the steps taken.
if wants chain; then
  chain=$("$root/build/bench/chain-driver" needle "$work/hits/corpus.kvl" 5 2>/dev/null)
  echo "== chain, hits: $chain"
  peak1=$(/usr/bin/time -f %M "$root/build/bench/chain-driver" needle "$work/hits/corpus.kvl" 1 2>&1 >/dev/null | tail -n 1)
  peak9=$(/usr/bin/time -f %M "$root/build/bench/chain-driver" needle "$work/hits/corpus.kvl" 9 2>&1 >/dev/null | tail -n 1)
  echo "== peak memory (KB), back and forth once: $peak1, nine times: $peak9"
fi

# Peak memory: the window showing a million records; a new search stays flat
# in the bytes searched.
if wants memory; then
  rss() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1; }
  echo "== peak memory (KB), the window showing a million records: $(rss "$root/build/bench/window-driver" needle "$work/hits/corpus.kvl")"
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
fi

if wants rules; then
  echo "== rules (bytes per second), $cores cores"
  "$root/build/bench/kv_bench" --benchmark_min_time=0.2 2>/dev/null | grep -E "^[A-Z]"
fi

# Long reports, and long lines and long strings.
if wants report; then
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
fi

# The test command from a clean copy of the committed tree: on 2 cores, and
# on all cores but one.
if wants tests; then
  tree=$work/test-tree
  for set in "0,1" "0-$((cores - 2))"; do
    rm -rf "$tree"
    git clone -q --no-hardlinks "$root" "$tree"
    ln -sfn "$root/../shared" "$work/shared"  # beside the tree, as in the checkout
    n=$(taskset -c "$set" nproc)
    hyperfine -N --output=pipe -r 1 --export-json "$work/tests-$n.json" \
      "taskset -c $set $tree/scripts/test.sh" >/dev/null
    t=$(python3 -c "import json,sys; print(json.load(open(sys.argv[1]))['results'][0]['times'][0])" "$work/tests-$n.json")
    echo "== test command, $n of $cores cores: $(python3 -c "print(f'{$t / 60:.1f}')") min"
  done
  rm -rf "$tree"
fi
