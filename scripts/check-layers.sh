#!/usr/bin/env bash
# Fails when a file includes a header that its library cannot use: one of a library it
# does not link (directly or through the libraries it links), which would either break
# the link or turn the layers upside down. Each folder under src/, tools/ and apps/
# belongs to one library; what each library links is read from the CMake files, so the
# check and the build cannot disagree. Links alone do not keep the programs apart, so
# three rules hold whatever the CMake files say: a library includes none ranked above
# it (the list below is the order, bottom up); a core library includes no program's
# header; a program includes no other program's header, but for the uses listed.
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

# Direct links of each jx_ library, from jx_library(NAME ... DEPS/PRIVATE_DEPS ...),
# jx_link_existing(NAME SCOPE ...) and target_link_libraries(NAME ...).
declare -A links
while read -r lib deps; do
  links[$lib]="${links[$lib]:-} $deps"
done < <(find . -name CMakeLists.txt -not -path './build*' -not -path './tests/*' \
           -not -path './bench/*' -not -path './fuzz/*' -not -path './examples/*' -print0 |
         xargs -0 cat | sed 's/#.*//' | tr '\n' ' ' |
         grep -oE '(jx_library|jx_link_existing|target_link_libraries)\([^)]*\)' |
         sed -E 's/^[a-z_]+\(//; s/\)$//' |
         awk '{ lib=$1; deps=""; for (i = 2; i <= NF; i++) if ($i ~ /^jx_/) deps = deps " " $i;
                if (lib ~ /^jx_/) print lib, deps }')

reach() { # library -> every library it links, directly or not (no cycles: CMake refuses them)
  local dep
  for dep in ${links[$1]:-}; do echo "$dep"; reach "$dep"; done
}
# "library: allowed libraries" lines for the one pass below.
allowedTable=$(for lib in "${!links[@]}"; do echo "$lib: $lib $(reach "$lib" | sort -u | tr '\n' ' ')"; done)
folderTable=$(for f in "${!folderLib[@]}"; do echo "$f ${folderLib[$f]}"; done)

existing_roots=()
for r in "${roots[@]}"; do [ -d "$r" ] && existing_roots+=("$r"); done
# Every header of the tree, rooted ("core/io/JxFile.h"), so that system headers are told apart.
headerTable=$(for r in "${existing_roots[@]}"; do (cd "$r" && find . -type f -name '*.h' | sed 's|^\./||'); done)

status=0
includes=$(mktemp)
trap 'rm -f "$includes"' EXIT
find "${existing_roots[@]}" -type f \( -name '*.h' -o -name '*.cpp' \) -print0 |
  xargs -0 grep -Hn '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' |
  sed -E 's/^([^:]+):([0-9]+):.*"([^"]+)".*/\1 \2 \3/' > "$includes" || true
files=$(find "${existing_roots[@]}" -type f \( -name '*.h' -o -name '*.cpp' \))
awk -v roots="${existing_roots[*]}" \
    -v allowed="$allowedTable" -v folders="$folderTable" -v headers="$headerTable" -v files="$files" \
    -v ranks="$rankTable" -v crossings="${crossings[*]}" '
  function libOf(dir,   d) { # rooted folder -> library, or ""
    for (d = dir; d != "" && d != "."; ) {
      if (d in lib) return lib[d]
      if (index(d, "/") == 0) break
      sub(/\/[^\/]*$/, "", d)
    }
    return ""
  }
  function rooted(path,   i) {
    for (i = 1; i <= nroots; i++) if (index(path, root[i] "/") == 1) return substr(path, length(root[i]) + 2)
    return path
  }
  function dirOf(path) { if (index(path, "/") == 0) return "."; sub(/\/[^\/]*$/, "", path); return path }
  BEGIN {
    nroots = split(roots, root, " ")
    n = split(folders, fl, "\n"); for (i = 1; i <= n; i++) { split(fl[i], kv, " "); lib[kv[1]] = kv[2] }
    n = split(allowed, al, "\n")
    for (i = 1; i <= n; i++) { k = al[i]; sub(/:.*/, "", k); v = al[i]; sub(/^[^:]*:/, "", v); ok[k] = " " v " " }
    n = split(headers, hl, "\n"); for (i = 1; i <= n; i++) header[hl[i]] = 1
    # A library ranks as its first folder; its program is "-" for the core.
    n = split(ranks, rl, "\n")
    for (i = 1; i <= n; i++) if (split(rl[i], kv, " ") == 3 && !(kv[1] in rankOf)) { rankOf[kv[1]] = kv[2] + 0; programOf[kv[1]] = kv[3] }
    n = split(crossings, cl, " "); for (i = 1; i <= n; i++) crossing[cl[i]] = 1
    n = split(files, fs, "\n")
    for (i = 1; i <= n; i++) if (fs[i] != "" && libOf(dirOf(rooted(fs[i]))) == "") {
      print "check-layers: " fs[i] " lies in no listed library folder"; bad = 1
    }
  }
  {
    file = $1; line = $2; target = $3
    own = libOf(dirOf(rooted(file)))
    if (own == "" || !(target in header)) next   # unlisted (reported above) or a system header
    dep = libOf(dirOf(target))
    if (dep == "") { print file ":" line ": includes " target ", which lies in no listed library"; bad = 1; next }
    if (own != dep) {
      ownProgram = programOf[own]; depProgram = programOf[dep]
      if (ownProgram == "-" && depProgram != "-") {
        print file ":" line ": core library " own " includes " target ", a header of the program " depProgram; bad = 1; next
      }
      if (rankOf[dep] > rankOf[own]) {
        print file ":" line ": " own " includes " target " of " dep ", which ranks above it"; bad = 1; next
      }
      if (ownProgram != "-" && ownProgram != depProgram && depProgram != "-" && !((ownProgram ":" dep) in crossing)) {
        print file ":" line ": " own " of the program " ownProgram " includes " target " of the program " depProgram; bad = 1; next
      }
    }
    mine = (own in ok) ? ok[own] : " " own " "
    if (index(mine, " " dep " ") == 0) {
      print file ":" line ": " own " includes " target " of " dep ", which " own " does not link"; bad = 1
    }
  }
  END { exit bad }' "$includes" || status=1

if [ "$status" = 0 ]; then echo "check-layers: every include stays within what its library links"; fi
exit "$status"
