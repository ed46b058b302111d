#!/usr/bin/env bash
# Runs the built quillan under valgrind memcheck on the end-to-end cases of
# tests/e2e, the demo of examples/demo and a few hostile folders, and fails
# on any memory error or definite or indirect leak, or on an exit status
# other than the one expected.
#
#   tests/memcheck.sh [path/to/quillan]      (default: build/quillan)
#
# The binary must be built without the sanitizers.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
binary="$(realpath "${1:-$root/build/quillan}")"
work="$(mktemp -d "${TMPDIR:-/tmp}/quillan-memcheck.XXXXXX")"
trap 'chmod -R u+w "$work" 2>/dev/null; rm -rf "$work"' EXIT
export TZ=UTC
# valgrind's own exit status for an error, apart from the program's 0 to 4.
readonly kMemoryError=97

# quillan under valgrind, as run.sh scripts call it.
cat >"$work/quillan" <<EOF
#!/bin/sh
exec valgrind -q --error-exitcode=$kMemoryError --leak-check=full \\
  --errors-for-leak-kinds=definite,indirect --log-file="$work/valgrind.%p.log" \\
  "$binary" "\$@"
EOF
chmod +x "$work/quillan"

failures=0
runs=0

# How the next run is started: `launcher` comes before the program (such as a
# private mount namespace), `file_limit` bounds the size of the files it
# writes (in KiB).
launcher=()
file_limit=unlimited

# check NAME FOLDER EXPECTED_STATUS ARGS...: one run in FOLDER.
check() {
  local name=$1 folder=$2 expected=$3
  shift 3
  local status=0
  (cd "$folder" && trap '' XFSZ && ulimit -f "$file_limit" &&
    exec "${launcher[@]}" "$work/quillan" "$@") >"$work/out" 2>"$work/err" || status=$?
  launcher=()
  file_limit=unlimited
  runs=$((runs + 1))
  local logs
  logs="$(cat "$work"/valgrind.*.log 2>/dev/null || true)"
  rm -f "$work"/valgrind.*.log
  if [ "$status" -eq "$kMemoryError" ] || [ -n "$logs" ]; then
    echo "FAIL $name: memory errors or leaks"
    printf '%s\n' "$logs"
    failures=$((failures + 1))
  elif [ "$status" -ne "$expected" ]; then
    echo "FAIL $name: exit status $status, expected $expected"
    head -c 2000 "$work/err"
    failures=$((failures + 1))
  else
    echo "ok   $name (status $status)"
  fi
}

stamp() { touch -h -d "$1T12:00:00Z" "$2"; }

# Runs the command in a mount namespace of its own where the current folder
# is read-only (for root, whom file modes do not stop).
cat >"$work/read-only" <<'EOF'
#!/bin/sh
exec unshare -m sh -c 'mount --bind . . && mount -o remount,bind,ro . && cd "$PWD" && exec "$@"' \
  read-only "$@"
EOF
chmod +x "$work/read-only"

# set_options FILE FOLDER: the e2e options of a case for its next run. False
# when they cannot be had here.
set_options() {
  local option value
  while read -r option value; do
    case $option in
      max-file-size) file_limit=$(((value + 1023) / 1024)) ;;
      sparse)
        truncate -s "${value%% *}" "$2/${value#* }" &&
          touch -h -d "1994-09-05T12:00:00Z" "$2/${value#* }" || return 1
        ;;
      read-only)
        if [ "$(id -u)" -ne 0 ]; then
          chmod a-w "$2"
        elif "$work/read-only" true 2>/dev/null; then
          launcher=("$work/read-only")
        else
          return 1
        fi
        ;;
      *) return 1 ;;
    esac
  done <"$1"
}

