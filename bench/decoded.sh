#!/usr/bin/env bash
# UTF-16 and compressed files: kvsearch on the same text as UTF-8, as UTF-16
# with a BOM and compressed in each format, beside rg -z -j1 (hyperfine
# medians), and the peak memory of each run (GNU time). Files are made once
# in $KV_BENCH_DIR/decoded (default /tmp/kv-bench/decoded).
#   bench/decoded.sh [BASE_KVSEARCH [plain]]
# BASE_KVSEARCH: a kvsearch built before the decoding layer, timed beside
# this one on the plain UTF-8 file and on the 256 MB corpus of compare.sh
# (plain files must search as fast), in alternating rounds; "plain" times
# only that.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
work=${KV_BENCH_DIR:-/tmp/kv-bench}/decoded
runs=${KV_BENCH_RUNS:-10}
base=${1:-}
only=${2:-}
mkdir -p "$work"
if [ ! -x build/kvsearch ]; then
  cmake -S . -B build -G Ninja >/dev/null
  ninja -C build kvsearch >/dev/null
fi
kvs=$root/build/kvsearch

median() { python3 -c "import json,sys; print(f\"{json.load(open(sys.argv[1]))['results'][int(sys.argv[2])]['median']:.4f}\")" "$@"; }
ratio() { python3 -c "import sys; print(f'{float(sys.argv[1])/float(sys.argv[2]):.2f}')" "$1" "$2"; }
peak() { { /usr/bin/time -f %M "$@" 2>&1 >/dev/null || true; } | tail -1; }
list() { printf 'File=%s\r\n' "$work/$1" > "$work/$1.kvl"; }

# 256 MB of log lines, a few with accented letters; one line in 1000 holds
# the string searched for.
python3 - "$work" <<'EOF'
import os, random, sys
w = sys.argv[1]
path = os.path.join(w, "text.log")
if not os.path.exists(path):
    random.seed(31)
    words = ["request", "served", "cache", "miss", "user", "session", "opened",
             "closed", "café", "naïve", "Zürich", "queue", "worker", "done"]
    with open(path + ".part", "w", encoding="utf-8", newline="\n") as f:
        size = 0
        n = 0
        while size < 256 << 20:
            n += 1
            msg = " ".join(random.choice(words) for _ in range(8))
            if n % 1000 == 0:
                msg += " Timeout Error while reading"
            line = f"2026-12-18 12:{n % 60:02d}:{n % 59:02d} host app[{n % 997}]: {msg}\n"
            f.write(line)
            size += len(line.encode("utf-8"))
    os.rename(path + ".part", path)
u16 = os.path.join(w, "text.utf16.log")
if not os.path.exists(u16):
    with open(path, encoding="utf-8", newline="") as f, open(u16 + ".part", "wb") as g:
        g.write(b"\xff\xfe")
        while chunk := f.read(1 << 20):
            g.write(chunk.encode("utf-16-le"))
    os.rename(u16 + ".part", u16)
# The same text without its accented letters: ASCII only, in both forms.
a8, a16 = os.path.join(w, "ascii.log"), os.path.join(w, "ascii.utf16.log")
if not os.path.exists(a16):
    with open(path, encoding="utf-8", newline="") as f, open(a8 + ".part", "w", encoding="ascii", newline="") as g, open(a16 + ".part", "wb") as h:
        h.write(b"\xff\xfe")
        while chunk := f.read(1 << 20):
            chunk = chunk.replace("é", "e").replace("ï", "i").replace("ü", "u")
            g.write(chunk)
            h.write(chunk.encode("utf-16-le"))
    os.rename(a8 + ".part", a8)
    os.rename(a16 + ".part", a16)
EOF
cd "$work"
[ -f text.log.gz ] || gzip -6 -c text.log > text.log.gz
[ -f text.log.zst ] || zstd -q -3 -c text.log > text.log.zst
[ -f text.log.xz ] || xz -T1 -1 -c text.log > text.log.xz
[ -f text.log.bz2 ] || bzip2 -9 -c text.log > text.log.bz2
[ -f text.log.lz4 ] || lz4 -q -c text.log > text.log.lz4
for f in ascii.log ascii.utf16.log text.log text.utf16.log text.log.gz text.log.zst text.log.xz text.log.bz2 text.log.lz4; do
  list "$f"
done

string="timeout error"
# The same records from both: the check that the figures compare like with like.
want=$(rg -c -F -i -- "$string" text.log)
for f in text.utf16.log text.log.gz text.log.zst text.log.xz text.log.bz2 text.log.lz4; do
  got=$("$kvs" --no-file-info -- "$string" "$f.kvl" | wc -l)
  [ "$got" = "$want" ] || { echo "kvsearch found $got lines in $f, rg $want" >&2; exit 1; }
done

echo "== decoded files: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ //')"
echo "   text: $(du -m text.log | cut -f1) MB of UTF-8, $want matching lines"
hf() { hyperfine -N -w 1 -r "$runs" --export-json "$work/h.json" "$@" >/dev/null 2>&1; }

if [ -n "$base" ]; then
  [ -f "$work/c256/corpus.kvl" ] || python3 "$root/../shared/bench/make-corpus.py" "$work/c256" >/dev/null
  for what in "text.log.kvl|timeout error" "$work/c256/corpus.kvl|needle"; do
    kvl=${what%%|*}
    s=${what#*|}
    for round in 1 2 3; do
      hf "$base -- '$s' $kvl" "$kvs -- '$s' $kvl"
      a=$(median h.json 0); b=$(median h.json 1)
      echo "   plain $(basename "$kvl"), round $round: before the decoding layer $a s, now $b s ($(ratio "$b" "$a") x)"
    done
  done
fi
[ "$only" = plain ] && exit 0

hf "$kvs -- '$string' text.log.kvl" "$kvs -- '$string' text.utf16.log.kvl" \
  "rg -F -i -n -j1 -- '$string' text.utf16.log"
a=$(median h.json 0); b=$(median h.json 1); c=$(median h.json 2)
echo "   UTF-8 $a s, UTF-16 $b s ($(ratio "$b" "$a") x UTF-8); rg -j1 on the UTF-16 file $c s"
hf "$kvs -- '$string' ascii.log.kvl" "$kvs -- '$string' ascii.utf16.log.kvl"
a=$(median h.json 0); b=$(median h.json 1)
echo "   ASCII only: UTF-8 $a s, UTF-16 $b s ($(ratio "$b" "$a") x UTF-8)"
# With one thread the reader decodes alone: no helpers.
hf "$kvs -j1 -- '$string' text.log.kvl" "$kvs -j1 -- '$string' text.utf16.log.kvl"
a=$(median h.json 0); b=$(median h.json 1)
echo "   one thread (-j1): UTF-8 $a s, UTF-16 $b s ($(ratio "$b" "$a") x UTF-8)"
echo "   peak memory: UTF-8 $(peak "$kvs" -- "$string" text.log.kvl) KB, UTF-16 $(peak "$kvs" -- "$string" text.utf16.log.kvl) KB"


for ext in gz zst xz bz2 lz4; do
  f=text.log.$ext
  hf "$kvs -- '$string' $f.kvl" "rg -z -F -i -n -j1 -- '$string' $f"
  a=$(median h.json 0); b=$(median h.json 1)
  echo "   .$ext ($(du -m "$f" | cut -f1) MB): kvsearch $a s, rg -z -j1 $b s ($(ratio "$a" "$b") x rg); peak $(peak "$kvs" -- "$string" "$f.kvl") KB"
done
