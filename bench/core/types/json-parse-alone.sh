#!/usr/bin/env bash
# The JSON parse rows of jx_types_bench, each document parsed by us and by RapidJSON
# (default flags and full precision) in a process of its own, so that no other row has
# warmed the heap; then all those rows in one process, one after the other. The runs go
# in rounds, each round every row once, so that a machine busy for a while slows all
# rows alike; each row's figure is its median CPU time over the rounds, and the ratios
# are our time over the peer's (below 2 meets the goal).
#   bench/core/types/json-parse-alone.sh [path/to/jx_types_bench] [rounds]
set -euo pipefail
bench=${1:-build/dev/bench/jx_types_bench}
rounds=${2:-5}
documents=(catalog agentStates deep wide)
parsers=(JxJson RapidJson RapidJsonFullPrecision)

# "name,cpu_time" lines of one run with the given filter.
run() {
  "$bench" --benchmark_filter="$1" --benchmark_format=csv 2>/dev/null |
    awk -F, '$1 ~ /^"BM_/ { gsub(/"/, "", $1); print $1 "," $4 }'
}

alone=""
together=""
for ((r = 0; r < rounds; ++r)); do
  for d in "${!documents[@]}"; do
    for p in "${parsers[@]}"; do
      alone+=$(run "^BM_${p}_Parse/${d}\$")$'\n'
    done
  done
  together+=$(run "^BM_($(IFS='|'; echo "${parsers[*]}"))_Parse/")$'\n'
done

report() {
  printf '%-12s %10s %10s %10s %9s %8s\n' document "jx us" "rapid us" "full us" "jx/rapid" "jx/full"
  for d in "${!documents[@]}"; do
    sort -t, -k1,1 -k2,2g <<<"$1" | awk -F, -v d="$d" -v name="${documents[$d]}" '
      NF == 2 { times[$1] = times[$1] " " $2 }
      function median(list,   n, v) { n = split(list, v, " "); return n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2 }
      END {
        jx = median(times["BM_JxJson_Parse/" d])
        rapid = median(times["BM_RapidJson_Parse/" d])
        full = median(times["BM_RapidJsonFullPrecision_Parse/" d])
        printf "%-12s %10.0f %10.0f %10.0f %9.2f %8.2f\n", name, jx, rapid, full, jx / rapid, jx / full
      }'
  done
}

echo "Each row alone in its own process (median of $rounds rounds):"
report "$alone"
echo
echo "All parse rows in one process (median of $rounds rounds):"
report "$together"
