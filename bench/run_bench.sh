#!/usr/bin/env bash
# Benchmark of the trace reader: builds Release in build-bench when needed, generates a
# synthetic trace of MB megabytes (default 1024) once into bench/out/, then times, each in
# a process of its own under /usr/bin/time -v: the bare memchr line split, the LocalLines
# line split, the split plus the line parsers, and the whole analysis; and, once the program
# takes -t, the whole program. Prints one summary line per measurement.
#
# Usage: bench/run_bench.sh [MB]
# Environment: SEED (default 1), STATEMENTS (default 300) for the generated trace.
set -euo pipefail

MB=${1:-1024}
SEED=${SEED:-1}
STATEMENTS=${STATEMENTS:-300}
case "$MB" in '' | *[!0-9]*) echo "usage: $0 [MB]" >&2; exit 2 ;; esac

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$ROOT/build-bench
OUT=$ROOT/bench/out
TRACE=$OUT/synthetic_${MB}mb_seed${SEED}_k${STATEMENTS}.trc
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

# ---- trace --------------------------------------------------------------------------
mkdir -p "$OUT"
if [ ! -s "$TRACE" ]; then
  echo "generating $TRACE ..." >&2
  # Into a temporary name first, so that an interrupted run never leaves a short trace.
  "$BUILD/bench/gen_trace" --mb "$MB" --seed "$SEED" --statements "$STATEMENTS" -o "$TRACE.part"
  mv "$TRACE.part" "$TRACE"
fi
BYTES=$(stat -c %s "$TRACE")
cat "$TRACE" >/dev/null  # into the page cache: the runs time the reader, not the disk

# Peak RSS in MB from a /usr/bin/time -v report.
peak_mb() { awk -F': ' '/Maximum resident set size/ { printf "%d", ($2 + 512) / 1024 }' "$1"; }

# ---- reader measurements ------------------------------------------------------------
echo "trace: $TRACE ($((BYTES / 1048576)) MB; MB/s counts 2^20 bytes per second)"
for phase in memchr split parsers analysis; do
  status=0
  "$TIME" -v -o "$TMP/time.$phase" "$BUILD/bench/bench_reader" --only "$phase" "$TRACE" >"$TMP/out.$phase" || status=$?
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

# ---- whole program ------------------------------------------------------------------
# WHOLE-PROGRAM RUN: `quantrel -t TRACE OUT` (text report) over the same trace. It runs once
# the program takes -t: it must write a non-empty report of a small piece of the trace.
head -n 2000 "$TRACE" >"$TMP/probe.trc"
if "$BUILD/quantrel" -t "$TMP/probe.trc" "$TMP/probe.txt" >/dev/null 2>&1 && [ -s "$TMP/probe.txt" ]; then
  start=$(date +%s.%N)
  status=0
  "$TIME" -v -o "$TMP/time.quantrel" "$BUILD/quantrel" -t "$TRACE" "$TMP/report.txt" >/dev/null 2>"$TMP/err.quantrel" || status=$?
  end=$(date +%s.%N)
  if [ "$status" -eq 0 ]; then
    rate=$(awk -v b="$BYTES" -v s="$start" -v e="$end" 'BEGIN { printf "%.0f", b / 1048576 / (e - s) }')
    echo "quantrel: $rate MB/s, peak RSS $(peak_mb "$TMP/time.quantrel") MB"
  else
    echo "quantrel: failed (exit status $status): $(head -c 300 "$TMP/err.quantrel")"
  fi
else
  echo "quantrel: skipped (the program does not take -t yet)"
fi
