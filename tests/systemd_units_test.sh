#!/bin/sh
# The systemd units: systemd-analyze verify finds no fault in quillan@.service
# and quillan@.timer (as instances for a server) with the program they name
# replaced by the built one, nor in the example quillan-mail@.service as the
# service's OnFailure=, and systemd-analyze security rates the service's
# sandbox 4.0 or better. Skipped (status 77) where systemd-analyze is not
# installed, except under CI=true, where that fails.
#   systemd_units_test.sh UNIT_FOLDER BUILT_PROGRAM
set -eu
units=$1
program=$2
if ! command -v systemd-analyze >/dev/null 2>&1; then
  if [ "${CI:-}" = true ]; then
    echo "FAIL: systemd-analyze is not installed (.ci/install-tools --test)"
    exit 1
  fi
  echo "systemd-analyze is not installed: skipped"
  exit 77
fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
sed "s|^ExecStart=[^ ]*|ExecStart=$program|" "$units/quillan@.service" >"$tmp/quillan@.service"
cp "$units/quillan@.timer" "$tmp/quillan@.timer"
# A line of a unit, whole (a basic regular expression).
has_line() {
  grep -q -- "$2" "$tmp/$1" || {
    echo "FAIL: $1 has no line $2"
    exit 1
  }
}
has_line quillan@.service '^StateDirectory=quillan/%i quillan/%i/history$'
has_line quillan@.service '^StateDirectoryMode=0700$'
has_line quillan@.service '^UMask=0077$'
has_line quillan@.service ' -q --strict --json %i.jsonl --html %i.html --metrics /var/lib/prometheus/node-exporter/quillan_%i.prom -C /var/lib/quillan/%i %i$'
has_line quillan@.service '^ReadWritePaths=-/var/lib/prometheus/node-exporter$'
has_line quillan@.timer '^OnCalendar=daily$'
cd "$tmp"
# The instances of a server; the timer starts the service of its name, and
# the drop-in of the manual page has the example mail a failed run.
cp quillan@.service quillan@FILESERV.service
cp quillan@.timer quillan@FILESERV.timer
cp "$units/quillan-mail@.service" quillan-mail@FILESERV.service
mkdir quillan@FILESERV.service.d
printf '[Unit]\nOnFailure=quillan-mail@%%i.service\n' >quillan@FILESERV.service.d/mail.conf
out=$(SYSTEMD_LOG_LEVEL=notice systemd-analyze verify --man=no \
        "$tmp/quillan@FILESERV.service" "$tmp/quillan@FILESERV.timer" \
        "$tmp/quillan-mail@FILESERV.service" 2>&1) || {
  echo "$out"
  echo "FAIL: systemd-analyze verify"
  exit 1
}
if [ -n "$out" ]; then
  echo "$out"
  echo "FAIL: systemd-analyze verify printed the above"
  exit 1
fi
echo "systemd-analyze verify: quillan@.service, quillan@.timer and quillan-mail@.service are fine"

# The sandbox's rating: the overall exposure, 0.0 (safest) to 10.0, at 4.0
# or below. Files are read as root with CAP_DAC_READ_SEARCH, so the points
# for the user and for overriding permissions stay.
out=$(systemd-analyze security --offline=true --no-pager "$tmp/quillan@FILESERV.service" 2>&1) || {
  echo "$out"
  echo "FAIL: systemd-analyze security"
  exit 1
}
exposure=$(echo "$out" | sed -n 's/^.*Overall exposure level for quillan@FILESERV.service: \([0-9][0-9]*\.[0-9]\) .*$/\1/p')
if [ -z "$exposure" ]; then
  echo "$out"
  echo "FAIL: systemd-analyze security printed no overall exposure level"
  exit 1
fi
if ! awk -v e="$exposure" 'BEGIN { exit !(e <= 4.0) }'; then
  echo "$out"
  echo "FAIL: the service's exposure is $exposure, above 4.0"
  exit 1
fi
echo "systemd-analyze security: quillan@.service has an exposure of $exposure (4.0 or better)"
