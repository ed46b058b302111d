#!/usr/bin/env bash
# The survey benchmark: quillan against the floor program on generated trees.
#
#   bench/run.sh [--full] [--keep] [--runs R] [N...]
#
# Builds the Release binaries, generates a tree for each N (10000 and 100000;
# --full adds 1000000; or the Ns given), warms the page cache, and runs
# quillan and the floor side by side R times (default 3) on the same tree.
# For each N it prints the median run's wall and CPU seconds, files per
# second, peak resident memory and memory per surveyed file, and the ratio
# quillan / floor; then the time per file across the Ns, and phase 2's
# throughput against cat when its benchmark is there.
#
# Environment: BENCH_DIR (scratch folder for the trees, outside the
# repository; default /tmp/quillan-bench), BENCH_BUILD (Release build folder;
# default build-release in the repository), BENCH_SEED (default 1), JOBS.
# The trees are removed at the end unless --keep is given; a kept tree of the
# same N and seed is reused.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
bench_dir=${BENCH_DIR:-/tmp/quillan-bench}
build=${BENCH_BUILD:-$repo/build-release}
seed=${BENCH_SEED:-1}
jobs=${JOBS:-2}
runs=3
keep=0
sizes=()
full=0

while [ $# -gt 0 ]; do
  case $1 in
    --full) full=1 ;;
    --keep) keep=1 ;;
    --runs) runs=$2; shift ;;
    -h|--help) sed -n '2,19p' "$0"; exit 0 ;;
    *[!0-9]*|'') echo "run.sh: unknown argument '$1'" >&2; exit 1 ;;
    *) sizes+=("$1") ;;
  esac
  shift
done
if [ ${#sizes[@]} -eq 0 ]; then
  sizes=(10000 100000)
  if [ $full -eq 1 ]; then sizes+=(1000000); fi
fi

mkdir -p "$bench_dir"
bench_dir=$(cd "$bench_dir" && pwd)
case $bench_dir/ in
  "$repo"/*) echo "run.sh: BENCH_DIR must lie outside the repository" >&2; exit 1 ;;
esac

echo "== building Release binaries in $build"
cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUILLAN_TESTS=OFF >/dev/null
cmake --build "$build" -j "$jobs" >/dev/null
quillan=$build/quillan
gen_tree=$build/bench/gen_tree
floor=$build/bench/floor
measure=$build/bench/measure

manifest_value() { awk -v key="$2" '$1 == key { print $2 }' "$1/MANIFEST"; }

# Generates the tree for N unless a kept one of the same N and seed is there.
prepare_tree() {
  local n=$1 dir=$bench_dir/n$1
  if [ -f "$dir/MANIFEST" ] && [ "$(manifest_value "$dir" n)" = "$n" ] &&
     [ "$(manifest_value "$dir" seed)" = "$seed" ]; then
    return
  fi
  rm -rf "$dir"
  # About 1.8 KB of data a file, but at least one block each.
  local need_kb=$((n * 5)) free_kb
  free_kb=$(df -Pk "$bench_dir" | awk 'NR == 2 { print $4 }')
  if [ "$free_kb" -lt "$need_kb" ]; then
    echo "run.sh: the tree of $n files needs about $((need_kb / 1024)) MB in $bench_dir," \
         "$((free_kb / 1024)) MB are free (BENCH_DIR chooses another place)" >&2
    exit 1
  fi
  "$gen_tree" "$dir" "$n" "$seed" >/dev/null
  # A server's folders are not being written while they are audited; the
  # host reads a folder that changed in the last seconds once per search.
  sleep 3
}

run_quillan() {  # result file
  (cd "$2" && "$measure" "$1" "$quillan" BENCH >quillan.out 2>quillan.err)
}

run_floor() {  # result file
  (cd "$2" && "$measure" "$1" "$floor" tree .EXE .DLL .COM >floor.out 2>floor.err)
}

# The run with the median wall time of the result files given.
median_run() { for f in "$@"; do cat "$f"; done | sort -n | awk '{ r[NR] = $0 } END { print r[int((NR + 1) / 2)] }'; }

print_row() {  # name, result line, files
  echo "$2" | awk -v name="$1" -v files="$3" '{
    printf "  %-8s %9.3f %9.3f %9.3f %9.3f %12.0f %11.1f %11.0f\n",
      name, $1, $2 + $3, $2, $3, files / $1, $4 / 1024, $4 * 1024 / files }'
}

cores=$(nproc 2>/dev/null || echo "?")
fs=$(stat -f -c %T "$bench_dir" 2>/dev/null || echo "?")
echo "== survey benchmark: $cores cores, seed $seed, trees in $bench_dir ($fs), median of $runs warm runs"
per_file=()
for n in "${sizes[@]}"; do
  dir=$bench_dir/n$n
  start=$(date +%s.%N)
  prepare_tree "$n"
  made=$(awk -v s="$start" -v e="$(date +%s.%N)" 'BEGIN { printf "%.1f", e - s }')  # settling included
  files=$(manifest_value "$dir" surveyed)
  mb=$(awk -v b="$(manifest_value "$dir" bytes)" 'BEGIN { printf "%.1f", b / 1e6 }')
  disk=$(du -sh "$dir" | cut -f1)
  echo
  echo "N = $n: $files files surveyed in $(manifest_value "$dir" dirs) folders," \
       "$mb MB ($disk on disk), ready in $made s"
  # Warm the page cache and the folder caches with one run of each.
  run_floor "$dir/warm.floor" "$dir"
  run_quillan "$dir/warm.quillan" "$dir"
  for r in $(seq "$runs"); do
    run_quillan "$dir/run$r.quillan" "$dir"
    run_floor "$dir/run$r.floor" "$dir"
  done
  q=$(median_run "$dir"/run*.quillan)
  f=$(median_run "$dir"/run*.floor)
  status=$(echo "$q" | awk '{ print $5 }')
  found=$(awk '{ print $2 }' "$dir/floor.out")
  if [ "$status" != 0 ] || [ ! -f "$dir/BENCH.RPT" ]; then
    echo "  quillan ended with status $status (report: $(ls "$dir"/BENCH.RPT 2>/dev/null || echo none))"
  fi
  if [ "$found" != "$files" ]; then
    echo "  the floor read $found files, the tree holds $files"
  fi
  echo "  program     wall s     cpu s    user s     sys s      files/s  peak RSS MB  bytes/file"
  print_row quillan "$q" "$files"
  print_row floor "$f" "$files"
  echo "$q $f" | awk '{ printf "  quillan / floor: wall %.2f, cpu %.2f\n", $1 / $6, ($2 + $3) / ($7 + $8) }'
  per_file+=("$n $(echo "$q $f" | awk -v files="$files" '{ printf "%.3f %.3f", $1 / files * 1e6, $6 / files * 1e6 }')")
  if [ $keep -eq 0 ]; then rm -rf "$dir"; fi
done

echo
echo "== time per file (microseconds, wall)"
printf '%s\n' "${per_file[@]}" | awk '
  { printf "  N = %-8s quillan %7.3f  floor %7.3f", $1, $2, $3
    if (NR > 1) printf "   quillan x%.2f of the N before", $2 / prev
    printf "\n"; prev = $2 }'

# Phase 2 on one large page-cached file, next to cat (its own script).
phase2=$repo/bench/phase2.sh
if [ -f "$phase2" ]; then
  echo
  echo "== phase 2 throughput against cat"
  BUILD=$build MIB=${MIB:-1024} sh "$phase2"
fi
if [ $keep -eq 0 ]; then rmdir "$bench_dir" 2>/dev/null || true; fi
