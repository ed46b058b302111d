#!/usr/bin/env bash
# What version resources and --packages cost a path-list audit, paired round
# by round in alternating order, with the median of each and of their ratio
# (target: at most 1.15): this build with --packages (every file's version
# resource read, its package looked up and its MD5 checked) against
# BASE_QUILLAN (the build of before, which reads neither) on the same list,
# on two trees:
#   1. the generated tree of N files (no package owns them: the database is
#      loaded and asked all the same);
#   2. a copy of this machine's /usr/bin, /usr/sbin, /usr/lib/systemd and
#      /etc with its package database under a ROOT (--package-root ROOT);
#      then the resources alone there, and the MD5 check against its floor,
#      md5sum over every file of the copy.
# Both builds first run once untimed; the list is taken by BASE_QUILLAN, so
# both judge the same fields. Figures only, never a timed test.
#
#   BASE_QUILLAN=OLD bench/provenance.sh [N]     (default 100000 files)
#
# Environment: BENCH_DIR (default /tmp/quillan-bench), BENCH_BUILD (a Release
# build folder; default build-release, configured and built when missing),
# BENCH_ROUNDS (default 5), BENCH_SEED (default 1), BENCH_JOBS (default 8).
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
n=${1:-100000}
bench_dir=${BENCH_DIR:-/tmp/quillan-bench}
build=${BENCH_BUILD:-$repo/build-release}
rounds=${BENCH_ROUNDS:-5}
seed=${BENCH_SEED:-1}
jobs=${BENCH_JOBS:-8}
base=${BASE_QUILLAN:?"BASE_QUILLAN: the quillan of before, to compare with"}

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

# The copy of the system folders and the database, made once.
root=$bench_dir/provenance-root
if [ ! -f "$root/var/lib/dpkg/status" ]; then
  rm -rf "$root" && mkdir -p "$root/usr" "$root/var/lib/dpkg"
  for link in /*; do
    if [ -L "$link" ] && [ -d "$link" ]; then
      ln -s "$(readlink "$link")" "$root$link"
    fi
  done
  for folder in usr/bin usr/sbin usr/lib/systemd etc; do
    mkdir -p "$(dirname "$root/$folder")"
    cp -a "/$folder" "$root/$folder" 2>/dev/null || true
  done
  cp -a /var/lib/dpkg/status /var/lib/dpkg/diversions /var/lib/dpkg/info "$root/var/lib/dpkg/"
fi

# A folder of its own for each tree: its QUILLAN.INI names the folders.
folder() {
  local dir=$bench_dir/provenance-runs-$n-$seed/$1
  shift
  mkdir -p "$dir"
  {
    echo "[DIRECTORIES]"
    for line in "$@"; do echo "$line /S"; done
    printf '[EXTENSIONS]\n.*\n'
  } >"$dir/QUILLAN.INI"
  (cd "$dir" && rm -f BASE.QLN && "$base" -q --snapshot BASE >/dev/null 2>&1)
  printf '[PRODUCTS]\nBASE\n' >>"$dir/QUILLAN.INI"
  echo "$dir"
}

# seconds, median and pair.
. "$repo/bench/pairs.sh"

echo "== --jobs $jobs, $rounds rounds after one untimed run of each"

echo "-- $n generated files: resources and --packages against neither (target: at most 1.15)"
generated=$(folder generated "$tree/tree")
A=("$quillan" -q --jobs "$jobs" -C "$generated" --packages SRV)
B=("$base" -q --jobs "$jobs" -C "$generated" SRV)
pair "this build, --packages" "BASE_QUILLAN"

entries=$(($(wc -l <"$bench_dir/provenance-runs-$n-$seed/generated/BASE.QLN") - 2))
lines=()
for folder in usr/bin usr/sbin usr/lib/systemd etc; do lines+=("$root/$folder"); done
copy=$(folder copy "${lines[@]}")
copied=$(($(wc -l <"$copy/BASE.QLN") - 2))
echo "-- the copy of the system folders ($copied entries): the same (target: at most 1.15)"
A=("$quillan" -q --jobs "$jobs" -C "$copy" --packages --package-root "$root" SRV)
B=("$base" -q --jobs "$jobs" -C "$copy" SRV)
pair "this build, --packages --package-root" "BASE_QUILLAN"
echo "-- the same copy, version resources alone (this build without --packages)"
A=("$quillan" -q --jobs "$jobs" -C "$copy" SRV)
pair "this build" "BASE_QUILLAN"
echo "-- the floor of the MD5 check: md5sum of every file of the copy, $jobs at once"
A=("$quillan" -q --jobs "$jobs" -C "$copy" --packages --package-root "$root" SRV)
B=(sh -c "find '$root/usr' '$root/etc' -type f -print0 | xargs -0 -P $jobs -n 64 md5sum >/dev/null 2>&1")
pair "this build, --packages --package-root" "find | xargs md5sum"
echo "  ($entries entries in the generated tree's list)"
