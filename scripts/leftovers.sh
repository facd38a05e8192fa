#!/usr/bin/env bash
# Checks that a run leaves nothing in the temporary folder or the home folder.
#   scripts/leftovers.sh record FILE   notes what is there now
#   scripts/leftovers.sh check FILE    fails naming every path added since
# FILE must lie outside both folders.
set -euo pipefail
dirs=("${TMPDIR:-/tmp}" "$HOME")
list() { find "${dirs[@]}" -xdev -mindepth 1 2>/dev/null | LC_ALL=C sort -u; }
case "${1:-}" in
  record) list >"$2" ;;
  check)
    added="$(list | LC_ALL=C comm -13 "$2" - | awk 'p == "" || index($0, p "/") != 1 { print; p = $0 }')"
    rm -f "$2"
    if [ -n "$added" ]; then
      echo "left behind in ${dirs[*]}:" >&2
      printf '%s\n' "$added" | sed 's/^/  /' >&2
      exit 1
    fi
    echo "nothing left behind in ${dirs[*]}"
    ;;
  *) echo "usage: $0 record|check FILE" >&2; exit 2 ;;
esac
