#!/bin/sh
# The figures of the program's own --metrics as Prometheus's tools read them
# (tests/metrics_check.sh: promtool check metrics, and the node exporter's
# textfile collector serving the file's folder): a judged run of a server
# whose name holds a double quote, against a list whose name holds a double
# quote and a backslash, one whose name is not UTF-8, and [OURFILES], serves
# every series with the run's values; a run without QUILLAN.INI (status 2)
# serves its duration, end and status and no other series of ours.
#   metrics_program_test.sh BUILT_PROGRAM METRICS_CHECK
# Skipped (status 77) as metrics_check.sh is, where promtool or the
# exporter is missing, except under CI=true.
set -eu
export TZ=UTC
program=$1
check=$2
tmp=$(mktemp -d "${TMPDIR:-/tmp}/quillan-metrics.XXXXXX")
trap 'rm -rf "$tmp"' EXIT

fail() {
  line "FAIL: $*"
  exit 1
}

# One line as it is (echo would read its backslashes).
line() {
  printf '%s\n' "$1"
}

# The lines of the file $1 for the series $2 (the duration, the end): the
# exporter must serve the values the file holds.
series_of() {
  grep "^$2{" "$1" || fail "$1 has no $2"
}

# ---- A judged run ----
run=$tmp/run
mkdir -p "$run/tree" "$run/figures"
printf 'MZ\000VeRsIoN=1.00\000\n' >"$run/tree/A.EXE"
printf 'MZ\000VeRsIoN=2.00\000\n' >"$run/tree/B.EXE"
printf 'MZ\000VeRsIoN=3.00\000\n' >"$run/tree/C.EXE"
printf 'MZ\000VeRsIoN=4.00\000\n' >"$run/tree/D.EXE"
touch -d '1994-09-05 12:00' "$run/tree/A.EXE" "$run/tree/B.EXE" "$run/tree/D.EXE"
size=$(wc -c <"$run/tree/A.EXE" | tr -d ' ')
latin=$(printf 'L\351t\351')
# A backslash in a list's name separates folders, as on the design's host.
mkdir "$run/B\"A"
printf 'The base\nNAME SIZE DATE VERSION TAG\nA.EXE %s 5,9,94 1.00 BASE\n' "$size" \
  >"$run/B\"A/SE.QLN"
printf 'Another\nNAME SIZE DATE VERSION TAG\nB.EXE %s 5,9,94 2.01 OTHER\n' "$size" \
  >"$run/$latin.QLN"
printf '[DIRECTORIES]\ntree\n[EXTENSIONS]\n.EXE\n[PRODUCTS]\nB"A\\SE\n%s\n[OURFILES]\nD.EXE %s 05.09.94 4.00\n' \
  "$latin" "$size" >"$run/QUILLAN.INI"
status=0
(cd "$run" && "$program" -q --strict --metrics figures/quillan_fs01.prom 'FS"01') ||
  status=$?
[ $status -eq 6 ] || fail "the judged run ended with status $status, not 6"
prom=$run/figures/quillan_fs01.prom
[ "$(stat -c %a "$prom")" = 644 ] || fail "$prom is not 0644"
bytes=$((4 * size))
server='server="FS\"01"'
base='list="B\"A\\SE"'
other=$(printf 'list="L\357\277\275t\357\277\275"')
{
  line "quillan_entries{$server,verdict=\"ok\"} 2"
  line "quillan_entries{$server,verdict=\"deviates\"} 1"
  line "quillan_entries{$server,verdict=\"unexpected\"} 1"
  line "quillan_entries{$server,verdict=\"missing\"} 0"
  line "quillan_list_entries{$server,$base,verdict=\"ok\"} 1"
  line "quillan_list_entries{$server,$base,verdict=\"deviates\"} 0"
  line "quillan_list_entries{$server,$base,verdict=\"missing\"} 0"
  line "quillan_list_entries{$server,$other,verdict=\"ok\"} 0"
  line "quillan_list_entries{$server,$other,verdict=\"deviates\"} 1"
  line "quillan_list_entries{$server,$other,verdict=\"missing\"} 0"
  line "quillan_list_entries{$server,list=\"[OURFILES]\",verdict=\"ok\"} 1"
  line "quillan_list_entries{$server,list=\"[OURFILES]\",verdict=\"deviates\"} 0"
  line "quillan_list_entries{$server,list=\"[OURFILES]\",verdict=\"missing\"} 0"
  line "quillan_files_surveyed{$server} 4"
  line "quillan_bytes_read{$server} $bytes"
  line "quillan_bytes_digested{$server} 0"
  line "quillan_last_run_exit_status{$server} 6"
  series_of "$prom" quillan_run_duration_seconds
  series_of "$prom" quillan_last_run_end_timestamp_seconds
} >"$tmp/judged.txt"
sh "$check" "$prom" --only=quillan_ "@$tmp/judged.txt"

# ---- A run that ends before judging ----
failed=$tmp/failed
mkdir -p "$failed/figures"
status=0
(cd "$failed" && "$program" -q --metrics figures/quillan_fs02.prom FS02 2>/dev/null) || status=$?
[ $status -eq 2 ] || fail "the run without QUILLAN.INI ended with status $status, not 2"
prom=$failed/figures/quillan_fs02.prom
{
  line 'quillan_last_run_exit_status{server="FS02"} 2'
  series_of "$prom" quillan_run_duration_seconds
  series_of "$prom" quillan_last_run_end_timestamp_seconds
} >"$tmp/failed.txt"
sh "$check" "$prom" --only=quillan_ "@$tmp/failed.txt"
echo "the program's figures are read and served as they were written"
