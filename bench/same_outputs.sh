#!/usr/bin/env bash
# Whether this build writes the same bytes as an earlier one: every output
# (report, console, exit status, JSON Lines, page, snapshot lists with and
# without digests, an audit against a path list with digests) of both
# builds on the same tree at 1, 8 and 16 jobs, compared with cmp after the
# start time is blanked. Prints one line a case and ends 1 on a difference.
#
#   bench/same_outputs.sh BASE_QUILLAN [TREE...]
#
# A TREE is a folder made by bench/gen_tree (its QUILLAN.INI and tree/ are
# only read); default a tree of 10,000 files made in BENCH_DIR. Environment:
# BENCH_DIR (default /tmp/quillan-bench), BENCH_BUILD (a Release build
# folder; default build-release, configured and built when missing),
# SAME_JOBS (default "1 8 16").
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
base=${1:?usage: bench/same_outputs.sh BASE_QUILLAN [TREE...]}
shift
bench_dir=${BENCH_DIR:-/tmp/quillan-bench}
build=${BENCH_BUILD:-$repo/build-release}
jobs_list=${SAME_JOBS:-1 8 16}

if [ ! -x "$build/quillan" ] || [ ! -x "$build/bench/gen_tree" ]; then
  cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUILLAN_TESTS=OFF >/dev/null
  cmake --build "$build" -j "${JOBS:-4}" --target quillan gen_tree >/dev/null
fi
quillan=$build/quillan
mkdir -p "$bench_dir"
trees=("$@")
if [ ${#trees[@]} -eq 0 ]; then
  trees=("$bench_dir/same-10000")
  [ -f "${trees[0]}/MANIFEST" ] || "$build/bench/gen_tree" "${trees[0]}" 10000 1 >/dev/null
fi

work=$(mktemp -d "$bench_dir/same-outputs.XXXXXX")
trap 'rm -rf "$work"' EXIT
differed=0
restore=""  # a list copied into the folder before each run, where it is read

# Blanks what differs from run to run: the start time.
normalize() {
  sed -E -e 's/"started":"[^"]*"/"started":""/g' \
    -e 's/[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}[+-][0-9]{2}:[0-9]{2}/TIME/g' "$1"
}

# run PROGRAM FOLDER OUT ARGS...: one run in FOLDER, its outputs moved to OUT.
run() {
  local program=$1 folder=$2 out=$3
  shift 3
  mkdir -p "$out"
  [ -z "$restore" ] || cp "$restore" "$folder/"
  set +e
  (cd "$folder" && "$program" "$@" >"$out/stdout" 2>"$out/stderr")
  echo $? >"$out/status"
  set -e
  local file
  for file in "$folder"/*.RPT "$folder"/r.jsonl "$folder"/r.html "$folder"/SNAP.QLN; do
    [ -f "$file" ] && mv "$file" "$out/"
  done
  for file in "$out"/*; do normalize "$file" >"$file.n" && mv "$file.n" "$file"; done
}

# check NAME FOLDER ARGS...: both builds in FOLDER, their outputs compared.
check() {
  local name=$1 folder=$2
  shift 2
  run "$base" "$folder" "$work/a" "$@"
  run "$quillan" "$folder" "$work/b" "$@"
  if diff -rq "$work/a" "$work/b" >/dev/null; then
    printf '  same       %s\n' "$name"
  else
    printf '  DIFFERENT  %s\n' "$name"
    diff -rq "$work/a" "$work/b" | sed 's/^/             /'  || true
    differed=1
  fi
  rm -rf "$work/a" "$work/b"
}

for tree in "${trees[@]}"; do
  tree=$(cd "$tree" && pwd)
  echo "== $tree"
  folder=$work/run
  rm -rf "$folder" && mkdir -p "$folder"
  sed -E "s|^tree( /S)?|$tree/tree\\1|" "$tree/QUILLAN.INI" >"$folder/QUILLAN.INI"
  cp "$tree"/*.QLN "$folder/" 2>/dev/null || true
  for jobs in $jobs_list; do
    check "audit, console, --jobs $jobs" "$folder" --jobs "$jobs" SRV
    check "audit, --json and --html, --jobs $jobs" "$folder" -q --jobs "$jobs" \
      --json r.jsonl --html r.html SRV
    check "--snapshot, --jobs $jobs" "$folder" --jobs "$jobs" --snapshot SNAP
    check "--snapshot --digest, --jobs $jobs" "$folder" --jobs "$jobs" --snapshot SNAP --digest
  done
  # An audit against a path list of the tree itself, with digests.
  listed=$work/listed
  rm -rf "$listed" && mkdir -p "$listed"
  printf '[DIRECTORIES]\n%s/tree /S\n[EXTENSIONS]\n.EXE\n.DLL\n.COM\n[PRODUCTS]\nSNAP\n' \
    "$tree" >"$listed/QUILLAN.INI"
  (cd "$listed" && "$base" -q --snapshot SNAP --digest >/dev/null 2>&1)
  mv "$listed/SNAP.QLN" "$work/SNAP.QLN"
  restore=$work/SNAP.QLN
  for jobs in $jobs_list; do
    check "audit against its own path list with digests, --jobs $jobs" "$listed" \
      --jobs "$jobs" --json r.jsonl SRV
  done
  restore=""
done
exit "$differed"
