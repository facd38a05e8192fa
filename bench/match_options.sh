#!/usr/bin/env bash
# Times kvsearch's match options beside rg -j1 (one thread, as kvsearch
# matches) and beside kvsearch's plain rule, on the generated 256 MB corpus,
# warm. Each figure is the median of hyperfine's runs.
#   bench/match_options.sh        corpus in $KV_BENCH_DIR (default /tmp/kv-bench)
# Needs: scripts/deps.sh bench, and kvsearch built (scripts/build.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
work=${KV_BENCH_DIR:-/tmp/kv-bench}
runs=${KV_BENCH_RUNS:-7}
kvs=$root/build/kvsearch
c=$work/c256
[ -f "$c/corpus.kvl" ] || python3 "$root/../shared/bench/make-corpus.py" "$c"
cat "$c"/*.txt >/dev/null  # warm

median() {  # command...: median seconds
  hyperfine -N -i --output=null -w 1 -r "$runs" --export-json "$work/m.json" "$@" >/dev/null 2>&1
  python3 -c 'import json,statistics,sys; t=json.load(open(sys.argv[1]))["results"][0]["times"]; print("%.3f" % statistics.median(t))' "$work/m.json"
}
ratio() { python3 -c "import sys; print(f'{float(sys.argv[1])/float(sys.argv[2]):.2f}')" "$1" "$2"; }

echo "== $(nproc) cores; $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')"
plain=$(median "$kvs needle $c/corpus.kvl")
echo "plain rule 'needle': $plain s"
printf '%-38s %8s %8s %8s %8s %8s\n' case kvsearch rg-j1 "/rg" "/plain" lines
# kvsearch options | rg options | string
while IFS='|' read -r kopt ropt s; do
  # shellcheck disable=SC2086
  k=$(median "$kvs $kopt $s $c/corpus.kvl")
  # shellcheck disable=SC2086
  r=$(median "rg -j1 -n -H --no-heading -g *.txt $ropt -e $s $c")
  # shellcheck disable=SC2086
  n=$("$kvs" --no-file-info $kopt "$s" "$c/corpus.kvl" | wc -l || true)
  # shellcheck disable=SC2086
  m=$(rg -j1 -c --no-filename -g "*.txt" $ropt -e "$s" "$c" | awk '{t+=$1} END {print t+0}' || true)
  [ "$n" = "$m" ] || { echo "DIFFER: $kopt $s kvsearch $n rg $m"; exit 1; }
  # Against the plain rule with the same string (the first row's for patterns).
  p=$plain
  if [[ -n $kopt && $kopt != *--regex* ]]; then
    p=$(median "$kvs $s $c/corpus.kvl")
  fi
  printf '%-38s %8s %8s %8s %8s %8s\n' "$kopt $s" "$k" "$r" "$(ratio "$k" "$r")" "$(ratio "$k" "$p")" "$n"
done <<'EOF'
|-F -i|needle
--case-sensitive|-F -s|needle
--word|-F -i -w|needle
--case-sensitive --word|-F -s -w|needle
--regex|-i|need(le|ed)
--regex|-i|err(or|no)
--regex|-i|\bneedle\b
--regex|-i|[0-9]+ms
--regex|-i|zulu.*needle
--regex --case-sensitive|-s|[A-Z]needle
--regex|-i|[0-9]{3}
|-F -i|quebec
--word|-F -i -w|quebec
--case-sensitive --word|-F -s -w|quebec
EOF

# The pathological pattern on one line of 50 MB: linear, no backtracking.
long=$work/long
mkdir -p "$long"
[ -f "$long/a.txt" ] || python3 -c 'import sys; sys.stdout.write("a" * 50_000_000 + "\n")' >"$long/a.txt"
printf 'File=%s\r\n' "$long/a.txt" >"$long/l.kvl"
# The first has a literal the vector search rules out; the others none, so
# RE2 reads every byte.
for p in '(a*)*b' '(a*)*[^a]' '((a|aa)+)+[^a]'; do
  k=$(median "$kvs --regex $p $long/l.kvl")
  r=$(median "rg -j1 -c -e $p $long")
  echo "50 MB line of a, --regex '$p': kvsearch $k s, rg -j1 $r s"
done
