#!/usr/bin/env python3
"""A reader of path lists that is not Quillan's. It makes a tree of awkward
names and of every kind of entry, beside copies of real system folders, has
quillan take a full snapshot with digests, and checks the list against the
tree with Python's own os.lstat, os.readlink and hashlib: every entry a walk
finds (files, folders, links, FIFOs, sockets, devices), minus the excluded
ones, and nothing else, each with its type, target, mode, owner, group,
size, time and digest. Then it makes fourteen changes, audits, and checks
that each is found by its path with the fields it changed, and nothing else.

    path_list_check.py QUILLAN WORKDIR [FOLDER...]

FOLDERs are real folders to copy into the tree (cp -a); by default /usr/sbin
and /etc where they exist. The format is doc/path-list.md. Fails (status 1)
on any disagreement."""
import datetime
import hashlib
import json
import os
import shutil
import socket
import stat
import subprocess
import sys

ESCAPES = {ord("\\"): b"\\", ord("s"): b" ", ord("t"): b"\t", ord("n"): b"\n", ord("r"): b"\r"}
ROOT = os.geteuid() == 0
EXCLUDES = ["d0/skip", "**/*.tmp"]


def unescape(text: bytes) -> bytes:
    out, i = bytearray(), 0
    while i < len(text):
        c = text[i]
        if c != ord("\\"):
            out.append(c)
            i += 1
        elif text[i + 1] == ord("x"):
            out.append(int(text[i + 2:i + 4], 16))
            i += 4
        else:
            out += ESCAPES[text[i + 1]]
            i += 2
    return bytes(out)


def seconds(text: str) -> int:
    when = datetime.datetime.strptime(text, "%Y-%m-%dT%H:%M:%SZ")
    return int(when.replace(tzinfo=datetime.timezone.utc).timestamp())


def write(path: bytes, data: bytes, mode: int = 0o644, mtime: float = 1e9) -> None:
    with open(path, "wb") as f:
        f.write(data)
    os.chmod(path, mode)
    os.utime(path, (0, mtime))


def make_tree(srv: bytes, real: list) -> None:
    names = [b"TOOL.EXE", b"a name with blanks and more than twelve.EXE", b"tab\there.EXE",
             b"line\nend.EXE", b"cr\rhere.EXE", b"back\\slash.EXE", b"latin1 \xe9t\xe9.EXE",
             b"utf8 \xc3\xa9t\xc3\xa9.EXE", b"c1 \xc2\x85.EXE", b"x=y#z.EXE"]
    for k, name in enumerate(names):
        folder = os.path.join(srv, b"d%d" % (k % 3), b"sub")
        os.makedirs(folder, exist_ok=True)
        write(os.path.join(folder, name), b"MZ VeRsIoN=1.%d\0" % k + bytes(range(256)) * k,
              [0o644, 0o755, 0o4755, 0o600][k % 4], [-2**31, 0, 2**33, 1e9][k % 4])
    # Hidden folders, folders whose names hold a backslash beside their
    # look-alikes, links of every sort, and the other kinds of entry.
    for folder in [b".hidden/.cache", b"a/b", b"a\\b", b"d0/skip/deep", b"kinds"]:
        os.makedirs(os.path.join(srv, folder), exist_ok=True)
    write(os.path.join(srv, b".hidden/.cache/IN.EXE"), b"hidden")
    write(os.path.join(srv, b"a/b/F.EXE"), b"slash")
    write(os.path.join(srv, b"a\\b/F.EXE"), b"backslash")
    write(os.path.join(srv, b"a/b/G.EXE"), b"moved later")
    write(os.path.join(srv, b"d0/skip/deep/X.EXE"), b"excluded")
    write(os.path.join(srv, b"d1/LOG.tmp"), b"excluded")
    kinds = os.path.join(srv, b"kinds")
    os.symlink(b"../d0/sub/TOOL.EXE", os.path.join(kinds, b"to-file"))
    os.symlink(b"../a", os.path.join(kinds, b"to-folder"))
    os.symlink(b"/nowhere/at all", os.path.join(kinds, b"dangling"))
    os.symlink(b"/etc/passwd", os.path.join(kinds, b"out-of-tree"))
    os.mkfifo(os.path.join(kinds, b"fifo"))
    here = os.getcwd()
    os.chdir(kinds)  # a socket's path must be short
    listener = socket.socket(socket.AF_UNIX)
    listener.bind(b"socket")
    listener.close()
    os.chdir(here)
    if ROOT:
        os.mknod(os.path.join(kinds, b"char"), 0o600 | stat.S_IFCHR, os.makedev(1, 3))
        os.mknod(os.path.join(kinds, b"block"), 0o600 | stat.S_IFBLK, os.makedev(7, 200))
    # What the user may not read of a real folder is left out of its copy.
    for k, folder in enumerate(real):
        subprocess.run(["cp", "-a", folder, os.path.join(srv, b"real%d" % k).decode()],
                       stderr=subprocess.DEVNULL)


