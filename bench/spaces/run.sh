#!/usr/bin/env bash
# Start-up, memory per open space and idle CPU against a bare WebKitGTK program with the same
# views. See bench/README.md.
#
#   bench/spaces/run.sh [--runs N] [--idle S] [--settle S] [--quiet S] [--programs LIST]
#
# Builds the test build's settings in Release with the benchmark marks into build-bench-portal/,
# then runs bench/spaces/run.mjs under the GUI tests' harness (needs root).
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
BUILD=$ROOT/build-bench-portal

# The test build's settings, from the one place they are kept.
eval "$(sed -n '/^TEST_BUILD_OPTIONS=(/,/^)/p' dev.sh)"
echo "== build ($BUILD)"
cmake -S "$ROOT" -B "$BUILD" -G Ninja "${TEST_BUILD_OPTIONS[@]}" -DCMAKE_BUILD_TYPE=Release \
  -DOV_BENCH_MARKS=ON -DOV_BUILD_BENCH=ON >/dev/null
cmake --build "$BUILD" -j "$(nproc)" --target orvane minimal_webview ov_exec_stamp >/dev/null

OV_GUI_APP=$BUILD/orvane OV_BENCH_BUILD=$BUILD exec node "${OV_BENCH_SCRIPT:-$ROOT/bench/spaces/run.mjs}" "$@"
