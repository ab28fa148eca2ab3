#!/usr/bin/env bash
# Benchmark of quantrel: builds Release in build-bench when needed, generates its traces once
# into bench/out/ (the same seed gives the same bytes, so they can always be made again),
# then measures, each run in a process of its own:
#
#  1. literal SQL (gen_trace --mode literal, MB megabytes): `wc -l` of the trace and the
#     whole default run (HTML report) with MB/s, seconds, the ratio to `wc -l` and peak RSS;
#  2. the statement catalogue (gen_trace's default mode, MB megabytes): the bare memchr line
#     split, the LocalLines line split, the split plus the line parsers and the whole analysis
#     (bench_reader), then `wc -l` and the whole default run as above;
#  3. distinct wait events (gen_trace --mode events, EVENTS names): the whole default run,
#     its time and peak RSS (EVENT_RUNS runs).
#
# `wc -l` and the whole runs are timed RUNS times each, interleaved, and the best time is
# shown, wall-clock and CPU (the machine is shared; the slowest runs say more about the
# neighbours than about the program); the peak RSS is the largest of the runs. The load
# average before and after the runs is printed with the figures.
#
# Usage: bench/run_bench.sh [MB]
# Environment: SEED (default 1), STATEMENTS (default 300, catalogue mode), EVENTS (default
# 1000000), RUNS (default 5), EVENT_RUNS (default 1: the events trace is measured for its
# memory, and one run takes minutes), SHAPE=1 to print what the literal trace holds
# (bench_reader --only shape) before its figures.
set -euo pipefail

MB=${1:-1024}
SEED=${SEED:-1}
STATEMENTS=${STATEMENTS:-300}
EVENTS=${EVENTS:-1000000}
RUNS=${RUNS:-5}
EVENT_RUNS=${EVENT_RUNS:-1}
for v in "$MB" "$SEED" "$STATEMENTS" "$EVENTS" "$RUNS" "$EVENT_RUNS"; do
  case "$v" in '' | *[!0-9]*) echo "usage: $0 [MB] (SEED, STATEMENTS, EVENTS, RUNS, EVENT_RUNS: whole numbers)" >&2; exit 2 ;; esac
done
[ "$RUNS" -ge 1 ] || RUNS=1
[ "$EVENT_RUNS" -ge 1 ] || EVENT_RUNS=1

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$ROOT/build-bench
OUT=$ROOT/bench/out
LITERAL=$OUT/literal_${MB}mb_seed${SEED}.trc
CATALOGUE=$OUT/synthetic_${MB}mb_seed${SEED}_k${STATEMENTS}.trc
MANY_EVENTS=$OUT/events_${EVENTS}_seed${SEED}.trc
TIME=/usr/bin/time

if [ ! -x "$TIME" ]; then
  echo "run_bench: $TIME is missing (install the 'time' package)" >&2
  exit 1
fi

TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT

# ---- build --------------------------------------------------------------------------
if ! { [ -f "$BUILD/build.ninja" ] ||
       cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release; } >"$TMP/build.log" 2>&1 ||
   ! ninja -C "$BUILD" gen_trace bench_reader quantrel >>"$TMP/build.log" 2>&1; then
  cat "$TMP/build.log" >&2
  echo "run_bench: the build failed" >&2
  exit 1
fi

# ---- traces -------------------------------------------------------------------------
mkdir -p "$OUT"
# make FILE GEN-ARGS...: generates FILE unless it is there, through a temporary name, so
# that an interrupted run never leaves a short trace.
make_trace() {
  local file=$1
  shift
  if [ ! -s "$file" ]; then
    echo "generating $file ..." >&2
    "$BUILD/bench/gen_trace" "$@" --seed "$SEED" -o "$file.part"
    mv "$file.part" "$file"
  fi
}
make_trace "$LITERAL" --mode literal --mb "$MB"
make_trace "$CATALOGUE" --mb "$MB" --statements "$STATEMENTS"
make_trace "$MANY_EVENTS" --mode events --events "$EVENTS"

# Peak RSS in MB from a /usr/bin/time -v report.
peak_mb() { awk -F': ' '/Maximum resident set size/ { printf "%d", ($2 + 512) / 1024 }' "$1"; }
now() { date +%s.%N; }
# Seconds between two stamps, as text with two decimals.
secs() { awk -v s="$1" -v e="$2" 'BEGIN { printf "%.2f", e - s }'; }
smaller() { awk -v a="$1" -v b="$2" 'BEGIN { print ((a == "" || b + 0 < a + 0) ? b : a) }'; }
rate() { awk -v b="$1" -v s="$2" 'BEGIN { printf "%.0f", ((s + 0 > 0) ? b / 1048576 / s : 0) }'; }
# CPU seconds (user + system) from a /usr/bin/time -v report.
cpu_secs() {
  awk -F': ' '/User time \(seconds\)/ { u = $2 } /System time \(seconds\)/ { s = $2 } END { printf "%.2f", u + s }' "$1"
}

