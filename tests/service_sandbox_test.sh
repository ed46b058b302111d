#!/bin/sh
# The audit within the limits quillan@.service sets, as far as they can be
# set without systemd: as root with no capability but CAP_DAC_READ_SEARCH
# (and no new privileges), the surveyed tree mounted read-only, /proc
# holding the process's own part alone (ProtectProc=invisible,
# ProcSubset=pid) and the umask 0077. The run reads another user's file that
# only its owner may read, in a folder only its owner may enter, also
# through a link (opened by /proc/self/fd), writes its new results 0600 but
# keeps the mode of a file it replaces (0644), writes its figures for the
# exporter 0644 in a folder of their own, and on a second run replaces them
# all; no access time changes. Every system call of
# both runs is one that the service's filter lets through, as
# systemd-analyze syscall-filter expands @system-service, @privileged and
# @resources, but fchown, which the filter refuses with EPERM (the
# replaced files stay root's, as they were).
# Skipped (status 77) unless root; where strace, unshare, setpriv or
# systemd-analyze is missing too, except under CI=true, where that fails.
#   service_sandbox_test.sh BUILT_PROGRAM
set -eu
program=$1
if [ "$(id -u)" -ne 0 ]; then
  echo "not root (mount namespaces, capabilities): skipped"
  exit 77
fi
for tool in strace unshare setpriv systemd-analyze; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    if [ "${CI:-}" = true ]; then
      echo "FAIL: $tool is not installed (.ci/install-tools --test)"
      exit 1
    fi
    echo "$tool is not installed: skipped"
    exit 77
  fi
done
tmp=$(mktemp -d "${TMPDIR:-/tmp}/quillan-sandbox.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
chmod 0755 "$tmp"

# The surveyed tree, nobody's (65534), and the state folder, root's.
tree=$tmp/tree
mkdir -p "$tree/secret" "$tmp/state" "$tmp/metrics"
printf 'Version 1.00\n' >"$tree/PUBLIC.EXE"
printf 'Version 2.00\n' >"$tree/secret/HIDDEN.EXE"
ln -s secret/HIDDEN.EXE "$tree/LINKED.EXE"
chown -R 65534:65534 "$tree"
chmod 0700 "$tree/secret"
chmod 0600 "$tree/secret/HIDDEN.EXE"
touch -a -d '2001-01-01 00:00' "$tree/PUBLIC.EXE" "$tree/secret/HIDDEN.EXE"
chmod 0700 "$tmp/state"
(umask 022 && : >>"$tmp/state/FS.html")
printf '[DIRECTORIES]\n%s /S\n[EXTENSIONS]\n.EXE\n[PRODUCTS]\n[OURFILES]\nPUBLIC.EXE 1 01.01.80 1.00\n' \
  "$tree" >"$tmp/state/QUILLAN.INI"

# Two runs in the sandbox, their system calls in $tmp/calls.*.
unshare --mount --pid --fork sh -c '
  set -e
  umount -l /proc
  mount -t proc -o hidepid=invisible,subset=pid proc /proc
  mount --bind "$1" "$1"
  mount -o remount,ro,bind "$1"
  for run in 1 2; do
    status=0
    setpriv --bounding-set=-all,+dac_read_search --inh-caps=-all --no-new-privs \
      sh -c "umask 0077; exec strace -f -qq -o \"\$1\" \"\$2\" -q --strict --json FS.jsonl \
             --html FS.html --metrics \"\$4\" -C \"\$3\" FS" \
        sh "$2/calls.$run" "$3" "$2/state" "$2/metrics/quillan_FS.prom" || status=$?
    echo "run $run: status $status"
    [ $status -eq 6 ]
  done' sh "$tree" "$tmp" "$program" >"$tmp/runs.log" 2>&1 || {
  cat "$tmp/runs.log"
  echo "FAIL: the audit in the sandbox did not end with status 6 twice"
  exit 1
}

fail() {
  echo "FAIL: $*"
  exit 1
}
for name in PUBLIC.EXE secret/HIDDEN.EXE LINKED.EXE; do
  grep -q "\"path\":\"$tree/$name\"" "$tmp/state/FS.jsonl" || fail "the results lack $name"
done
for file in FS.jsonl FS.RPT; do
  [ "$(stat -c %a "$tmp/state/$file")" = 600 ] || fail "$file is not 0600"
done
[ "$(stat -c %a "$tmp/state/FS.html")" = 644 ] || fail "FS.html, replaced, is not 0644 as it was"
[ "$(stat -c %a "$tmp/metrics/quillan_FS.prom")" = 644 ] || fail "the figures are not 0644"
grep -q '^quillan_last_run_exit_status{server="FS"} 6$' "$tmp/metrics/quillan_FS.prom" ||
  fail "the figures lack the run's status"
[ -s "$tmp/state/FS.html" ] || fail "FS.html was not written"

grep -q 'rename(' "$tmp/calls.2" || fail "the second run replaced no file"
for file in "$tree/PUBLIC.EXE" "$tree/secret/HIDDEN.EXE"; do
  [ "$(stat -c %X "$file")" = "$(date -d '2001-01-01 00:00' +%s)" ] ||
    fail "the access time of $file changed"
done

# The calls a filter group names, its groups expanded.
calls_of() {
  systemd-analyze syscall-filter --no-pager "$1" | sed -n '2,$ { s/^ *//; /^#/d; /^$/d; p; }' |
    while read -r call; do
      case $call in
        @*) calls_of "$call" ;;
        *) echo "$call" ;;
      esac
    done
}
calls_of @system-service | LC_ALL=C sort -u >"$tmp/allowed"
{ calls_of @privileged; calls_of @resources; } | LC_ALL=C sort -u >"$tmp/denied"
sed -n 's/^[0-9]* *\([a-z0-9_]*\)(.*/\1/p' "$tmp/calls.1" "$tmp/calls.2" | LC_ALL=C sort -u >"$tmp/used"
[ -s "$tmp/used" ] || fail "strace recorded no call"
outside=$(LC_ALL=C comm -23 "$tmp/used" "$tmp/allowed")
refused=$(LC_ALL=C comm -12 "$tmp/used" "$tmp/denied" | grep -vx fchown || true)
[ -z "$outside" ] || fail "calls outside @system-service: $(echo $outside)"
[ -z "$refused" ] || fail "calls of @privileged or @resources: $(echo $refused)"
echo "the audit runs in the service's sandbox: $(wc -l <"$tmp/used") system calls, all let through"
