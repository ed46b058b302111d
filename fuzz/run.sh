#!/usr/bin/env bash
# Builds the fuzz targets with clang++ and runs each for a bounded time.
#
#   fuzz/run.sh [target...]        (default: every target)
#
# FUZZ_SECONDS  time per target (default 60)
# FUZZ_BUILD    build folder (default build-fuzz in the repository)
#
# Every input under fuzz/regressions/<target>/ is run first. Fails when a
# target finds a crash, a leak, a timeout or a broken check; the input that
# did it is left in $FUZZ_BUILD/findings/<target>/. Prints the executions per
# target.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${FUZZ_SECONDS:-60}"
build="${FUZZ_BUILD:-$root/build-fuzz}"
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then targets=(config reference path_list version pattern path_pattern date pe_version package_db); fi

mkdir -p "$build"
if ! { cmake -S "$root/fuzz" -B "$build" -DCMAKE_CXX_COMPILER="${CXX_FUZZ:-clang++}" &&
       cmake --build "$build" -j 2; } >"$build/build.log" 2>&1; then
  cat "$build/build.log"
  echo "FAIL: the fuzz targets do not build"
  exit 1
fi

status=0
summary=""
for target in "${targets[@]}"; do
  binary="$build/fuzz_$target"
  work="$build/corpus/$target"
  findings="$build/findings/$target"
  log="$build/$target.log"
  mkdir -p "$work" "$findings"
  regressions=("$root/fuzz/regressions/$target"/*)
  if [ -e "${regressions[0]}" ]; then
    echo "== fuzz_$target: ${#regressions[@]} regression inputs"
    if ! "$binary" -close_fd_mask=3 "${regressions[@]}" >"$log" 2>&1; then
      cat "$log"
      echo "FAIL fuzz_$target: a regression input fails again"
      status=1
      continue
    fi
  fi
  echo "== fuzz_$target: ${seconds}s"
  # The first folder takes new inputs; the committed seeds stay untouched.
  if "$binary" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -close_fd_mask=3 \
      -print_final_stats=1 -artifact_prefix="$findings/" "$work" "$root/fuzz/corpus/$target" \
      >"$log" 2>&1; then
    result="ok"
  else
    tail -n 60 "$log"
    result="FINDING (see $findings/)"
    status=1
  fi
  runs="$(sed -n 's/^Done \([0-9]*\) runs.*/\1/p' "$log" | tail -n 1)"
  if [ -z "$runs" ]; then runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")"; fi
  line="fuzz_$target: ${runs:-?} executions in ${seconds}s, $result"
  echo "$line"
  summary+="$line"$'\n'
done
echo "== fuzzing summary"
printf '%s' "$summary"
exit $status
