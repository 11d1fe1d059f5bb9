#!/bin/sh
# A demo unit of launch.json: runs for a second, says so on standard error and dies from
# SIGSEGV; "reloadOnCrash" makes the launcher start it again a second later.
echo "[DEBUG] up as pid $$"
sleep 1
echo "[ERROR] about to crash" >&2
kill -s SEGV $$
