#!/usr/bin/env bash
# The slower checks CI runs after tools/test.sh, each in a build folder of its
# own:
#   tools/check.sh [seconds per fuzz target, default 10]
# 1. the whole suite built with AddressSanitizer and UndefinedBehaviorSanitizer
#    (gcc) and the assertions on, in build-sanitize/: any report fails the test that made it;
# 2. every fuzz target for a bounded time (clang) in build-fuzz/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-10}
"$root/tools/setup.sh"
SECONDS=0

echo "== the suite under AddressSanitizer and UndefinedBehaviorSanitizer"
sanitize=$root/build-sanitize
# With the assertions on: the other builds leave them out (NDEBUG).
ORVANDEL_BUILD_DIR=$sanitize "$root/tools/build.sh" -DORVANDEL_SANITIZE=address,undefined -DORVANDEL_BENCH=OFF \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g"
# Mesa unloads its EGL library and driver when SDL lets go of the display, and
# the memory they still hold then looks leaked; preloaded, they stay, and what
# they hold stays reachable. The JIT of Mesa's default rasteriser (LLVM) frees
# with the wrong call, which ASan cannot be told to overlook by library:
# softpipe is the same Mesa GL stack without it, too slow though for the games
# that e2e_test runs as whole programs in real time. Those run on the default
# rasteriser with that one check off; everything else runs with every check on.
# The one leak overlooked is libdbus's (tools/leak-suppressions.txt).
multiarch=$(gcc -print-multiarch)
export LD_PRELOAD="$(gcc -print-file-name=libasan.so) libEGL_mesa.so.0 /usr/lib/$multiarch/dri/swrast_dri.so"
export UBSAN_OPTIONS=print_stacktrace=1
# Quietly: tests read what the programs write on standard error.
export LSAN_OPTIONS=suppressions=$root/tools/leak-suppressions.txt:print_suppressions=0
suite() { # suite VARIABLE=VALUE CTEST_OPTION...
  (cd "$sanitize" && env "$1" ctest --output-on-failure --parallel "$(nproc)" --timeout 300 "${@:2}")
}
suite GALLIUM_DRIVER=softpipe -LE '^e2e_test$'
suite ASAN_OPTIONS=alloc_dealloc_mismatch=0 -L '^e2e_test$'
unset LD_PRELOAD
echo "== sanitizer build and suite: $SECONDS s"
SECONDS=0

echo "== every fuzz target, $seconds s each"
. "$root/tools/fuzz-build.sh"
fuzz_build state_decode_fuzz sprite_sheet_fuzz relay_request_fuzz guest_walk_fuzz host_answer_fuzz answer_pattern_fuzz
"$root/tools/fuzz-game.sh" "$seconds"
"$root/tools/fuzz-relay.sh" "$seconds"
"$root/tools/fuzz-relay-link.sh" "$seconds"
echo "== fuzz build and runs: $SECONDS s"
