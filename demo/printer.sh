#!/bin/sh
# A demo unit of launch.json: says what the launcher handed it, then one line a second;
# every third line carries a warning tag, so the launcher logs it as a warning.
echo "started with: $*"
n=0
while :; do
    n=$((n + 1))
    if [ $((n % 3)) -eq 0 ]; then
        echo "[WARNING] tick $n"
    else
        echo "tick $n"
    fi
    sleep 1
done
