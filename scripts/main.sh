#!/usr/bin/env bash
# Installs, builds optimised with debug info, and runs the main job: the benchmark suite
# in a short run, then the launcher on a copy of its demo for five seconds.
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

# Two demo units print, one crashes and is started again; the duration ends the run. A
# run keeps its state and logs beside the desired state, so it runs on a copy.
echo "== JxLaunch demo/launch.json (a copy in build/main/demo)"
rm -rf build/main/demo
cp -r demo build/main/demo
build/main/tools/JxLaunch --config_file=build/main/demo/launch.json --duration_ms=5000