def excluded(below: bytes) -> bool:
    return below == b"d0/skip" or below.startswith(b"d0/skip/") or below.endswith(b".tmp")


def walk(srv: bytes) -> dict:
    """Every entry below srv as a full survey finds it: {below: lstat}."""
    found = {b".": os.lstat(srv)}
    pending = [b""]
    while pending:
        below = pending.pop()
        with os.scandir(os.path.join(srv, below) if below else srv) as entries:
            for entry in entries:
                path = below + b"/" + entry.name if below else entry.name
                if excluded(path):
                    continue
                found[path] = entry.stat(follow_symlinks=False)
                if entry.is_dir(follow_symlinks=False):
                    pending.append(path)
    return found


TYPES = [(stat.S_ISDIR, b"folder"), (stat.S_ISLNK, b"link"), (stat.S_ISFIFO, b"fifo"),
         (stat.S_ISSOCK, b"socket"), (stat.S_ISCHR, b"char"), (stat.S_ISBLK, b"block")]


def type_of(st) -> bytes:
    for test, name in TYPES:
        if test(st.st_mode):
            return name
    return b"file"


def digest_of(path: bytes):
    try:
        with open(path, "rb") as f:
            return hashlib.sha256(f.read()).hexdigest().encode()
    except OSError:
        return None  # the snapshot says it could not read it


def check_entry(srv: bytes, below: bytes, fields: dict, st, failures: list) -> None:
    path = os.path.join(srv, below) if below != b"." else srv
    kind = type_of(st)
    checks = [(b"type", None if kind == b"file" else kind), (b"mode", b"%04o" % (st.st_mode & 0o7777)),
              (b"owner", str(st.st_uid).encode()), (b"group", str(st.st_gid).encode())]
    if kind == b"file":
        checks += [(b"size", str(st.st_size).encode())]
        digest = digest_of(path)
        if digest is not None:
            checks.append((b"sha256", digest))
    else:
        checks += [(b"size", None), (b"sha256", None), (b"version", None)]
    if kind == b"link":
        checks.append((b"target", os.readlink(path)))
    if kind in (b"char", b"block"):
        checks.append((b"device", b"%d,%d" % (os.major(st.st_rdev), os.minor(st.st_rdev))))
    for key, value in checks:
        got = fields.get(key)
        if key == b"target" and got is not None:
            got = unescape(got)
        if got != value:
            failures.append("%r: %s %r, the entry is %r" % (below, key.decode(), got, value))
    if seconds(fields[b"mtime"].decode()) != int(st.st_mtime):
        failures.append("%r: mtime %r, the entry has %d" % (below, fields[b"mtime"], st.st_mtime))


def run(quillan: str, work: bytes, *args: str) -> subprocess.CompletedProcess:
    command = [quillan] + [a for x in EXCLUDES for a in ("--exclude", x)] + list(args)
    return subprocess.run(command, cwd=work, capture_output=True, env=dict(os.environ, TZ="UTC"))


def check_snapshot(quillan: str, work: bytes, srv: bytes, failures: list) -> int:
    done = run(quillan, work, "--snapshot", "BASE", "--digest", "--force")
    if done.returncode != 0:
        failures.append("snapshot failed: %d %s" % (done.returncode, done.stderr.decode(errors="replace")))
        return 0
    with open(os.path.join(work, b"BASE.QLN"), "rb") as f:
        lines = f.read().split(b"\n")
    if lines[0] != b"# quillan reference list 3":
        failures.append("first line %r" % lines[0])
    listed = {}
    for line in lines[1:]:
        if not line or line.startswith(b"#"):
            continue
        fields = dict(field.split(b"=", 1) for field in line.split(b" "))
        below = unescape(fields[b"file"])
        if below in listed:
            failures.append("two entries of %r" % below)
        listed[below] = fields
    found = walk(srv)
    for below in sorted(set(found) - set(listed)):
        failures.append("no entry for %r" % below)
    for below in sorted(set(listed) - set(found)):
        failures.append("an entry for %r, which the walk does not find" % below)
    for below in sorted(set(found) & set(listed)):
        check_entry(srv, below, listed[below], found[below], failures)
    return len(listed)


