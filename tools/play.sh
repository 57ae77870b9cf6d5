#!/usr/bin/env bash
# Sets up the machine, builds everything and starts the game.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/tools/setup.sh"
"$root/tools/build.sh"
run=${ORVANDEL_BUILD_DIR:-$root/build}/run
cd "$run"
exec ./orvandel --map=level1.txt
