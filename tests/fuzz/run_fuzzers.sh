#!/usr/bin/env bash
# Builds every fuzz target (tests/fuzz/fuzz_*.cpp) with clang in build-fuzz and runs each
# for SECONDS seconds on a copy of its seed corpus tests/fuzz/corpus/<target>/, so the
# repository is left as it was. Exits non-zero when a target crashes (or fails to build);
# the crashing inputs are kept in build-fuzz/fuzz-artifacts/<target>/.
#   usage: tests/fuzz/run_fuzzers.sh [SECONDS]     (default 60)
#   FUZZ_BUILD_DIR overrides the build directory.
set -euo pipefail

seconds="${1:-60}"
case "$seconds" in
  '' | *[!0-9]*) echo "usage: $0 [SECONDS]" >&2; exit 2 ;;
esac

root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${FUZZ_BUILD_DIR:-$root/build-fuzz}"

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DQUANTREL_FUZZ=ON
cmake --build "$build"

work="$(mktemp -d "${TMPDIR:-/tmp}/quantrel-fuzz.XXXXXX")"
trap 'rm -rf "$work"' EXIT

status=0
shopt -s nullglob
for src in "$root"/tests/fuzz/fuzz_*.cpp; do
  target="$(basename "$src" .cpp)"
  bin="$build/tests/fuzz/$target"
  if [ ! -x "$bin" ]; then
    echo "== $target: not built" >&2
    status=1
    continue
  fi
  corpus="$work/$target"
  mkdir -p "$corpus"
  if [ -d "$root/tests/fuzz/corpus/$target" ]; then
    cp -R "$root/tests/fuzz/corpus/$target/." "$corpus/"
  fi
  artifacts="$build/fuzz-artifacts/$target"
  mkdir -p "$artifacts"
  args=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
        -artifact_prefix="$artifacts/")
  [ -f "$root/tests/fuzz/$target.dict" ] && args+=(-dict="$root/tests/fuzz/$target.dict")
  echo "== $target: ${seconds}s on $(find "$corpus" -type f | wc -l) seed(s)"
  if ! (cd "$work" && "$bin" "${args[@]}" "$corpus"); then
    echo "== $target: FAILED (inputs in $artifacts)" >&2
    status=1
  fi
done
exit "$status"
