#!/usr/bin/python3
"""Checks a JSON Lines results file of quillan --json against the schema.

Usage: validate_results.py SCHEMA [--report RPT] FILE [FILE...]
A FILE ending in .html is an audit page: its data block is checked; a cut
page (an element #cut) must hold no ok files, and its summary's other
counts must equal those of its lines. With
--report, every FILE must also agree with the paginated report RPT: its
files in the report's order, with the report's verdicts.
Every line must validate; the first must describe the run and the last be
the summary, whose counts must equal those of the lines between. Exit
status 0 when all is well, 1 with the faults on standard error otherwise,
77 when jsonschema is not installed.
"""
import base64
import html.parser
import re
import json
import sys

try:
    import jsonschema
except ImportError:
    sys.stderr.write("python3-jsonschema is not installed\n")
    sys.exit(77)


class DataBlock(html.parser.HTMLParser):
    def __init__(self):
        super().__init__()
        self.inside = False
        self.data = None
        self.cut = False

    def handle_starttag(self, tag, attrs):
        if dict(attrs).get("id") == "cut":
            self.cut = True
        if tag == "script" and dict(attrs).get("id") == "quillan-data":
            self.inside = True
            self.data = ""

    def handle_endtag(self, tag):
        if tag == "script":
            self.inside = False

    def handle_data(self, data):
        if self.inside:
            self.data += data


def read_lines(path):
    """The lines of a results file, and whether it is a cut page."""
    with open(path, "rb") as f:
        raw = f.read()
    text = raw.decode("utf-8")  # strict: the files are UTF-8 throughout
    cut = False
    if path.endswith(".html"):
        parser = DataBlock()
        parser.feed(text)
        if parser.data is None:
            raise ValueError("no data block")
        text = parser.data.lstrip("\n")
        cut = parser.cut
    if not text.endswith("\n"):
        raise ValueError("the last line has no line end")
    return text[:-1].split("\n"), cut


def lines_of(path):
    return read_lines(path)[0]


def check(validator, path):
    faults = []
    records = []
    lines, cut = read_lines(path)
    for number, line in enumerate(lines, 1):
        record = json.loads(line)
        for error in validator.iter_errors(record):
            faults.append(f"{path}:{number}: {error.message}")
        records.append(record)
    if not records or "quillan" not in records[0]:
        faults.append(f"{path}: the first line does not describe the run")
    if not records or "summary" not in records[-1]:
        faults.append(f"{path}: the last line is not the summary")
        return faults
    body = records[1:-1]
    summary = records[-1]["summary"]
    counted = {"files": 0, "ok": 0, "deviates": 0, "unexpected": 0, "missing": 0}
    seen_missing = False
    for record in body:
        if "summary" in record or "quillan" in record:
            faults.append(f"{path}: a run or summary line in the middle")
            continue
        if record.get("verdict") not in counted:
            continue  # reported by the schema
        counted[record["verdict"]] += 1
        if record["verdict"] == "missing":
            seen_missing = True
        else:
            counted["files"] += 1
            if seen_missing:
                faults.append(f"{path}: a found file after a missing entry")
    if cut:
        # A cut page lists the files that are not ok: none is ok, and the
        # summary's ok files are the ones left out.
        if counted["ok"] != 0:
            faults.append(f"{path}: a cut page with {counted['ok']} ok files")
        counted["ok"] = summary["ok"]
        counted["files"] += summary["ok"]
    for key, value in counted.items():
        if summary[key] != value:
            faults.append(f"{path}: summary {key} {summary[key]}, lines {value}")
    return faults


def report_entries(path):
    """The entry lines of a report: (shown name bytes, verdict) in order."""
    with open(path, "rb") as f:
        text = f.read().replace(b"\r\n", b"\n")
    entries = []
    rule = b"-" * 64
    for page in text.split(b"\f"):
        lines = page.split(b"\n")
        rules = [i for i, line in enumerate(lines) if line == rule]
        if len(rules) < 2:
            continue
        for line in lines[rules[0] + 1:rules[-1]]:
            if not line or line[:1] == b" ":
                continue  # a blank line between groups, or an entry's continuation
            tail = re.sub(rb" !! [0-9]+x !!$", b"", line)
            if tail.endswith(b" ok"):
                verdict = "ok"
            elif tail.endswith(b" ??"):
                verdict = "unexpected"
            else:
                verdict = "deviates"
            entries.append((line, verdict))
    return entries


def shown(name):
    """A name as the report shows it: control characters as '?'."""
    return bytes(ord("?") if c < 32 or c == 127 else c for c in name)


def compare_report(path, report):
    records = []
    for line in lines_of(path):
        record = json.loads(line)
        if record.get("verdict") in ("ok", "deviates", "unexpected"):
            records.append(record)
    entries = report_entries(report)
    faults = []
    if len(entries) != len(records):
        faults.append(f"{path}: {len(records)} files, the report {len(entries)}")
    for number, (record, (line, verdict)) in enumerate(zip(records, entries), 1):
        name = base64.b64decode(record["name_base64"]) if "name_base64" in record \
            else record["name"].encode("utf-8")
        if not line.startswith(shown(name) + b" "):
            faults.append(f"{path}: file {number} is {name!r}, the report has {line!r}")
        elif record["verdict"] != verdict:
            faults.append(f"{path}: {name!r} is {record['verdict']}, the report says {verdict}")
    return faults


def main():
    args = sys.argv[1:]
    with open(args.pop(0)) as f:
        schema = json.load(f)
    report = None
    if args[:1] == ["--report"]:
        report = args[1]
        args = args[2:]
    jsonschema.Draft202012Validator.check_schema(schema)
    validator = jsonschema.Draft202012Validator(schema)
    faults = []
    for path in args:
        try:
            faults += check(validator, path)
            if report is not None:
                faults += compare_report(path, report)
        except (ValueError, UnicodeDecodeError) as error:
            faults.append(f"{path}: {error}")
    for fault in faults:
        sys.stderr.write(fault + "\n")
    sys.exit(1 if faults else 0)


main()
