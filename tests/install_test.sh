#!/usr/bin/env bash
# The installation, the manual page and the Debian package:
#   install_test.sh CMAKE CPACK BUILD_DIR SOURCE_DIR INSTALL_PREFIX
# 1. the manual page renders without a single groff warning;
# 2. cmake --install with DESTDIR puts exactly the expected files below the
#    configured prefix and below a prefix given on the command line;
# 3. cpack builds quillan_3.00_<arch>.deb with the expected control fields,
#    holding exactly the files of an installation to /usr, byte for byte;
# 4. the unpacked binary runs: without an argument (banner, status 1), on
#    the shipped example configuration (no diagnostics), and on the demo.
set -euo pipefail

cmake=$1
cpack=$2
build=$3
source=$4
prefix=$5

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# The files below the prefix, one relative path a line, sorted.
expected_files="bin/quillan
lib/systemd/system/quillan@.service
lib/systemd/system/quillan@.timer
share/doc/quillan/README.md
share/doc/quillan/examples/QUILLAN.INI
share/doc/quillan/examples/SAMPLE.QLN
share/doc/quillan/quillan-results.schema.json
share/man/man1/quillan.1"

# Regular files and links below $1, relative to it, sorted.
list_files() {
  (cd "$1" && find . \( -type f -o -type l \) | sed 's|^\./||' | LC_ALL=C sort)
}

# Installs into DESTDIR $1 with the prefix $2 ("" for the configured one) and
# checks that exactly the expected files arrive, below that prefix only.
check_install() {
  local destdir=$1 where=$2
  local args=()
  [ -n "$where" ] && args=(--prefix "$where")
  DESTDIR=$destdir "$cmake" --install "$build" "${args[@]}" >"$tmp/install.log" 2>&1 ||
    { cat "$tmp/install.log" >&2; fail "cmake --install ${args[*]} failed"; }
  [ -n "$where" ] || where=$prefix
  local all below
  all=$(list_files "$destdir")
  below=$(list_files "$destdir$where")
  [ "$below" = "$expected_files" ] ||
    fail "installed below $where:"$'\n'"$below"$'\n'"expected:"$'\n'"$expected_files"
  [ "$(echo "$all" | wc -l)" -eq "$(echo "$below" | wc -l)" ] ||
    fail "files installed outside $where:"$'\n'"$all"
  [ -x "$destdir$where/bin/quillan" ] || fail "$where/bin/quillan is not executable"
  cmp "$source/doc/quillan.1" "$destdir$where/share/man/man1/quillan.1"
  cmp "$source/README.md" "$destdir$where/share/doc/quillan/README.md"
  grep -qx "ExecStart=$where/bin/quillan -q --strict --json %i.jsonl --html %i.html -C /var/lib/quillan/%i %i" \
    "$destdir$where/lib/systemd/system/quillan@.service" ||
    fail "quillan@.service does not run $where/bin/quillan"
}

echo "== manual page"
warnings=$(groff -man -Tutf8 -ww -z "$source/doc/quillan.1" 2>&1) || fail "groff failed: $warnings"
[ -z "$warnings" ] || fail "groff warns about doc/quillan.1:"$'\n'"$warnings"

echo "== cmake --install (configured prefix $prefix, and --prefix /opt/quillan)"
check_install "$tmp/default" ""
check_install "$tmp/opt" /opt/quillan
check_install "$tmp/usr" /usr

echo "== cpack -G DEB"
"$cpack" -G DEB -B "$tmp/package" --config "$build/CPackConfig.cmake" >"$tmp/cpack.log" 2>&1 ||
  { cat "$tmp/cpack.log" >&2; fail "cpack failed"; }
debs=("$tmp"/package/quillan_3.00_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "no single quillan_3.00_*.deb: ${debs[*]}"
deb=${debs[0]}
echo "${deb##*/}"

field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" = quillan ] || fail "Package: $(field Package)"
[ "$(field Version)" = 3.00 ] || fail "Version: $(field Version)"
[ "$(field Section)" = admin ] || fail "Section: $(field Section)"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
[ -n "$(field Description)" ] || fail "no Description"
[[ "$(field Depends)" == *libc6* ]] || fail "Depends: $(field Depends)"

# Every regular file of the package, as the package lists it.
contents=$(dpkg-deb --contents "$deb")
echo "$contents"
if echo "$contents" | grep -qv '^[-d]'; then fail "the package holds other than files and folders"; fi
packaged=$(echo "$contents" | awk '/^-/ { print $NF }' | sed 's|^\./||' | LC_ALL=C sort)
[ "$packaged" = "$(echo "$expected_files" | sed 's|^|usr/|')" ] ||
  fail "the package holds:"$'\n'"$packaged"
dpkg-deb -x "$deb" "$tmp/unpacked"
diff -r "$tmp/usr" "$tmp/unpacked" || fail "the package differs from the installed files"

echo "== the unpacked binary"
quillan=$tmp/unpacked/usr/bin/quillan
mkdir "$tmp/empty"
status=0
(cd "$tmp/empty" && "$quillan" >"$tmp/out" 2>"$tmp/err") || status=$?
[ $status -eq 1 ] || fail "without an argument: status $status"
[[ "$(head -n 1 "$tmp/out")" == "Quillan 3.00 "* ]] || fail "banner: $(cat "$tmp/out")"
[ "$(cat "$tmp/err")" = "Syntax: QUILLAN ServerName" ] || fail "usage: $(cat "$tmp/err")"

# The shipped example configuration and reference file read without a
# single diagnostic.
mkdir "$tmp/example"
cp "$tmp/unpacked/usr/share/doc/quillan/examples/"* "$tmp/example/"
status=0
(cd "$tmp/example" && "$quillan" EXAMPLE >"$tmp/out" 2>"$tmp/err") || status=$?
[ $status -eq 0 ] || { cat "$tmp/out" "$tmp/err" >&2; fail "example: status $status"; }
if grep -e 'Problem with' -e 'not ok' -e 'not found' "$tmp/err"; then
  fail "the example configuration gives diagnostics"
fi

# The demo, in a copy of its folder (the demo sets its files' dates itself).
demo=$source/examples/demo
if [ -f "$demo/QUILLAN.INI" ]; then
  cp -R "$demo" "$tmp/demo"
  find "$tmp/demo" -name '*.RPT' -delete
  status=0
  if [ -f "$tmp/demo/run.sh" ]; then
    (cd "$tmp/demo" && sh ./run.sh "$quillan" >"$tmp/out" 2>"$tmp/err") || status=$?
  else
    (cd "$tmp/demo" && "$quillan" DEMO >"$tmp/out" 2>"$tmp/err") || status=$?
  fi
  [ $status -eq 0 ] || { cat "$tmp/out" "$tmp/err" >&2; fail "demo: status $status"; }
  [ -n "$(find "$tmp/demo" -name '*.RPT' -type f)" ] ||
    { cat "$tmp/out" "$tmp/err" >&2; fail "the demo wrote no report"; }
  echo "demo: status 0, $(cd "$tmp/demo" && find . -name '*.RPT' -type f) written"
else
  echo "demo: examples/demo/QUILLAN.INI not there yet"
fi
echo "PASS"
