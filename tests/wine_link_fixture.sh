#!/bin/sh
# Links for the Windows host's tests under Wine, which makes none itself:
# made here on the build host's side, Wine shows them as reparse points.
#   wine_link_fixture.sh FOLDER   (FOLDER/tree with real/E.EXE, dirlink, F.EXE)
set -e
rm -rf "$1"
mkdir -p "$1/tree/real"
printf 'VeRsIoN=3.30' > "$1/tree/real/E.EXE"
ln -s real "$1/tree/dirlink"
ln -s real/E.EXE "$1/tree/F.EXE"
