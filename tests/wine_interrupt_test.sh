#!/bin/sh
# Ctrl-C while quillan.exe writes its report, under Wine: the temporary
# report goes, the earlier report stays as it was, and the run ends with the
# status of an interrupted program (STATUS_CONTROL_C_EXIT, whose low byte a
# Unix shell sees: 58). Wine turns SIGINT into Ctrl-C for the program. A
# second run while the first is held up is refused (status 8).
# Then the same for several files held at once (hold_files.exe), in two
# folders: every temporary file goes, every earlier file stays.
#   wine_interrupt_test.sh WINE-RUNNER QUILLAN.EXE WORK-FOLDER HOLD_FILES.EXE
set -u
runner=$1 program=$2 work=$3 hold=$4
rm -rf "$work"
mkdir -p "$work/srv"
cd "$work" || exit 1
# Deviations enough to fill a pipe nobody reads: the run stops in its
# report, whose temporary file is then there.
{
  echo heading
  echo heading
  i=10000
  while [ $i -lt 13000 ]; do
    printf 'VeRsIoN=1.00 pppppppppppp' > "srv/F$i.EXE"
    echo "F$i.EXE 1 5, 9,94 9.99 BASE"
    i=$((i + 1))
  done
} > BASE.QLN
printf '[DIRECTORIES]\nsrv\n[EXTENSIONS]\n.EXE\n[PRODUCTS]\nBASE\n' > QUILLAN.INI
printf 'previous report\n' > SERVER.RPT
mkfifo out
exec 3<>out                      # holds the pipe open, never reads it
"$runner" "$program" SERVER >out 2>/dev/null &
pid=$!
fail() { echo "FAIL: $*"; kill -KILL $pid 2>/dev/null; exit 1; }

temporary() { ls .SERVER.RPT.quillan-* 2>/dev/null; }
tries=0
while [ -z "$(temporary)" ]; do
  tries=$((tries + 1))
  [ $tries -le 600 ] || fail "no temporary report after 60 s"
  sleep 0.1
done
# A second run meanwhile is refused: the first holds the folder.
said=$(mktemp)
"$runner" "$program" SERVER >/dev/null 2>"$said"
status=$?
grep -q '^Another run holds ' "$said" || fail "a run beside the first said: $(cat "$said")"
rm -f "$said"
[ $status -eq 8 ] || fail "a run beside the first: status $status, not 8"
# The first signal can come before Wine has set up its handling of it.
tries=0
while kill -0 $pid 2>/dev/null; do
  tries=$((tries + 1))
  [ $tries -le 20 ] || fail "the run did not end on Ctrl-C"
  kill -INT $pid 2>/dev/null
  sleep 0.5
done
wait $pid
status=$?
exec 3<&-
[ $status -eq 58 ] || fail "status $status, not 58"
[ -z "$(temporary)" ] || fail "temporary report left behind: $(temporary)"
[ "$(cat SERVER.RPT)" = "previous report" ] || fail "the earlier report changed"
[ ! -e .quillan.lock ] || fail "the lock file left behind"
echo "ok: status $status, no temporary file, the earlier report kept"

# Several files at once.
mkdir more
printf 'previous json\n' > more/SERVER.JSON
: > held
"$runner" "$hold" SERVER.RPT 'more\SERVER.JSON' more/NEW.JSON more/SERVER.HTML >held 2>/dev/null &
pid=$!
temporaries() { ls .SERVER.RPT.quillan-* more/.*.quillan-* 2>/dev/null; }
tries=0
while ! grep -q ready held; do
  tries=$((tries + 1))
  [ $tries -le 600 ] || fail "the files were not held after 60 s"
  kill -0 $pid 2>/dev/null || fail "hold_files ended before it was interrupted"
  sleep 0.1
done
[ "$(temporaries | wc -l)" -eq 4 ] || fail "not four temporary files: $(temporaries)"
tries=0
while kill -0 $pid 2>/dev/null; do
  tries=$((tries + 1))
  [ $tries -le 20 ] || fail "hold_files did not end on Ctrl-C"
  kill -INT $pid 2>/dev/null
  sleep 0.5
done
wait $pid
status=$?
[ $status -eq 58 ] || fail "hold_files: status $status, not 58"
[ -z "$(temporaries)" ] || fail "temporary files left behind: $(temporaries)"
[ "$(cat SERVER.RPT)" = "previous report" ] || fail "the earlier report changed"
[ "$(cat more/SERVER.JSON)" = "previous json" ] || fail "the earlier JSON file changed"
[ "$(ls -A more)" = "SERVER.JSON" ] || fail "more holds $(ls -A more)"
cd / && rm -rf "$work"
echo "ok: status $status, none of four temporary files left, the earlier files kept"
