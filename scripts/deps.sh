#!/usr/bin/env bash
# Installs the Debian packages that are missing: directly as root, through
# sudo otherwise, or prints the command and stops.
#   scripts/deps.sh run      what building and starting the program needs
#   scripts/deps.sh package  that, plus what building the Debian package needs
#   scripts/deps.sh test     that, plus what the tests need
#   scripts/deps.sh bench    that, plus what bench/compare.sh needs
set -euo pipefail

# The faces the window's layouts name are shown in Liberation Sans (the
# metrics of Arial); DejaVu gives fontconfig a proportional sans-serif.
build=(cmake ninja-build g++ qt6-base-dev libre2-dev pkg-config libgl-dev qt6-qpa-plugins fonts-liberation2 fonts-dejavu-core libarchive-dev zlib1g-dev)
# dpkg-shlibdeps works out the package's dependencies; CPack asks `file`
# which installed files are programs.
package=(dpkg-dev file)
test=(libgtest-dev ripgrep libgmock-dev libbenchmark-dev python3 clang clang-tidy clang-format libclang-rt-14-dev poppler-utils)
# The install tree and the Debian package: validators and lintian.
test+=(desktop-file-utils appstream shared-mime-info librsvg2-bin groff-base lintian)
bench=(hyperfine ripgrep ugrep python3 time)

case "${1:-run}" in
  run) want=("${build[@]}"); why="building and starting Kalvane" ;;
  package) want=("${build[@]}" "${package[@]}"); why="building Kalvane's Debian package" ;;
  test) want=("${build[@]}" "${package[@]}" "${test[@]}"); why="building and testing Kalvane" ;;
  bench) want=("${build[@]}" "${package[@]}" "${test[@]}" "${bench[@]}"); why="Kalvane's benchmarks" ;;
  *) echo "usage: $0 run|package|test|bench" >&2; exit 2 ;;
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
  sudo=()
elif command -v sudo >/dev/null 2>&1; then
  sudo=(sudo)
else
  echo "Missing packages. Install them as root, then run this again:" >&2
  echo "  apt-get update && ${cmd[*]}" >&2
  exit 1
fi
echo "Installing ${#missing[@]} Debian packages for ${why}: ${missing[*]}"
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive "${cmd[@]}"
