#!/bin/sh
# Run a Windows program under Wine (CMAKE_CROSSCOMPILING_EMULATOR for ctest
# and gtest_discover_tests).
#
# Why a wrapper: the first Wine process of a session starts wineserver and
# the system processes (services.exe, winedevice.exe, ...), and these inherit
# that process's stdout/stderr. Under ctest (or a CI log pipe) the reader then
# waits until they exit: >= 2 s per test normally, for ever with a persistent
# server. So a persistent server is started here and warmed up with all
# standard streams on /dev/null, once (serialised with flock), before the
# real program runs. (flock -o: the daemonised server must not inherit the
# lock descriptor, or every later caller waits for the server to exit.)
#
#   WINE          Wine program (default: wine64, else wine, on PATH)
#   WINESERVER    wineserver   (default: beside $WINE, else on PATH)
#   WINE_PERSIST  seconds the server stays up after its last client (default 30)
#   TZ            passed through untouched: Wine reads it per process at start
#
# At the end of a CI run call "$WINESERVER -k" (not -w: with a persistent
# server -w waits the full persistence time).
set -e
: "${WINEDEBUG:=-all}"; export WINEDEBUG
# Wine decodes the command line, environment and file names with the Unix
# locale's charset: under C/POSIX non-ASCII names are mangled or cannot be
# created at all. Force a UTF-8 locale unless one is set.
case "${LC_ALL:-${LC_CTYPE:-${LANG:-}}}" in
  *UTF-8*|*utf8*|*UTF8*|*utf-8*) ;;
  *) LC_ALL=C.UTF-8; export LC_ALL ;;
esac
: "${WINEDLLOVERRIDES:=mscoree,mshtml=}"; export WINEDLLOVERRIDES
if [ -z "${WINE:-}" ]; then
  WINE=$(command -v wine64 || command -v wine) ||
    { echo "wine-run.sh: no Wine on PATH (.ci/install-tools --windows)" >&2; exit 127; }
fi
if [ -z "${WINESERVER:-}" ]; then
  WINESERVER=$(dirname "$WINE")/wineserver
  [ -x "$WINESERVER" ] || WINESERVER=$(command -v wineserver)
fi
export WINE WINESERVER
lock="${TMPDIR:-/tmp}/wine-run-$(id -u).lock"
flock -o "$lock" sh -c '
  if "$WINESERVER" -p"${WINE_PERSIST:-30}" </dev/null >/dev/null 2>&1; then
    "$WINE" wineboot </dev/null >/dev/null 2>&1 || true   # started it: warm up
  fi' || true
exec "$WINE" "$@"
