#!/usr/bin/env python3
"""--packages on a copy of this machine's system folders, its package
database copied beside them under a ROOT, against the package manager's own
tools on the originals:

  - every file and link of the copy that `dpkg-query -S` names for the
    original (under each name the database may give it: through the
    top-level links of a merged-/usr system) has, in the snapshot, exactly
    the packages dpkg-query names, and the versions `dpkg-query -W` gives;
  - after one file of the copy and one configuration file were changed
    (same size, same time), the audit's md5 deviations are the files
    `debsums --root=ROOT --changed` names for the packages of the copy:
    the changed file among them, the configuration file not;
  - the audit's JSON results validate against the schema.

    packages_copy_test.py QUILLAN SCHEMA WORKDIR

Skipped (77) where the database or a tool is missing, except under CI=true,
where that fails. Paths the database diverts are left to the reader's own
test (their owners depend on which side of the diversion is asked)."""
import json
import os
import shutil
import subprocess
import sys

FOLDERS = ["usr/sbin", "usr/lib/systemd", "etc"]
DPKG = "/var/lib/dpkg"


def skip(why):
    if os.environ.get("CI") == "true":
        print("FAIL: %s (CI=true: the comparison must run)" % why)
        sys.exit(1)
    print("SKIP: " + why)
    sys.exit(77)


def fail(why):
    print("FAIL: " + why)
    sys.exit(1)


def tool(*args, ok=(0,)):
    run = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                         env=dict(os.environ, LC_ALL="C"))
    if run.returncode not in ok:
        fail("%s: status %d" % (" ".join(args[:2]), run.returncode))
    return run.stdout.decode("utf-8", "surrogateescape")


def top_links():
    """The top-level links to folders: {"/bin": "/usr/bin"}."""
    links = {}
    for name in os.listdir("/"):
        path = "/" + name
        if os.path.islink(path) and os.path.isdir(path):
            links[path] = os.path.realpath(path)
    return links


def below(path, folder):
    return path == folder or path.startswith(folder + "/")


def database_names(disk, links):
    """Every name the database may give the file the disk holds at `disk`."""
    names = [disk]
    for link, target in links.items():
        if below(disk, target):
            names.append(link + disk[len(target):])
    return names


def copy_tree(root, links):
    for link, target in links.items():
        os.symlink(os.path.relpath(target, "/"), root + link)
        os.makedirs(root + target, exist_ok=True)
    for folder in FOLDERS:
        source = "/" + folder
        if not os.path.isdir(source) or os.path.islink(source):
            continue
        os.makedirs(os.path.dirname(os.path.join(root, folder)), exist_ok=True)
        shutil.rmtree(os.path.join(root, folder), ignore_errors=True)
        try:
            shutil.copytree(source, os.path.join(root, folder), symlinks=True)
        except shutil.Error:
            pass  # what cannot be read (a secret of /etc) stays out
    os.makedirs(root + DPKG)
    for name in ["status", "diversions"]:
        if os.path.exists(os.path.join(DPKG, name)):
            shutil.copy2(os.path.join(DPKG, name), root + DPKG)
    shutil.copytree(os.path.join(DPKG, "info"), root + DPKG + "/info")


def path_list(path):
    """The entries of a version 3 path list: {path: fields}."""
    entries = {}
    with open(path, "rb") as f:
        lines = f.read().decode("utf-8", "surrogateescape").splitlines()
    for line in lines[2:]:
        fields = dict(part.split("=", 1) for part in line.split(" ") if "=" in part)
        if "dir" not in fields:
            continue
        entries[fields["dir"].rstrip("/") + "/" + fields["file"]] = fields
    return entries


def search(names):
    """dpkg-query -S over `names`: ({name: owners}, diverted names)."""
    owners, diverted = {}, set()
    names = sorted(names)
    for start in range(0, len(names), 500):
        out = tool("dpkg-query", "-S", *names[start:start + 500], ok=(0, 1))
        for line in out.splitlines():
            if line.startswith("diversion by "):
                diverted.add(line.split(": ", 1)[1])
                continue
            packages, _, name = line.partition(": ")
            owners.setdefault(name, set()).update(p.strip() for p in packages.split(","))
    return owners, diverted


def versions():
    out = tool("dpkg-query", "-W", "-f=${Package}\t${binary:Package}\t${Version}\n")
    known = {}
    for line in out.splitlines():
        package, binary, version = line.split("\t")
        known[package] = known[binary] = version
    return known


def quillan(program, work, *args, ok=(0,)):
    run = subprocess.run([program, "-q"] + list(args), cwd=work, stdout=subprocess.PIPE,
                         stderr=subprocess.STDOUT, env=dict(os.environ, TZ="UTC"))
    if run.returncode not in ok:
        fail("quillan %s: status %d\n%s" % (" ".join(args), run.returncode,
                                            run.stdout.decode(errors="replace")))
    return run.stdout.decode("utf-8", "surrogateescape")


