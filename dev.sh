#!/usr/bin/env bash
# Set-up commands of the project. Both are idempotent and work as root on a fresh Debian 12.
#   ./dev.sh run    install what is missing, build, and run the application
#                   (--demo: the test build against the local test portal, no account needed)
#   ./dev.sh test   install what is missing, build, and run every test
set -euo pipefail
cd "$(dirname "$0")"
ROOT=$PWD
JOBS=$(nproc)

APT_PACKAGES=(
  build-essential cmake ninja-build pkg-config git clang-format
  nlohmann-json3-dev libbrotli-dev libgtest-dev libgmock-dev libbenchmark-dev
  libcurl4-openssl-dev libsodium-dev libarchive-dev minisign
  libgtk-3-dev libwebkit2gtk-4.1-dev
  xvfb xauth openbox dbus dbus-x11 nodejs npm openssl iproute2 ca-certificates
  xdotool imagemagick python3-dbus python3-gi
)

# The test build: built-in settings on the test portal's domain, and the GUI test hooks.
TEST_BUILD_OPTIONS=(
  -DOV_BUILD_TESTS=OFF -DOV_TEST_HOOKS=ON
  -DOV_PORTAL_DOMAIN=orvane.test -DOV_HOME_HOST=app.orvane.test
  -DOV_STAGING_HOME_HOST=app-staging.orvane.test -DOV_IDENTITY_HOST=accounts.orvane.test
  -DOV_GOOGLE_ACCOUNTS_HOST=accounts.idp.test
  -DOV_UPDATE_ENDPOINT=https://app.orvane.test/desktop.json -DOV_TEST_UPDATE_KEY=ON
)

need_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

install_packages() {
  local missing=()
  for p in "${APT_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  # Node may come from elsewhere than Debian's package; any node and npm on the path will do.
  if command -v node >/dev/null && command -v npm >/dev/null; then
    missing=("${missing[@]/nodejs/}"); missing=("${missing[@]/npm/}")
  fi
  local wanted=()
  for p in "${missing[@]}"; do [ -n "$p" ] && wanted+=("$p"); done
  if [ ${#wanted[@]} -gt 0 ]; then
    echo "Installing: ${wanted[*]}"
    need_root apt-get update -qq
    need_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${wanted[@]}"
  fi
}

build() {  # build DIR [cmake options...]
  local dir=$1; shift
  cmake -S "$ROOT" -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" -j "$JOBS"
}

cmd_run() {
  install_packages
  if [ "${1:-}" = "--demo" ]; then
    build "$ROOT/build-test" "${TEST_BUILD_OPTIONS[@]}"
    # The namespace needs root; the display's cookie goes along.
    need_root env DISPLAY="${DISPLAY:-}" XAUTHORITY="${XAUTHORITY:-$HOME/.Xauthority}" \
      OV_GUI_APP="$ROOT/build-test/orvane" node "$ROOT/tests/gui/demo.mjs"
    return
  fi
  build "$ROOT/build"
  if [ -n "${DISPLAY:-}" ]; then
    "$ROOT/build/orvane"
  else
    echo "No DISPLAY: running under Xvfb, where the window cannot be seen."
    xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- "$ROOT/build/orvane"
  fi
}

cmd_test() {
  install_packages
  echo "== format check"
  git ls-files -z -- '*.cpp' '*.h' '*.h.in' | xargs -0 clang-format --dry-run --Werror
  echo "== build"
  build "$ROOT/build"
  echo "== unit tests"
  (cd "$ROOT/build" && ctest --output-on-failure -j "$JOBS")
  echo "== test portal"
  node --test "$ROOT/tests/portal/"
  echo "== page script tests"
  (cd "$ROOT/tests/js" && npm ci --no-audit --no-fund --loglevel=error && npm test)
  echo "== GUI tests (test build, in network namespaces, under a window manager)"
  build "$ROOT/build-test" "${TEST_BUILD_OPTIONS[@]}"
  # A GUI run that fails once is run again before it counts: a display or bus that starts
  # slowly on a loaded machine is not a fault of the program. A second failure fails the build.
  (cd "$ROOT/build-test" && need_root ctest --output-on-failure -j 4 --repeat until-pass:2)
  echo "== unit tests under ASan and UBSan"
  build "$ROOT/build-asan" -DOV_SANITIZE=ON -DOV_BUILD_GTK=OFF -DCMAKE_BUILD_TYPE=Debug
  (cd "$ROOT/build-asan" && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
     ctest --output-on-failure -j "$JOBS")
}

case "${1:-}" in
  run) shift; cmd_run "$@" ;;
  test) shift; cmd_test "$@" ;;
  *) echo "usage: $0 run|test" >&2; exit 2 ;;
esac
