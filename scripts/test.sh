#!/usr/bin/env bash
# Installs, builds and runs every test: the optimised build, its tests and the benchmark
# smoke run, then one clang AddressSanitizer/UBSan build that makes the tests and the
# fuzzers, runs the fuzzers and its tests last, so the output ends on their summary.
# JX_SKIP_DEPS=1 skips the package installation (.ci/run installs first);
# JX_FUZZ_SECONDS sets each fuzzer's run (60 by default).
set -euo pipefail
cd "$(dirname "$0")/.."
# Let ccache share objects between clones in different folders.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true
jobs=$(nproc)
# lld links a test binary in a fraction of the time of the default linker; it folds no
# identical code unless asked (--icf), which the signal keys rely on.
lld=(-DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=lld -DCMAKE_MODULE_LINKER_FLAGS=-fuse-ld=lld
  -DCMAKE_SHARED_LINKER_FLAGS=-fuse-ld=lld)
# Both builds compile the libraries and the test binaries in batches of files (unity
# builds): a batch parses the framework and GoogleTest headers once instead of once per
# file.
unity=(-DJX_UNITY_BUILD=ON)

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
# Line tables only (-g1): a crash or a failure still names its lines, and full debug
# information is a large share of the compile time (the main job keeps it).
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DJX_WERROR=ON \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" "${lld[@]}" "${unity[@]}"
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
  JX_OS_OBJECT_DIR="$objects" JX_HTTP_BENCH_WRK_SECONDS=1 JX_HTTP_BENCH_IDLE_CONNECTIONS=1000 JX_BENCH_MAX_MB=1 "$bench" --benchmark_min_time=0.01 \
    > "build/release/$(basename "$bench").smoke.txt"
  rm -rf "$objects"
  tail -n 3 "build/release/$(basename "$bench").smoke.txt"
done < build/release/bench-list.txt

# One sanitizer build serves the tests and the fuzzers: clang, AddressSanitizer and UBSan,
# the libraries instrumented for the fuzzers' coverage too. It makes only what the tests
# and the fuzzers run (no benchmarks, no demos), at -O1 with line tables (-g1): instrumented
# code compiles far faster so, and a report still names each frame's file and line.
# Warnings are errors here as well: clang reports ignored [[nodiscard]] results of virtual
# calls that GCC 12 lets pass.
phase "AddressSanitizer/UBSan build (clang, tests and fuzzers)"
cmake -S . -B build/sanitize -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DJX_WERROR=ON -DJX_SANITIZE=ON \
  -DJX_BUILD_FUZZ=ON -DJX_BUILD_BENCH=OFF -DJX_BUILD_EXAMPLES=OFF \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" "${lld[@]}" "${unity[@]}"
cmake --build build/sanitize

if [ -s build/sanitize/fuzz-list.txt ]; then
  phase "fuzzers"
  # A fuzzer runs on one core: as many at a time as there are cores.
  fuzz_one() { # name binary
    local work="build/sanitize/corpus-$1"
    mkdir -p "$work"
    "$2" -max_total_time="${JX_FUZZ_SECONDS:-60}" -rss_limit_mb=2048 -print_final_stats=1 \
      "$work" "fuzz/corpus/${1%Fuzz}" 2> "build/sanitize/$1.log"
  }
  pids=() names=()
  while read -r name bin; do
    [ -n "$name" ] || continue
    if [ "${#pids[@]}" -ge "$jobs" ]; then
      wait "${pids[0]}" || { tail -n 60 "build/sanitize/${names[0]}.log"; exit 1; }
      tail -n 4 "build/sanitize/${names[0]}.log"
      pids=("${pids[@]:1}") names=("${names[@]:1}")
    fi
    echo "-- $name"
    fuzz_one "$name" "$bin" & pids+=($!) names+=("$name")
  done < build/sanitize/fuzz-list.txt
  for i in "${!pids[@]}"; do
    wait "${pids[$i]}" || { tail -n 60 "build/sanitize/${names[$i]}.log"; exit 1; }
    tail -n 4 "build/sanitize/${names[$i]}.log"
  done
fi

phase "AddressSanitizer/UBSan tests"
(cd build/sanitize && ctest -j"$jobs" --output-on-failure)
phase ""
echo "== all phases took $((SECONDS - started)) s"
