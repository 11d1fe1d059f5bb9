#!/usr/bin/env bash
# Installs, builds and runs every test: the optimised build, the benchmark smoke run and
# the fuzzers, then the AddressSanitizer/UBSan build last, so the output ends on its summary.
# JX_SKIP_DEPS=1 skips the package installation (.ci/run installs first);
# JX_FUZZ_SECONDS sets each fuzzer's run (60 by default).
set -euo pipefail
cd "$(dirname "$0")/.."
# Let ccache share objects between clones in different folders.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true
jobs=$(nproc)

started=$SECONDS phase_name="" phase_start=$SECONDS
phase() { # ends the running phase with its duration and starts the next one
  if [ -n "$phase_name" ]; then echo "-- $phase_name took $((SECONDS - phase_start)) s"; fi
  phase_name=$1 phase_start=$SECONDS
  [ -n "$phase_name" ] && echo "== $phase_name"
  return 0
}

if [ "${JX_SKIP_DEPS:-0}" != 1 ]; then
  phase "packages"
  scripts/deps.sh test
fi

phase "layering check"
scripts/check-layers.sh

phase "optimised build"
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DJX_WERROR=ON
cmake --build build/release

phase "optimised tests"
(cd build/release && ctest -j"$jobs" --output-on-failure)

phase "benchmark smoke run"
while read -r bench; do
  [ -n "$bench" ] || continue
  echo "-- $(basename "$bench")"
  # Each benchmark gets an IPC object folder of its own, removed after it: the launcher's
  # registry and channels outlive the processes that made them, as they are meant to.
  objects=$(mktemp -d /dev/shm/jx-bench-XXXXXX)
  JX_OS_OBJECT_DIR="$objects" JX_HTTP_BENCH_WRK_SECONDS=1 "$bench" --benchmark_min_time=0.01 \
    > "build/release/$(basename "$bench").smoke.txt"
  rm -rf "$objects"
  tail -n 3 "build/release/$(basename "$bench").smoke.txt"
done < build/release/bench-list.txt

if compgen -G "fuzz/*Fuzz.cpp" > /dev/null; then
  phase "fuzzers"
  # clang with warnings as errors over every library and program, not only the fuzzers:
  # it reports ignored [[nodiscard]] results of virtual calls that GCC 12 lets pass.
  # -O1 with line tables: instrumented code compiles far faster, and a finding still
  # names its lines.
  cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DJX_WERROR=ON \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" \
    -DJX_BUILD_FUZZ=ON -DJX_BUILD_TESTS=OFF -DJX_BUILD_BENCH=OFF -DJX_BUILD_EXAMPLES=OFF
  cmake --build build/fuzz
  while read -r name bin; do
    [ -n "$name" ] || continue
    work="build/fuzz/corpus-$name"
    mkdir -p "$work"
    "$bin" -max_total_time="${JX_FUZZ_SECONDS:-60}" -rss_limit_mb=2048 -print_final_stats=1 \
      "$work" "fuzz/corpus/${name%Fuzz}" 2> "build/fuzz/$name.log" \
      || { tail -n 60 "build/fuzz/$name.log"; exit 1; }
    tail -n 4 "build/fuzz/$name.log"
  done < build/fuzz/fuzz-list.txt
fi

# The sanitizer build makes only what the tests run: no benchmarks, no demos. Line
# tables (-g1) are all a report needs to name each frame's file and line.
phase "AddressSanitizer/UBSan build"
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DJX_WERROR=ON \
  -DJX_SANITIZE=ON -DJX_BUILD_BENCH=OFF -DJX_BUILD_EXAMPLES=OFF -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1"
cmake --build build/asan

phase "AddressSanitizer/UBSan tests"
(cd build/asan && ctest -j"$jobs" --output-on-failure)
phase ""
echo "== all phases took $((SECONDS - started)) s"
