#!/usr/bin/env bash
# console-cpu.sh MODE [BUILD_DIR] [SECONDS]: the built TarnelVpnConsole on a private Xvfb
# (display :93, no window manager), its CPU and the X server's over SECONDS (30), as a
# percentage of one core from utime + stime in /proc/<pid>/stat.
#   connecting  no agent: the connecting dialog and its spinner
#   unmapped    no agent, the console's windows unmapped (as a window manager minimises)
#   flood       the tests' fake agent signed in, the "Monitor" page, 200 log lines a second
# Needs Xvfb, xdotool and python3; BUILD_DIR defaults to build/release.
set -euo pipefail
mode=${1:?connecting, unmapped or flood}
build=$(cd "${2:-build/release}" && pwd)
secs=${3:-30}
here=$(cd "$(dirname "$0")/.." && pwd)
dn=93
d=$(mktemp -d)
mkdir -p "$d"/{config,state,tmp,objects,work}
chmod 700 "$d" "$d"/*
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; wait 2>/dev/null || true; rm -rf "$d"; }
trap cleanup EXIT
Xvfb :$dn -screen 0 1920x1080x24 -nolisten tcp >"$d/xvfb.log" 2>&1 & xp=$!; pids+=("$xp")
sleep 1
export JX_OS_OBJECT_DIR=$d/objects
args=()
if [ "$mode" = flood ]; then
  mkfifo "$d/agent.in"
  "$build/tests/tarnel_fake_agent" --state "$here/tests/apps/vpn-console/data/agent-ready.json" --password demo \
    <"$d/agent.in" >"$d/agent.out" 2>&1 & pids+=($!)
  exec 7>"$d/agent.in"
  sleep 1
  args=(--background)
fi
( cd "$d/work" && DISPLAY=:$dn JX_PLATFORM=x11 XDG_CONFIG_HOME=$d/config XDG_STATE_HOME=$d/state TMPDIR=$d/tmp \
    exec "$build/apps/TarnelVpnConsole" "${args[@]}" >"$d/console.log" 2>&1 ) & cp=$!; pids=("$cp" "${pids[@]}")
sleep 6
case "$mode" in
unmapped)
  for w in $(DISPLAY=:$dn xdotool search --onlyvisible --name "" 2>/dev/null); do DISPLAY=:$dn xdotool windowunmap "$w"; done
  sleep 1 ;;
flood)
  w=$(DISPLAY=:$dn xdotool search --name "TARNEL VPN Console" | head -1)
  eval "$(DISPLAY=:$dn xdotool getwindowgeometry --shell "$w")"
  DISPLAY=:$dn xdotool mousemove $((X + 186)) $((Y + 49)) click 1 # the "Monitor" tab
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
awk -v m="$mode" -v c=$((c1 - c0)) -v x=$((x1 - x0)) -v hz="$hz" -v s="$secs" \
  'BEGIN { printf "%s: console %.2f %% of a core, X server %.2f %% over %d s\n", m, 100 * c / hz / s, 100 * x / hz / s, s }'
