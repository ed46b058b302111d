#!/bin/sh
# Runs a command in a Wine prefix of its own: made fresh (about 5 s), and
# removed with its server when the command ends, whatever its end.
#   cmake/wine-session.sh COMMAND [ARGUMENT...]
# The command finds the prefix in WINEPREFIX; it runs Windows programs with
# cmake/wine-run.sh (directly or as CMake's emulator).
set -u
here=$(cd "$(dirname "$0")" && pwd)
WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/quillan-wine.XXXXXX")
export WINEPREFIX
if [ -z "${WINE:-}" ]; then
  WINE=$(command -v wine64 || command -v wine) ||
    { echo "wine-session.sh: no Wine on PATH (.ci/install-tools --windows)" >&2; exit 127; }
fi
WINESERVER=${WINESERVER:-$(dirname "$WINE")/wineserver}
[ -x "$WINESERVER" ] || WINESERVER=$(command -v wineserver)
export WINE WINESERVER
finish() {
  "$WINESERVER" -k 2>/dev/null
  rm -rf "$WINEPREFIX"
}
trap finish EXIT
trap 'exit 130' INT TERM
"$here/wine-run.sh" wineboot --init </dev/null >/dev/null 2>&1
"$@"
