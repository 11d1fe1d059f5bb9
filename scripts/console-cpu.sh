#!/usr/bin/env bash
# console-cpu.sh MODE [BUILD_DIR] [SECONDS] [WM]: the built TarnelVpnConsole on a private Xvfb
# (a free display), its CPU and the X server's over SECONDS (30), as a percentage of one core
# from utime + stime in /proc/<pid>/stat.
#   connecting  no agent: the connecting dialog and its spinner
#   unmapped    no agent, the console's windows unmapped (as a window manager minimises)
#   minimised   the tests' fake agent signed in, the main window minimised by the window manager
#   tray        the tests' fake agent signed in, the main window closed to the tray icon
#   flood       the tests' fake agent signed in, the "Monitor" page, 200 log lines a second
# WM is none (the default) or openbox: openbox with a tint2 panel, whose tray takes the
# console's icon; minimised and tray need it.
# Needs Xvfb, xdotool and python3 (openbox and tint2 for WM=openbox); BUILD_DIR defaults
# to build/release.
set -euo pipefail
mode=${1:?connecting, unmapped, minimised, tray or flood}
build=$(cd "${2:-build/release}" && pwd)
secs=${3:-30}
wm=${4:-none}
case "$mode" in minimised|tray) [ "$wm" = openbox ] || { echo "$mode needs WM openbox" >&2; exit 2; } ;; esac
here=$(cd "$(dirname "$0")/.." && pwd)
d=$(mktemp -d)
mkdir -p "$d"/{config,state,tmp,objects,work}
chmod 700 "$d" "$d"/*
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; wait 2>/dev/null || true; rm -rf "$d"; }
trap cleanup EXIT
# The server picks a display no one else holds and says which on the pipe.
mkfifo "$d/display"
Xvfb -displayfd 5 -screen 0 1920x1080x24 -nolisten tcp 5>"$d/display" >"$d/xvfb.log" 2>&1 & xp=$!; pids+=("$xp")
read -r dn <"$d/display"
export DISPLAY=:$dn
until xprop -root -len 0 >/dev/null 2>&1; do kill -0 "$xp" || exit 1; sleep 0.1; done
if [ "$wm" = openbox ]; then
  openbox >"$d/openbox.log" 2>&1 & ob=$!; pids+=("$ob")
  until xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; do
    kill -0 "$ob" || { cat "$d/openbox.log" >&2; exit 1; }; sleep 0.1; done
  tint2 >"$d/tint2.log" 2>&1 & tp=$!; pids+=("$tp")
  until xdotool search --class tint2 >/dev/null 2>&1; do kill -0 "$tp" || { cat "$d/tint2.log" >&2; exit 1; }; sleep 0.1; done
fi
export JX_OS_OBJECT_DIR=$d/objects
args=()
case "$mode" in
flood|minimised|tray)
  mkfifo "$d/agent.in"
  "$build/tests/tarnel_fake_agent" --state "$here/tests/apps/vpn-console/data/agent-ready.json" --password demo \
    <"$d/agent.in" >"$d/agent.out" 2>&1 & pids+=($!)
  exec 7>"$d/agent.in"
  until grep -q ready "$d/agent.out" 2>/dev/null; do sleep 0.1; done
  args=(--background) ;;
esac
( cd "$d/work" && JX_PLATFORM=x11 XDG_CONFIG_HOME=$d/config XDG_STATE_HOME=$d/state TMPDIR=$d/tmp \
    exec "$build/apps/TarnelVpnConsole" "${args[@]}" >"$d/console.log" 2>&1 ) & cp=$!; pids=("$cp" "${pids[@]}")
main=
case "$mode" in flood|minimised|tray)
  until main=$(xdotool search --onlyvisible --name "TARNEL VPN Console" 2>/dev/null | head -1) && [ -n "$main" ]; do
    kill -0 "$cp" || { cat "$d/console.log" >&2; exit 1; }; sleep 0.2; done ;;
esac
sleep 6
case "$mode" in
unmapped)
  for w in $(xdotool search --onlyvisible --name "" 2>/dev/null); do xdotool windowunmap "$w"; done
  sleep 1 ;;
minimised)
  xdotool windowminimize --sync "$main"
  sleep 1 ;;
tray)
  # The operator's close: the window manager asks the window to close, the console hides it.
  xdotool windowactivate --sync "$main" key --clearmodifiers alt+F4
  while xdotool search --onlyvisible --name "TARNEL VPN Console" 2>/dev/null | grep -qx "$main"; do sleep 0.1; done
  kill -0 "$cp" || { echo "the console quit instead of hiding to the tray" >&2; cat "$d/console.log" >&2; exit 1; }
  sleep 1 ;;
flood)
  eval "$(xdotool getwindowgeometry --shell "$main")"
  xdotool mousemove $((X + 186)) $((Y + 49)) click 1 # the "Monitor" tab
  python3 - >&7 <<'PY' &
import json, sys, time
n, t0 = 0, time.monotonic()
while True:
    n += 1
    line = "%s flood line %d: tunnel 10.44.0.%d rx 1500 tx 1500 ok" % (time.strftime("%H:%M:%S"), n, n % 250)
    sys.stdout.write("publish logLine " + json.dumps([line]) + "\n"); sys.stdout.flush()
    time.sleep(max(0.0, t0 + n / 200.0 - time.monotonic()))
PY
  pids+=($!)
  sleep 3 ;;
esac
ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
c0=$(ticks "$cp"); x0=$(ticks "$xp"); sleep "$secs"; c1=$(ticks "$cp"); x1=$(ticks "$xp")
hz=$(getconf CLK_TCK)
awk -v m="$mode" -v w="$wm" -v c=$((c1 - c0)) -v x=$((x1 - x0)) -v hz="$hz" -v s="$secs" \
  'BEGIN { printf "%s (wm %s): console %.2f %% of a core, X server %.2f %% over %d s\n", m, w, 100 * c / hz / s, 100 * x / hz / s, s }'
