#!/usr/bin/env bash
# Installs, builds optimised with debug info, and runs the main job: the benchmark suite
# in a short run, then the launcher on its demo for five seconds.
set -euo pipefail
cd "$(dirname "$0")/.."
# Let ccache share objects between clones in different folders.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true
scripts/deps.sh main

cmake -S . -B build/main -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DJX_BUILD_TESTS=OFF
cmake --build build/main
while read -r bench; do
  [ -n "$bench" ] || continue
  echo "== $(basename "$bench")"
  "$bench" --benchmark_min_time=0.1
done < build/main/bench-list.txt

# Two demo units print, one crashes and is started again; the duration ends the run.
echo "== JxLaunch demo/launch.json"
build/main/tools/JxLaunch --config_file=demo/launch.json --duration_ms=5000
