#!/usr/bin/env bash
# The installation, the manual page and the Debian package:
#   install_test.sh CMAKE CPACK BUILD_DIR SOURCE_DIR INSTALL_PREFIX VERSION
# 1. the manual page (as the build fills in VERSION) renders without a
#    single groff warning;
# 2. cmake --install with DESTDIR puts exactly the expected files below the
#    configured prefix and below a prefix given on the command line;
# 3. cpack builds quillan_VERSION_<arch>.deb with the expected control
#    fields, holding exactly the files of an installation to /usr, byte for
#    byte;
# 4. the unpacked binary is stripped, carries the version marker section,
#    and runs: without an argument (banner, status 1), on the shipped
#    example configuration (no diagnostics), on its own folder (it finds
#    its own version), and on the demo.
set -euo pipefail

cmake=$1
cpack=$2
build=$3
source=$4
prefix=$5
version=$6

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# The files below the prefix, one relative path a line, sorted: with the
# README, the documents of doc/ it links and the schema of the results.
expected_files=$({
  printf '%s\n' bin/quillan lib/systemd/system/quillan@.service lib/systemd/system/quillan@.timer \
    lib/tmpfiles.d/quillan.conf share/doc/quillan/README.md share/doc/quillan/examples/QUILLAN.INI \
    share/doc/quillan/examples/SAMPLE.QLN share/doc/quillan/examples/quillan-mail@.service \
    share/doc/quillan/quillan-results.schema.json share/man/man1/quillan.1
  for document in "$source"/doc/*.md; do echo "share/doc/quillan/doc/${document##*/}"; done
} | LC_ALL=C sort)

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
  cmp "$build/quillan.1" "$destdir$where/share/man/man1/quillan.1"
  cmp "$source/README.md" "$destdir$where/share/doc/quillan/README.md"
  for document in "$source"/doc/*.md; do
    cmp "$document" "$destdir$where/share/doc/quillan/doc/${document##*/}"
  done
  grep -qx "ExecStart=$where/bin/quillan -q --strict --json %i.jsonl --html %i.html --metrics /var/lib/prometheus/node-exporter/quillan_%i.prom -C /var/lib/quillan/%i %i" \
    "$destdir$where/lib/systemd/system/quillan@.service" ||
    fail "quillan@.service does not run $where/bin/quillan"
}

echo "== manual page"
grep -q '@[A-Z_]*@' "$build/quillan.1" && fail "$build/quillan.1 has a placeholder left"
grep -q "^\.TH QUILLAN 1 .*\"Quillan $version\"" "$build/quillan.1" ||
  fail "the manual page's title does not name version $version"
warnings=$(groff -man -Tutf8 -ww -z "$build/quillan.1" 2>&1) || fail "groff failed: $warnings"
[ -z "$warnings" ] || fail "groff warns about the manual page:"$'\n'"$warnings"

echo "== cmake --install (configured prefix $prefix, and --prefix /opt/quillan)"
check_install "$tmp/default" ""
check_install "$tmp/opt" /opt/quillan
check_install "$tmp/usr" /usr

echo "== cpack -G DEB"
"$cpack" -G DEB -B "$tmp/package" --config "$build/CPackConfig.cmake" >"$tmp/cpack.log" 2>&1 ||
  { cat "$tmp/cpack.log" >&2; fail "cpack failed"; }
debs=("$tmp"/package/quillan_"$version"_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "no single quillan_${version}_*.deb: ${debs[*]}"
deb=${debs[0]}
echo "${deb##*/}"

field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" = quillan ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version)"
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
# Stripped: no symbol table, no debug information; the marker section kept,
# as the last section with contents, so it lies within the file's last 32 KB.
sections=$(LC_ALL=C readelf -S -W "$quillan")
if echo "$sections" | grep -Eq ' \.(symtab|debug_[a-z]+) '; then
  fail "the packaged binary is not stripped:"$'\n'"$sections"
fi
echo "$sections" | grep -q ' \.note\.quillan ' || fail "the packaged binary has no .note.quillan"
marker=$(LC_ALL=C readelf -p .note.quillan "$quillan" | sed -n 's/^ *\[ *0\] *//; s/\\n$//p')
[ "$marker" = "VeRsIoN=$version" ] || fail "the packaged binary's marker: $marker"
echo "$(wc -c <"$quillan") bytes, stripped, marker $marker"
mkdir "$tmp/empty"
status=0
(cd "$tmp/empty" && "$quillan" >"$tmp/out" 2>"$tmp/err") || status=$?
[ $status -eq 1 ] || fail "without an argument: status $status"
[[ "$(head -n 1 "$tmp/out")" == "Quillan $version "* ]] || fail "banner: $(cat "$tmp/out")"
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

# Its own folder: the survey finds its own version in its own file.
mkdir "$tmp/self"
printf '[DIRECTORIES]\n%s\n[EXTENSIONS]\n.*\n' "$tmp/unpacked/usr/bin" >"$tmp/self/QUILLAN.INI"
(cd "$tmp/self" && "$quillan" SELF >"$tmp/out" 2>"$tmp/err") || true
grep -Eiq "^quillan +[0-9]+ +[0-9.]+ +$version( |\$)" "$tmp/self/SELF.RPT" ||
  { cat "$tmp/self/SELF.RPT" "$tmp/err" >&2; fail "the packaged binary does not find its own version"; }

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
