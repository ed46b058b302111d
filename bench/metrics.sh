#!/usr/bin/env bash
# What --metrics costs: quillan on a tree of N files with and without it, in
# pairs run side by side (the order turned round every other pair, so that
# neither always runs on a warmer cache), and the medians of each, of the
# pairs' ratios and their range; with BENCH_BASE, a second quillan (an
# earlier build, say) runs in each pair too, without the option, for what
# the figures' counting costs a run that does not write them. Wall, user and
# system seconds and peak memory come from /usr/bin/time. Figures only,
# never a timed test.
#
#   bench/metrics.sh [N]        (default 1000000 files)
#
# Environment: BENCH_DIR (default /tmp/quillan-bench), BENCH_BUILD (a Release
# build folder; default build-release, configured and built when missing),
# BENCH_TREE (a folder gen_tree made, used read-only: its QUILLAN.INI and
# lists are copied beside the runs' outputs, its tree named by its absolute
# path; default: one made for N in BENCH_DIR), BENCH_PAIRS (default 21),
# BENCH_SEED (default 1), BENCH_JOBS (quillan's --jobs; default none, the
# program's own), BENCH_BASE (the other quillan).
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
n=${1:-1000000}
bench_dir=${BENCH_DIR:-/tmp/quillan-bench}
build=${BENCH_BUILD:-$repo/build-release}
pairs=${BENCH_PAIRS:-21}
seed=${BENCH_SEED:-1}
base=${BENCH_BASE:-}

if [ ! -x "$build/quillan" ] || [ ! -x "$build/bench/gen_tree" ]; then
  cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUILLAN_TESTS=OFF >/dev/null
  cmake --build "$build" -j "${JOBS:-4}" --target quillan gen_tree >/dev/null
fi
quillan=$build/quillan
[ -x /usr/bin/time ] || { echo "metrics.sh: /usr/bin/time is missing (package time)"; exit 1; }

mkdir -p "$bench_dir"
source_tree=${BENCH_TREE:-$bench_dir/metrics-$n-$seed}
if [ ! -f "$source_tree/MANIFEST" ]; then
  rm -rf "$source_tree"
  "$build/bench/gen_tree" "$source_tree" "$n" "$seed" >/dev/null
fi
source_tree=$(cd "$source_tree" && pwd)

# The runs' folder: the configuration and lists of the tree, its folders by
# their absolute paths, so that the tree itself is only read.
work=$(mktemp -d "$bench_dir/metrics-run.XXXXXX")
trap 'rm -rf "$work"' EXIT
sed "s|^tree|$source_tree/tree|" "$source_tree/QUILLAN.INI" >"$work/QUILLAN.INI"
cp "$source_tree"/*.QLN "$work/"
jobs=()
[ -z "${BENCH_JOBS:-}" ] || jobs=(--jobs "$BENCH_JOBS")

# One run of the program $1 with the arguments after it: "wall user system
# peak-KB" on one line.
timed() {
  local program=$1
  shift
  (cd "$work" && /usr/bin/time -f '%e %U %S %M' -o "$work/.time" \
    "$program" -q "${jobs[@]}" "$@" BENCH >/dev/null 2>&1) || true
  cat "$work/.time"
}

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
lowest() { sort -g | head -1; }
highest() { sort -g | tail -1; }
column() { awk -v c="$1" '{ print $c }'; }

echo "== $n files ($(awk '$1 == "surveyed" { print $2 }' "$source_tree/MANIFEST") surveyed)," \
  "${jobs[*]:-default jobs}, $pairs pairs after one untimed run of each"
timed "$quillan" >/dev/null
timed "$quillan" --metrics m.prom >/dev/null
[ -z "$base" ] || timed "$base" >/dev/null
: >"$work/.plain"
: >"$work/.metrics"
: >"$work/.base"
: >"$work/.ratio"
: >"$work/.base_ratio"
for ((p = 0; p < pairs; p++)); do
  if ((p % 2 == 0)); then
    plain=$(timed "$quillan"); with=$(timed "$quillan" --metrics m.prom)
    [ -z "$base" ] || other=$(timed "$base")
  else
    [ -z "$base" ] || other=$(timed "$base")
    with=$(timed "$quillan" --metrics m.prom); plain=$(timed "$quillan")
  fi
  echo "$plain" >>"$work/.plain"
  echo "$with" >>"$work/.metrics"
  echo "$(echo "$with" | column 1) / $(echo "$plain" | column 1)" | bc -l >>"$work/.ratio"
  if [ -n "$base" ]; then
    echo "$other" >>"$work/.base"
    echo "$(echo "$plain" | column 1) / $(echo "$other" | column 1)" | bc -l >>"$work/.base_ratio"
  fi
done

row() {
  local file=$1 label=$2
  printf '%-28s wall %6.2f s  user %6.2f s  sys %5.2f s  peak %6.1f MiB\n' "$label" \
    "$(column 1 <"$file" | median)" "$(column 2 <"$file" | median)" \
    "$(column 3 <"$file" | median)" "$(echo "$(column 4 <"$file" | median) / 1024" | bc -l)"
}
row "$work/.plain" "without --metrics"
row "$work/.metrics" "with --metrics"
printf 'with / without, pair by pair: median %.3f (range %.3f to %.3f; target: at most 1.02)\n' \
  "$(median <"$work/.ratio")" "$(lowest <"$work/.ratio")" "$(highest <"$work/.ratio")"
if [ -n "$base" ]; then
  row "$work/.base" "BENCH_BASE, without"
  printf 'without / BENCH_BASE, pair by pair: median %.3f (range %.3f to %.3f)\n' \
    "$(median <"$work/.base_ratio")" "$(lowest <"$work/.base_ratio")" \
    "$(highest <"$work/.base_ratio")"
fi
printf 'the figures: %s bytes, %s lines\n' "$(wc -c <"$work/m.prom")" "$(wc -l <"$work/m.prom")"
