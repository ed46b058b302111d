#!/bin/sh
# The demo audit: sets the modification times of the demo's files (git does
# not keep them), runs quillan in this folder and prints its report.
# Usage: sh examples/demo/run.sh path/to/quillan
# QUILLAN_RUNNER, when set, is the program that runs quillan (such as
# cmake/wine-run.sh for quillan.exe).
set -e
if [ $# -ne 1 ]; then
  echo "Usage: sh examples/demo/run.sh path/to/quillan" >&2
  exit 1
fi
case $1 in
  /*) binary=$1 ;;
  *) binary=$(pwd)/$1 ;;
esac
cd "$(dirname "$0")"

stamp() { touch -d "$1T12:00:00" "$2"; }
stamp 1994-09-05 server/apps/EDIT.EXE
stamp 1994-09-05 server/apps/CALC.EXE
stamp 1995-03-12 server/apps/office/WRITE.EXE
stamp 1996-06-01 server/apps/office/SHEET.DLL
stamp 2005-01-20 server/apps/office/HELP.DLL
stamp 1993-11-30 server/tools/EDIT.EXE
stamp 1997-08-07 server/tools/GAME.EXE
stamp 1997-08-07 server/tools/NOTES.TXT

rm -f DEMO.RPT
status=0
${QUILLAN_RUNNER:+"$QUILLAN_RUNNER"} "$binary" DEMO || status=$?
if [ -f DEMO.RPT ]; then
  echo "==== examples/demo/DEMO.RPT ===="
  cat DEMO.RPT
fi
exit $status
