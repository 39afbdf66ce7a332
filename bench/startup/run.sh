#!/usr/bin/env bash
# Start-up time and memory of the application against the least a WebKitGTK program does to show
# the same chrome page (minimal_webview.cpp), and against that program with the application's two
# extra portal views. See bench/README.md.
#
#   bench/startup/run.sh [-n RUNS]     RUNS per program, default 10
#
# Builds into build-bench/, then runs everything under one Xvfb and one private session bus,
# each run with a fresh HOME and XDG directories. Raw figures go to build-bench/startup.tsv and
# the last run's output of each program to build-bench/startup-logs/.
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
BUILD=$ROOT/build-bench
RUNS=10
SETTLE=2         # seconds between the load mark and the memory reading
MARK_TIMEOUT=60  # seconds a run may take to reach its mark
STOP_TIMEOUT=5   # seconds a stopped run's processes get to end before they are killed

while getopts "n:" opt; do
  case $opt in
    n) RUNS=$OPTARG ;;
    *) echo "usage: $0 [-n RUNS]" >&2; exit 2 ;;
  esac
done
[[ $RUNS =~ ^[1-9][0-9]*$ ]] || { echo "RUNS must be a positive number" >&2; exit 2; }

for tool in Xvfb dbus-daemon cmake ninja ps; do
  command -v "$tool" >/dev/null || { echo "missing: $tool (./dev.sh test installs it)" >&2; exit 1; }
done

echo "== build ($BUILD)"
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DOV_BENCH_MARKS=ON \
  -DOV_BUILD_BENCH=ON -DOV_BUILD_TESTS=OFF >/dev/null
cmake --build "$BUILD" -j "$(nproc)" --target orvane minimal_webview ov_exec_stamp >/dev/null

WORK=$(mktemp -d /tmp/ov-startup.XXXXXX)
XVFB_PID=""
BUS_PID=""
RUN_PID=""

# Every process of a run: the program's descendants and whatever stayed in its session (the
# stamp makes the program a session leader; orphaned helpers keep the session).
run_pids() {
  ps -e -o pid= -o ppid= -o sid= -o stat= | awk -v root="$1" '
    $4 !~ /^Z/ { parent[$1] = $2; sid[$1] = $3 }
    END {
      keep[root] = 1
      do {
        grew = 0
        for (p in parent) if (!(p in keep) && (parent[p] in keep || sid[p] == root)) {
          keep[p] = 1; grew = 1
        }
      } while (grew)
      for (p in keep) if (p in parent) print p
    }'
}

running() { [[ $(ps -o stat= -p "$1" 2>/dev/null) =~ ^[^Z] ]]; }

# Ends a run: the program first, as a user would, then whatever of it outlives the grace time.
stop_run() {
  local root=$1 pids deadline
  kill -TERM "$root" 2>/dev/null || true
  deadline=$((SECONDS + STOP_TIMEOUT))
  while pids=$(run_pids "$root") && [ -n "$pids" ] && [ $SECONDS -lt $deadline ]; do
    sleep 0.1
  done
  pids=$(run_pids "$root")
  # shellcheck disable=SC2086
  if [ -n "$pids" ]; then kill -KILL $pids 2>/dev/null || true; fi
  wait "$root" 2>/dev/null || true
}

# Ends the bus with the services it started (they leave its tree once it is gone).
stop_bus() {
  local pids p deadline
  pids="$BUS_PID $(run_pids "$BUS_PID")"
  # shellcheck disable=SC2086
  kill -TERM $pids 2>/dev/null || true
  deadline=$((SECONDS + STOP_TIMEOUT))
  for p in $pids; do
    while running "$p" && [ $SECONDS -lt $deadline ]; do sleep 0.1; done
    if running "$p"; then kill -KILL "$p" 2>/dev/null || true; fi
  done
  wait "$BUS_PID" 2>/dev/null || true
  # The document portal, if it started, mounts under the bus's runtime directory.
  if mountpoint -q "$WORK/bus/runtime/doc" 2>/dev/null; then
    fusermount3 -u "$WORK/bus/runtime/doc" 2>/dev/null || umount -l "$WORK/bus/runtime/doc" || true
  fi
}

