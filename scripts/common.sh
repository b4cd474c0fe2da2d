# Shared by scripts/run and scripts/test: install what the build needs, then build.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
PACKAGES=(cmake g++ make qt6-base-dev zlib1g-dev libacl1-dev libgtest-dev libgmock-dev libbenchmark-dev xvfb xauth xdotool pigz clang libclang-rt-14-dev
  # a fallback font for Chinese text, which the message dialog's tests show
  fonts-wqy-microhei
  # a second family, with a negative leading, that those tests show text in
  fonts-urw-base35)

install_packages() {
  local missing=()
  for p in "${PACKAGES[@]}" "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
  fi
}

# Every build compiles through ccache when it is there.
LAUNCHER=()
if command -v ccache >/dev/null; then
  LAUNCHER=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

# build DIR CMAKE-ARGS...: both programs (the stub through its own nested
# build).
build() {
  local dir="$1"; shift
  cmake -S "$ROOT" -B "$dir" "${LAUNCHER[@]}" "$@"
  cmake --build "$dir" -j "$(nproc)"
}

# build_targets DIR TARGET... -- CMAKE-ARGS...: only the targets named.
build_targets() {
  local dir="$1"; shift
  local targets=()
  while [ $# -gt 0 ] && [ "$1" != "--" ]; do targets+=(--target "$1"); shift; done
  shift
  cmake -S "$ROOT" -B "$dir" "${LAUNCHER[@]}" "$@"
  cmake --build "$dir" -j "$(nproc)" "${targets[@]}"
}
