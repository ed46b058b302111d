#!/usr/bin/env python3
"""Trials of the outputs of quillan against interruptions, kills and a
second run: runs with --json and --html in one folder over a tree of a few
thousand files, each trial with one file renamed so that every output says
which trial wrote it, and each ended in one of these ways:

    whole         run to its end
    signal        SIGINT, SIGTERM or SIGHUP at a random moment
    signal-set    one of those as soon as the record of the set appears
    kill          SIGKILL at a random moment
    kill-set      SIGKILL as soon as the record of the set appears
    two           a second run (another server name, the same --json and
                  --html) started at once

After each trial every output in place must be whole (the report ends with
its last footer and form feed, the JSON Lines parse and end with the
summary, the page ends with </html> and its data parse the same way) and
hold every file of the tree. The report, the JSON and the page must be of
one run: all of the trial's run or all as before it, never some of each,
after an interruption and after a refused second run. After a kill they
may be some of each, and then the record of the set is there and the next
run names the set on standard error, the files of the killed run as that
run's and the others as older; without a torn set, it names nothing. After
a whole run or an interruption the folder holds nothing but the outputs;
after a kill the next run leaves nothing else either.

    output_trials.py QUILLAN WORKDIR

TRIAL_SECONDS (default 5) is how long the trials go on, TRIAL_SEED (default
1) seeds the choice of trials and moments, TRIAL_FILES (default 3000) is
the size of the tree. Prints the count of each outcome; fails (status 1)
at the first trial whose outcome breaks a rule."""
import json
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import time

SERVER, OTHER = "SRV", "SRV2"
JSON, HTML = "a.json", "a.html"
INPUTS = {"QUILLAN.INI", "BASE.QLN", "srv"}
RECORD = ".quillan-commit"
LOCK = ".quillan.lock"
CATCHABLE = [signal.SIGINT, signal.SIGTERM, signal.SIGHUP]
TORN = "An earlier run was ended while it put its outputs in place: "
FOOTER = re.compile(rb"\n\d\d\.\d\d\.\d\d +(\S+) +P\.\d\d\n\x0c\Z")
MARKER = re.compile(r"srv/RUN(\d+)\.EXE")


class Broken(Exception):
    """A rule the outputs broke."""


def program(version: str) -> bytes:
    return b"MZ\0\0 program text VeRsIoN=" + version.encode() + b" end"


def make_tree(work: str, files: int) -> None:
    references = ["heading", "heading"]
    for i in range(files):
        name = "F%05d.EXE" % i
        folder = os.path.join(work, "srv", "d%d" % (i % 7))
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, name), "wb") as f:
            f.write(program("1.00") + b"x" * (i % 40))
        references.append("%s 1 5, 9,94 1.00 BASE" % name)  # another size: each is echoed
    with open(os.path.join(work, "BASE.QLN"), "w") as f:
        f.write("\n".join(references) + "\n")
    with open(os.path.join(work, "QUILLAN.INI"), "w") as f:
        f.write("[DIRECTORIES]\nsrv /S\n[EXTENSIONS]\n.EXE\n[PRODUCTS]\nBASE\n")
    with open(os.path.join(work, "srv", "RUN0.EXE"), "wb") as f:
        f.write(program("2.00"))


def report_of(data: bytes, files: int) -> tuple:
    """The report's server and trial, after the checks that it is whole."""
    footer = FOOTER.search(data)
    if footer is None:
        raise Broken("the report does not end with its footer: %r" % data[-80:])
    entries = re.findall(rb"^F\d{5}\.EXE ", data, re.M)
    markers = re.findall(rb"^RUN(\d+)\.EXE ", data, re.M)
    if len(entries) != files or len(markers) != 1:
        raise Broken("the report holds %d files and %d markers" % (len(entries), len(markers)))
    return footer.group(1).decode(), int(markers[0])