cleanup() {
  if [ -n "$RUN_PID" ]; then stop_run "$RUN_PID"; fi
  if [ -n "$BUS_PID" ]; then stop_bus; fi
  if [ -n "$XVFB_PID" ]; then
    kill "$XVFB_PID" 2>/dev/null || true
    wait "$XVFB_PID" 2>/dev/null || true
  fi
  rm -rf "$WORK"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

wait_for_file() {  # wait_for_file FILE SECONDS
  local deadline=$((SECONDS + $2))
  until [ -s "$1" ]; do
    [ $SECONDS -lt $deadline ] || return 1
    sleep 0.05
  done
}

echo "== display and session bus"
# A fixed display number well above those that -displayfd servers probe: a server probing a
# number in use unlinks that display's socket file, which the sandboxed web processes need.
for ((DISPLAY_NUMBER = 240; DISPLAY_NUMBER < 280; DISPLAY_NUMBER++)); do
  [ -e "/tmp/.X$DISPLAY_NUMBER-lock" ] || [ -e "/tmp/.X11-unix/X$DISPLAY_NUMBER" ] ||
    grep -q "/tmp/.X11-unix/X$DISPLAY_NUMBER\$" /proc/net/unix || break
done
DISPLAY_NAME=:$DISPLAY_NUMBER
Xvfb "$DISPLAY_NAME" -screen 0 1920x1080x24 -nolisten tcp 2>"$WORK/xvfb.log" &
XVFB_PID=$!
deadline=$((SECONDS + 10))
until [ -S "/tmp/.X11-unix/X$DISPLAY_NUMBER" ]; do
  if ! running "$XVFB_PID" || [ $SECONDS -ge $deadline ]; then
    echo "Xvfb did not start on $DISPLAY_NAME" >&2
    cat "$WORK/xvfb.log" >&2
    exit 1
  fi
  sleep 0.05
done
# The services the bus starts get directories of their own, not the caller's.
mkdir -p "$WORK/bus/home" "$WORK/bus/runtime"
chmod 700 "$WORK/bus/runtime"
BUS_ADDRESS=unix:path=$WORK/bus/socket
env -i PATH="$PATH" LANG=C.UTF-8 DISPLAY="$DISPLAY_NAME" HOME="$WORK/bus/home" \
  XDG_RUNTIME_DIR="$WORK/bus/runtime" DBUS_SESSION_BUS_ADDRESS="$BUS_ADDRESS" \
  dbus-daemon --session --nofork --address="$BUS_ADDRESS" --print-address=3 \
  3>"$WORK/bus/ready" 2>"$WORK/bus/log" &
BUS_PID=$!
wait_for_file "$WORK/bus/ready" 10 || { echo "the session bus did not start" >&2; exit 1; }

RESULTS=$BUILD/startup.tsv
LOGS=$BUILD/startup-logs
rm -rf "$LOGS"
mkdir -p "$LOGS"
printf 'program\trun\tstart_ms\tpss_kb\tmain_kb\tweb_kb\tweb_procs\tnetwork_kb\tother_kb\tprivate_kb\tanon_kb\n' >"$RESULTS"

# run_once NAME RUN PROGRAM [ARG...]: appends one line to $RESULTS unless RUN is "warm-up".
run_once() {
  local name=$1 run=$2 dir deadline loaded exec_ns loaded_ns
  shift 2
  dir=$(mktemp -d "$WORK/run.XXXXXX")
  mkdir -p "$dir/home" "$dir/config" "$dir/data" "$dir/cache" "$dir/state" "$dir/runtime"
  chmod 700 "$dir/runtime"
  env -i PATH="$PATH" LANG=C.UTF-8 DISPLAY="$DISPLAY_NAME" DBUS_SESSION_BUS_ADDRESS="$BUS_ADDRESS" \
    HOME="$dir/home" XDG_CONFIG_HOME="$dir/config" XDG_DATA_HOME="$dir/data" \
    XDG_CACHE_HOME="$dir/cache" XDG_STATE_HOME="$dir/state" XDG_RUNTIME_DIR="$dir/runtime" \
    "$BUILD/ov_exec_stamp" "$@" >"$dir/stdout" 2>"$dir/stderr" &
  RUN_PID=$!

  deadline=$((SECONDS + MARK_TIMEOUT))
  loaded=""
  while [ -z "$loaded" ]; do
    loaded=$(grep -m1 '^ov-mark main-loaded ' "$dir/stderr" || true)
    [ -n "$loaded" ] && break
    if ! running "$RUN_PID" || [ $SECONDS -ge $deadline ]; then
      echo "$name run $run: no load mark; its stderr, then the display's log:" >&2
      tail -20 "$dir/stderr" >&2
      tail -20 "$WORK/xvfb.log" >&2
      exit 1
    fi
    sleep 0.02
  done
  exec_ns=$(grep -m1 '^ov-mark exec ' "$dir/stderr" | awk '{print $3}')
  loaded_ns=$(awk '{print $3}' <<<"$loaded")

  sleep "$SETTLE"
  local pid kb private anon comm main=0 web=0 web_procs=0 network=0 other=0 private_sum=0 anon_sum=0
  for pid in $(run_pids "$RUN_PID"); do
    # PSS shares library pages among every process that maps them, other programs' included;
    # the private pages are the process's alone, a check that does not depend on those.
    # Anonymous PSS is the heap and the like: other programs on the machine do not move it.
    kb="" private=0 anon=0
    read -r kb private anon < <(awk '/^Pss:/ {pss = $2} /^Private_(Clean|Dirty):/ {own += $2}
      /^Pss_Anon:/ {an = $2} END {if (pss != "") print pss, own + 0, an + 0}' \
      "/proc/$pid/smaps_rollup" 2>/dev/null) || true
    comm=$(cat "/proc/$pid/comm" 2>/dev/null || true)
    [ -n "$kb" ] || continue
    private_sum=$((private_sum + private))
    anon_sum=$((anon_sum + anon))
    if [ "$pid" = "$RUN_PID" ]; then
      main=$((main + kb))
    elif [ "$comm" = WebKitWebProces ]; then
      web=$((web + kb)); web_procs=$((web_procs + 1))
    elif [ "$comm" = WebKitNetworkPr ]; then
      network=$((network + kb))
    else
      other=$((other + kb))  # the sandbox's bwrap and D-Bus proxy processes
    fi
  done
  stop_run "$RUN_PID"
  RUN_PID=""

  cp "$dir/stderr" "$LOGS/$name.stderr"
  rm -rf "$dir"
  [ "$run" = warm-up ] && return
  printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$name" "$run" \
    "$(awk -v a="$exec_ns" -v b="$loaded_ns" 'BEGIN {printf "%.1f", (b - a) / 1e6}')" \
    $((main + web + network + other)) "$main" "$web" "$web_procs" "$network" "$other" \
    "$private_sum" "$anon_sum" >>"$RESULTS"
}

NAMES=(app minimal minimal+views)
run_program() {  # run_program NAME RUN
  case $1 in
    app) run_once "$1" "$2" "$BUILD/orvane" ;;
    minimal) run_once "$1" "$2" "$BUILD/minimal_webview" ;;
    minimal+views) run_once "$1" "$2" "$BUILD/minimal_webview" --extra-views ;;
  esac
}

