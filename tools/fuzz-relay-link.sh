#!/bin/sh
# Runs the relay link's fuzz targets for a bounded time each (tools/check.sh
# runs them briefly):
#   tools/fuzz-relay-link.sh [seconds per target, default 60]
# Builds them with clang in build-fuzz/, seeds each corpus with a few
# well-formed answers, and leaves any crash input in build-fuzz/fuzz/; fails
# when a target finds a fault.
set -eu
seconds=${1:-60}
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/tools/fuzz-build.sh"
fuzz_build guest_walk_fuzz host_answer_fuzz answer_pattern_fuzz

seed() { # seed TARGET NAME TEXT: one corpus file
  mkdir -p "$build/corpus/$1"
  printf '%b' "$3" >"$build/corpus/$1/$2"
}
chunk='HTTP/1.1 200 OK\r\nMP-CONTENT: chunk\r\nMP-UDPID: 1\r\nMP-SIZE: 6\r\nMP-POS: 0\r\nMP-CHUNK: 6\r\n\r\n\x50hello'
join='HTTP/1.1 200 OK\r\nMP-CONTENT: join\r\n\r\n{"memberId":"m1"}'
members='HTTP/1.1 200 OK\r\nMP-CONTENT: members\r\n\r\n{"members":{"a":{"#":1,"nickname":"A"}}}'
# A walk input is datagrams, each after its two-byte little-endian length.
seed guest_walk_fuzz chunk "\x4f\x00$chunk"
seed guest_walk_fuzz join "\x3a\x00$join"
seed guest_walk_fuzz members "\x4e\x00$members\x3a\x00$join"
ping='HTTP/1.1 200 OK\r\nMP-CONTENT: ping\r\nContent-Type: application/json\r\nContent-Length: 60\r\n\r\n{"members":{"a":{"#":1,"nickname":"A"}},"input":{"a":"\\u0001"}}'
start='HTTP/1.1 200 OK\r\nKVX-HANDLE: h1\r\nMP-CONTENT: auth\r\nContent-Type: application/json\r\nContent-Length: 12\r\n\r\n{"auth":"x"}'
seed host_answer_fuzz ping "$ping"
seed host_answer_fuzz start "$start"
seed answer_pattern_fuzz chunk "$chunk"
seed answer_pattern_fuzz start "$start"

for target in guest_walk_fuzz host_answer_fuzz answer_pattern_fuzz; do
  fuzz_run $target "$seconds"
done
