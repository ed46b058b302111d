#!/usr/bin/env bash
# The survey benchmark: quillan against the tight floor program on generated
# trees, from the page cache, cold from a freshly mounted file system, and
# through a model of a network share.
#
#   bench/run.sh [--full] [--keep] [--rounds R] [--cold] [--slowfs] [--all]
#                [--modes LIST] [N...]
#
# Modes (LIST is a comma-separated choice of them; default: cached):
#   cached  trees of 10000 and 100000 files (--full adds 1000000; or the Ns
#           given) in the page cache, warmed by one untimed run of each program
#   cold    a tree of 100000 files on a private ext4 image attached to a loop
#           device with direct I/O, unmounted and mounted afresh before every
#           run, so every run starts with nothing of it cached (needs root and
#           loop devices; skipped with a message otherwise)
#   slowfs  a tree of 10000 files through slowfs, a FUSE model of a network
#           share that delays every request (needs /dev/fuse and libfuse3;
#           skipped with a message otherwise)
# --cold and --slowfs add a mode, --all selects all three.
#
# In every mode the tight floor (bench/tight_floor), and for each job count N
# the parallel floor (bench/parallel_floor: the tight floor's calls on N
# threads sharing a queue of folders) and quillan with N jobs, run on the
# same tree round by round: a round runs every program once,
# each round in an order rotated by one, R rounds (default 5). For every
# program the script prints the median wall and CPU seconds, the median of
# the per-round ratios wall / the floor's wall of the same round (and their
# range), peak resident memory and memory per found file, each ratio next to
# its target; then quillan against the parallel floor of its N (the whole
# run, the survey phase alone, CPU time, voluntary context switches) and
# its time before, during and after the survey (bench/measure.cpp: from the
# first to the last progress dot); then the time per file across the tree sizes, phase 2's
# throughput against cat, and last a markdown table of all figures.
# A quillan without the --jobs option is run once a round with no option,
# as "jobs 1", and the output says so.
#
# Environment: BENCH_DIR (scratch folder for trees, images and mounts, outside
# the repository; default /tmp/quillan-bench), BENCH_BUILD (Release build
# folder; default build-release in the repository), BENCH_QUILLAN (the binary
# to measure; default the Release build's), BENCH_SEED (default 1),
# BENCH_ROUNDS, BENCH_MODES, BENCH_CACHED_JOBS (default "1 2 4 8 16"),
# BENCH_COLD_JOBS ("1 8 default"), BENCH_SLOWFS_JOBS ("1 8 32 64 128 default";
# "default" is quillan without --jobs), BENCH_COLD_N (100000),
# BENCH_SLOWFS_N (10000), BENCH_SLOWFS_META_US (200), BENCH_SLOWFS_READ_US
# (100), BENCH_SLOWFS_SRC (the slowfs sources; default ../shared/tools/slowfs
# beside the repository), JOBS (build jobs), MIB (phase 2's file size, default
# 1024; PHASE2=0 leaves phase 2 out). The trees are removed at the end unless
# --keep is given; a kept tree of the same N and seed is reused. The cold
# image, the mounts and the loop device never outlive the script.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
bench_dir=${BENCH_DIR:-/tmp/quillan-bench}
build=${BENCH_BUILD:-$repo/build-release}
seed=${BENCH_SEED:-1}
jobs=${JOBS:-2}
rounds=${BENCH_ROUNDS:-5}
modes=${BENCH_MODES:-cached}
cached_jobs=${BENCH_CACHED_JOBS:-1 2 4 8 16}
cold_jobs=${BENCH_COLD_JOBS:-1 8 default}
slowfs_jobs=${BENCH_SLOWFS_JOBS:-1 8 32 64 128 default}
cold_n=${BENCH_COLD_N:-100000}
slowfs_n=${BENCH_SLOWFS_N:-10000}
slowfs_meta_us=${BENCH_SLOWFS_META_US:-200}
slowfs_read_us=${BENCH_SLOWFS_READ_US:-100}
slowfs_src=${BENCH_SLOWFS_SRC:-$repo/../shared/tools/slowfs}
keep=0
sizes=()
full=0

while [ $# -gt 0 ]; do
  case $1 in
    --full) full=1 ;;
    --keep) keep=1 ;;
    --rounds|--runs) rounds=${2:?"run.sh: $1 needs a number"}; shift ;;
    --cold) modes="$modes,cold" ;;
    --slowfs) modes="$modes,slowfs" ;;
    --all) modes=cached,cold,slowfs ;;
    --modes) modes=${2:?"run.sh: --modes needs a list"}; shift ;;
    -h|--help) sed -n '2,43p' "$0"; exit 0 ;;
    *[!0-9]*|'') echo "run.sh: unknown argument '$1'" >&2; exit 1 ;;
    *) sizes+=("$1") ;;
  esac
  shift