# measure TRACE N: `wc -l` and the whole default run N times each, interleaved; prints one
# line for each with the best time.
measure() {
  local trace=$1 runs=$2 bytes best_wc="" best_q="" best_cpu="" peak=0 status start end lines
  bytes=$(stat -c %s "$trace")
  cat "$trace" >/dev/null  # into the page cache: the runs time the program, not the disk
  for ((i = 1; i <= runs; ++i)); do
    start=$(now)
    lines=$(wc -l <"$trace")
    end=$(now)
    best_wc=$(smaller "$best_wc" "$(secs "$start" "$end")")
    status=0
    start=$(now)
    "$TIME" -v -o "$TMP/time.q" "$BUILD/quantrel" "$trace" "$TMP/report.html" >/dev/null 2>"$TMP/err.q" || status=$?
    end=$(now)
    if [ "$status" -ne 0 ]; then
      echo "quantrel (HTML report): failed (exit status $status): $(head -c 300 "$TMP/err.q")"
      return
    fi
    best_q=$(smaller "$best_q" "$(secs "$start" "$end")")
    best_cpu=$(smaller "$best_cpu" "$(cpu_secs "$TMP/time.q")")
    peak=$(awk -v a="$peak" -v b="$(peak_mb "$TMP/time.q")" 'BEGIN { print ((b + 0 > a + 0) ? b : a) }')
  done
  echo "wc -l: $(rate "$bytes" "$best_wc") MB/s, $best_wc s ($lines lines)"
  echo "quantrel (HTML report): $(rate "$bytes" "$best_q") MB/s, $best_q s," \
    "$(awk -v q="$best_q" -v w="$best_wc" 'BEGIN { printf "%.1f", ((w + 0 > 0) ? q / w : 0) }') x wc -l," \
    "peak RSS $peak MB (cpu $best_cpu s, $(rate "$bytes" "$best_cpu") MB/s); report $(($(stat -c %s "$TMP/report.html") / 1024)) KB"
}

# ---- reader measurements (bench_reader) ---------------------------------------------
reader() {
  local trace=$1 phase status line rate details
  for phase in memchr split parsers analysis; do
    status=0
    "$TIME" -v -o "$TMP/time.$phase" "$BUILD/bench/bench_reader" --only "$phase" "$trace" >"$TMP/out.$phase" || status=$?
    if [ "$status" -ne 0 ]; then
      echo "$phase: failed (exit status $status)"
      continue
    fi
    line=$(grep "^$phase: " "$TMP/out.$phase" || true)
    if [ -z "$line" ]; then
      echo "$phase: no result"
      continue
    fi
    case "$line" in
      *": failed"*) echo "$line"; continue ;;
    esac
    rate=$(sed -E 's/^[^:]+: ([0-9]+) MB\/s \(cpu ([0-9]+) MB\/s.*/\1 MB\/s (cpu \2 MB\/s)/' <<<"$line")
    if [ "$phase" = analysis ]; then
      echo "analysis: $rate, peak RSS $(peak_mb "$TMP/time.$phase") MB"
      details=$(sed -E 's/^[^;]*; [^;]*; //; s/\)$//' <<<"$line")
      echo "  ($details)"
    else
      echo "$phase: $rate"
    fi
  done
}

title() {
  local bytes
  bytes=$(stat -c %s "$2")
  echo
  echo "== $1: $2 ($((bytes / 1048576)) MB)"
}

echo "machine: $(nproc) cores; load average before the runs:$(cut -d' ' -f1-3 /proc/loadavg | sed 's/^/ /');" \
  "best of $RUNS runs; MB/s counts 2^20 bytes per second of wall-clock time"

title "literal SQL" "$LITERAL"
if [ "${SHAPE:-0}" = 1 ]; then "$BUILD/bench/bench_reader" --only shape "$LITERAL" | sed 's/^shape: /  /'; fi
measure "$LITERAL" "$RUNS"

title "statement catalogue" "$CATALOGUE"
reader "$CATALOGUE"
measure "$CATALOGUE" "$RUNS"

title "distinct wait events ($EVENTS names, best of $EVENT_RUNS)" "$MANY_EVENTS"
measure "$MANY_EVENTS" "$EVENT_RUNS"
echo "load average after the runs: $(cut -d' ' -f1-3 /proc/loadavg)"