def results_of(text: str, files: int, what: str) -> tuple:
    """The server and trial of JSON Lines, after the checks that they are whole."""
    lines = text.split("\n")
    if lines[-1] != "":
        raise Broken("%s does not end with a line end" % what)
    try:
        records = [json.loads(line) for line in lines[:-1]]
    except ValueError as error:
        raise Broken("%s is no JSON Lines: %s" % (what, error))
    if len(records) < 2 or "quillan" not in records[0] or "summary" not in records[-1]:
        raise Broken("%s lacks its run line or its summary" % what)
    paths = [r["path"] for r in records[1:-1]]
    markers = {int(m.group(1)) for p in paths for m in [MARKER.fullmatch(p)] if m}
    if len(paths) != files + 1 or records[-1]["summary"]["files"] != files + 1 or len(markers) != 1:
        raise Broken("%s holds %d files, its summary %d" %
                     (what, len(paths), records[-1]["summary"]["files"]))
    return records[0]["server"], markers.pop()


def page_of(data: bytes, files: int) -> tuple:
    text = data.decode()
    if not text.endswith("</html>\n"):
        raise Broken("the page does not end with </html>: %r" % text[-80:])
    start = text.find('<script type="application/json" id="quillan-data">\n')
    end = text.find("</script>", start)
    if start < 0 or end < 0:
        raise Broken("the page holds no data")
    server = re.search(r'<span class="name" id="server">([^<]*)</span>', text).group(1)
    found = results_of(text[text.index("\n", start) + 1:end], files, "the page's data")
    if found[0] != server:
        raise Broken("the page is of %s, its data of %s" % (server, found[0]))
    return found


