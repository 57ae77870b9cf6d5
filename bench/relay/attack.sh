#!/bin/sh
# Runs attack scenarios of relay_attack, each against a relay of its own that
# this script starts on 127.0.0.1 (a free port) and ends by its pid.
#
#   bench/relay/attack.sh [RELAY [RELAY_ATTACK]] [-- SCENARIO ...]
#
# RELAY_ATTACK_ARGS adds arguments to every run (e.g. --rate=20000).
# ATTACK_MTU=1500 runs them in a network namespace of their own whose loopback
# has that MTU: loopback's own 65,536 lets a send buffer hide a slow reader.
#
# RELAY defaults to build/run/relay, RELAY_ATTACK to build/bench/relay_attack;
# the scenarios to slow sessions fill starts endpoints lock steal borrow roster
# state spray joins readers tcpflood neighbours drain farhost (about 8 minutes;
# endpoints takes the relay to about 250 MB and waits 85 s for the watchers to
# leave; joins sends 4 Gbit/s over loopback).
set -eu
if [ -n "${ATTACK_MTU:-}" ] && [ -z "${ATTACK_NAMESPACE:-}" ]; then
    exec env ATTACK_NAMESPACE=1 unshare -rn sh -c \
        'ip link set lo up && ip link set lo mtu "$ATTACK_MTU" && exec "$0" "$@"' "$0" "$@"
fi
root=$(cd "$(dirname "$0")/../.." && pwd)
relay=$root/build/run/relay
attack=$root/build/bench/relay_attack
[ $# -gt 0 ] && [ "$1" != "--" ] && { relay=$1; shift; }
[ $# -gt 0 ] && [ "$1" != "--" ] && { attack=$1; shift; }
[ $# -gt 0 ] && [ "$1" = "--" ] && shift
scenarios=${*:-slow sessions fill starts endpoints lock steal borrow roster state spray joins readers tcpflood neighbours drain farhost}

log=$(mktemp)
trap 'rm -f "$log"' EXIT
for scenario in $scenarios; do
    "$relay" --port=0 2>"$log" &
    pid=$!
    port=
    for _ in $(seq 50); do
        port=$(sed -n 's/.*listening on [0-9.]*:\([0-9]*\) .*/\1/p' "$log")
        [ -n "$port" ] && break
        sleep 0.1
    done
    if [ -z "$port" ]; then
        echo "attack.sh: the relay did not start" >&2
        kill "$pid" 2>/dev/null || true
        exit 1
    fi
    "$attack" --port="$port" --pid="$pid" --scenario="$scenario" ${RELAY_ATTACK_ARGS:-} || true
    kill "$pid"
    wait "$pid" 2>/dev/null || true
done
