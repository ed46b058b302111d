"""Checks doc/layout.md against the repository: every file has a line (or
lies in a folder a line names, written with its trailing '/'), and every
path a line names is there.

    layout_check.py ROOT
"""
import os
import re
import subprocess
import sys


def repository_files(root):
    """The files of the checkout: tracked and new ones git does not ignore,
    or, outside a git checkout, every file but the build folders'."""
    try:
        listed = subprocess.run(
            ["git", "-C", root, "ls-files", "--cached", "--others", "--exclude-standard"],
            check=True, capture_output=True, text=True).stdout.splitlines()
        return sorted(f for f in listed if os.path.exists(os.path.join(root, f)))
    except (OSError, subprocess.CalledProcessError):
        found = []
        for top, folders, files in os.walk(root):
            folders[:] = [f for f in folders
                          if f != ".git" and f != "node_modules" and not f.startswith("build")]
            for name in files:
                found.append(os.path.relpath(os.path.join(top, name), root))
        return sorted(found)


def main():
    root = sys.argv[1]
    text = open(os.path.join(root, "doc", "layout.md"), encoding="utf-8").read()
    named = {}
    for number, line in enumerate(text.splitlines(), 1):
        if not line.startswith("- "):
            continue
        for path in re.findall(r"`([^`\s]+)`", line.split(":", 1)[0]):
            named.setdefault(path, []).append(number)
    faults = []
    for path, lines in named.items():
        if len(lines) > 1:
            faults.append(f"{path} is named on lines {lines}")
        if not os.path.exists(os.path.join(root, path)):
            faults.append(f"line {lines[0]} names {path}, which is not there")
    folders = [p for p in named if p.endswith("/")]
    for path in repository_files(root):
        if path.startswith("tests/browser/node_modules/"):
            continue
        if path in named or any(path.startswith(folder) for folder in folders):
            continue
        faults.append(f"{path} has no line in doc/layout.md")
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