done
case $rounds in *[!0-9]*|''|0) echo "run.sh: --rounds takes a number from 1 on" >&2; exit 1 ;; esac
if [ ${#sizes[@]} -eq 0 ]; then
  sizes=(10000 100000)
  if [ $full -eq 1 ]; then sizes+=(1000000); fi
fi
want_mode() { case ",$modes," in *",$1,"*) return 0 ;; *) return 1 ;; esac; }
for m in ${modes//,/ }; do
  case $m in cached|cold|slowfs) ;; *) echo "run.sh: unknown mode '$m'" >&2; exit 1 ;; esac
done

mkdir -p "$bench_dir"
bench_dir=$(cd "$bench_dir" && pwd)
case $bench_dir/ in
  "$repo"/*) echo "run.sh: BENCH_DIR must lie outside the repository" >&2; exit 1 ;;
esac

echo "== building Release binaries in $build"
cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUILLAN_TESTS=OFF >/dev/null
cmake --build "$build" -j "$jobs" >/dev/null
quillan=${BENCH_QUILLAN:-$build/quillan}
gen_tree=$build/bench/gen_tree
tight_floor=$build/bench/tight_floor
parallel_floor=$build/bench/parallel_floor
measure=$build/bench/measure

# Everything the script mounts, attaches or starts is released here, on
# every way out.
results=$(mktemp -d "$bench_dir/results.XXXXXX")
cold_mnt='' cold_loop='' cold_img='' cold_work=''
slowfs_mnt='' slowfs_pid='' slowfs_build='' slowfs_work=''
trees_made=()

release_cold() {
  if [ -n "$cold_mnt" ]; then
    if mountpoint -q "$cold_mnt"; then
      umount "$cold_mnt" 2>/dev/null || { sleep 1; umount "$cold_mnt" 2>/dev/null; } ||
        umount -l "$cold_mnt" || echo "run.sh: cannot unmount $cold_mnt" >&2
    fi
    rmdir "$cold_mnt" 2>/dev/null || true
    cold_mnt=''
  fi
  if [ -n "$cold_loop" ]; then
    losetup -d "$cold_loop" || echo "run.sh: cannot detach $cold_loop" >&2
    cold_loop=''
  fi
  if [ -n "$cold_img" ]; then rm -f "$cold_img"; cold_img=''; fi
  if [ -n "$cold_work" ]; then rm -rf "$cold_work"; cold_work=''; fi
}

release_slowfs() {
  if [ -n "$slowfs_mnt" ]; then
    if mountpoint -q "$slowfs_mnt"; then
      fusermount3 -u "$slowfs_mnt" 2>/dev/null || { sleep 1; fusermount3 -u "$slowfs_mnt" 2>/dev/null; } ||
        fusermount3 -uz "$slowfs_mnt" || echo "run.sh: cannot unmount $slowfs_mnt" >&2
    fi
  fi
  if [ -n "$slowfs_pid" ]; then
    for _ in 1 2 3 4 5 6 7 8 9 10; do
      kill -0 "$slowfs_pid" 2>/dev/null || break
      sleep 0.5
    done
    if kill -0 "$slowfs_pid" 2>/dev/null; then kill "$slowfs_pid" 2>/dev/null || true; fi
    wait "$slowfs_pid" 2>/dev/null || true
    slowfs_pid=''
  fi
  if [ -n "$slowfs_mnt" ]; then rmdir "$slowfs_mnt" 2>/dev/null || true; slowfs_mnt=''; fi
  if [ -n "$slowfs_build" ]; then rm -rf "$slowfs_build"; slowfs_build=''; fi
  if [ -n "$slowfs_work" ]; then rm -rf "$slowfs_work"; slowfs_work=''; fi
}

cleanup() {
  release_slowfs
  release_cold
  rm -rf "$results"
  if [ $keep -eq 0 ]; then
    for t in "${trees_made[@]}"; do rm -rf "$t"; done
    rmdir "$bench_dir" 2>/dev/null || true
  fi
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP
trap 'exit 141' PIPE

manifest_value() { awk -v key="$2" '$1 == key { print $2 }' "$1/MANIFEST"; }

# Generates the tree for N in $bench_dir/nN unless a kept one of the same N
# and seed is there.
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
  trees_made+=("$dir")
  "$gen_tree" "$dir" "$n" "$seed" >/dev/null
  # A server's folders are not being written while they are audited; the
  # host reads a folder that changed in the last seconds once per search.
  sleep 3
}

# Whether quillan takes --jobs: with it, the report of a one-file survey is
# named after the server name behind the option; without it, "--jobs" is
# taken for the server name.
probe_jobs() {
  local d
  d=$(mktemp -d "$bench_dir/probe.XXXXXX")
  mkdir "$d/d"
  printf 'VeRsIoN=1.00\n' >"$d/d/A.EXE"
  printf '[DIRECTORIES]\nd\n[EXTENSIONS]\n.EXE\n' >"$d/QUILLAN.INI"
  (cd "$d" && "$quillan" --jobs 2 PROBE >/dev/null 2>&1) || true
  if [ -f "$d/PROBE.RPT" ] && [ ! -e "$d/--jobs.RPT" ]; then has_jobs=1; else has_jobs=0; fi
  rm -rf "$d"
}

# The programs of a mode: the floor and quillan with each job count, or
# quillan once with no option when it has no --jobs.
variants_for() {  # the job counts, separated by blanks ("default": no --jobs)
  local out=(floor) counts j
  read -r -a counts <<<"$1"
  if [ $has_jobs -eq 1 ]; then
    for j in "${counts[@]}"; do
      case $j in
        default) out+=(default) ;;
        *) out+=("pfloor$j" "jobs$j") ;;
      esac
    done
  else
    out+=(jobs1)
  fi
  echo "${out[@]}"
}

# Runs one program once in folder WORK (which holds QUILLAN.INI), the floor
# on ROOT; the result line goes to RESULT (see measure.cpp), the number of
# files found to RESULT.found.
run_variant() {  # variant, result file, work folder, floor root
  local v=$1 res=$2 work=$3 root=$4
  if [ "$v" = floor ]; then
    (cd "$work" && "$measure" "$res" "$tight_floor" "$root" .EXE .DLL .COM \
       >floor.out 2>floor.err) || true
    awk '{ print $2 }' "$work/floor.out" >"$res.found"
    return
  fi
  if [ "${v#pfloor}" != "$v" ]; then
    (cd "$work" && "$measure" "$res" "$parallel_floor" "${v#pfloor}" "$root" .EXE .DLL .COM \
       >pfloor.out 2>pfloor.err) || true
    awk '{ print $2 }' "$work/pfloor.out" >"$res.found"
    return
  fi
  local j=${v#jobs} args=(BENCH)
  if [ $has_jobs -eq 1 ] && [ "$v" != default ]; then args=(--jobs "$j" BENCH); fi
  rm -f "$work/BENCH.RPT"
  (cd "$work" && "$measure" "$res" "$quillan" "${args[@]}" >"$v.out" 2>"$v.err") || true
  if [ -f "$work/BENCH.RPT" ]; then
    # Entry lines start with the name (gen_tree's names start with a letter).
    awk '/^[A-Za-z]/ && !/^ProgName/ { n++ } END { print n + 0 }' "$work/BENCH.RPT" >"$res.found"
    md5sum <"$work/BENCH.RPT" | cut -d' ' -f1 >"$res.md5"
  else
    echo 0 >"$res.found"
    echo none >"$res.md5"
  fi
}

before_run=:
after_run=:

# Runs the rounds of one mode and size: every program once a round, the
# order rotated by one from round to round.
run_rounds() {  # set name, work folder, floor root, variant...
  local set=$1 work=$2 root=$3 r i k v
  shift 3
  local variants=("$@")
  k=${#variants[@]}
  mkdir -p "$results/$set"
  for r in $(seq "$rounds"); do
    for i in $(seq 0 $((k - 1))); do
      v=${variants[$(((r - 1 + i) % k))]}
      $before_run
      run_variant "$v" "$results/$set/$v.$r" "$work" "$root"
      $after_run "$results/$set/$v.$r"
    done
  done
}

label() {
  case $1 in
    floor) echo "tight floor" ;;
    pfloor*) echo "par floor ${1#pfloor}" ;;
    default) echo "default" ;;
    jobs*) echo "jobs ${1#jobs}" ;;
  esac
}

# The job count of a run without --jobs in a mode: the processors (at most
# 8), or quillan's count for a network or FUSE share on the latency share.
default_jobs_for() {
  case $1 in
    slowfs) echo 64 ;;
    *) local c; c=$(nproc 2>/dev/null || echo 8); [ "$c" -gt 8 ] && c=8; echo "$c" ;;
  esac
}

# The targets of a program in a mode and size, as limits on its ratio to the
# floor: "<=X" (at most X) or "<jobsK" (below that program's ratio).
targets_for() {  # mode, n, variant
  case $1:$3 in
    cached:jobs1) case $2 in 10000|100000) echo "<=1.05" ;; esac ;;
    cached:jobs8) [ "$2" = 100000 ] && echo "<=0.40" ;;
    cold:jobs8) echo "<=0.35" ;;
    slowfs:jobs1) echo "<=1.05" ;;
    slowfs:jobs8) echo "<=0.25" ;;
    slowfs:default) echo "<=0.05" ;;
  esac
  return 0
}

# Summarises one set: a table on standard output, its rows for the markdown
# table, and each program's median wall time for the time per file.
summarise() {  # mode, n, set name, variant...
  local mode=$1 n=$2 set=$3 v f targets=''
  shift 3
  for v in "$@"; do targets="$targets $v:$(targets_for "$mode" "$n" "$v" | tr ' ' ',')"; done
  for v in "$@"; do
    for f in "$results/$set/$v".[0-9]*; do
      case $f in *.found|*.md5|*.dev|*.stats|*.more) continue ;; esac
      echo "$v ${f##*.} $(cat "$f") $(cat "$f.found") $(cat "$f.more" 2>/dev/null || echo 0 -1 -1 -1)"
    done
  done | awk -v mode="$mode" -v n="$n" -v order="$*" -v targets="$targets" \
             -v md="$results/table.md" -v walls="$results/walls" -v phases="$results/phases.md" \
             -v default_jobs="$(default_jobs_for "$mode")" '
    function median(a, m,   i, j, t, b) {
      for (i = 1; i <= m; i++) b[i] = a[i]
      for (i = 2; i <= m; i++) { t = b[i]; for (j = i - 1; j >= 1 && b[j] > t; j--) b[j + 1] = b[j]; b[j + 1] = t }
      return m % 2 ? b[(m + 1) / 2] : (b[m / 2] + b[m / 2 + 1]) / 2
    }
    function name(v) {
      if (v == "floor") return "tight floor"
      if (substr(v, 1, 6) == "pfloor") return "par floor " substr(v, 7)
      if (v == "default") return "default (" default_jobs ")"
      return "jobs " substr(v, 5)
    }
    # The parallel floor a quillan run is measured against: the one at its N.
    function pfloor(v) {
      if (v == "default") return "pfloor" default_jobs
      if (substr(v, 1, 4) == "jobs") return "pfloor" substr(v, 5)
      return ""
    }
    function shown(t) { return substr(t, 1, 2) == "<=" ? "<= " substr(t, 3) : "< " name(substr(t, 2)) }
    # v round wall user sys rss status found vcsw before survey after
    { wall[$1, $2] = $3; cpu[$1, $2] = $4 + $5; rss[$1, $2] = $6; found[$1, $2] = $8
      csw[$1, $2] = $9; pre[$1, $2] = $10; mid[$1, $2] = $11; post[$1, $2] = $12
      if ($7 != 0) bad[$1] = bad[$1] " round " $2 ": status " $7
      if (!($2 in seen)) { seen[$2] = 1; rounds[++nr] = $2 } }
    END {
      k = split(order, vs, " ")
      nt = split(targets, tl, " ")
      for (i = 1; i <= nt; i++) { split(tl[i], kv, ":"); tgt[kv[1]] = kv[2] }
      for (i = 1; i <= k; i++) {
        v = vs[i]; m = 0
        for (r = 1; r <= nr; r++) {
          rr = rounds[r]; if (!((v, rr) in wall)) continue
          m++; w[m] = wall[v, rr]; c[m] = cpu[v, rr]; s[m] = rss[v, rr]; q[m] = wall[v, rr] / wall["floor", rr]
          fnd = found[v, rr]
        }
        mw[v] = median(w, m); mc[v] = median(c, m); ms[v] = median(s, m); mq[v] = median(q, m)
        # Against the parallel floor of the same N, round by round: the
        # whole run, the survey phase, the CPU time; the context switches
        # and the phases.
        pf = pfloor(v); mp = 0
        for (r = 1; r <= nr; r++) {
          rr = rounds[r]; if (!((v, rr) in wall)) continue
          mp++; x[mp] = csw[v, rr]; b1[mp] = pre[v, rr]; b2[mp] = mid[v, rr]; b3[mp] = post[v, rr]
          if (pf != "" && ((pf, rr) in wall)) {
            pw[mp] = wall[v, rr] / wall[pf, rr]; psv[mp] = mid[v, rr] / wall[pf, rr]
            pc[mp] = cpu[pf, rr] > 0 ? cpu[v, rr] / cpu[pf, rr] : 0
            px[mp] = csw[pf, rr] > 0 ? csw[v, rr] / csw[pf, rr] : 0
          }
        }
        mx[v] = median(x, mp); mb1[v] = median(b1, mp); mb2[v] = median(b2, mp); mb3[v] = median(b3, mp)
        if (pf != "" && (pf, rounds[1]) in wall) {
          mpw[v] = median(pw, mp); mps[v] = median(psv, mp); mpc[v] = median(pc, mp); mpx[v] = median(px, mp)
        }
        lo[v] = q[1]; hi[v] = q[1]; for (j = 2; j <= m; j++) { if (q[j] < lo[v]) lo[v] = q[j]; if (q[j] > hi[v]) hi[v] = q[j] }
        nf[v] = fnd
      }
      files = nf["floor"]
      printf "  %-12s %8s %8s %7s %13s  %-26s %7s %7s\n", "program", "wall s", "cpu s", "x floor", "(range)", "target", "RSS MB", "B/file"
      for (i = 1; i <= k; i++) {
        v = vs[i]; t = tgt[v]; tshow = ""; verdict = ""
        if (v != "floor" && t != "") {
          ok = 1; nl = split(t, lims, ",")
          for (j = 1; j <= nl; j++) {
            tshow = tshow (j > 1 ? ", " : "") shown(lims[j])
            if (substr(lims[j], 1, 2) == "<=") { if (mq[v] > substr(lims[j], 3) + 0) ok = 0 }
            else if (!(mq[v] < mq[substr(lims[j], 2)])) ok = 0
          }
          verdict = ok ? "met" : "missed"
        }
        range = v == "floor" ? "" : sprintf("(%.2f-%.2f)", lo[v], hi[v])
        bpf = files > 0 ? ms[v] * 1024 / files : 0
        printf "  %-12s %8.3f %8.3f %7.2f %13s  %-26s %7.1f %7.0f\n", name(v), mw[v], mc[v], mq[v], range,
               tshow (verdict != "" ? " " verdict : ""), ms[v] / 1024, bpf
        printf "| %s | %d | %s | %.3f | %.3f | %.2f | %s | %.1f | %.0f |\n", mode, n, name(v), mw[v], mc[v], mq[v],
               tshow == "" ? "" : tshow " " verdict, ms[v] / 1024, bpf >> md
        printf "%s %d %s %.6f %d %.0f %d\n", mode, n, v, mw[v], files, bpf, ms[v] >> walls
        if (v != "floor" && nf[v] != files) printf "  %s found %d files, the floor %d\n", name(v), nf[v], files
        if (v in bad) printf "  %s ended badly:%s\n", name(v), bad[v]
      }
      # quillan against the parallel floor at the same N, and its phases.
      printf "  %-16s %9s %10s %9s %9s %8s  %s\n", "program", "x par fl", "survey x", "cpu x", "vcsw", "vcsw x", "before / survey / after s"
      for (i = 1; i <= k; i++) {
        v = vs[i]; if (!(v in mpw)) continue
        printf "  %-16s %9.2f %10.2f %9.2f %9d %8.1f  %.3f / %.3f / %.3f\n", name(v), mpw[v], mps[v], mpc[v], mx[v], mpx[v], mb1[v], mb2[v], mb3[v]
        printf "| %s | %d | %s | %.2f | %.2f | %.2f | %d | %.1f | %.3f / %.3f / %.3f |\n", mode, n, name(v), mpw[v], mps[v], mpc[v], mx[v], mpx[v], mb1[v], mb2[v], mb3[v] >> phases
      }
    }'
  # Every quillan run of the set must have written the same report.
  local sums
  sums=$(cat "$results/$set"/*.md5 2>/dev/null | sort -u | wc -l)
  if [ "$sums" -gt 1 ]; then
    echo "  the reports differ between runs ($sums different ones)"
  fi
}

header_note() {
  if [ $has_jobs -eq 0 ]; then
    echo "  (this quillan has no --jobs option: \"jobs 1\" is the plain call, the other job counts are left out)"
  fi
}

# --- page-cached trees ---------------------------------------------------

cached_mode() {
  local n dir start made files mb disk v
  local variants
  read -r -a variants <<<"$(variants_for "$cached_jobs")"
  echo
  echo "== page-cached: median of $rounds interleaved rounds, after one warm-up run of each program"
  header_note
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
    for v in "${variants[@]}"; do run_variant "$v" "$results/warm" "$dir" tree; done
    run_rounds "cached$n" "$dir" tree "${variants[@]}"
    summarise cached "$n" "cached$n" "${variants[@]}"
    if [ "$(cat "$results/cached$n/floor.1.found")" != "$files" ]; then
      echo "  the floor read $(cat "$results/cached$n/floor.1.found") files, the tree holds $files"
    fi
    # The latency-share mode surveys a tree of its own size again.
    if [ $keep -eq 0 ] && ! { want_mode slowfs && [ "$n" = "$slowfs_n" ]; }; then rm -rf "$dir"; fi
  done
}

# --- cold: a private ext4 image, mounted afresh before every run ---------

cold_skip() { echo "  cold mode skipped: $*"; release_cold; }

cold_remount() {
  if ! umount "$cold_mnt"; then echo "run.sh: cannot unmount $cold_mnt between runs" >&2; exit 1; fi
  blockdev --flushbufs "$cold_loop"
  if ! mount -t ext4 -o noatime "$cold_loop" "$cold_mnt"; then
    echo "run.sh: cannot mount $cold_loop again" >&2
    exit 1
  fi
  cold_sectors=$(awk '{ print $3 }' "/sys/block/${cold_loop#/dev/}/stat")
}

cold_count() {  # result file: the bytes the run read from the device
  local now
  now=$(awk '{ print $3 }' "/sys/block/${cold_loop#/dev/}/stat")
  echo $(((now - cold_sectors) * 512)) >"$1.dev"
}

cold_mode() {
  local n=$cold_n variants img_mb free_mb tool
  read -r -a variants <<<"$(variants_for "$cold_jobs")"
  echo
  echo "== cold: N = $n on a private ext4 image (loop device, direct I/O), mounted afresh before every run"
  header_note
  if [ "$(id -u)" != 0 ]; then cold_skip "needs root (losetup and mount)"; return; fi
  for tool in losetup mkfs.ext4 mount umount mountpoint blockdev; do
    if ! command -v "$tool" >/dev/null; then cold_skip "$tool is missing"; return; fi
  done
  if [ ! -e /dev/loop-control ]; then cold_skip "no loop devices here (/dev/loop-control is missing)"; return; fi
  # About 6 KB a file (a block each, the larger files, the inode tables) and room to spare.
  img_mb=$((n * 6 / 1024 + 128))
  free_mb=$(df -Pm "$bench_dir" | awk 'NR == 2 { print $4 }')
  if [ "$free_mb" -lt "$img_mb" ]; then cold_skip "the image needs $img_mb MB in $bench_dir, $free_mb MB are free"; return; fi
  cold_img=$bench_dir/cold.img
  cold_mnt=$bench_dir/cold-mnt
  cold_work=$bench_dir/cold-work
  rm -f "$cold_img"
  truncate -s "${img_mb}M" "$cold_img"
  if ! cold_loop=$(losetup --find --show --direct-io=on "$cold_img" 2>"$results/losetup.err"); then
    cold_loop=''
    cold_skip "losetup failed: $(tr '\n' ' ' <"$results/losetup.err")"
    return
  fi
  if [ "$(cat "/sys/block/${cold_loop#/dev/}/loop/dio" 2>/dev/null)" != 1 ]; then
    cold_skip "$cold_loop refused direct I/O on $bench_dir ($(stat -f -c %T "$bench_dir")): the image would be cached"
    return
  fi
  if ! mkfs.ext4 -q -F -N $((n + n / 5 + 1024)) -E lazy_itable_init=0,lazy_journal_init=0,nodiscard \
       "$cold_loop" >"$results/mkfs.log" 2>&1; then
    cold_skip "mkfs.ext4 failed: $(tail -1 "$results/mkfs.log")"
    return
  fi
  mkdir -p "$cold_mnt"
  if ! mount -t ext4 -o noatime "$cold_loop" "$cold_mnt" 2>"$results/mount.err"; then
    cold_skip "mount failed: $(tr '\n' ' ' <"$results/mount.err")"
    return
  fi
  local start made
  start=$(date +%s.%N)
  "$gen_tree" "$cold_mnt/t" "$n" "$seed" >/dev/null
  sync -f "$cold_mnt"
  sleep 3
  made=$(awk -v s="$start" -v e="$(date +%s.%N)" 'BEGIN { printf "%.1f", e - s }')
  # The configuration, the reference list and the report stay outside the image.
  mkdir -p "$cold_work"
  cp "$cold_mnt/t/BENCH.QLN" "$cold_mnt/t/MANIFEST" "$cold_work/"
  awk -v root="$cold_mnt/t/tree" '$0 == "tree /S" { print root " /S"; next } { print }' \
    "$cold_mnt/t/QUILLAN.INI" >"$cold_work/QUILLAN.INI"
  echo
  echo "N = $n: $(manifest_value "$cold_work" surveyed) files surveyed in" \
       "$(manifest_value "$cold_work" dirs) folders, a $img_mb MB image on $cold_loop" \
       "($(df -Pm "$cold_mnt" | awk 'NR == 2 { print $3 }') MB used) in $bench_dir ($(stat -f -c %T "$bench_dir")), ready in $made s"
  case $(stat -f -c %T "$bench_dir") in
    tmpfs|ramfs) echo "  (the image lies in memory: every run starts with nothing cached, but the device answers at memory speed)" ;;
  esac
  before_run=cold_remount
  after_run=cold_count
  run_rounds cold "$cold_work" "$cold_mnt/t/tree" "${variants[@]}"
  before_run=:
  after_run=:
  summarise cold "$n" cold "${variants[@]}"
  for v in "${variants[@]}"; do
    cat "$results/cold/$v".*.dev | sort -n | awk -v name="$(label "$v")" '
      { a[NR] = $1 } END { printf "  %-12s read %.1f MB from the device a run (median)\n", name, a[int((NR + 1) / 2)] / 1e6 }'
  done
  release_cold
}

# --- latency share: the tree through slowfs ------------------------------

slowfs_skip() { echo "  latency-share mode skipped: $*"; release_slowfs; }

slowfs_reset() { stat "$slowfs_mnt/.slowfs-reset" >/dev/null 2>&1 || true; }
slowfs_collect() { cat "$slowfs_mnt/.slowfs-stats" >"$1.stats" 2>/dev/null || true; }

slowfs_mode() {
  local n=$slowfs_n dir variants
  read -r -a variants <<<"$(variants_for "$slowfs_jobs")"
  echo
  echo "== latency share: N = $n through slowfs (--meta-us $slowfs_meta_us --read-us $slowfs_read_us)"
  header_note
  if [ ! -f "$slowfs_src/slowfs.c" ]; then slowfs_skip "no slowfs sources in $slowfs_src (BENCH_SLOWFS_SRC)"; return; fi
  if [ ! -c /dev/fuse ]; then slowfs_skip "/dev/fuse is missing"; return; fi
  if ! command -v fusermount3 >/dev/null || ! pkg-config --exists fuse3 2>/dev/null; then
    slowfs_skip "fuse3 is not installed (apt-get install -y fuse3 libfuse3-dev pkg-config)"
    return
  fi
  slowfs_build=$(mktemp -d "$bench_dir/slowfs-build.XXXXXX")
  if ! make -s -C "$slowfs_build" -f "$(cd "$slowfs_src" && pwd)/Makefile" VPATH="$(cd "$slowfs_src" && pwd)" \
       slowfs >"$results/slowfs-make.log" 2>&1; then
    slowfs_skip "slowfs did not build: $(tail -1 "$results/slowfs-make.log")"
    return
  fi
  prepare_tree "$n"
  dir=$bench_dir/n$n
  # The tree behind the share comes from the page cache.
  "$tight_floor" "$dir/tree" .EXE .DLL .COM >/dev/null
  slowfs_mnt=$bench_dir/slowfs-mnt
  mkdir -p "$slowfs_mnt"
  "$slowfs_build/slowfs" "$dir/tree" "$slowfs_mnt" --meta-us "$slowfs_meta_us" --read-us "$slowfs_read_us" \
    -f >"$results/slowfs.log" 2>&1 &
  slowfs_pid=$!
  local waited=0
  until mountpoint -q "$slowfs_mnt"; do
    if ! kill -0 "$slowfs_pid" 2>/dev/null || [ $waited -ge 100 ]; then
      slowfs_skip "mounting failed: $(tail -1 "$results/slowfs.log")"
      return
    fi
    sleep 0.1
    waited=$((waited + 1))
  done
  slowfs_work=$(mktemp -d "$bench_dir/slowfs-work.XXXXXX")
  cp "$dir/BENCH.QLN" "$dir/MANIFEST" "$slowfs_work/"
  awk -v root="$slowfs_mnt" '$0 == "tree /S" { print root " /S"; next } { print }' \
    "$dir/QUILLAN.INI" >"$slowfs_work/QUILLAN.INI"
  echo
  echo "N = $n: $(manifest_value "$dir" surveyed) files surveyed in $(manifest_value "$dir" dirs) folders," \
       "$slowfs_mnt mirrors $dir/tree; no warm-up (slowfs caches nothing)"
  before_run=slowfs_reset
  after_run=slowfs_collect
  run_rounds slowfs "$slowfs_work" "$slowfs_mnt" "${variants[@]}"
  before_run=:
  after_run=:
  summarise slowfs "$n" slowfs "${variants[@]}"
  # Requests a found file, from the first round.
  local files v
  files=$(cat "$results/slowfs/floor.1.found")
  for v in "${variants[@]}"; do
    [ -s "$results/slowfs/$v.1.stats" ] || continue
    awk -v name="$(label "$v")" -v files="$files" '
      $1 == "inflight_max" { inflight = $2; next }
      $1 == "read_bytes" || $1 == "delay_late_us_avg" { next }
      NF == 2 && $2 > 0 { total += $2; parts = parts sprintf(" %s %.2f", $1, $2 / files) }
      END { printf "  %-12s %.2f requests a file (%s), at most %d in flight\n", name, total / files, substr(parts, 2), inflight }
    ' "$results/slowfs/$v.1.stats"
  done
  release_slowfs
  if [ $keep -eq 0 ]; then rm -rf "$dir"; fi
}

# --- the run -------------------------------------------------------------

probe_jobs
cores=$(nproc 2>/dev/null || echo "?")
fs=$(stat -f -c %T "$bench_dir" 2>/dev/null || echo "?")
echo "== survey benchmark: $cores cores online, load $(cut -d' ' -f1-3 /proc/loadavg 2>/dev/null || echo '?')," \
     "seed $seed, scratch in $bench_dir ($fs), modes $modes, $rounds rounds"
if [ $has_jobs -eq 1 ]; then
  echo "   quillan: $quillan (takes --jobs)"
else
  echo "   quillan: $quillan (no --jobs option: only the plain call is measured, as \"jobs 1\")"
fi
echo "   ratios: each program's wall time over the tight floor's in the same round, median over the rounds"

echo "| Mode | N | Program | x par floor | survey x par floor | CPU x par floor | vol. ctx sw | x par floor's | before / survey / after s |" >"$results/phases.md"
echo "|---|---:|---|---:|---:|---:|---:|---:|---|" >>"$results/phases.md"
echo "| Mode | N | Program | Wall s | CPU s | x floor | Target | Peak RSS MB | B/file |" >"$results/table.md"
echo "|---|---:|---|---:|---:|---:|---|---:|---:|" >>"$results/table.md"
: >"$results/walls"
: >"$results/other.md"

if want_mode cached; then cached_mode; fi
if want_mode cold; then cold_mode; fi
if want_mode slowfs; then slowfs_mode; fi

# Time per file across the page-cached sizes, and memory per found file.
if want_mode cached; then
  echo
  echo "== time and memory per file, page-cached (time in microseconds, wall)"
  awk '$1 == "cached" { t[$3, $2] = $4 / $5 * 1e6
                         if (!($2 in seen)) { seen[$2] = 1; ns[++k] = $2 }
                         if (!($3 in known)) { known[$3] = 1; vs[++m] = $3 } }
       END {
         for (i = 1; i <= k; i++) {
           printf "  N = %-8s", ns[i]
           for (j = 1; j <= m; j++) if ((vs[j], ns[i]) in t) printf "  %s %7.3f", vs[j], t[vs[j], ns[i]]
           printf "\n"
         }
       }' "$results/walls" | sed 's/jobs\([0-9]\)/jobs \1/g; s/pfloor\([0-9]\)/par-floor \1/g; s/ floor / tight floor /g'
  growth=$(awk '$1 == "cached" && ($2 == 100000 || $2 == 1000000) { t[$3, $2] = $4 / $5; v[$3] = 1 }
    END { for (p in v) if (((p, 100000) in t) && ((p, 1000000) in t)) printf "%s %.2f\n", p, t[p, 1000000] / t[p, 100000] }' \
    "$results/walls" | sort)
  if [ -n "$growth" ]; then
    echo "  time per file from 100000 to 1000000 files (target: quillan at most 1.10 x):"
    echo "$growth" | while read -r v g; do
      verdict=''
      if [ "$v" != floor ]; then
        verdict=$(awk -v g="$g" 'BEGIN { print (g <= 1.10 ? "met" : "missed") }')
      fi
      printf '    %-12s x%s%s\n' "$(label "$v")" "$g" "${verdict:+ $verdict}"
      echo "| time per file, 100000 -> 1000000 files | $(label "$v") | x$g | ${verdict:+<= 1.10 $verdict} |" >>"$results/other.md"
    done
  else
    echo "  time per file from 100000 to 1000000 files: not measured (--full or FULL=1 adds the 1000000-file tree)"
    echo "| time per file, 100000 -> 1000000 files | quillan | not measured (FULL=1) | <= 1.10 |" >>"$results/other.md"
  fi
  # Memory per found file from 100000 files on (below that the process's
  # own few MB weigh more than the lists), or at the largest size. Besides
  # the whole peak, what it holds above the floor's peak (the program, the
  # C++ library and the stack).
  awk '$1 == "cached" { n = $2 + 0; if (n > big) big = n; b[n, $3] = $6; r[n, $3] = $7; f[n] = $5; v[$3] = 1 }
       END { for (key in b) { split(key, part, SUBSEP); n = part[1]; p = part[2]
               if (p == "floor" || p ~ /^pfloor/ || (n < 100000 && n != big)) continue
               printf "%d %s %d %.0f %.1f\n", n, p, b[key], (r[key] - r[n, "floor"]) * 1024 / f[n], r[n, "floor"] / 1024 } }' \
    "$results/walls" | sort -k1,1n -k2,2V | awk '{ print $2, $1, $3, $4, $5 }' |
    while read -r v n bpf above floor_mb; do
      # The target holds at a million files; smaller trees are shown for
      # the trend.
      if [ "$n" -eq 1000000 ]; then
        verdict=$(awk -v b="$bpf" 'BEGIN { print (b <= 150 ? "met" : "missed") }')
        target="target at most 150 B: $verdict"
        cell="<= 150 B $verdict"
      else
        target="(the target of 150 B holds at 1000000 files)"
        cell="(at 1000000)"
      fi
      echo "  peak memory per found file at N = $n, $(label "$v"): $bpf B ($above B above the floor's $floor_mb MB), $target"
      echo "| peak memory per found file at $n files ($above B above the floor's $floor_mb MB) | $(label "$v") | $bpf B | $cell |" >>"$results/other.md"
    done
fi

# Phase 2 on one large page-cached file, next to cat (its own script).
phase2=$repo/bench/phase2.sh
if [ -f "$phase2" ] && [ "${PHASE2:-1}" != 0 ]; then
  echo
  echo "== phase 2 throughput against cat"
  BUILD=$build MIB=${MIB:-1024} sh "$phase2" | tee "$results/phase2.out"
  ratio=$(awk '/^ratio/ { print $5 }' "$results/phase2.out")
  if [ -n "$ratio" ]; then
    verdict=$(awk -v r="$ratio" 'BEGIN { print (r <= 1.20 ? "met" : "missed") }')
    echo "| phase 2 word search / cat, ${MIB:-1024} MiB page-cached | SurveyEntry | x$ratio | <= 1.20 $verdict |" >>"$results/other.md"
  fi
fi

echo
echo "== for the README (ratios: median over $rounds interleaved rounds; $cores cores online, shared machine)"
echo
cat "$results/table.md"
echo
cat "$results/phases.md"
if [ -s "$results/other.md" ]; then
  echo
  echo "| Figure | Program | Measured | Target |"
  echo "|---|---|---:|---|"
  cat "$results/other.md"
fi
