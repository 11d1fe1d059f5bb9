#!/usr/bin/env bash
# scripts/check-layers.sh on a scratch copy of the checkout's tracked files: it fails an
# include that only an untracked CMake file would allow, an upward include written as
# <core/...> and one written relative to the including file, and stray copies of the
# tree's CMake files and sources change neither its answer nor the work it does (the
# commands it runs, counted from a trace). Each run is bounded by a watchdog stretched by
# JX_TEST_TIME_SCALE.
set -euo pipefail
checkout=$(cd "$(dirname "$0")/../.." && pwd)
scale=${JX_TEST_TIME_SCALE:-1}
limit=$(awk -v s="$scale" 'BEGIN { s += 0; if (s <= 0) s = 1; printf "%d", 60 * s + 0.5 }')
scratch=$(mktemp -d "${TMPDIR:-/tmp}/jx-check-layers-XXXXXX")
trap 'rm -rf "$scratch"' EXIT

# The files the check reads, as they are in the work tree, in a repository of their own.
(cd "$checkout" && git ls-files -z -- src tools apps scripts/check-layers.sh '*CMakeLists.txt' |
   tar --null -T - -cf -) | tar -xf - -C "$scratch"
git -C "$scratch" init -q
git -C "$scratch" add -A

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# run <name>: the check's status in $rc, its report in $out, the commands it ran in $work.
run() {
  rc=0
  (cd "$scratch" && PS4='+ ' timeout "$limit" bash -x scripts/check-layers.sh \
     >"$scratch/.out" 2>"$scratch/.trace") || rc=$?
  out=$(cat "$scratch/.out")
  work=$(grep -c '^+' "$scratch/.trace" || true)
  if [ "$rc" = 124 ]; then fail "$1: still running after ${limit} s"; fi
}
# expect_failure <name> <text of the report line>
expect_failure() {
  run "$1"
  if [ "$rc" != 1 ]; then fail "$1: status $rc, expected 1"; fi
  case $out in *"$2"*) ;; *) fail "$1: the report lacks \"$2\": $out" ;; esac
}
restore() { git -C "$scratch" checkout -q -- src; rm -rf "$scratch/src/core/gui/paint/scratch"; }

run clean
[ "$rc" = 0 ] || fail "the tracked tree: status $rc: $out"
cleanOut=$out cleanWork=$work

# A link that only an untracked CMake file makes does not count.
paint=src/core/gui/paint/JxBackBufferCache.cpp
sed -i '1i #include "core/ipc/IpcNames.h"' "$scratch/$paint"
mkdir -p "$scratch/src/core/gui/paint/scratch"
echo 'target_link_libraries(jx_gui_paint PUBLIC jx_ipc)' > "$scratch/src/core/gui/paint/scratch/CMakeLists.txt"
expect_failure "untracked link" "$paint:1: jx_gui_paint includes core/ipc/IpcNames.h of jx_ipc, which jx_gui_paint does not link"
restore

# Upward includes in the two other forms that compile.
file=src/core/io/JxFile.cpp
for form in '<core/gui/windows/JxDialog.h>' '"../gui/windows/JxDialog.h"'; do
  sed -i "1i #include $form" "$scratch/$file"
  spelled=${form:1:${#form}-2}
  expect_failure "include $form" "$file:1: jx_files includes $spelled of jx_gui_windows, which ranks above it"
  restore
done

# Stray copies: untracked CMake files and sources, some with upward includes.
for n in 1 2 3 4; do
  for dir in src tools apps; do
    mkdir -p "$scratch/stray$n/$dir"
    cp "$scratch/$dir/CMakeLists.txt" "$scratch/stray$n/$dir/"
  done
  cp -r "$scratch/src/core/gui" "$scratch/src/core/io/stray$n"
  echo '#include "core/gui/windows/JxDialog.h"' > "$scratch/src/core/os/Stray$n.cpp"
done
run "stray copies"
[ "$rc" = 0 ] || fail "stray copies: status $rc: $out"
[ "$out" = "$cleanOut" ] || fail "stray copies: the report changed: $out"
[ "$work" = "$cleanWork" ] || fail "stray copies: $work commands against $cleanWork without them"

if [ "$failures" != 0 ]; then
  echo "check-layers-test: $failures failed"
  exit 1
fi
echo "check-layers-test: untracked links, <core/...> and relative includes are refused; stray copies change nothing ($cleanWork commands)"
