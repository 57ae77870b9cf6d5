#!/usr/bin/env bash
# Sets up the machine, builds the three programs and their data (not the tests
# or benchmarks: tools/test.sh builds those), starts our relay on 127.0.0.1:8088
# (unless something listens there already) and opens the lobby, from which a
# game is played alone, hosted or joined.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/tools/setup.sh"
"$root/tools/build.sh" orvandel launcher relay datapack
run=${ORVANDEL_BUILD_DIR:-$root/build}/run
cd "$run"

listening() { (exec 3<>/dev/tcp/127.0.0.1/8088) 2>/dev/null; }

if ! listening; then
  # The relay outlives this script: games started from the lobby go on using
  # it, and the next run finds it listening.
  setsid ./relay </dev/null >>relay.log 2>&1 &
  relay=$!
  for _ in $(seq 50); do
    listening && break
    sleep 0.1
  done
  listening || { echo "the relay did not start; see $run/relay.log" >&2; exit 1; }
  echo "relay listening on 127.0.0.1:8088 (pid $relay, log $run/relay.log); stop it with: kill $relay"
fi
exec ./launcher