def make_changes(srv: bytes) -> dict:
    """The fourteen changes; what an audit must say of each path."""
    tool = os.path.join(srv, b"d0/sub/TOOL.EXE")
    real = sorted(p for p in walk(srv) if p.startswith(b"real0/") and stat.S_ISREG(os.lstat(os.path.join(srv, p)).st_mode))
    a, b, c, d, e, f, g = real[:7]
    expected = {}

    def content(below: bytes, data: bytes, keep_time: bool) -> None:
        path = os.path.join(srv, below)
        st = os.lstat(path)
        with open(path, "r+b") as out:
            out.write(data)
            out.truncate(len(data))
        if keep_time:
            os.utime(path, ns=(st.st_atime_ns, st.st_mtime_ns))

    st = os.lstat(os.path.join(srv, a))
    with open(os.path.join(srv, a), "rb") as inp:
        data = bytearray(inp.read())
    data[0] ^= 0xFF
    content(a, bytes(data), True)
    expected[a] = ("deviates", ["sha256"])
    os.chmod(os.path.join(srv, b), os.lstat(os.path.join(srv, b)).st_mode & 0o7777 | stat.S_ISUID)
    expected[b] = ("deviates", ["mode"])
    os.remove(os.path.join(srv, c))
    expected[c] = ("missing", [])
    write(os.path.join(srv, b"d1/sub/ADDED.EXE"), b"new")
    expected[b"d1/sub/ADDED.EXE"] = ("unexpected", [])
    size = os.lstat(os.path.join(srv, d)).st_size
    content(d, b"", False) if size > 0 else content(d, b"x", False)
    os.utime(os.path.join(srv, d), (0, 2e9))
    expected[d] = ("deviates", ["mtime", "sha256", "size"])
    os.rename(os.path.join(srv, e), os.path.join(srv, e + b".renamed"))
    expected[e] = ("missing", [])
    expected[e + b".renamed"] = ("unexpected", [])
    if ROOT:
        os.lchown(os.path.join(srv, f), 1234, -1)
        expected[f] = ("deviates", ["owner"])
    os.utime(os.path.join(srv, g), (0, os.lstat(os.path.join(srv, g)).st_mtime + 3600))
    expected[g] = ("deviates", ["mtime"])
    os.remove(os.path.join(srv, b"kinds/to-file"))
    os.symlink(b"../d1/sub/tab\there.EXE", os.path.join(srv, b"kinds/to-file"))
    expected[b"kinds/to-file"] = ("deviates", ["target"])
    st = os.lstat(tool)
    with open(tool, "r+b") as out:
        out.write(b"MZ VeRsIoN=2.1 upgraded\0")
    os.utime(tool, ns=(st.st_atime_ns, st.st_mtime_ns))
    expected[b"d0/sub/TOOL.EXE"] = ("deviates", ["sha256", "size", "version"])
    write(os.path.join(srv, b".hidden/.cache/NEW.EXE"), b"sneaky")
    expected[b".hidden/.cache/NEW.EXE"] = ("unexpected", [])
    os.chmod(os.path.join(srv, b"a"), 0o757)
    expected[b"a"] = ("deviates", ["mode"])
    os.remove(os.path.join(srv, b"d1/sub/utf8 \xc3\xa9t\xc3\xa9.EXE"))
    os.mkfifo(os.path.join(srv, b"d1/sub/utf8 \xc3\xa9t\xc3\xa9.EXE"))
    expected[b"d1/sub/utf8 \xc3\xa9t\xc3\xa9.EXE"] = ("deviates", ["type"])
    os.rename(os.path.join(srv, b"a/b/G.EXE"), os.path.join(srv, b"a\\b/G.EXE"))
    expected[b"a/b/G.EXE"] = ("missing", [])
    expected[b"a\\b/G.EXE"] = ("unexpected", [])
    return expected


def check_changes(quillan: str, work: bytes, srv: bytes, failures: list) -> int:
    with open(os.path.join(work, b"QUILLAN.INI"), "ab") as f:
        f.write(b"[PRODUCTS]\nBASE\n")
    expected = make_changes(srv)
    done = run(quillan, work, "-q", "--strict", "--json", "results.jsonl", "AUDIT")
    if done.returncode != 6:
        failures.append("audit status %d: %s" % (done.returncode, done.stderr.decode(errors="replace")))
    prefix = srv.decode(errors="surrogateescape") + "/"
    said = {}
    with open(os.path.join(work, b"results.jsonl"), "rb") as f:
        for line in f:
            record = json.loads(line)
            if record.get("verdict") in (None, "ok"):
                continue
            path = record["path"].encode(errors="surrogateescape")
            if "path_base64" in record:
                import base64
                path = base64.b64decode(record["path_base64"])
            below = path[len(prefix):]
            said[below] = (record["verdict"], sorted(record.get("differs", [])))
    for below in sorted(set(expected) | set(said)):
        if expected.get(below) != said.get(below):
            failures.append("%r: expected %r, the audit said %r" % (below, expected.get(below), said.get(below)))
    return len(expected)


def main() -> int:
    quillan, work = sys.argv[1], sys.argv[2].encode()
    real = sys.argv[3:] or [p for p in ("/usr/sbin", "/etc") if os.path.isdir(p)]
    shutil.rmtree(work, ignore_errors=True)
    srv = os.path.join(work, b"srv")
    os.makedirs(srv)
    make_tree(srv, real)
    with open(os.path.join(work, b"QUILLAN.INI"), "wb") as f:
        f.write(b"[DIRECTORIES]\n" + srv + b" /S\n[EXTENSIONS]\n.*\n")
    failures = []
    entries = check_snapshot(quillan, work, srv, failures)
    changes = check_changes(quillan, work, srv, failures) if not failures else 0
    for failure in failures[:50]:
        print(failure)
    print("%d entries checked, %d changes audited, %d failures" % (entries, changes, len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
