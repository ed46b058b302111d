#!/bin/sh
# The upgrade routine of the manual page, run as it is written there: a
# baseline, an upgrade, then the routine's lines taken from the page (its
# roff escapes undone), with quillan the built program. The audit before the
# accept must find the change (status 6), the one after it none (status 0).
#   upgrade_routine_test.sh QUILLAN MANUAL_PAGE WORK_FOLDER
set -eu
quillan=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
manual=$2
work=$3
rm -rf "$work"
mkdir -p "$work/srv/bin" "$work/bin"
cd "$work"
ln -s "$quillan" bin/quillan
PATH=$work/bin:$PATH
export PATH TZ=UTC
printf 'MZ VeRsIoN=1.0\0' > srv/bin/tool
printf 'MZ VeRsIoN=2.0\0' > srv/bin/other
printf '[DIRECTORIES]\nsrv /S\n[EXTENSIONS]\n.*\n' > QUILLAN.INI
quillan -q --snapshot BASE --digest
printf '[PRODUCTS]\nBASE\n' >> QUILLAN.INI
# The upgrade.
printf 'MZ VeRsIoN=1.1 upgraded\0' > srv/bin/tool
# The routine's lines, between its markers.
sed -n '/^\.\\" upgrade routine begins/,/^\.\\" upgrade routine ends/p' "$manual" |
  sed -n '/^\.EX/,/^\.EE/p' | sed '/^\.EX/d; /^\.EE/d' |
  sed 's/\\-/-/g; s/\\(aq/'"'"'/g' > routine.sh
echo "== the routine"
cat routine.sh
echo "== its run"
sh -e routine.sh > routine.out 2>&1 || { cat routine.out; echo "FAIL: the routine failed"; exit 1; }
cat routine.out
grep -q '^status 6$' routine.out || { echo "FAIL: the first audit did not end with 6"; exit 1; }
grep -q '^deviates srv/bin/tool ' routine.out || { echo "FAIL: the change was not listed"; exit 1; }
grep -q '^no change left$' routine.out || { echo "FAIL: the last audit did not end with 0"; exit 1; }
echo "ok"
