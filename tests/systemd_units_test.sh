#!/bin/sh
# The systemd units: systemd-analyze verify finds no fault in quillan@.service
# and quillan@.timer (as instances for a server) with the program they name
# replaced by the built one. Skipped (status 77) where systemd-analyze is
# not installed.
#   systemd_units_test.sh UNIT_FOLDER BUILT_PROGRAM
set -eu
units=$1
program=$2
if ! command -v systemd-analyze >/dev/null 2>&1; then
  echo "systemd-analyze is not installed: skipped"
  exit 77
fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
sed "s|^ExecStart=[^ ]*|ExecStart=$program|" "$units/quillan@.service" >"$tmp/quillan@.service"
cp "$units/quillan@.timer" "$tmp/quillan@.timer"
grep -q '^StateDirectory=quillan/%i$' "$tmp/quillan@.service"
grep -q -- ' -q --strict --json %i.jsonl --html %i.html -C /var/lib/quillan/%i %i$' "$tmp/quillan@.service"
grep -q '^OnCalendar=daily$' "$tmp/quillan@.timer"
cd "$tmp"
# The instances of a server; the timer starts the service of its name.
cp quillan@.service quillan@FILESERV.service
cp quillan@.timer quillan@FILESERV.timer
out=$(SYSTEMD_LOG_LEVEL=notice systemd-analyze verify --man=no \
        "$tmp/quillan@FILESERV.service" "$tmp/quillan@FILESERV.timer" 2>&1) || {
  echo "$out"
  echo "FAIL: systemd-analyze verify"
  exit 1
}
if [ -n "$out" ]; then
  echo "$out"
  echo "FAIL: systemd-analyze verify printed the above"
  exit 1
fi
echo "systemd-analyze verify: quillan@.service and quillan@.timer are fine"
