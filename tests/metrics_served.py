"""Reads what an exporter serves and checks that it serves the expected series.

    metrics_served.py URL PID [--only=PREFIX] EXPECTED...

Waits until URL answers (while the process PID lives, for 60 seconds at
most), reads it once, and checks that every expected series is served with
its value. An EXPECTED argument is a sample line of the text exposition
format (`name{label="value",...} value`); one starting with @ names a file
of such lines. Series are compared by name and label set (in any order, the
label values unescaped) and values as numbers, since an exporter sorts the
labels and writes numbers its own way. With --only=PREFIX, every series
served whose name starts with PREFIX must be one of the expected too.

Exit status: 0 every series is served, 1 one is not, 2 a line cannot be
read, 3 the process ended before it answered (its port may have been taken).
"""

import math
import os
import sys
import time
import urllib.error
import urllib.request

ESCAPES = {"\\": "\\", '"': '"', "n": "\n"}


class BadLine(Exception):
    pass


def parse_labels(line, i):
    """The labels from line[i] (just after the '{') and the index after '}'."""
    labels = []
    while True:
        while line[i] == " ":
            i += 1
        if line[i] == "}":
            return tuple(sorted(labels)), i + 1
        equals = line.index("=", i)
        name = line[i:equals].strip()
        if line[equals + 1] != '"':
            raise BadLine("a label value without quotes")
        i = equals + 2
        value = []
        while line[i] != '"':
            if line[i] == "\\":
                if line[i + 1] not in ESCAPES:
                    raise BadLine("an escape the format does not know")
                value.append(ESCAPES[line[i + 1]])
                i += 2
            else:
                value.append(line[i])
                i += 1
        labels.append((name, "".join(value)))
        i += 1
        while line[i] == " ":
            i += 1
        if line[i] == ",":
            i += 1


def parse_sample(line):
    """(name, sorted labels) and the value of a sample line."""
    try:
        end = len(line)
        for stop in "{ ":
            at = line.find(stop)
            if at >= 0:
                end = min(end, at)
        name = line[:end]
        labels = ()
        i = end
        if i < len(line) and line[i] == "{":
            labels, i = parse_labels(line, i + 1)
        fields = line[i:].split()
        if not name or not fields:
            raise BadLine("no name or no value")
        return (name, labels), float(fields[0])
    except (IndexError, ValueError) as error:
        raise BadLine(str(error)) from error


def expected_lines(arguments):
    for argument in arguments:
        if argument.startswith("@"):
            # Lines end at a line feed alone: a label value may hold a CR.
            with open(argument[1:], encoding="utf-8", newline="\n") as lines:
                for line in lines:
                    if line.strip() and not line.startswith("#"):
                        yield line.rstrip("\n")
        else:
            yield argument


def fetch(url, pid):
    """The text served at url once it answers; None when pid ends first."""
    deadline = time.monotonic() + 60
    while True:
        try:
            with urllib.request.urlopen(url, timeout=10) as answer:
                return answer.read().decode("utf-8")
        except (urllib.error.URLError, ConnectionError):
            try:
                os.kill(pid, 0)
            except ProcessLookupError:
                return None
            if time.monotonic() > deadline:
                raise
            time.sleep(0.1)


def same_value(a, b):
    return a == b or (math.isnan(a) and math.isnan(b))


def main():
    url, pid, arguments = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
    only = None
    if arguments and arguments[0].startswith("--only="):
        only = arguments[0][len("--only="):]
        arguments = arguments[1:]
    try:
        expected = [(line, *parse_sample(line)) for line in expected_lines(arguments)]
    except BadLine as error:
        print(f"an expected line cannot be read: {error}")
        return 2
    text = fetch(url, pid)
    if text is None:
        return 3
    served = {}
    for line in text.split("\n"):
        if line.strip() and not line.lstrip().startswith("#"):
            try:
                key, value = parse_sample(line)
            except BadLine as error:
                print(f"a served line cannot be read ({error}): {line!r}")
                return 2
            served[key] = value
    faults = 0
    for line, key, value in expected:
        if key not in served:
            print(f"not served: {line!r}")
            faults += 1
        elif not same_value(served[key], value):
            print(f"served with {served[key]!r} rather than {value!r}: {line!r}")
            faults += 1
    if only is not None:
        wanted = {key for _, key, _ in expected}
        for key in served:
            if key[0].startswith(only) and key not in wanted:
                print(f"served but not expected: {key!r}")
                faults += 1
    if faults:
        print("served:")
        print(text)
        return 1
    print(f"{len(expected)} series served as expected")
    return 0


if __name__ == "__main__":
    sys.exit(main())
