#!/bin/sh
# Runs agent_call against the fake agent in a private object folder and checks what both
# sides print. Every wait is bounded; the fake and the folder go in every case.
#   check-agent-call.sh <tarnel_fake_agent> <agent_call> <state file>
set -u
fake=$1
call=$2
state=$3
scale=${JX_TEST_TIME_SCALE:-1}
tries=$(awk -v s="$scale" 'BEGIN { v = int(200 * s); print (v > 0 ? v : 200) }')
dir=$(mktemp -d /dev/shm/jx-test-agent-call-XXXXXX) || exit 1
mkdir -m 700 "$dir/objects" "$dir/tmp"
export JX_OS_OBJECT_DIR="$dir/objects" TMPDIR="$dir/tmp"
fakePid=
cleanup() {
    exec 3>&- 2>/dev/null
    [ -n "$fakePid" ] && kill "$fakePid" 2>/dev/null && wait "$fakePid" 2>/dev/null
    rm -rf "$dir"
}
trap cleanup EXIT
mkfifo "$dir/in"
"$fake" --state "$state" --password secret <"$dir/in" >"$dir/events" &
fakePid=$!
exec 3>"$dir/in" # keeps the fake's input open
waitFor() {
    n=0
    until grep -qF -- "$1" "$dir/events"; do
        n=$((n + 1))
        if [ "$n" -gt "$tries" ] || ! kill -0 "$fakePid" 2>/dev/null; then
            echo "the fake agent never said: $1" >&2
            cat "$dir/events" >&2
            exit 1
        fi
        sleep 0.05
    done
}
waitFor "ready "
expect() { # expected output, then the call's arguments
    want=$1
    shift
    got=$("$call" "$@")
    if [ "$got" != "$want" ]; then
        echo "agent_call $*: got \"$got\", wanted \"$want\"" >&2
        exit 1
    fi
    echo "$got"
}
expect "clearLog: true" clearLog
expect "loginUser: true" loginUser https://vpn.tarnel.example operator@tarnel.example secret
expect "setEndpointVpnState: true" setEndpointVpnState node-field-team client-fld-002 off
waitFor 'call clearLog agent_call []'
waitFor 'call loginUser agent_call ["https://vpn.tarnel.example","operator@tarnel.example",{"length": 6,"matches": true}]'
waitFor 'call setEndpointVpnState agent_call ["node-field-team","client-fld-002",false]'
echo "mode silent" >&3
waitFor "mode silent"
expect "logoutUser: failed (rpc: timeout)" --timeout 200 logoutUser
if "$call" noSuchMethod 2>/dev/null; then
    echo "an unknown method was accepted" >&2
    exit 1
fi
echo "the fake agent saw every call"
