#!/usr/bin/env bash
# The figures of one pass of work on the survey, paired in one run with the
# peers beside them: every round runs each program of a figure once, in an
# order turned by one from round to round, and a figure is the median of
# the rounds' ratios (wall and CPU time from /usr/bin/time, peak memory).
# Figures only, never a timed test.
#
#   bench/figures.sh [SECTION...]
#
# Sections (default: all but scale):
#   reads     bytes read a byte of the tree by --snapshot --digest (this build,
#             and BASE_QUILLAN beside it): the benchmark tree and one 48 MiB file
#   digests   --snapshot --digest at the default job count against aide --init
#             at its best worker count (p+u+g+s+m+sha256, its database beside
#             the tree) and find | xargs -0 -P N -n 256 sha256sum at the same N:
#             on the benchmark tree (every file) and on a copy of system folders
#   floor     --jobs N against bench/parallel_floor N, for N = 1 to 16
#   share     the default job count against parallel_floor 64 through slowfs
#             (a model of a network share, 200 us a request); the jobs the
#             JSON run line says
#   results   --json, --html and both against the report alone, 1,000,000 files
#   memory    peak memory a found file at 1,000,000 files: a path-list snapshot,
#             an audit against a path list of the whole tree
#   scale     time a file and memory from 1,000,000 to 10,000,000 files of a
#             tree of hard links (gen_tree --links), audited against its own
#             path list (about 2 GB of disk, 10 minutes)
#
# Environment: BENCH_DIR (default /tmp/quillan-bench), BENCH_BUILD (a Release
# build folder; default build-release, configured and built when missing),
# BENCH_ROUNDS (default 7), BASE_QUILLAN (the build before, for `reads` and as
# a column beside this build elsewhere), TREE_100K and TREE_1M (gen_tree
# folders to use, read-only; made in BENCH_DIR when not given), SYS_COPY (a
# folder of system files; default a copy of /usr/bin and
# /usr/lib/x86_64-linux-gnu made in BENCH_DIR), BENCH_SLOWFS_SRC (slowfs's
# sources; default ../shared/tools/slowfs beside the repository).
# The peers come from `.ci/install-tools --bench`.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
bench_dir=${BENCH_DIR:-/tmp/quillan-bench}
build=${BENCH_BUILD:-$repo/build-release}
rounds=${BENCH_ROUNDS:-7}
base=${BASE_QUILLAN:-}
sections=("$@")
[ ${#sections[@]} -gt 0 ] || sections=(reads digests floor share results memory)

if [ ! -x "$build/quillan" ] || [ ! -x "$build/bench/parallel_floor" ]; then
  cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUILLAN_TESTS=OFF >/dev/null
  cmake --build "$build" -j "${JOBS:-4}" >/dev/null
fi
quillan=$build/quillan
gen_tree=$build/bench/gen_tree
parallel_floor=$build/bench/parallel_floor
for tool in aide sha256sum bc /usr/bin/time python3; do
  command -v "$tool" >/dev/null || { echo "figures.sh: $tool is missing (.ci/install-tools --bench)" >&2; exit 1; }
done
mkdir -p "$bench_dir"
work=$(mktemp -d "$bench_dir/figures.XXXXXX")
mounted=''
cleanup() {
  if [ -n "$mounted" ] && mountpoint -q "$mounted"; then fusermount3 -u "$mounted" || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
jobs_default=$(nproc)
[ "$jobs_default" -le 8 ] || jobs_default=8

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
lowest() { sort -g | head -1; }
highest() { sort -g | tail -1; }

# A gen_tree tree of N files in BENCH_DIR, or the one given.
tree_of() {
  local n=$1 given=$2 dir
  if [ -n "$given" ]; then echo "$given"; return; fi
  dir=$bench_dir/figures-tree-$n
  [ -f "$dir/MANIFEST" ] || { rm -rf "$dir"; "$gen_tree" "$dir" "$n" 1 >/dev/null; }
  echo "$dir"
}

# A run folder for a tree: QUILLAN.INI pointing at it (extra lines after it).
run_folder() {
  local name=$1 tree=$2 extensions=$3 extra=${4:-}
  local dir=$work/$name
  mkdir -p "$dir"
  printf '[DIRECTORIES]\n%s /S\n[EXTENSIONS]\n%b%b' "$tree" "$extensions" "$extra" >"$dir/QUILLAN.INI"
  echo "$dir"
}

# One run of a shell command line: "wall cpu peak_kb" into $1.
one() {
  local out=$1
  shift
  /usr/bin/time -f '%e %U %S %M' -o "$out.t" bash -c "$*" >/dev/null 2>&1 || true
  # A status other than 0 comes on a line of its own before the figures.
  if grep -q '^Command' "$out.t"; then echo "    ($(head -1 "$out.t"): $*)" >&2; fi
  tail -1 "$out.t" | awk '{ printf "%s %.3f %s\n", $1, $2 + $3, $4 }' >"$out"
}

# compare NAME... with the commands in CMDS (one a name): every round runs
# each once, in an order turned by one each round; prints each one's median
# wall, CPU and peak, and its wall and CPU ratio to the first (median of the
# rounds, with their range). RATIO_WALL[i], RATIO_CPU[i], PEAK_KB[i] and
# WALL[i] keep the medians.
compare() {
  local names=("$@") count=$# r i k
  local -a walls cpus peaks
  for ((i = 0; i < count; i++)); do one "$work/warm" "${CMDS[$i]}"; done
  for ((r = 0; r < rounds; r++)); do
    for ((k = 0; k < count; k++)); do
      i=$(((k + r) % count))
      one "$work/m" "${CMDS[$i]}"
      read -r w c p <"$work/m"
      walls[$i]+="$w " cpus[$i]+="$c " peaks[$i]+="$p "
    done
  done
  RATIO_WALL=() RATIO_CPU=() PEAK_KB=() WALL=()
  printf '    %-46s %8s %8s %9s %16s %16s\n' "" "wall s" "cpu s" "peak MB" "x first, wall" "x first, cpu"
  local -a w0 c0
  read -r -a w0 <<<"${walls[0]}"
  read -r -a c0 <<<"${cpus[0]}"
  for ((i = 0; i < count; i++)); do
    local -a wi ci pi
    read -r -a wi <<<"${walls[$i]}"
    read -r -a ci <<<"${cpus[$i]}"
    read -r -a pi <<<"${peaks[$i]}"
    local rw=() rc=()
    for ((r = 0; r < rounds; r++)); do
      rw+=("$(echo "${wi[$r]} / ${w0[$r]}" | bc -l)")
      rc+=("$(echo "${ci[$r]} / (${c0[$r]} + 0.0001)" | bc -l)")
    done
    RATIO_WALL[$i]=$(printf '%s\n' "${rw[@]}" | median)
    RATIO_CPU[$i]=$(printf '%s\n' "${rc[@]}" | median)
    PEAK_KB[$i]=$(printf '%s\n' "${pi[@]}" | median)
    WALL[$i]=$(printf '%s\n' "${wi[@]}" | median)
    printf '    %-46s %8.3f %8.3f %9.1f %6.3f (%.2f-%.2f) %6.3f (%.2f-%.2f)\n' "${names[$i]}" \
      "$(printf '%s\n' "${wi[@]}" | median)" "$(printf '%s\n' "${ci[@]}" | median)" \
      "$(echo "${PEAK_KB[$i]} / 1024" | bc -l)" \
      "${RATIO_WALL[$i]}" "$(printf '%s\n' "${rw[@]}" | lowest)" "$(printf '%s\n' "${rw[@]}" | highest)" \
      "${RATIO_CPU[$i]}" "$(printf '%s\n' "${rc[@]}" | lowest)" "$(printf '%s\n' "${rc[@]}" | highest)"
  done
}

# verdict LABEL VALUE OP LIMIT: one line saying whether a figure meets its target.
verdict() {
  local met
  met=$(echo "$2 $3 $4" | bc -l)
  printf '  => %-58s %8.3f  target %s %s  %s\n' "$1" "$2" "$3" "$4" "$([ "$met" = 1 ] && echo met || echo MISSED)"
}

# The bytes a command read (all its threads), from /proc/PID/io before it is reaped.
read_bytes() {
  python3 - "$@" <<'EOF'
import os, subprocess, sys
p = subprocess.Popen(sys.argv[1:], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
os.waitid(os.P_PID, p.pid, os.WEXITED | os.WNOWAIT)
io = dict(line.split(": ") for line in open(f"/proc/{p.pid}/io").read().splitlines())
p.wait()
print(int(io["rchar"]))
EOF
}

tree_bytes() { find "$1" -type f -printf '%s\n' | awk '{ s += $1 } END { print s }'; }

section_reads() {
  echo "== reads: bytes read a byte of the tree by --snapshot --digest (target: 1 read a file)"
  local tree dir one_file big
  tree=$(tree_of 100000 "${TREE_100K:-}")
  dir=$(run_folder reads "$tree/tree" '.*\n')
  big=$work/big && mkdir -p "$big/tree"
  head -c $((48 << 20)) /dev/urandom >"$big/tree/BIG.EXE"
  one_file=$(run_folder reads-big "$big/tree" '.*\n')
  local label program folder bytes read
  for label in this base; do
    program=$quillan
    if [ $label = base ]; then
      [ -n "$base" ] || continue
      program=$base
    fi
    for folder in "$dir" "$one_file"; do
      bytes=$(tree_bytes "$(awk 'NR == 2 { print $1 }' "$folder/QUILLAN.INI")")
      read=$(read_bytes "$program" -q -C "$folder" --snapshot S --digest --force)
      printf '    %-5s %-28s %14d bytes read for %14d: %.3f a byte\n' "$label" \
        "$(basename "$folder")" "$read" "$bytes" "$(echo "$read / $bytes" | bc -l)"
      [ $label = this ] && verdict "reads a byte, $(basename "$folder")" "$(echo "$read / $bytes" | bc -l)" '<=' 1.01
    done
  done
}

# aide's configuration for a tree, its database beside the tree's copy in work.
aide_config() {
  local tree=$1 workers=$2 conf=$work/aide-$2.conf
  cat >"$conf" <<EOF
database_in=file:$work/aide.db
database_out=file:$work/aide.db.new
gzip_dbout=no
num_workers=$workers
report_url=file:/dev/null
log_level=error
Sel = p+u+g+s+m+sha256
$tree Sel
EOF
  echo "$conf"
}

digests_on() {
  local label=$1 tree=$2 dir best best_time w t
  echo "-- $label: $tree ($(find "$tree" -type f | wc -l) files, $(du -sh "$tree" | cut -f1))"
  dir=$(run_folder "digests-${label// /-}" "$tree" '.*\n')
  # AIDE's best worker count: one run of each, the fastest paired below.
  best=1 best_time=1000000
  for w in 1 2 4 8 16; do
    one "$work/aide" "aide --init -c $(aide_config "$tree" $w)"
    t=$(awk '{ print $1 }' "$work/aide")
    printf '    aide num_workers=%-3s %8.3f s\n' "$w" "$t"
    if [ "$(echo "$t < $best_time" | bc -l)" = 1 ]; then best=$w best_time=$t; fi
  done
  CMDS=("$quillan -q -C $dir --snapshot S --digest --force"
    "aide --init -c $(aide_config "$tree" $best)"
    "find '$tree' -type f -print0 | xargs -0 -P $jobs_default -n 256 sha256sum")
  local names=("quillan --snapshot --digest (jobs $jobs_default)" "aide --init, num_workers=$best"
    "find | xargs -P $jobs_default sha256sum")
  if [ -n "$base" ]; then
    CMDS+=("$base -q -C $dir --snapshot S --digest --force")
    names+=("BASE_QUILLAN --snapshot --digest")
  fi
  compare "${names[@]}"
  verdict "$label: quillan / aide (best workers)" "$(echo "1 / ${RATIO_WALL[1]}" | bc -l)" '<=' 0.80
  verdict "$label: quillan / sha256sum" "$(echo "1 / ${RATIO_WALL[2]}" | bc -l)" '<=' 1.05
}

section_digests() {
  echo "== digests: a snapshot with digests against AIDE and sha256sum"
  local tree sys
  tree=$(tree_of 100000 "${TREE_100K:-}")
  digests_on "benchmark tree" "$tree/tree"
  sys=${SYS_COPY:-$bench_dir/figures-system-folders}
  if [ ! -d "$sys" ]; then
    mkdir -p "$sys"
    cp -a /usr/bin "$sys/bin"
    cp -a /usr/lib/x86_64-linux-gnu "$sys/lib"
  fi
  find "$sys" -type f -exec cat {} + >/dev/null 2>&1 || true  # in the page cache
  digests_on "system folders" "$sys"
}

section_floor() {
  echo "== floor: --jobs N against the page-aligned parallel floor (target: at most 1.10; CPU at 8 jobs too)"
  local tree dir n
  tree=$(tree_of 100000 "${TREE_100K:-}")
  dir=$(run_folder floor "$tree/tree" '.EXE\n.DLL\n.COM\n' '[PRODUCTS]\nBENCH\n')
  cp "$tree/BENCH.QLN" "$dir/"
  for n in 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16; do
    echo "-- N = $n"
    CMDS=("$parallel_floor $n '$tree/tree' .EXE .DLL .COM" "$quillan -q -C $dir --jobs $n SRV")
    local names=("parallel_floor $n" "quillan --jobs $n")
    if [ -n "$base" ]; then
      CMDS+=("$base -q -C $dir --jobs $n SRV")
      names+=("BASE_QUILLAN --jobs $n")
    fi
    compare "${names[@]}"
    verdict "N = $n: quillan / parallel floor, wall" "${RATIO_WALL[1]}" '<=' 1.10
    [ $n -ne 8 ] || verdict "N = 8: quillan / parallel floor, CPU" "${RATIO_CPU[1]}" '<=' 1.10
  done
}

section_share() {
  echo "== share: the default job count through slowfs against parallel_floor 64 (target: at most 1.05)"
  local src=${BENCH_SLOWFS_SRC:-$repo/../shared/tools/slowfs} tree mnt dir
  if [ ! -f "$src/slowfs.c" ] || [ ! -c /dev/fuse ] || ! command -v fusermount3 >/dev/null; then
    echo "  skipped: slowfs sources, /dev/fuse or fuse3 missing"
    return
  fi
  make -s -C "$work" -f "$(cd "$src" && pwd)/Makefile" VPATH="$(cd "$src" && pwd)" slowfs >/dev/null
  tree=$(tree_of 10000 "")
  mnt=$work/mnt && mkdir -p "$mnt"
  "$work/slowfs" "$tree/tree" "$mnt" --meta-us 200 --read-us 100 -f >"$work/slowfs.log" 2>&1 &
  for _ in $(seq 100); do mountpoint -q "$mnt" && break; sleep 0.1; done
  mounted=$mnt
  dir=$(run_folder share "$mnt" '.EXE\n.DLL\n.COM\n' '[PRODUCTS]\nBENCH\n')
  cp "$tree/BENCH.QLN" "$dir/"
  CMDS=("$parallel_floor 64 '$mnt' .EXE .DLL .COM" "$quillan -q -C $dir SRV")
  local names=("parallel_floor 64" "quillan (default jobs)")
  if [ -n "$base" ]; then
    CMDS+=("$base -q -C $dir SRV")
    names+=("BASE_QUILLAN (default jobs)")
  fi
  compare "${names[@]}"
  verdict "share: quillan / parallel floor 64" "${RATIO_WALL[1]}" '<=' 1.05
  "$quillan" -q -C "$dir" --json r.jsonl SRV >/dev/null 2>&1 || true
  echo "    the JSON run line: $(head -1 "$dir/r.jsonl")"
  fusermount3 -u "$mnt" && mounted=''
}

section_results() {
  echo "== results at 1,000,000 files: --json and --html against the report alone"
  local tree dir
  tree=$(tree_of 1000000 "${TREE_1M:-}")
  dir=$(run_folder results "$tree/tree" '.EXE\n.DLL\n.COM\n' '[PRODUCTS]\nBENCH\n')
  cp "$tree/BENCH.QLN" "$dir/"
  CMDS=("$quillan -q -C $dir SRV" "$quillan -q -C $dir --json r.jsonl SRV"
    "$quillan -q -C $dir --html r.html SRV" "$quillan -q -C $dir --json r.jsonl --html r.html SRV")
  compare "report alone" "and --json" "and --html" "and both"
  verdict "--json / the report alone" "${RATIO_WALL[1]}" '<=' 1.10
  verdict "--html / the report alone" "${RATIO_WALL[2]}" '<=' 1.10
  verdict "both / the report alone" "${RATIO_WALL[3]}" '<=' 1.20
}

found_in() { grep -c '^dir=' "$1"; }

section_memory() {
  echo "== memory at 1,000,000 files: peak bytes a found file"
  local tree dir found
  tree=$(tree_of 1000000 "${TREE_1M:-}")
  dir=$(run_folder memory "$tree/tree" '.EXE\n.DLL\n.COM\n' '[PRODUCTS]\nSNAP\n')
  "$quillan" -q -C "$dir" --snapshot SNAP --force >/dev/null 2>&1
  found=$(found_in "$dir/SNAP.QLN")
  CMDS=("$quillan -q -C $dir --snapshot SNAP2 --force" "$quillan -q -C $dir SRV")
  compare "path-list snapshot" "audit against a path list of the tree"
  verdict "snapshot: bytes a found file ($found found)" "$(echo "${PEAK_KB[0]} * 1024 / $found" | bc -l)" '<=' 170
  verdict "audit with the path list loaded: bytes a found file" \
    "$(echo "${PEAK_KB[1]} * 1024 / $found" | bc -l)" '<=' 300
}

section_scale() {
  echo "== scale: an audit against its own path list, 1,000,000 and 10,000,000 files (hard links)"
  local n dir tree found
  local -a per_file peak
  for n in 1000000 10000000; do
    tree=$bench_dir/figures-links-$n
    [ -f "$tree/MANIFEST" ] || { rm -rf "$tree"; "$gen_tree" --links 1000 "$tree" "$n" 1 >/dev/null; }
    dir=$(run_folder "scale-$n" "$tree/tree" '.EXE\n.DLL\n.COM\n' '[PRODUCTS]\nSNAP\n')
    "$quillan" -q -C "$dir" --snapshot SNAP --force >/dev/null 2>&1
    found=$(found_in "$dir/SNAP.QLN")
    CMDS=("$quillan -q -C $dir SRV")
    rounds_saved=$rounds rounds=3
    compare "audit, $n files"
    rounds=$rounds_saved
    per_file+=("$(echo "${WALL[0]} / $found" | bc -l)")
    peak+=("$(echo "${PEAK_KB[0]} * 1024 / $found" | bc -l)")
    verdict "$n files: bytes a found file" "${peak[-1]}" '<=' 300
  done
  verdict "time a file, 10,000,000 against 1,000,000" "$(echo "${per_file[1]} / ${per_file[0]}" | bc -l)" '<=' 1.10
}

echo "== quillan $("$quillan" --version | head -1); ${rounds} rounds; $(nproc) processors, default jobs $jobs_default"
[ -z "$base" ] || echo "== BASE_QUILLAN: $base"
for s in "${sections[@]}"; do "section_$s"; done
