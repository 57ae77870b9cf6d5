#!/bin/sh
# Runs the game's fuzz targets, the guest's decode of the host's state and the
# sprite-sheet reader, for a bounded time each (tools/check.sh runs them
# briefly):
#   tools/fuzz-game.sh [seconds per target, default 60]
# Builds them with clang in build-fuzz/, seeds the sheet's corpus with a small
# sheet, and leaves any crash input in build-fuzz/fuzz/; fails when a target
# finds a fault.
set -eu
seconds=${1:-60}
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/tools/fuzz-build.sh"
fuzz_build state_decode_fuzz sprite_sheet_fuzz

mkdir -p "$build/corpus/sprite_sheet_fuzz"
printf '%s\n' '# name;rotated;left;top;width;height;pivot x;pivot y' '.;0;1;1;16;16;0;0' \
  'A00;0;18;1;16;16;0;0' 'b;1;35;1;8;4;2;2' >"$build/corpus/sprite_sheet_fuzz/sheet"

for target in state_decode_fuzz sprite_sheet_fuzz; do
  fuzz_run $target "$seconds"
done
