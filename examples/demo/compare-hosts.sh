#!/bin/sh
# The demo audit by the POSIX build and by the Windows build under Wine:
# the same report and the same console output but for the line ends (CR LF
# on Windows, on every line). Then quillan.exe surveys its own folder and
# must find its own version (the one the POSIX build's banner names) in its
# own file.
# Usage: sh examples/demo/compare-hosts.sh path/to/quillan path/to/quillan.exe
# Run inside a Wine session (cmake/wine-session.sh).
set -eu
absolute() { case $1 in /*) echo "$1" ;; *) echo "$(pwd)/$1" ;; esac; }
posix=$(absolute "$1")
windows=$(absolute "$2")
here=$(cd "$(dirname "$0")" && pwd)
runner=$(cd "$here/../../cmake" && pwd)/wine-run.sh
work=$(mktemp -d "${TMPDIR:-/tmp}/quillan-hosts.XXXXXX")
trap 'rm -rf "$work"' EXIT

sh "$here/run.sh" "$posix" > "$work/posix.out" 2> "$work/posix.err"
cp "$here/DEMO.RPT" "$work/posix.RPT"
QUILLAN_RUNNER=$runner TZ=${TZ:-UTC} sh "$here/run.sh" "$windows" > "$work/windows.out" 2> "$work/windows.err"
cp "$here/DEMO.RPT" "$work/windows.RPT"
rm -f "$here/DEMO.RPT"

count() { tr -cd "$1" < "$2" | wc -c; }
for kind in RPT out err; do
  file=$work/windows.$kind
  tr -d '\r' < "$file" > "$file.lf"
  if ! cmp -s "$work/posix.$kind" "$file.lf"; then
    echo "FAIL: the Windows build's $kind differs from the POSIX build's:"
    diff "$work/posix.$kind" "$file.lf" || true
    exit 1
  fi
  # (run.sh's own line before the report has a bare LF)
  [ $kind = out ] && lines=$(($(count '\n' "$file") - 1)) || lines=$(count '\n' "$file")
  if [ "$(count '\r' "$file")" -ne "$lines" ]; then
    echo "FAIL: not every line of the Windows build's $kind ends in CR LF"
    exit 1
  fi
done
echo "ok: the demo report, standard output and standard error match but for CR LF"

# The program's own version, from its own file.
folder=$(dirname "$windows")
mkdir "$work/self"
printf '[DIRECTORIES]\nZ:%s\n[EXTENSIONS]\n.EXE\n' "$folder" > "$work/self/QUILLAN.INI"
(cd "$work/self" && "$runner" "$windows" SELF > /dev/null 2>&1) || true
version=$("$posix" --version | sed -n '1s/^Quillan \([^ ]*\) .*/\1/p')
if ! tr -d '\r' < "$work/self/SELF.RPT" | grep -Eiq "^quillan\.exe +[0-9]+ +[0-9.]+ +$version"; then
  echo "FAIL: quillan.exe does not find its own version $version:"
  cat "$work/self/SELF.RPT" 2>/dev/null || echo "(no report)"
  exit 1
fi
echo "ok: quillan.exe finds its own version $version in its own file"
