#!/bin/sh
# Times the word search of the survey of a file through a large file that holds no
# candidate, next to `cat FILE > /dev/null` on the same file.
#
# Environment: BUILD (build folder, default build-bench beside this folder),
# MIB (file size in MiB, default 512), ROUNDS (default 5). The file is made
# in /tmp and removed afterwards.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$root/build-bench}
mib=${MIB:-512}
rounds=${ROUNDS:-5}

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUILLAN_TESTS=OFF >/dev/null
fi
cmake --build "$build" -j2 --target phase2_bench >/dev/null

file=$(mktemp /tmp/quillan-phase2.XXXXXX)
trap 'rm -f "$file"' EXIT
head -c $((mib * 1048576)) /dev/zero | tr '\0' 'x' >"$file"
"$build/bench/phase2_bench" "$file" "$rounds"