# ---- The end-to-end cases ----
for case_dir in "$root"/tests/e2e/*/; do
  [ -d "$case_dir/input" ] || continue
  name="e2e/$(basename "$case_dir")"
  folder="$work/$name"
  mkdir -p "$folder"
  cp -R "$case_dir/input/." "$folder/"
  find "$folder" -exec touch -h -d "1994-09-05T12:00:00Z" {} +
  args=()
  if [ -f "$case_dir/args" ]; then mapfile -t args <"$case_dir/args"; fi
  expected="$(cat "$case_dir/expected/status" 2>/dev/null || echo 0)"
  if [ -f "$case_dir/options" ] && ! set_options "$case_dir/options" "$folder"; then
    echo "skip $name (its options cannot be had here)"
    launcher=()
    file_limit=unlimited
    continue
  fi
  if [ -f "$case_dir/mtimes" ]; then
    while read -r date path; do
      [ -n "$date" ] && stamp "$date" "$folder/$path"
    done <"$case_dir/mtimes"
  fi
  check "$name" "$folder" "$expected" "${args[@]}"
done

# ---- The demo ----
if [ -f "$root/examples/demo/run.sh" ]; then
  cp -R "$root/examples/demo" "$work/demo"
  rm -f "$work/demo"/*.RPT
  status=0
  sh "$work/demo/run.sh" "$work/quillan" >"$work/out" 2>"$work/err" || status=$?
  runs=$((runs + 1))
  if [ -n "$(cat "$work"/valgrind.*.log 2>/dev/null)" ] || [ "$status" -ne 0 ]; then
    echo "FAIL demo: status $status"
    cat "$work"/valgrind.*.log 2>/dev/null || true
    failures=$((failures + 1))
  else
    echo "ok   demo (status 0)"
  fi
  rm -f "$work"/valgrind.*.log
fi

# ---- Hostile folders ----
hostile="$work/hostile"
srv="$hostile/srv"
mkdir -p "$srv/a/b" "$hostile/work"
printf 'MZ VeRsIoN=1.00 end' >"$srv/TOOL.EXE"
printf 'MZ VeRsIoN=2.00 end' >"$srv/a/b/DEEP.EXE"
printf 'MZ VeRsIoN=3.00 end' >"$srv/"$'E\x1b[2JF.EXE'
printf 'MZ VeRsIoN=3.00 end' >"$srv/"$'A\nB.EXE'
# Phase 2 over several chunks: the word near the end of a 100 KB file.
{ head -c 100000 /dev/zero | tr '\0' x; printf 'Version 4.5 '; head -c 100 /dev/zero | tr '\0' y; } \
  >"$srv/a/LATE.DLL"
mkfifo "$srv/PIPE.EXE"
ln -s NOWHERE.EXE "$srv/GONE.EXE"
ln -s LOOP.EXE "$srv/LOOP.EXE"
ln -s ../.. "$srv/a/b/up"
deep="$srv/deep"
for _ in $(seq 1 300); do deep="$deep/d"; done
mkdir -p "$deep"
printf 'MZ VeRsIoN=5.00 end' >"$deep/BOTTOM.EXE"
find "$srv" -exec touch -h -d "1994-09-05T12:00:00Z" {} +
cat >"$hostile/work/QUILLAN.INI" <<EOF
[DIRECTORIES]
$srv /S
[EXTENSIONS]
.EXE
.DLL
[PRODUCTS]
BASE
MISSING
[OURFILES]
TOOL.EXE 1 05.09.94 1.00
TOOL.EXE
EOF
{ printf 'E\033[2JF.EXE 1 05.09.94 3.00\n'
  printf 'NUL.EXE 1 05.09.94 1.00\0 junk\n'
  head -c 300 /dev/zero | tr '\0' z; printf '\n'; } >>"$hostile/work/QUILLAN.INI"
cat >"$hostile/work/BASE.QLN" <<'EOF'
Reference list
name size date version tag
DEEP.EXE 1 5, 9,94 2.00 BASE
DEEP.EXE 2 5, 9,94 2.01 BASE
DEEP.EXE 3 5, 9,94 ? BASE
LATE.DLL 12 5, 9,94
garbage
EOF
check "hostile folder" "$hostile/work" 0 HOSTILE
check "no argument" "$hostile/work" 1
check "refused server name" "$hostile/work" 1 "../X"
check "no configuration" "$srv" 2 X

printf '[DIRECTORIES]\n%s\n[EXTENSIONS]\n.NONE\n' "$srv" >"$work/nothing.ini"
mkdir -p "$work/nothing" && cp "$work/nothing.ini" "$work/nothing/QUILLAN.INI"
check "nothing to report" "$work/nothing" 0 X

# The report cannot replace a folder of its name.
mkdir -p "$hostile/work/BLOCKED.RPT"
check "report not writable" "$hostile/work" 3 BLOCKED

# The same pseudo-random bytes on every run (without Ctrl-Z, which would end
# the text at once).
random_bytes() {
  if command -v openssl >/dev/null; then
    head -c "$1" /dev/zero |
      openssl enc -aes-128-ctr -nosalt -K "$(printf '%032x' "$2")" -iv 0 2>/dev/null
  else
    head -c "$1" /dev/urandom
  fi | tr '\032' Z
}

# Damaged text files: random bytes, a 10 MB line, only Ctrl-Z.
damaged="$work/damaged"
mkdir -p "$damaged"
{ printf '[DIRECTORIES]\n%s\n[EXTENSIONS]\n.EXE\n[PRODUCTS]\nRANDOM\n[OURFILES]\n' "$srv"
  random_bytes 20000 1
  printf '\n[DIRECTORIES]\n'; head -c 10000000 /dev/zero | tr '\0' x; printf '\n'; } \
  >"$damaged/QUILLAN.INI"
random_bytes 60000 2 >"$damaged/RANDOM.QLN"
check "random and long lines" "$damaged" 0 DAMAGED
printf '\032' >"$damaged/QUILLAN.INI"
check "only Ctrl-Z" "$damaged" 0 DAMAGED

echo "== memcheck: $runs runs, $failures failed"
[ "$failures" -eq 0 ]
