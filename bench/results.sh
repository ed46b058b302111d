#!/usr/bin/env bash
# What --json and --html cost: quillan on a generated tree with and without
# them, round by round in alternating order, and the median of each and of
# their ratio; then, where node, playwright-core (tests/browser) and Chromium
# are at hand, what the page of a tree of PAGE_N files costs to open.
# Figures only, never a timed test.
#
#   bench/results.sh [N]        (default 1000000 files; PAGE_N default 100000)
#
# Environment: BENCH_DIR (default /tmp/quillan-bench), BENCH_BUILD (a Release
# build folder; default build-release, configured and built when missing),
# BENCH_ROUNDS (default 3), BENCH_SEED (default 1), BENCH_JOBS (quillan's
# --jobs, default 1), PAGE_N.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
n=${1:-1000000}
page_n=${PAGE_N:-100000}
bench_dir=${BENCH_DIR:-/tmp/quillan-bench}
build=${BENCH_BUILD:-$repo/build-release}
rounds=${BENCH_ROUNDS:-3}
seed=${BENCH_SEED:-1}
jobs=${BENCH_JOBS:-1}

if [ ! -x "$build/quillan" ] || [ ! -x "$build/bench/gen_tree" ]; then
  cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUILLAN_TESTS=OFF >/dev/null
  cmake --build "$build" -j "${JOBS:-4}" --target quillan gen_tree >/dev/null
fi
quillan=$build/quillan

mkdir -p "$bench_dir"
tree() {
  local dir=$bench_dir/results-$1-$seed
  if [ ! -f "$dir/MANIFEST" ]; then
    rm -rf "$dir"
    "$build/bench/gen_tree" "$dir" "$1" "$seed" >/dev/null || exit 1
  fi
  echo "$dir"
}

# Wall seconds of one run in folder $1 with the arguments after it.
timed() {
  local dir=$1
  shift
  local start end
  start=$(date +%s.%N)
  (cd "$dir" && "$quillan" -q --jobs "$jobs" "$@" BENCH >/dev/null 2>&1) || true
  end=$(date +%s.%N)
  echo "$end - $start" | bc -l
}

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

dir=$(tree "$n") || exit 1
echo "== $n files, --jobs $jobs, $rounds rounds (after one untimed run of each)"
timed "$dir" >/dev/null
timed "$dir" --json r.jsonl >/dev/null
plain=() json=() both=() ratio_json=() ratio_both=()
for ((r = 0; r < rounds; r++)); do
  if ((r % 2 == 0)); then
    p=$(timed "$dir"); j=$(timed "$dir" --json r.jsonl); b=$(timed "$dir" --json r.jsonl --html r.html)
  else
    b=$(timed "$dir" --json r.jsonl --html r.html); j=$(timed "$dir" --json r.jsonl); p=$(timed "$dir")
  fi
  plain+=("$p") json+=("$j") both+=("$b")
  ratio_json+=("$(echo "$j / $p" | bc -l)") ratio_both+=("$(echo "$b / $p" | bc -l)")
done
m() { printf '%s\n' "$@" | median; }
printf 'report only        %8.2f s\n' "$(m "${plain[@]}")"
printf 'report and --json  %8.2f s   ratio %.3f (target: at most 1.10)\n' "$(m "${json[@]}")" \
  "$(m "${ratio_json[@]}")"
printf 'with --html too    %8.2f s   ratio %.3f\n' "$(m "${both[@]}")" "$(m "${ratio_both[@]}")"
printf 'sizes: report %s, JSON %s, page %s\n' "$(du -h "$dir/BENCH.RPT" | cut -f1)" \
  "$(du -h "$dir/r.jsonl" | cut -f1)" "$(du -h "$dir/r.html" | cut -f1)"

if command -v node >/dev/null && [ -d "$repo/tests/browser/node_modules/playwright-core" ]; then
  page_dir=$(tree "$page_n") || exit 1
  (cd "$page_dir" && "$quillan" -q --html r.html BENCH >/dev/null 2>&1) || true
  echo "== the page of $page_n files in Chromium"
  QUILLAN_CHROMIUM=${QUILLAN_CHROMIUM:-$(command -v chromium || true)} \
    node "$repo/tests/browser/measure_page.mjs" "$page_dir/r.html"
else
  echo "== the page: node or playwright-core (npm ci in tests/browser) missing, not measured"
fi
