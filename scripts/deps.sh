#!/usr/bin/env bash
# Installs the Debian packages that are missing: directly as root, through
# sudo otherwise, or prints the command and stops.
#   scripts/deps.sh run    what building and starting the program needs
#   scripts/deps.sh test   that, plus what the tests need
#   scripts/deps.sh bench  that, plus what bench/compare.sh needs
set -euo pipefail

build=(cmake ninja-build g++ qt6-base-dev libgl-dev qt6-qpa-plugins fonts-liberation2 libarchive-dev)
test=(libgtest-dev libgmock-dev libbenchmark-dev fonts-dejavu-core python3 clang clang-tidy clang-format libclang-rt-14-dev poppler-utils)
# The install tree and the Debian package: validators, and the package build.
test+=(desktop-file-utils appstream shared-mime-info librsvg2-bin groff-base dpkg-dev)
bench=(hyperfine ripgrep python3 time)

case "${1:-run}" in
  run) want=("${build[@]}") ;;
  test) want=("${build[@]}" "${test[@]}") ;;
  bench) want=("${build[@]}" "${test[@]}" "${bench[@]}") ;;
  *) echo "usage: $0 run|test|bench" >&2; exit 2 ;;
esac

missing=()
for p in "${want[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

cmd=(apt-get install -y --no-install-recommends "${missing[@]}")
if [ "$(id -u)" -eq 0 ]; then
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${cmd[@]}"
elif command -v sudo >/dev/null 2>&1; then
  sudo apt-get update -qq
  sudo DEBIAN_FRONTEND=noninteractive "${cmd[@]}"
else
  echo "Missing packages. Install them as root, then run this again:" >&2
  echo "  apt-get update && ${cmd[*]}" >&2
  exit 1
fi
