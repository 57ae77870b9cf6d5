#!/bin/sh
# What one relay process serves: 2,000 guests polling at 60 Hz with 5,000-byte
# states, as 8 sessions of 250 and as 200 sessions of 10, each shape RUNS times
# in turn, the relay and the load generator on cores of their own.
#
#   bench/relay/capacity.sh [RUNS [SECONDS]] [-- RELAY-ARGUMENT...]
#
# RELAY (build/run/relay), RELAY_CORES (0-7) and LOAD_CORES (8-14, or the
# same as RELAY_CORES on a machine of fewer cores) choose the program and the
# cores (taskset lists); SHAPES ("8x250 200x10") the sessions x guests.
# As root, relay and generator each get a scheduling group of their own, so
# that other work on the machine does not get their share of the cores.
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
runs=${1:-3}
seconds=${2:-10}
[ $# -gt 0 ] && [ "$1" != "--" ] && shift
[ $# -gt 0 ] && [ "$1" != "--" ] && shift
[ $# -gt 0 ] && [ "$1" = "--" ] && shift
relay=${RELAY:-$root/build/run/relay}
load=$root/build/bench/relay_load
relay_cores=${RELAY_CORES:-0-7}
if [ "$(nproc)" -ge 15 ]; then load_cores=${LOAD_CORES:-8-14}; else load_cores=${LOAD_CORES:-$relay_cores}; fi

# CPU time the hypervisor gave to others (the steal column of /proc/stat),
# in hundredths of a second: on a shared virtual machine it explains most of
# the difference between one run and the next.
stolen() { awk '/^cpu /{print $9; exit}' /proc/stat; }

for run in $(seq "$runs"); do
    for shape in ${SHAPES:-8x250 200x10}; do
        sessions=${shape%x*}
        guests=${shape#*x}
        echo "== run $run: $sessions x $guests, relay on cores $relay_cores, generator on $load_cores"
        steal_before=$(stolen)
        began=$(date +%s.%N)
        # The limits an operator raises for this load: 250 guests are more
        # than a session serves by default, and 5,000-byte random states more
        # than 16 times a poll.
        "$root/bench/relay/own_group.sh" taskset -c "$load_cores" "$load" --sessions="$sessions" --guests="$guests" \
            --seconds="$seconds" --warmup=3 -- \
            "$root/bench/relay/own_group.sh" taskset -c "$relay_cores" "$relay" --max-endpoints=256 \
            --amplification=64 "$@"
        awk -v s="$(($(stolen) - steal_before))" -v from="$began" -v to="$(date +%s.%N)" \
            'BEGIN{printf "  stolen by the host:  %.2f cores on average\n", s / 100 / (to - from)}'
    done
done
