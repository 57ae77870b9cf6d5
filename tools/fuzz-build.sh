# Sourced by the fuzz scripts, which set $root (the source tree) first: the
# clang build with the fuzz targets lives in build-fuzz/, apart from the
# ordinary build.
build=$root/build-fuzz

fuzz_build() { # fuzz_build TARGET...: configures build-fuzz/ and builds the targets
  CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DORVANDEL_FUZZ=ON -DORVANDEL_TESTS=OFF -DORVANDEL_BENCH=OFF >/dev/null
  cmake --build "$build" --target "$@"
}
