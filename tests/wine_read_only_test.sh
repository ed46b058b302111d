#!/bin/sh
# quillan.exe in a folder that cannot be written, under Wine: the run fails
# where the design's failed (".Could not open SERVER.RPT", status 3), not as
# a folder another run holds. Wine as root writes anywhere, so the folder is
# made read-only by a bind mount in a mount namespace of the script's own,
# with a Wine session of its own inside it (the server of another session
# would write past the mount). Skipped (77) where that cannot be arranged.
#   wine_read_only_test.sh WINE-SESSION WINE-RUNNER QUILLAN.EXE WORK-FOLDER
set -u
session=$1 runner=$2 program=$3 work=$4
[ "$(id -u)" -eq 0 ] || { echo "SKIP: needs root for a mount namespace"; exit 77; }
rm -rf "$work"
mkdir -p "$work/srv"
printf 'VeRsIoN=1.00' > "$work/srv/TOOL.EXE"
printf '[DIRECTORIES]\nsrv\n[EXTENSIONS]\n.EXE\n' > "$work/QUILLAN.INI"
said=$(mktemp)
unshare -m sh -c '
  mount --make-rprivate / && mount --bind "$1" "$1" && mount -o remount,bind,ro "$1" ||
    exit 77
  cd "$1" && sh "$2" sh -c "\"\$0\" \"\$1\" SERVER 2>&1 >/dev/null; echo status \$?" "$3" "$4"
' script "$work" "$session" "$runner" "$program" >"$said" 2>/dev/null
case $? in
  0) ;;
  77) rm -f "$said"; echo "SKIP: no read-only bind mount here"; exit 77 ;;
  *) rm -f "$said"; echo "SKIP: no mount namespace here"; exit 77 ;;
esac
out=$(tr -d '\r' <"$said")
rm -f "$said"
expected=$(printf '.Could not open SERVER.RPT\nstatus 3')
[ "$out" = "$expected" ] || { echo "FAIL: $out"; exit 1; }
[ "$(ls -A "$work")" = "$(printf 'QUILLAN.INI\nsrv')" ] || { echo "FAIL: $(ls -A "$work")"; exit 1; }
rm -rf "$work"
echo "ok: status 3, nothing written"
