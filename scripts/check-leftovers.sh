#!/usr/bin/env bash
# Runs a command, then fails naming what it left in /tmp, $TMPDIR and $HOME:
# anything new there, and files of $HOME it changed. The repository itself
# (the build trees) does not count.
#   scripts/check-leftovers.sh ctest --test-dir build -j8
#   KV_WATCH="/tmp /srv/x" scripts/check-leftovers.sh ...   other folders
# Exits with the command's status when it fails, 1 when something was left.
set -euo pipefail
[ $# -gt 0 ] || { echo "usage: $0 command [arguments...]" >&2; exit 2; }
repo="$(cd "$(dirname "$0")/.." && pwd -P)"

if [ -n "${KV_WATCH:-}" ]; then
  read -ra watch <<<"$KV_WATCH"
else
  watch=(/tmp)
  [ -n "${TMPDIR:-}" ] && watch+=("$TMPDIR")
  [ -n "${HOME:-}" ] && watch+=("$HOME")
fi
roots=()
for w in "${watch[@]}"; do
  [ -d "$w" ] || continue
  w="$(cd "$w" && pwd -P)"
  case " ${roots[*]-} " in *" $w "*) ;; *) roots+=("$w") ;; esac
done

# One line per entry; files with their time of change, so that a file of the
# home folder written again shows too.
snapshot() {
  for r in "${roots[@]}"; do
    find "$r" -xdev -mindepth 1 \( -path "$repo" -o -path "$work" \) -prune -o \
      \( -type f -printf '%p\t%T@\n' \) -o -printf '%p\n' 2>/dev/null || true
  done | LC_ALL=C sort
}

work="$(mktemp -d "${TMPDIR:-/tmp}/kv-leftovers-XXXXXX")"
trap 'rm -rf "$work"' EXIT
snapshot >"$work/before"

status=0
"$@" || status=$?

snapshot >"$work/after"
# New or changed entries, each named once: what lies inside a new folder is
# part of it.
LC_ALL=C comm -13 "$work/before" "$work/after" | cut -f1 | awk '
  { for (i = 1; i <= n; i++) if (index($0, top[i] "/") == 1) next; top[++n] = $0; print }
' >"$work/left"

if [ -s "$work/left" ]; then
  echo "check-leftovers: left behind or changed by: $*" >&2
  sed 's/^/  /' "$work/left" >&2
  [ "$status" -ne 0 ] || status=1
fi
exit "$status"
