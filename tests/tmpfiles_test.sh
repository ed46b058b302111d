#!/bin/sh
# The clean-up of the dated results: systemd-tmpfiles --clean, under a root
# folder of its own holding tmpfiles.d/quillan.conf and the state folders of
# two servers, removes exactly the dated results older than 90 days, which
# lie beside the latest, and nothing else however old (configuration,
# reference lists, report, latest results, the lock and temporary files,
# names that are nearly those of dated results, a dated result in a folder
# below); a file of the same name in /etc/tmpfiles.d replaces the shipped
# one and its age holds. As root, the same again as an ordinary user
# (nobody) on files of that user. Skipped (status 77) where
# systemd-tmpfiles is not installed, except under CI=true, where that
# fails.
#   tmpfiles_test.sh QUILLAN.CONF
set -eu
conf=$1
if ! command -v systemd-tmpfiles >/dev/null 2>&1; then
  if [ "${CI:-}" = true ]; then
    echo "FAIL: systemd-tmpfiles is not installed (.ci/install-tools --test)"
    exit 1
  fi
  echo "systemd-tmpfiles is not installed: skipped"
  exit 77
fi
# Outside the build folder, which may lie in a folder only its owner enters.
tmp=$(mktemp -d "${TMPDIR:-/tmp}/quillan-tmpfiles.XXXXXX")
trap 'rm -rf "$tmp"' EXIT

# The files of a state folder that must stay, relative to the root; each
# is 400 days old.
kept_files() {
  for server in FS01 FS02; do
    state=var/lib/quillan/$server
    for name in QUILLAN.INI BASE.QLN SAMPLE.QLN OLD.QLN.bak "$server.RPT" "$server.jsonl" \
                "$server.html" notes.txt .quillan.lock ".$server.jsonl.quillan-Ab12Cd" \
                ".$server-2020-01-01.jsonl.quillan-Ab12Cd" "$server-2020-01-01.jsonl.bak" \
                "$server-2020-01-01.JSONL" "$server-2020-1-01.jsonl" "$server-2020-01-01.json" \
                "old/$server-2020-01-01.jsonl" "old-2020-01-01.jsonl.d/x"; do
      echo "$state/$name"
    done
  done
}

# The dated result of server $1 of $2 days ago.
dated() {
  echo "var/lib/quillan/$1/$1-$(date -d "$2 days ago" +%F).jsonl"
}

# Lays out the state folders of two servers below $1, with dated results
# of 1, 89, 91 and 400 days, and the shipped configuration.
lay_out() {
  root=$1
  mkdir -p "$root/usr/lib/tmpfiles.d"
  cp "$conf" "$root/usr/lib/tmpfiles.d/quillan.conf"
  for server in FS01 FS02; do
    mkdir -p "$root/var/lib/quillan/$server"
    for age in 1 89 91 400; do
      touch -d "$age days ago" "$root/$(dated "$server" "$age")"
    done
  done
  for file in $(kept_files); do
    mkdir -p "$root/${file%/*}"
    touch -d "400 days ago" "$root/$file"
  done
  for server in FS01 FS02; do
    touch -d "400 days ago" "$root/var/lib/quillan/$server/old" \
      "$root/var/lib/quillan/$server/old-2020-01-01.jsonl.d"
  done
}

# The regular files below $1, relative to it, sorted.
files_below() {
  (cd "$1" && find var -type f | LC_ALL=C sort)
}

# The files that must be left with dated results of the given ages kept.
expected_after() {
  {
    kept_files
    for server in FS01 FS02; do
      for age in "$@"; do dated "$server" "$age"; done
    done
  } | LC_ALL=C sort
}

# Runs systemd-tmpfiles with arguments $2... as the user $1 ("" for this one).
tmpfiles_as() {
  user=$1
  shift
  if [ -n "$user" ]; then
    setpriv --reuid="$user" --regid="$user" --clear-groups systemd-tmpfiles "$@"
  else
    systemd-tmpfiles "$@"
  fi
}

# The whole check below the root $1, as the user $2.
check_cleaning() {
  root=$1
  user=$2
  lay_out "$root"
  [ -z "$user" ] || chown -R "$user:$user" "$root"
  tmpfiles_as "$user" --clean --root="$root"
  left=$(files_below "$root")
  want=$(expected_after 1 89)
  if [ "$left" != "$want" ]; then
    printf 'left:\n%s\nexpected:\n%s\n' "$left" "$want"
    echo "FAIL: systemd-tmpfiles --clean${user:+ as user $user} with the shipped age"
    exit 1
  fi
  # A drop-in of the same name takes the shipped file's place.
  mkdir -p "$root/etc/tmpfiles.d"
  sed 's/m:90d/m:30d/' "$conf" >"$root/etc/tmpfiles.d/quillan.conf"
  [ -z "$user" ] || chown -R "$user:$user" "$root/etc"
  grep -q 'm:30d' "$root/etc/tmpfiles.d/quillan.conf"
  shown=$(tmpfiles_as "$user" --cat-config --root="$root")
  if ! echo "$shown" | grep -q "^# $root/etc/tmpfiles.d/quillan.conf\$" ||
     echo "$shown" | grep -q 'usr/lib/tmpfiles.d/quillan.conf'; then
    echo "$shown"
    echo "FAIL: /etc/tmpfiles.d/quillan.conf does not replace the shipped file"
    exit 1
  fi
  tmpfiles_as "$user" --clean --root="$root"
  left=$(files_below "$root")
  want=$(expected_after 1)
  if [ "$left" != "$want" ]; then
    printf 'left:\n%s\nexpected:\n%s\n' "$left" "$want"
    echo "FAIL: systemd-tmpfiles --clean${user:+ as user $user} with the age of the drop-in"
    exit 1
  fi
  echo "systemd-tmpfiles --clean${user:+ as user $user}: exactly the old dated results are gone"
}

check_cleaning "$tmp/as-self" ""
if [ "$(id -u)" -eq 0 ]; then
  # nobody: 65534 on Debian, user and group alike.
  mkdir "$tmp/as-nobody"
  chown 65534:65534 "$tmp" "$tmp/as-nobody"
  check_cleaning "$tmp/as-nobody" 65534
fi
