#!/bin/sh
# The systemd units: systemd-analyze verify finds no fault in quillan@.service
# and quillan@.timer (as instances for a server) with the program they name
# replaced by the built one, nor with the drop-ins of the manual page (the
# example quillan-mail@.service as the service's OnFailure=, and another
# folder for the figures), and systemd-analyze security rates the service's
# sandbox 4.0 or better. The service's ExecStopPost= line, run as systemd
# would run it in a state folder of the test's, gives the day's name to the
# results of a run that wrote them and to no others. Skipped (status 77)
# where systemd-analyze is not installed, except under CI=true, where that
# fails.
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
has_line quillan@.service '^StateDirectory=quillan/%i$'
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
cat >quillan@FILESERV.service.d/metrics.conf <<EOF
[Service]
ReadWritePaths=
ReadWritePaths=-/srv/metrics
ExecStart=
ExecStart=$program -q --strict --json %i.jsonl --html %i.html \\
    --metrics /srv/metrics/quillan_%i.prom -C /var/lib/quillan/%i %i
EOF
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

# The day's results: the ExecStopPost= line with its specifiers expanded as
# systemd expands them (%i, %% and $$), its state folder the test's.
post=$(sed -n 's/^ExecStopPost=//p' quillan@.service)
state=$tmp/state
mkdir "$state"
post=$(printf '%s\n' "$post" | sed -e "s|/var/lib/quillan/%i|$state|g" -e 's/%i/FILESERV/g' \
         -e 's/%%/%/g' -e 's/\$\$/$/g')
# Runs it after a run that ended with status $1.
stop_post() {
  (export EXIT_STATUS="$1" TZ=UTC && eval "$post") || {
    echo "FAIL: ExecStopPost= after status $1"
    exit 1
  }
}
dated() {
  (cd "$state" && ls FILESERV-*.jsonl 2>/dev/null | tr '\n' ' ')
}
echo 'of the 25th' >"$state/FILESERV.jsonl"
touch -d '2026-12-25 23:00 UTC' "$state/FILESERV.jsonl"
for status in 1 2 3 4 7 8; do stop_post $status; done
[ -z "$(dated)" ] || { echo "FAIL: a run that wrote no results gave them a date: $(dated)"; exit 1; }
stop_post 6
echo 'of the 26th' >"$state/new" && touch -d '2026-12-26 01:00 UTC' "$state/new"
mv "$state/new" "$state/FILESERV.jsonl"  # as the next run puts its results in place
stop_post 0
[ "$(dated)" = "FILESERV-2026-12-25.jsonl FILESERV-2026-12-26.jsonl " ] ||
  { echo "FAIL: the dated results are $(dated)"; exit 1; }
[ "$(cat "$state/FILESERV-2026-12-25.jsonl")" = 'of the 25th' ] &&
  [ "$(cat "$state/FILESERV-2026-12-26.jsonl")" = 'of the 26th' ] &&
  [ "$state/FILESERV-2026-12-26.jsonl" -ef "$state/FILESERV.jsonl" ] ||
  { echo "FAIL: a dated name is not that day's results"; exit 1; }
echo 'later on the 26th' >"$state/new" && touch -d '2026-12-26 09:00 UTC' "$state/new"
mv "$state/new" "$state/FILESERV.jsonl"
stop_post 5
[ "$(cat "$state/FILESERV-2026-12-26.jsonl")" = 'later on the 26th' ] ||
  { echo "FAIL: a later run of the day did not give it the day's name"; exit 1; }
echo "ExecStopPost=: the results of each day that wrote them under its date, and no others"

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