def compare_owners(entries, root, links):
    """The snapshot's packages against dpkg-query's for the originals."""
    asked = {}
    for path, fields in entries.items():
        if fields.get("type", "file") not in ("file", "link") or not below(path, root):
            continue
        original = path[len(root):]
        if any(c in original for c in "*?[]\\"):
            continue  # dpkg-query would take the name for a pattern
        asked[path] = database_names(original, links)
    owners, diverted = search({n for names in asked.values() for n in names})
    known = versions()
    compared = through_links = shared = 0
    for path, names in sorted(asked.items()):
        if any(n in diverted for n in names):
            continue
        expected = set()
        for n in names:
            expected |= owners.get(n, set())
        fields = entries[path]
        got = fields.get("package", "")
        got_set = set(got.split(",")) if got else set()
        if got_set != expected:
            fail("%s: packages %r, dpkg-query -S names %r" % (path, sorted(got_set),
                                                              sorted(expected)))
        if not expected:
            continue
        got_versions = fields.get("package_version", "").split(",")
        for package, version in zip(got.split(","), got_versions):
            if known.get(package) != version:
                fail("%s: %s version %r, dpkg-query -W gives %r" % (path, package, version,
                                                                    known.get(package)))
        compared += 1
        through_links += 1 if names[0] not in owners else 0
        shared += 1 if len(expected) > 1 else 0
    if compared < 100:
        fail("only %d owned entries compared" % compared)
    if links and through_links == 0:
        fail("no entry was named through a top-level link")
    print("%d owned entries compared with dpkg-query: %d only through a top-level link, "
          "%d of several packages" % (compared, through_links, shared))


def flip_byte(path):
    """Changes one byte of `path`, keeping its size and time."""
    st = os.stat(path)
    with open(path, "rb") as f:
        data = bytearray(f.read())
    data[len(data) // 2] ^= 0x20
    with open(path, "wb") as f:
        f.write(data)
    os.utime(path, ns=(st.st_atime_ns, st.st_mtime_ns))


def conffiles(root):
    names = set()
    info = root + DPKG + "/info"
    for name in os.listdir(info):
        if name.endswith(".conffiles"):
            with open(os.path.join(info, name), "rb") as f:
                for line in f.read().decode("utf-8", "surrogateescape").splitlines():
                    if line.strip():
                        names.add(line.split()[-1])
    return names


def debsums_changed(root, packages):
    out = tool("debsums", "--root=" + root, "--changed", *sorted(packages), ok=(0, 1, 2))
    changed = set()
    for line in out.splitlines():
        if not line.startswith(root + "/"):
            fail("debsums: %r" % line)
        changed.add(line)
    return changed


def main():
    program, schema, work = os.path.abspath(sys.argv[1]), sys.argv[2], sys.argv[3]
    if not os.path.exists(DPKG + "/status"):
        skip("no package database at " + DPKG)
    for name in ["dpkg-query", "debsums"]:
        if shutil.which(name) is None:
            skip(name + " is not installed (.ci/install-tools --test)")
    shutil.rmtree(work, ignore_errors=True)
    root = os.path.join(os.path.abspath(work), "root")
    os.makedirs(root)
    links = top_links()
    copy_tree(root, links)
    lines = "".join("%s /S\n" % os.path.join(root, f) for f in FOLDERS
                    if os.path.isdir(os.path.join(root, f)))
    with open(os.path.join(work, "QUILLAN.INI"), "w") as f:
        f.write("[DIRECTORIES]\n%s[EXTENSIONS]\n.*\n" % lines)

    quillan(program, work, "--snapshot", "BASE", "--packages", "--package-root", root)
    entries = path_list(os.path.join(work, "BASE.QLN"))
    compare_owners(entries, root, links)

    # One file a package shipped a sum for, and one configuration file.
    configuration = conffiles(root)
    owned = [p for p, fields in sorted(entries.items())
             if fields.get("package") and fields.get("type", "file") == "file"
             and os.access(p, os.R_OK) and int(fields["size"]) > 0]
    changed = next(p for p in owned if p[len(root):] not in configuration
                   and below(p, os.path.join(root, "usr/sbin")))
    conffile = next(p for p in owned if p[len(root):] in configuration)
    packages = {p.split(":")[0] for fields in entries.values()
                for p in fields.get("package", "").split(",") if p}
    before = debsums_changed(root, packages)
    flip_byte(changed)
    flip_byte(conffile)
    expected = debsums_changed(root, packages)
    if changed not in expected or conffile in expected:
        fail("debsums did not see the change as expected: %r" % sorted(expected - before))

    with open(os.path.join(work, "QUILLAN.INI"), "a") as f:
        f.write("[PRODUCTS]\nBASE\n")
    quillan(program, work, "--strict", "--packages", "--package-root", root, "--json", "results.json", "SRV",
            ok=(6,))
    results = os.path.join(work, "results.json")
    check = subprocess.run([sys.executable, os.path.join(os.path.dirname(__file__),
                                                         "validate_results.py"), schema, results])
    if check.returncode != 0:
        fail("the results do not validate")
    md5 = set()
    with open(results) as f:
        for line in f:
            record = json.loads(line)
            if record.get("record") != "file" or record["verdict"] == "ok":
                continue
            if record["differs"] != ["md5"]:
                fail("%s differs in %r" % (record["path"], record["differs"]))
            md5.add(record["path"])
    if md5 != expected:
        fail("md5 deviations %r, debsums names %r" % (sorted(md5 - expected),
                                                      sorted(expected - md5)))
    print("%d packages; debsums and the audit name the same %d changed files (%d before the "
          "change)" % (len(packages), len(md5), len(before)))
    print("ok")


if __name__ == "__main__":
    main()