class Trials:
    def __init__(self, quillan: str, work: str, files: int, rng: random.Random):
        self.quillan, self.work, self.files, self.rng = quillan, work, files, rng
        self.trial = 0
        self.counts = {}
        self.duration = 0.0  # of the longest whole run yet
        self.state = {}  # the outputs as the last trial left them (outputs())

    def path(self, name: str) -> str:
        return os.path.join(self.work, name)

    def start(self, server: str = SERVER) -> subprocess.Popen:
        return subprocess.Popen([self.quillan, "--json", JSON, "--html", HTML, server],
                                cwd=self.work, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)

    def count(self, kind: str, outcome: str) -> None:
        key = (kind, outcome)
        self.counts[key] = self.counts.get(key, 0) + 1

    # ---- What is in the folder ----

    def outputs(self) -> dict:
        """Every output there: its name, and the server and trial that wrote it."""
        found = {}
        for server in (SERVER, OTHER):
            name = server + ".RPT"
            if os.path.exists(self.path(name)):
                with open(self.path(name), "rb") as f:
                    found[name] = report_of(f.read(), self.files)
                if found[name][0] != server:
                    raise Broken("%s has the footer of %s" % (name, found[name][0]))
        if os.path.exists(self.path(JSON)):
            with open(self.path(JSON), encoding="utf-8") as f:
                found[JSON] = results_of(f.read(), self.files, JSON)
        if os.path.exists(self.path(HTML)):
            with open(self.path(HTML), "rb") as f:
                found[HTML] = page_of(f.read(), self.files)
        return found

    def left(self) -> list:
        """The names in the folder that are neither inputs nor outputs."""
        outputs = {SERVER + ".RPT", OTHER + ".RPT", JSON, HTML}
        return sorted(set(os.listdir(self.work)) - INPUTS - outputs)

    def expect_clean(self, when: str) -> None:
        if self.left():
            raise Broken("%s the folder holds %s" % (when, self.left()))

    def expect_left_by_a_kill(self) -> None:
        temporary = re.compile(r"\.(SRV\.RPT|a\.json|a\.html|\.quillan-commit)\.quillan-[A-Za-z0-9]{6}")
        for name in self.left():
            if name not in (RECORD, LOCK) and not temporary.fullmatch(name):
                raise Broken("a kill left %s" % name)

    # ---- One trial ----

    def next_tree(self) -> None:
        """The tree of the next trial: its marker file renamed."""
        old = self.path("srv/RUN%d.EXE" % self.trial)
        self.trial += 1
        os.rename(old, self.path("srv/RUN%d.EXE" % self.trial))

    def set_of(self, server: str) -> list:
        return [server + ".RPT", JSON, HTML]

    def classify(self, before: dict, after: dict, server: str) -> str:
        """"new" when the set is the trial's, "earlier" when it is as before,
        else "torn"; a file in place is never of a third run."""
        new = (server, self.trial)
        mine = [name for name in self.set_of(server) if after.get(name) == new]
        for name in self.set_of(server):
            if after.get(name) not in (new, before.get(name)):
                raise Broken("%s is of %s, neither the trial's nor as before" %
                             (name, after.get(name)))
        if len(mine) == 3:
            return "new"
        if not mine:
            return "earlier"
        return "torn"

    def wait_for_record(self, run: subprocess.Popen) -> bool:
        """Watches for the record of the set until the run ends: True if seen."""
        record = self.path(RECORD)
        while run.poll() is None:
            if os.path.lexists(record):
                return True
        return False

    def ended(self, run: subprocess.Popen, sent: int) -> str:
        err = run.communicate()[1].decode()
        if run.returncode == 0:
            return "ran to its end"
        if run.returncode != -sent:
            raise Broken("status %d after signal %d: %s" % (run.returncode, sent, err[-300:]))
        return "ended by the signal"

    def whole(self) -> None:
        before = self.state
        started = time.monotonic()
        run = self.start()
        err = run.communicate()[1].decode()
        self.duration = max(self.duration, time.monotonic() - started)
        if run.returncode != 0:
            raise Broken("status %d: %s" % (run.returncode, err[-300:]))
        if TORN in err:
            raise Broken("a torn set named after whole runs: %s" % err)
        self.state = self.outputs()
        if self.classify(before, self.state, SERVER) != "new":
            raise Broken("a whole run did not put its set in place")
        self.expect_clean("after a whole run")

    def signal(self, at_set: bool) -> None:
        kind = "signal-set" if at_set else "signal"
        before = self.state
        sent = self.rng.choice(CATCHABLE)
        run = self.start()
        seen = False
        if at_set:
            seen = self.wait_for_record(run)
        else:
            time.sleep(self.rng.uniform(0, 1.2 * self.duration))
        if run.poll() is None:
            run.send_signal(sent)
        how = self.ended(run, sent)
        self.state = self.outputs()
        outcome = self.classify(before, self.state, SERVER)
        if outcome == "torn":
            raise Broken("an interruption tore the set")
        if seen and outcome != "new":
            raise Broken("the record was there, yet the set is not the run's")
        self.expect_clean("after an interruption")
        self.count(kind, "%s, %s set" % (how, outcome) + (", record seen" if seen else ""))

    def kill(self, at_set: bool) -> None:
        kind = "kill-set" if at_set else "kill"
        before = self.state
        run = self.start()
        seen = False
        if at_set:
            seen = self.wait_for_record(run)
        else:
            time.sleep(self.rng.uniform(0, 1.2 * self.duration))
        if run.poll() is None:
            run.kill()
        run.communicate()
        if run.returncode not in (0, -signal.SIGKILL):
            raise Broken("status %d under SIGKILL" % run.returncode)
        after = self.outputs()
        outcome = self.classify(before, after, SERVER)
        self.expect_left_by_a_kill()
        expected = ""
        if outcome == "torn":
            with open(self.path(RECORD)) as f:
                if f.read() != "".join(name + "\n" for name in self.set_of(SERVER)):
                    raise Broken("the record does not name the set")
            placed = [n for n in self.set_of(SERVER) if after.get(n) == (SERVER, self.trial)]
            older = [n for n in self.set_of(SERVER) if n not in placed]
            expected = (TORN + ", ".join(placed) + (" is" if len(placed) == 1 else " are") +
                        " that run's, " + ", ".join(older) +
                        (" is" if len(older) == 1 else " are") + " older\n")
        # The next run, on the same tree.
        check = self.start()
        err = check.communicate()[1].decode()
        if check.returncode != 0:
            raise Broken("the run after a kill: status %d: %s" % (check.returncode, err[-300:]))
        if expected and not err.startswith(expected):
            raise Broken("the run after a torn set said %r, not %r" % (err[:300], expected))
        if not expected and TORN in err:
            raise Broken("the run after a set that is whole said %r" % err[:300])
        self.state = self.outputs()
        if self.classify(before, self.state, SERVER) != "new":
            raise Broken("the run after a kill did not put its set in place")
        self.expect_clean("after the run that followed a kill")
        self.count(kind, "%s set" % outcome + (", record seen" if seen else ""))

    def two(self) -> None:
        before = self.state
        runs = {SERVER: self.start(SERVER), OTHER: self.start(OTHER)}
        statuses = {}
        for server, run in runs.items():
            err = run.communicate()[1].decode()
            statuses[server] = run.returncode
            shown = os.path.realpath(self.work)
            if run.returncode == 8 and err != "Another run holds %s\n" % shown:
                raise Broken("the refused run said %r" % err)
            if run.returncode not in (0, 8):
                raise Broken("status %d of one of two runs: %s" % (run.returncode, err[-300:]))
        if list(statuses.values()).count(0) == 0:
            raise Broken("both of two runs were refused")
        after = self.state = self.outputs()
        winner = after[JSON][0]
        if statuses[winner] != 0 or after[HTML] != after[JSON]:
            raise Broken("the results are of %s, the page of %s" % (after[JSON], after[HTML]))
        for server in (SERVER, OTHER):
            report = server + ".RPT"
            if statuses[server] == 0 and after.get(report) != (server, self.trial):
                raise Broken("%s ran, yet its report is of %s" % (server, after.get(report)))
            if statuses[server] == 8 and after.get(report) != before.get(report):
                raise Broken("%s was refused, yet its report changed" % server)
        self.expect_clean("after two runs")
        refused = [server for server, status in statuses.items() if status == 8]
        self.count("two", "one refused" if refused else "one after the other")

    def run(self, seconds: float) -> None:
        make_tree(self.work, self.files)
        for _ in range(3):
            self.next_tree()
            self.whole()
        kinds = [("whole", 1), ("signal", 3), ("signal-set", 2), ("kill", 2), ("kill-set", 2),
                 ("two", 1)]
        names = [k for k, _ in kinds]
        weights = [w for _, w in kinds]
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            kind = self.rng.choices(names, weights)[0]
            self.next_tree()
            if kind == "whole":
                self.whole()
                self.count(kind, "new set")
            elif kind in ("signal", "signal-set"):
                self.signal(kind == "signal-set")
            elif kind in ("kill", "kill-set"):
                self.kill(kind == "kill-set")
            else:
                self.two()


def main() -> int:
    quillan, work = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    seconds = float(os.environ.get("TRIAL_SECONDS", "5"))
    seed = int(os.environ.get("TRIAL_SEED", "1"))
    files = int(os.environ.get("TRIAL_FILES", "3000"))
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    trials = Trials(quillan, work, files, random.Random(seed))
    try:
        trials.run(seconds)
    except Broken as error:
        print("trial %d: %s" % (trials.trial, error))
        print("the folder: %s" % sorted(os.listdir(work)))
        return 1
    print("%d trials of %d files, a whole run taking %.1f ms (seed %d)" %
          (trials.trial, files, trials.duration * 1000, seed))
    for (kind, outcome), count in sorted(trials.counts.items()):
        print("  %-10s %5d  %s" % (kind, count, outcome))
    shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
