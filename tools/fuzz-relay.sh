#!/bin/sh
# Runs the relay's request fuzz target for a bounded time (tools/check.sh runs
# it briefly):
#   tools/fuzz-relay.sh [seconds, default 60]
# Builds it with clang in build-fuzz/, seeds the corpus with the requests of
# the game's links, and leaves any crash input in build-fuzz/fuzz/; fails when
# the target finds a fault.
# The first byte of an input picks the road: 0 the reader alone, 1 a TCP
# request, 2 a datagram, 3 the upkeep; "@H", "@A", "@M" stand for the open
# session's handle, authorisation and a member id.
set -eu
seconds=${1:-60}
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/tools/fuzz-build.sh"
fuzz_build relay_request_fuzz

corpus=$build/corpus/relay_request_fuzz
mkdir -p "$corpus"
seed() { printf '%b' "$2" >"$corpus/$1"; }
seed start '\001GET /mp/server HTTP/1.1\r\nHost: 127.0.0.1:8088\r\nMP-COMMAND: start\r\nContent-Length: 0\r\n\r\n'
seed ping '\001POST /mp/server HTTP/1.1\r\nHost: 127.0.0.1:8088\r\nKVX-HANDLE: @H\r\nMP-COMMAND: ping\r\nMP-AUTH: @A\r\nContent-Length: 5\r\n\r\nstate'
seed stop '\001POST /mp/server HTTP/1.1\r\nHost: 127.0.0.1:8088\r\nKVX-HANDLE: @H\r\nMP-COMMAND: stop\r\nMP-AUTH: @A\r\nContent-Length: 0\r\n\r\n'
seed poll '\002POST /mp/client HTTP/1.1\r\nHost: 127.0.0.1:8088\r\nMP-UDPID: 7\r\nMP-SERVERID: @H\r\nMP-MEMBERID: @M\r\nMP-COMMAND: udp\r\nContent-Length: 4\r\n\r\nkeys'
seed watch '\002POST /mp/client HTTP/1.1\r\nHost: 127.0.0.1:8088\r\nMP-UDPID: 8\r\nMP-SERVERID: @H\r\nMP-MEMBERID: guest\r\nMP-COMMAND: udp\r\nContent-Length: 0\r\n\r\n'
seed join '\002POST /mp/client HTTP/1.1\r\nHost: 127.0.0.1:8088\r\nMP-SERVERID: @H\r\nMP-COMMAND: join\r\nContent-Length: 16\r\n\r\n{"nickname":"A"}'
seed deferred '\002POST /mp/client HTTP/1.1\r\nHost: 127.0.0.1:8088\r\nMP-SERVERID: @H\r\nMP-COMMAND: join\r\nMP-BIND: first-poll\r\nMP-AUTH: @A\r\nContent-Length: 16\r\n\r\n{"nickname":"B"}'
seed tick '\377'

fuzz_run relay_request_fuzz "$seconds"
