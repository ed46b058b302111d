#!/usr/bin/env bash
# What the full survey and the change list cost, paired round by round in
# alternating order, with the median of each and of their ratio:
#   1. a snapshot with digests against find | xargs -0 -P JOBS -n 256 sha256sum
#      on the same tree (both read every byte and digest it);
#   2. an audit against a version 3 list (the full survey: folders, links,
#      hidden folders) against an audit against a version 2 list of the same
#      tree, by BASE_QUILLAN where given (the build of before), else by this
#      build (which then surveys the version 2 list as before);
#   3. where BASE_QUILLAN is given, a path-list audit with 1% of the files
#      changed, standard output to /dev/null: this build (the change list)
#      against BASE_QUILLAN (its echo).
# Figures only, never a timed test.
#
#   bench/coverage.sh [N]     (default 100000 files)
#
# Environment: BENCH_DIR (default /tmp/quillan-bench), BENCH_BUILD (a Release
# build folder; default build-release, configured and built when missing),
# BENCH_ROUNDS (default 5), BENCH_SEED (default 1), BENCH_JOBS (default 8),
# BASE_QUILLAN (another quillan binary to compare with).
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
n=${1:-100000}
bench_dir=${BENCH_DIR:-/tmp/quillan-bench}
build=${BENCH_BUILD:-$repo/build-release}
rounds=${BENCH_ROUNDS:-5}
seed=${BENCH_SEED:-1}
jobs=${BENCH_JOBS:-8}
base=${BASE_QUILLAN:-}

if [ ! -x "$build/quillan" ] || [ ! -x "$build/bench/gen_tree" ]; then
  cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUILLAN_TESTS=OFF >/dev/null
  cmake --build "$build" -j "${JOBS:-4}" --target quillan gen_tree >/dev/null
fi
quillan=$build/quillan

mkdir -p "$bench_dir"
tree=$bench_dir/coverage-$n-$seed
if [ ! -f "$tree/MANIFEST" ]; then
  rm -rf "$tree"
  "$build/bench/gen_tree" "$tree" "$n" "$seed" >/dev/null
fi

# A folder of its own for each kind of run: its QUILLAN.INI names the tree.
folder() {
  local dir=$bench_dir/coverage-runs-$n-$seed/$1
  mkdir -p "$dir"
  printf '[DIRECTORIES]\n%s /S\n[EXTENSIONS]\n.EXE\n.DLL\n.COM\n%b' "$tree/tree" "$2" \
    >"$dir/QUILLAN.INI"
  echo "$dir"
}

# seconds, median and pair.
. "$repo/bench/pairs.sh"

echo "== $n files, --jobs $jobs, $rounds rounds after one untimed run of each"

echo "-- a snapshot with digests against sha256sum of every file (target: at most 1.1)"
snap=$(folder snapshot "")
A=("$quillan" -q --jobs "$jobs" -C "$snap" --snapshot BASE --digest --force)
B=(sh -c "find '$tree/tree' -type f -print0 | xargs -0 -P $jobs -n 256 sha256sum >/dev/null")
pair "quillan --snapshot --digest" "find | xargs sha256sum"

echo "-- an audit against a version 3 list against one against a version 2 list (target: 1.10)"
v3=$(folder v3 "[PRODUCTS]\nBASE\n")
v2=$(folder v2 "[PRODUCTS]\nBASE\n")
(cd "$v3" && "$quillan" -q --snapshot BASE --force >/dev/null 2>&1)
if [ -n "$base" ]; then
  (cd "$v2" && "$base" -q --snapshot BASE --force >/dev/null 2>&1)
  old=$base
else
  (cd "$v2" && "$quillan" -q --snapshot BASE --force >/dev/null 2>&1)
  sed -i '1s/.*/# quillan reference list 2/' "$v2/BASE.QLN"
  grep -v ' type=' "$v2/BASE.QLN" >"$v2/BASE.tmp" && mv "$v2/BASE.tmp" "$v2/BASE.QLN"
  old=$quillan
fi
A=("$quillan" -q --jobs "$jobs" -C "$v3" SRV)
B=("$old" -q --jobs "$jobs" -C "$v2" SRV)
pair "version 3 (full survey)" "version 2${base:+ (BASE_QUILLAN)}"

if [ -n "$base" ]; then
  echo "-- 1% of the files changed: the change list against the echo (target: at most 1.03)"
  changed=$bench_dir/coverage-changed-$n-$seed
  rm -rf "$changed" && cp -a "$tree" "$changed"
  c3=$(folder c3 "[PRODUCTS]\nBASE\n") && c2=$(folder c2 "[PRODUCTS]\nBASE\n")
  for d in "$c3" "$c2"; do sed -i "s|$tree/tree|$changed/tree|" "$d/QUILLAN.INI"; done
  (cd "$c3" && "$quillan" -q --snapshot BASE --force >/dev/null 2>&1)
  (cd "$c2" && "$base" -q --snapshot BASE --force >/dev/null 2>&1)
  find "$changed/tree" -type f | awk 'NR % 100 == 0' | xargs -d '\n' touch -d '2020-01-01 00:00'
  A=("$quillan" --jobs "$jobs" -C "$c2" SRV)
  B=("$base" --jobs "$jobs" -C "$c2" SRV)
  pair "this build, version 2 list, console" "BASE_QUILLAN, version 2 list, console"
fi
