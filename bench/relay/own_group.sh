#!/bin/sh
# Runs a command in a session of its own, whose scheduling group (autogroup)
# gets the highest weight when we may set it (as root): other work on the
# machine then cannot take the command's share of the cores.
#
#   bench/relay/own_group.sh COMMAND [ARGUMENT...]
#
# Each step execs into the next, so the command keeps this script's pid, which
# is the pid the load generator watches for the relay's CPU and memory.
exec setsid sh -c '{ echo -20 > /proc/self/autogroup; } 2>/dev/null || true; exec "$@"' sh "$@"