LOAD_BEFORE=$(cut -d' ' -f1-3 /proc/loadavg)
echo "== warm-up run of each (not counted)"
for name in "${NAMES[@]}"; do run_program "$name" warm-up; done
echo "== $RUNS runs of each, alternating"
for ((i = 1; i <= RUNS; i++)); do
  for name in "${NAMES[@]}"; do run_program "$name" "$i"; done
  printf '.'
done
echo

awk -F'\t' -v names="${NAMES[*]}" '
  function sort(a, n,   i, j, t) {
    for (i = 2; i <= n; i++) { t = a[i]; for (j = i - 1; j >= 1 && a[j] > t; j--) a[j + 1] = a[j]; a[j + 1] = t }
  }
  function median(a, n) { return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2 }
  # Median, min and max of column c for program p.
  function stat(p, c,   n, a, i) {
    n = 0
    for (i = 1; i <= rows; i++) if (prog[i] == p) a[++n] = col[i, c] + 0
    sort(a, n)
    lo = a[1]; hi = a[n]
    return median(a, n)
  }
  NR > 1 { rows++; prog[rows] = $1; for (c = 3; c <= 11; c++) col[rows, c] = $c }
  END {
    np = split(names, p, " ")
    printf "\n%-14s %26s %26s %9s %9s %4s\n", "program", "start ms: median (min-max)", "PSS MB: median (min-max)", "private", "anon PSS", "web"
    for (i = 1; i <= np; i++) {
      t[i] = stat(p[i], 3); tl = lo; th = hi
      m[i] = stat(p[i], 4); ml = lo; mh = hi
      u[i] = stat(p[i], 10)
      an[i] = stat(p[i], 11)
      w = stat(p[i], 7)
      printf "%-14s %12.0f (%5.0f-%5.0f) %12.1f (%5.1f-%5.1f) %9.1f %9.1f %4d\n", p[i], t[i], tl, th, m[i] / 1024, ml / 1024, mh / 1024, u[i] / 1024, an[i] / 1024, w
    }
    printf "\nPSS by process, MB (medians): main, web processes, network process, sandbox helpers\n"
    for (i = 1; i <= np; i++) {
      printf "%-14s %6.1f %6.1f %6.1f %6.1f\n", p[i], stat(p[i], 5) / 1024, stat(p[i], 6) / 1024, stat(p[i], 8) / 1024, stat(p[i], 9) / 1024
    }
    printf "\napp / minimal:        start %.2f  PSS %.2f  private %.2f  anon PSS %.2f\n", t[1] / t[2], m[1] / m[2], u[1] / u[2], an[1] / an[2]
    printf "app / minimal+views:  start %.2f  PSS %.2f  private %.2f  anon PSS %.2f\n", t[1] / t[3], m[1] / m[3], u[1] / u[3], an[1] / an[3]
  }' "$RESULTS"
echo
echo "load average before: $LOAD_BEFORE, after: $(cut -d' ' -f1-3 /proc/loadavg)" \
  "(other work on the machine skews the times, and the PSS of shared libraries)"
echo "raw figures: $RESULTS"
