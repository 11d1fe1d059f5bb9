#!/bin/sh
# Runs a command on a private Xvfb (1280 x 800 x 24, no TCP) and exits with its status;
# Xvfb is stopped and its folder removed in every case. The wait for Xvfb is for a hung
# start only (JX_TEST_TIME_SCALE stretches it).
#   run-on-xvfb.sh /usr/bin/Xvfb sh -c 'demo --screenshot out.png'
set -u
xvfb=$1
shift
scale=${JX_TEST_TIME_SCALE:-1}
xvfbTries=$(awk -v s="$scale" 'BEGIN { v = int(600 * s); print (v > 0 ? v : 600) }')
dir=$(mktemp -d) || exit 1
xvfbPid=
cleanup() {
    [ -n "$xvfbPid" ] && kill "$xvfbPid" 2>/dev/null && wait "$xvfbPid" 2>/dev/null
    rm -rf "$dir"
}
trap cleanup EXIT
# Xvfb picks a free display and writes its number to descriptor 3.
"$xvfb" -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset 3>"$dir/display" 2>/dev/null &
xvfbPid=$!
tries=0
while ! grep -q . "$dir/display" 2>/dev/null; do
    tries=$((tries + 1))
    if [ "$tries" -gt "$xvfbTries" ] || ! kill -0 "$xvfbPid" 2>/dev/null; then
        echo "Xvfb did not start" >&2
        exit 1
    fi
    sleep 0.1
done
DISPLAY=:$(head -n 1 "$dir/display")
export DISPLAY
"$@"
