#!/usr/bin/env bash
# Fails when a library includes a header of a library above it. Each folder under src/
# belongs to one library; libraries are listed from the bottom layer up, so a file may
# include its own library and those listed before it.
set -euo pipefail
cd "$(dirname "$0")/.."

# folder:library, bottom layer first. A new library is added here where it sits.
layers=(
  core/os:jx_os
  core/log:jx_log
  core/types:jx_types
  core/object:jx_object
  core/runtime:jx_runtime
  core/io:jx_files core/fs:jx_files core/platform:jx_files core/crash:jx_files
  core/io/http:jx_http
  core/ipc:jx_ipc
  core/gui:jx_gui
  tools/JxNode/JxLaunchGuard:jx_launch_guard
  tools/JxNode/JxLaunch:jx_launch
)

declare -A rank folderLib
i=0
prev=""
for entry in "${layers[@]}"; do
  folder=${entry%%:*} lib=${entry#*:}
  if [ "$lib" != "$prev" ]; then i=$((i + 1)); prev=$lib; fi
  rank[$lib]=$i
  folderLib[$folder]=$lib
done

libOf() { # path below src/ -> library, or empty when the folder is not listed
  local dir=$1
  while [ -n "$dir" ] && [ "$dir" != . ]; do
    if [ -n "${folderLib[$dir]:-}" ]; then echo "${folderLib[$dir]}"; return; fi
    dir=$(dirname "$dir")
  done
}

status=0
while IFS= read -r -d '' file; do
  rel=${file#src/} # tools/ keeps its prefix
  own=$(libOf "$(dirname "$rel")")
  if [ -z "$own" ]; then
    echo "check-layers: $file lies in no listed library folder"; status=1; continue
  fi
  while IFS=: read -r line target; do
    dep=$(libOf "$(dirname "$target")")
    [ -n "$dep" ] || { echo "$file:$line: includes $target, which lies in no listed library"; status=1; continue; }
    if [ "${rank[$dep]}" -gt "${rank[$own]}" ]; then
      echo "$file:$line: $own includes $target of $dep, a layer above it"; status=1
    fi
  done < <(grep -n '^[[:space:]]*#[[:space:]]*include[[:space:]]*"core/' "$file" \
             | sed -E 's/^([0-9]+):.*"(core\/[^"]+)".*/\1:\2/')
done < <(find src tools -type f \( -name '*.h' -o -name '*.cpp' \) -print0)

# The programs sit above every library: no library includes their headers.
while IFS= read -r hit; do
  echo "$hit: a library includes a program's header"; status=1
done < <(grep -rn '^[[:space:]]*#[[:space:]]*include[[:space:]]*"JxNode/' src || true)

if [ "$status" = 0 ]; then echo "check-layers: every include goes down the layers"; fi
exit "$status"
