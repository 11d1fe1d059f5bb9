#!/bin/sh
# Runs the window demo on a private Xvfb until both windows have painted: it must exit 0
# and have painted both. The limits are for a hung run only (JX_TEST_TIME_SCALE stretches
# them).
#   run-on-xvfb.sh /usr/bin/Xvfb build/release/examples/jx_gui_window_demo
set -u
xvfb=$1 demo=$2
scale=${JX_TEST_TIME_SCALE:-1}
# Whole tenths of a second to wait for Xvfb, and milliseconds for the demo.
xvfbTries=$(awk -v s="$scale" 'BEGIN { v = int(600 * s); print (v > 0 ? v : 600) }')
demoLimitMs=$(awk -v s="$scale" 'BEGIN { v = int(60000 * s); print (v > 0 ? v : 60000) }')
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
"$demo" --quit-when-painted --quit-after-ms="$demoLimitMs" >"$dir/log"
code=$?
cat "$dir/log"
if [ "$code" -ne 0 ]; then
    echo "demo exited with $code" >&2
    exit 1
fi
for window in A B; do
    if ! grep -q "^$window paint dirty=" "$dir/log"; then
        echo "window $window was not painted" >&2
        exit 1
    fi
done
grep -q '^A clipboard copied ' "$dir/log" || { echo "no clipboard line" >&2; exit 1; }
