#!/usr/bin/env bash
# Installs, builds optimised with debug info, and runs the main job: the benchmark suite
# in a short run, a table of the project's goals from the rows just run, then the
# launcher on a copy of its demo for five seconds.
# The short run bounds the rows that take the longest (texts to 10 MB, 2 s wrk runs,
# 2,000 idle connections);
# JX_BENCH_FULL=1 runs every row at its full size.
set -euo pipefail
cd "$(dirname "$0")/.."
# Let ccache share objects between clones in different folders.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true
scripts/deps.sh main

cmake -S . -B build/main -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DJX_BUILD_TESTS=OFF
cmake --build build/main

if [ "${JX_BENCH_FULL:-0}" != 1 ]; then
  export JX_BENCH_MAX_MB=${JX_BENCH_MAX_MB:-10} JX_HTTP_BENCH_WRK_SECONDS=${JX_HTTP_BENCH_WRK_SECONDS:-2}
  export JX_HTTP_BENCH_IDLE_CONNECTIONS=${JX_HTTP_BENCH_IDLE_CONNECTIONS:-2000}
fi
results=build/main/bench-results
rm -rf "$results" && mkdir -p "$results"
started=$SECONDS
while read -r bench; do
  [ -n "$bench" ] || continue
  name=$(basename "$bench")
  echo "== $name (benchmarks at $((SECONDS - started)) s)"
  # Each benchmark gets an IPC object folder of its own, removed after it: the launcher's
  # registry and channels outlive the processes that made them, as they are meant to.
  objects=$(mktemp -d /dev/shm/jx-bench-XXXXXX)
  JX_OS_OBJECT_DIR="$objects" "$bench" --benchmark_min_time=0.1 \
    --benchmark_out="$results/$name.json" --benchmark_out_format=json || echo "-- $name exited with $?"
  rm -rf "$objects"
done < build/main/bench-list.txt
echo "== the benchmarks took $((SECONDS - started)) s"

# One row per goal the project sets itself, from the rows just run.
python3 scripts/bench-summary.py "$results" build/main/bench-summary.md

# Two demo units print, one crashes and is started again; the duration ends the run. A
# run keeps its state and logs beside the desired state, so it runs on a copy.
echo "== JxLaunch demo/launch.json (a copy in build/main/demo)"
rm -rf build/main/demo
cp -r demo build/main/demo
build/main/tools/JxLaunch --config_file=build/main/demo/launch.json --duration_ms=5000
