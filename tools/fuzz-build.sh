# Sourced by the fuzz scripts, which set $root (the source tree) first: the
# clang build with the fuzz targets lives in build-fuzz/, apart from the
# ordinary build.
build=$root/build-fuzz

fuzz_build() { # fuzz_build TARGET...: configures build-fuzz/ and builds the targets
  CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DORVANDEL_FUZZ=ON -DORVANDEL_TESTS=OFF -DORVANDEL_BENCH=OFF >/dev/null
  cmake --build "$build" --target "$@"
}

fuzz_run() { # fuzz_run TARGET SECONDS: runs a target on its corpus; fails when it finds a fault
  mkdir -p "$build/corpus/$1"
  echo "== $1, $2 s"
  log=$build/fuzz/$1.log
  if (cd "$build/fuzz" && "./$1" -max_total_time="$2" -max_len=70000 -print_final_stats=1 \
      "$build/corpus/$1" >"$log" 2>&1); then
    grep -E '^#[0-9]+[[:space:]]+DONE|^stat::number_of_executed_units' "$log" || true
  else
    tail -n 40 "$log"
    echo "$1 found a fault: the input that shows it is in $build/fuzz/, the whole log in $log" >&2
    return 1
  fi
}
