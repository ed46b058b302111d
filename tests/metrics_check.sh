#!/bin/sh
# A metrics file as Prometheus's own tools read it: promtool check metrics
# finds no fault in it, and the node exporter's textfile collector, started
# on a free loopback port for the file's folder with every other collector
# off, reads it without error and serves every expected series with its
# value. The exporter is stopped whatever the outcome.
#   metrics_check.sh FILE.prom [--only=PREFIX] EXPECTED...
# An EXPECTED argument is a sample line (name{label="value",...} value); one
# starting with @ names a file of such lines; with --only=PREFIX every
# series served whose name starts with PREFIX must be expected (see
# tests/metrics_served.py).
# The exporter reads every .prom file in the folder: give the file one of its
# own. Skipped (status 77) where promtool, prometheus-node-exporter or
# python3 is missing, except under CI=true, where that fails. PYTHON names
# the python3 to use.
set -eu
file=$1
shift
here=$(cd "$(dirname "$0")" && pwd)
python=${PYTHON:-python3}

for tool in promtool prometheus-node-exporter "$python"; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    if [ "${CI:-}" = true ]; then
      echo "FAIL: $tool is not installed (.ci/install-tools --test)"
      exit 1
    fi
    echo "$tool is not installed: skipped"
    exit 77
  fi
done

if ! out=$(promtool check metrics <"$file" 2>&1); then
  echo "$out"
  echo "FAIL: promtool check metrics $file"
  exit 1
fi
[ -z "$out" ] || echo "$out"
echo "promtool check metrics: $file is fine"

folder=$(cd "$(dirname "$file")" && pwd)
tmp=$(mktemp -d)
exporter=
stop_exporter() {
  if [ -n "$exporter" ]; then
    kill "$exporter" 2>/dev/null || true
    wait "$exporter" 2>/dev/null || true
    exporter=
  fi
}
trap 'stop_exporter; rm -rf "$tmp"' EXIT
trap 'exit 1' INT TERM HUP

# A port the system has just handed out is free, unless another program
# takes it in the instant between: then the exporter ends and another try
# follows.
free_port() {
  "$python" -c 'import socket
s = socket.socket()
s.bind(("127.0.0.1", 0))
print(s.getsockname()[1])'
}

for try in 1 2 3; do
  port=$(free_port)
  prometheus-node-exporter --web.listen-address="127.0.0.1:$port" \
    --web.disable-exporter-metrics --collector.disable-defaults --collector.textfile \
    --collector.textfile.directory="$folder" >"$tmp/exporter.log" 2>&1 &
  exporter=$!
  status=0
  "$python" "$here/metrics_served.py" "http://127.0.0.1:$port/metrics" "$exporter" "$@" \
    "node_textfile_scrape_error 0" || status=$?
  stop_exporter
  [ $status -eq 3 ] || break
  echo "the exporter ended before it answered (try $try):"
  cat "$tmp/exporter.log"
done
if [ $status -ne 0 ]; then
  echo "the exporter's log:"
  cat "$tmp/exporter.log"
  echo "FAIL: the node exporter does not serve $file as expected"
  exit 1
fi
echo "prometheus-node-exporter: serves every expected series of $file"
