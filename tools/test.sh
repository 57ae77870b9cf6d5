#!/usr/bin/env bash
# Sets up the machine, checks the sources' format, builds everything with
# warnings as errors and runs every test headless.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/tools/setup.sh"
# One format (.clang-format): a source that strays fails the run before the build.
(cd "$root" && git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror)
"$root/tools/build.sh" -DCMAKE_COMPILE_WARNING_AS_ERROR=ON
cd "${ORVANDEL_BUILD_DIR:-$root/build}"
ctest --output-on-failure --parallel "$(nproc)" --timeout 300
