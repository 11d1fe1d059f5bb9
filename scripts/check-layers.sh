#!/usr/bin/env bash
# Fails when a file includes a header that its library cannot use: one of a library it
# does not link (directly or through the libraries it links), which would either break
# the link or turn the layers upside down. Each folder under src/, tools/ and apps/
# belongs to one library; what each library links is read from the CMake files, so the
# check and the build cannot disagree. Links alone do not keep the programs apart, so
# three rules hold whatever the CMake files say: a library includes none ranked above
# it (the list below is the order, bottom up); a core library includes no program's
# header; a program includes no other program's header, but for the uses listed.
# Only tracked files count (git ls-files): a stray copy or a scratch CMake file in the
# checkout neither changes the answer nor the time it takes. Every include form a
# compiler would follow is checked: "core/...", <core/...> and paths relative to the
# including file ("../gui/...").
set -euo pipefail
cd "$(dirname "$0")/.."

# folder:library:program ("-" for the core), ranked bottom up. A new library folder is
# added here.
folders=(
  core/os:jx_os:-
  core/log:jx_log:-
  core/types:jx_types:-
  core/object:jx_object:-
  core/runtime:jx_runtime:-
  core/io:jx_files:- core/fs:jx_files:- core/platform:jx_files:- core/crash:jx_files:-
  core/io/http:jx_http:-
  core/ipc:jx_ipc:-
  core/gui/paint:jx_gui_paint:- core/gui/platform:jx_gui_platform:- core/gui/style:jx_gui_style:-
  core/gui/widgets:jx_gui_widgets:- core/gui/itemviews:jx_gui_itemviews:- core/gui/text:jx_gui_text:-
  core/gui/windows:jx_gui_windows:-
  JxNode/JxLaunchGuard:jx_launch_guard:launcher
  JxNode/JxLaunch:jx_launch:launcher
  vpn-console/views:jx_console_views:console
  vpn-console:jx_console:console
  vpn-console-snapshot:jx_console_snapshot:snapshot
)
# program:library of another program that it may include. The snapshot renderer builds
# the console's screens and fills its models; nothing else crosses.
crossings=(
  snapshot:jx_console_views
)
# Include roots: "core/..." lies under src/, "JxNode/..." under tools/, the programs'
# own folders ("vpn-console/...") under apps/.
roots=(src tools apps)

declare -A folderLib
rankTable=""
rank=0
for entry in "${folders[@]}"; do
  IFS=: read -r folder lib program <<<"$entry"
  folderLib[$folder]=$lib
  rank=$((rank + 1))
  rankTable+="$lib $rank $program"$'\n'
done

# The tracked files that exist in the work tree, one a line (a name with a line feed in
# it cannot be a source or a CMake file of ours).
tracked=$(mktemp)
includes=$(mktemp)
trap 'rm -f "$tracked" "$includes"' EXIT
if ! git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  echo "check-layers: needs a git checkout: only tracked files are checked" >&2
  exit 2
fi
while IFS= read -r -d '' path; do
  case $path in *$'\n'*) continue ;; esac
  [ -f "$path" ] && printf '%s\n' "$path"
done < <(git ls-files -z) > "$tracked"

# Direct links of each jx_ library, from jx_library(NAME ... DEPS/PRIVATE_DEPS ...),
# jx_link_existing(NAME SCOPE ...) and target_link_libraries(NAME ...), in the tracked
# CMake files of the build (the tests', benchmarks', fuzzers' and examples' link more).
linkTable=$(grep -E '(^|/)CMakeLists\.txt$' "$tracked" | grep -vE '^(tests|bench|fuzz|examples)/' |
         tr '\n' '\0' | xargs -0 -r cat | sed 's/#.*//' | tr '\n' ' ' |
         grep -oE '(jx_library|jx_link_existing|target_link_libraries)\([^)]*\)' |
         sed -E 's/^[a-z_]+\(//; s/\)$//' |
         awk '{ lib=$1; deps=""; for (i = 2; i <= NF; i++) if ($i ~ /^jx_/) deps = deps " " $i;
                if (lib ~ /^jx_/) print lib, deps }' || true)
folderTable=$(for f in "${!folderLib[@]}"; do echo "$f ${folderLib[$f]}"; done)

# Every #include line of the tracked sources under the roots: "file:line:text".
rootPattern="^($(IFS='|'; echo "${roots[*]}"))/.*\.(h|cpp)$"
grep -E "$rootPattern" "$tracked" | tr '\n' '\0' |
  xargs -0 -r grep -Hn -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]' > "$includes" || true

