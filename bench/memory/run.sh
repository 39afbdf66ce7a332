#!/usr/bin/env bash
# Memory through a long day of navigations and space switches, and idle CPU, against the bare
# WebKitGTK program with the same views. See bench/README.md.
#
#   bench/memory/run.sh [--ops N] [--every N] [--warmup N] [--switch-every N] [--pause MS]
#                       [--settle S] [--idle S] [--quiet S] [--programs LIST]
#
# Builds as bench/spaces/run.sh does, into build-bench-portal/, then runs bench/memory/run.mjs.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
OV_BENCH_SCRIPT="$here/run.mjs" exec "$here/../spaces/run.sh" "$@"
