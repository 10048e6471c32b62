# Shared by run.sh and test.sh: install what the build needs, then build.
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=${KALVOR_BUILD_DIR:-$ROOT/build}

# Installs every package of packages.txt that is not installed yet; when all
# are there it neither updates the package lists nor calls apt-get.
install_packages() {
  local missing=()
  while read -r p; do
    [ -z "$p" ] && continue
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done < "$ROOT/scripts/packages.txt"
  if [ ${#missing[@]} -gt 0 ]; then
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo=sudo
    echo "Installing: ${missing[*]}"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
  fi
}

# Both commands configure the one build folder the same way (tests and
# benchmarks on), so neither undoes the other's build; run.sh only builds
# fewer targets. Arguments: the targets to build (none: all).
build() {
  cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DKALVOR_BUILD_TESTS=ON -DKALVOR_BUILD_BENCH=ON
  local targets=()
  for t in "$@"; do targets+=(--target "$t"); done
  cmake --build "$BUILD" -j "$(nproc)" "${targets[@]}"
}
