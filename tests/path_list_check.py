#!/usr/bin/env python3
"""A reader of path lists that is not Quillan's: it makes a tree of awkward
names, has quillan take a snapshot with digests, and checks every entry of
the list against the files themselves with Python's own os.stat and hashlib.

    path_list_check.py QUILLAN WORKDIR

The format is doc/path-list.md. Fails (status 1) on any entry that does not
name a file of the tree, or on any field that disagrees with it."""
import datetime
import hashlib
import os
import shutil
import subprocess
import sys

ESCAPES = {ord("\\"): b"\\", ord("s"): b" ", ord("t"): b"\t", ord("n"): b"\n", ord("r"): b"\r"}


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


def make_tree(root: bytes) -> list:
    names = [b"TOOL.EXE", b"a name with blanks and more than twelve.EXE", b"tab\there.EXE",
             b"line\nend.EXE", b"cr\rhere.EXE", b"back\\slash.EXE", b"latin1 \xe9t\xe9.EXE",
             b"utf8 \xc3\xa9t\xc3\xa9.EXE", b"c1 \xc2\x85.EXE", b"x=y#z.EXE"]
    made = []
    for k, name in enumerate(names):
        folder = os.path.join(root, b"srv", b"d%d" % (k % 3), b"sub")
        os.makedirs(folder, exist_ok=True)
        path = os.path.join(folder, name)
        with open(path, "wb") as f:
            f.write(b"MZ VeRsIoN=1.%d\0" % k + bytes(range(256)) * k)
        os.utime(path, (0, [-2**31, 0, 2**33, 1e9][k % 4]))
        os.chmod(path, [0o644, 0o755, 0o4755, 0o600][k % 4])
        made.append(path)
    return made


def main() -> int:
    quillan, work = sys.argv[1], sys.argv[2].encode()
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    made = make_tree(work)
    with open(os.path.join(work, b"QUILLAN.INI"), "wb") as f:
        f.write(b"[DIRECTORIES]\nsrv /S\n[EXTENSIONS]\n.EXE\n")
    run = subprocess.run([quillan, "--snapshot", "BASE", "--digest"], cwd=work,
                         capture_output=True, env=dict(os.environ, TZ="UTC"))
    if run.returncode != 0:
        print("snapshot failed:", run.returncode, run.stderr.decode(errors="replace"))
        return 1
    with open(os.path.join(work, b"BASE.QLN"), "rb") as f:
        lines = f.read().split(b"\n")
    failures, seen = [], set()
    if lines[0] != b"# quillan reference list 2":
        failures.append("first line %r" % lines[0])
    for line in lines[1:]:
        if not line or line.startswith(b"#"):
            continue
        fields = dict(field.split(b"=", 1) for field in line.split(b" "))
        path = os.path.join(work, unescape(fields[b"dir"]), unescape(fields[b"file"]))
        seen.add(path)
        if not os.path.isfile(path):
            failures.append("no file %r" % path)
            continue
        st = os.stat(path)
        with open(path, "rb") as f:
            digest = hashlib.sha256(f.read()).hexdigest().encode()
        checks = [(b"size", str(st.st_size).encode()), (b"sha256", digest),
                  (b"mode", b"%04o" % (st.st_mode & 0o7777)),
                  (b"owner", str(st.st_uid).encode()), (b"group", str(st.st_gid).encode())]
        for key, value in checks:
            if fields.get(key) != value:
                failures.append("%r: %s %r, the file has %r" % (path, key.decode(), fields.get(key), value))
        if seconds(fields[b"mtime"].decode()) != int(st.st_mtime):
            failures.append("%r: mtime %r, the file has %d" % (path, fields[b"mtime"], st.st_mtime))
    if seen != set(made):
        failures.append("entries for %r, files %r" % (sorted(seen), sorted(made)))
    for failure in failures:
        print(failure)
    print("%d entries checked, %d failures" % (len(seen), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
