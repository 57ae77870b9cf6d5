#!/bin/sh
# Plays a level with Space and Up held (the tank drives and fires, shells end on
# walls and tanks) while SDL's disk driver writes the sound output to a file,
# then counts the samples at full scale in it.
#
#   bench/platform/sound_capture.sh [RUN_DIR [s16|f32 [SECONDS [MAP]]]]
#
# RUN_DIR defaults to build/run, whose game mixes in f32; give s16 for a game
# that mixes in 16 bits. SECONDS defaults to 20, MAP to level1.txt.
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
run=${1:-$root/build/run}
format=${2:-f32}
seconds=${3:-20}
map=${4:-level1.txt}
capture=$(mktemp)
trap 'rm -f "$capture"' EXIT
# The game runs until timeout ends it, by its pid.
(cd "$run" && SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$capture" \
    ORVANDEL_PRESS_KEYS=Space,Up timeout "$seconds" ./orvandel --map="$map" 2>/dev/null) || true
"$root/build/bench/mix_peaks" "$capture" "$format"
