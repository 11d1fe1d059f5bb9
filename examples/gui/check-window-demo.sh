#!/bin/sh
# Runs the window demo on the display it is given until both windows have painted: it must
# exit 0 and have painted both. The limit is for a hung run only (JX_TEST_TIME_SCALE
# stretches it). Started by ../support/run-on-xvfb.sh, which provides a private Xvfb:
#   run-on-xvfb.sh /usr/bin/Xvfb check-window-demo.sh build/release/examples/jx_gui_window_demo
set -u
demo=$1
scale=${JX_TEST_TIME_SCALE:-1}
demoLimitMs=$(awk -v s="$scale" 'BEGIN { v = int(60000 * s); print (v > 0 ? v : 60000) }')
log=$(mktemp) || exit 1
trap 'rm -f "$log"' EXIT
"$demo" --quit-when-painted --quit-after-ms="$demoLimitMs" >"$log"
code=$?
cat "$log"
if [ "$code" -ne 0 ]; then
    echo "demo exited with $code" >&2
    exit 1
fi
for window in A B; do
    if ! grep -q "^$window paint dirty=" "$log"; then
        echo "window $window was not painted" >&2
        exit 1
    fi
done
grep -q '^A clipboard copied ' "$log" || { echo "no clipboard line" >&2; exit 1; }