status=0
awk -v roots="${roots[*]}" -v links="$linkTable" -v folders="$folderTable" \
    -v ranks="$rankTable" -v crossings="${crossings[*]}" '
  function libOf(dir,   d) { # rooted folder -> library, or ""
    for (d = dir; d != "" && d != "."; ) {
      if (d in lib) return lib[d]
      if (index(d, "/") == 0) break
      sub(/\/[^\/]*$/, "", d)
    }
    return ""
  }
  function rootOf(path,   i) { # the include root a path lies under, or ""
    for (i = 1; i <= nroots; i++) if (index(path, root[i] "/") == 1) return root[i]
    return ""
  }
  function rooted(path,   r) { r = rootOf(path); return r == "" ? path : substr(path, length(r) + 2) }
  function dirOf(path) { if (index(path, "/") == 0) return "."; sub(/\/[^\/]*$/, "", path); return path }
  function normal(path,   n, part, i, out, depth, kept) { # folds "." and ".."; "" when it climbs out
    n = split(path, part, "/"); depth = 0
    for (i = 1; i <= n; i++) {
      if (part[i] == "" || part[i] == ".") continue
      if (part[i] == "..") { if (depth == 0) return ""; depth--; continue }
      kept[++depth] = part[i]
    }
    out = ""
    for (i = 1; i <= depth; i++) out = out (i > 1 ? "/" : "") kept[i]
    return out
  }
  # Every library a library links, itself first, directly or not; each found once.
  function reach(name,   deps, n, i, sub_, m, j, w, out) {
    if (name in memo) return memo[name]
    memo[name] = " " name " " # a cycle (CMake refuses them) ends here
    out = " " name " "
    n = split(linked[name], deps, " ")
    for (i = 1; i <= n; i++) {
      m = split(reach(deps[i]), sub_, " ")
      for (j = 1; j <= m; j++) { w = sub_[j]; if (index(out, " " w " ") == 0) out = out w " " }
    }
    memo[name] = out
    return out
  }
  BEGIN {
    nroots = split(roots, root, " ")
    n = split(folders, fl, "\n"); for (i = 1; i <= n; i++) { split(fl[i], kv, " "); lib[kv[1]] = kv[2] }
    n = split(links, ll, "\n")
    for (i = 1; i <= n; i++) { k = split(ll[i], kv, " "); for (j = 2; j <= k; j++) linked[kv[1]] = linked[kv[1]] " " kv[j] }
    # A library ranks as its first folder; its program is "-" for the core.
    n = split(ranks, rl, "\n")
    for (i = 1; i <= n; i++) if (split(rl[i], kv, " ") == 3 && !(kv[1] in rankOf)) { rankOf[kv[1]] = kv[2] + 0; programOf[kv[1]] = kv[3] }
    n = split(crossings, cl, " "); for (i = 1; i <= n; i++) crossing[cl[i]] = 1
  }
  FNR == NR { # the tracked files
    trackedFile[$0] = 1
    if (rootOf($0) != "" && $0 ~ /\.(h|cpp)$/) {
      source[rooted($0)] = 1
      if (libOf(dirOf(rooted($0))) == "") { print "check-layers: " $0 " lies in no listed library folder"; bad = 1 }
    }
    next
  }
  { # file:line:#include ...
    file = $0; sub(/:.*/, "", file)
    rest = substr($0, length(file) + 2); line = rest; sub(/:.*/, "", line)
    text = substr(rest, length(line) + 2)
    if (!match(text, /include[[:space:]]*("[^"]+"|<[^>]+>)/)) next
    spelled = substr(text, RSTART, RLENGTH); sub(/^include[[:space:]]*/, "", spelled)
    quoted = substr(spelled, 1, 1) == "\""
    spelled = substr(spelled, 2, length(spelled) - 2)
    own = libOf(dirOf(rooted(file)))
    if (own == "") next # reported above
    # As the compiler looks: a quoted name next to the including file first, then every
    # name under the include roots; anything else is a system header.
    target = ""
    if (quoted) {
      beside = normal(dirOf(file) "/" spelled)
      if (beside != "" && (beside in trackedFile)) {
        if (rootOf(beside) == "") { print file ":" line ": includes " spelled ", which lies in no listed library"; bad = 1; next }
        target = rooted(beside)
      }
    }
    if (target == "") {
      target = normal(spelled)
      if (!(target in source)) next
    }
    dep = libOf(dirOf(target))
    if (dep == "") { print file ":" line ": includes " spelled ", which lies in no listed library"; bad = 1; next }
    if (own != dep) {
      ownProgram = programOf[own]; depProgram = programOf[dep]
      if (ownProgram == "-" && depProgram != "-") {
        print file ":" line ": core library " own " includes " spelled ", a header of the program " depProgram; bad = 1; next
      }
      if (rankOf[dep] > rankOf[own]) {
        print file ":" line ": " own " includes " spelled " of " dep ", which ranks above it"; bad = 1; next
      }
      if (ownProgram != "-" && ownProgram != depProgram && depProgram != "-" && !((ownProgram ":" dep) in crossing)) {
        print file ":" line ": " own " of the program " ownProgram " includes " spelled " of the program " depProgram; bad = 1; next
      }
    }
    if (index(reach(own), " " dep " ") == 0) {
      print file ":" line ": " own " includes " spelled " of " dep ", which " own " does not link"; bad = 1
    }
  }
  END { exit bad }' "$tracked" "$includes" || status=1

if [ "$status" = 0 ]; then echo "check-layers: every include stays within what its library links"; fi
exit "$status"
