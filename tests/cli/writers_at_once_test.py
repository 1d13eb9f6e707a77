#!/usr/bin/env python3
"""Two builds of kescon adding a version to one archive at once: the Windows build under Wine and the
native one.

Usage: writers_at_once_test.py --program KESCON.EXE --wrapper CMD --peer KESCON [--checker KSWCHECK]
                               [--rounds N]

Each round starts `i` of the program (under the wrapper) and `i` of the peer on a copy of the same
archive, each with its own tree, the peer a random part of the time one run under the wrapper takes
after it (or up to half a native run before it), so that the two meet at every stage of each other's
work. Each run must succeed, or fail cleanly because the other holds the archive ("Can't open" it,
or it "is being changed by another program"). Afterwards:
  - the archive holds its first version and one new version per run that succeeded (none lost);
  - each new version extracts, by the native build, to exactly the tree of the run that added it;
  - t passes, the container checker (when named) accepts the archive, and no side file is left.
Run it within scripts/wine-session (ctest does so in the PE build's cli label).
"""

import argparse
import filecmp
import os
import random
import shlex
import shutil
import subprocess
import sys
import tempfile
import time

RUN_TIMEOUT = 120
# A run that meets the other's lock: refused at the open ("Can't open", as for any archive held by
# another program), or when its change begins.
BUSY = (b"Can't open ../a.ksw", b"being changed by another program")


class Failure(Exception):
    pass


def make_tree(root, who, seed, new_bytes=0):
    """A release of a small package: the same 120 files, every fourth changed by `seed`, a file
    naming the build that adds it, and a new file of `new_bytes` when asked for."""
    for i in range(120):
        data = bytearray(random.Random(i).randbytes(2048 + 64 * i))
        if i % 4 == seed % 4:
            data[100:132] = random.Random(seed * 1000 + i).randbytes(32)
        path = os.path.join(root, "d%d" % (i % 6), "f%03d.bin" % i)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
    with open(os.path.join(root, "who.txt"), "w") as f:
        f.write(who + "\n")
    if new_bytes:
        with open(os.path.join(root, "new.bin"), "wb") as f:
            f.write(random.Random(seed).randbytes(new_bytes))


def same_tree(a, b):
    listing = []
    for top in (a, b):
        files = set()
        for folder, _, names in os.walk(top):
            files.update(os.path.relpath(os.path.join(folder, n), top) for n in names)
        listing.append(files)
    if listing[0] != listing[1]:
        return False
    return all(filecmp.cmp(os.path.join(a, n), os.path.join(b, n), shallow=False) for n in listing[0])


class Rounds:
    def __init__(self, a, work):
        self.windows = shlex.split(a.wrapper) + [os.path.abspath(a.program)]
        self.native = [os.path.abspath(a.peer)]
        self.checker = a.checker and os.path.abspath(a.checker)
        self.work = work
        self.trees = {"native": os.path.join(work, "native"), "windows": os.path.join(work, "windows")}
        make_tree(os.path.join(work, "first"), "first", 0)
        # The native run is made to last longer than a Windows program takes to start under Wine (a
        # new file packed with xz), so that either build may hold the archive when the other opens it.
        make_tree(self.trees["native"], "native", 1, new_bytes=2000000)
        make_tree(self.trees["windows"], "windows", 2)
        self.base = os.path.join(work, "base.ksw")
        self.plain(["cz", self.base, "-r", "*"], os.path.join(work, "first"))
        self.archive = os.path.join(work, "a.ksw")

    def plain(self, args, cwd):
        r = subprocess.run(self.native + args, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                           timeout=RUN_TIMEOUT)
        if r.returncode != 0:
            raise Failure("%s failed (%d):\n%s" % (" ".join(args), r.returncode, r.stdout.decode(errors="replace")))
        return r.stdout

    def start(self, who):
        if who == "windows":
            command = self.windows + ["i", "../a.ksw", "-r", "*"]
        else:
            command = self.native + ["i", "../a.ksw", "-compressratio", "46", "-r", "*"]
        return subprocess.Popen(command, cwd=self.trees[who], stdout=subprocess.PIPE, stderr=subprocess.STDOUT)

    def time_run(self, who):
        """Seconds one run takes alone."""
        shutil.copyfile(self.base, self.archive)
        began = time.monotonic()
        p = self.start(who)
        out, _ = p.communicate(timeout=RUN_TIMEOUT)
        if p.returncode != 0:
            raise Failure("%s i alone failed:\n%s" % (who, out.decode(errors="replace")))
        return time.monotonic() - began

    def round(self, number, delay):
        """The peer starts `delay` seconds after the program (before it when negative)."""
        shutil.copyfile(self.base, self.archive)
        first, second = ("windows", "native") if delay >= 0 else ("native", "windows")
        started = {first: self.start(first)}
        time.sleep(abs(delay))
        started[second] = self.start(second)
        windows, native = started["windows"], started["native"]
        results = {}
        for who, p in (("windows", windows), ("native", native)):
            out, _ = p.communicate(timeout=RUN_TIMEOUT)
            results[who] = (p.returncode, out)
            if p.returncode != 0 and not any(b in out for b in BUSY):
                raise Failure("round %d: %s i failed otherwise than by the other's lock (%d):\n%s" %
                              (number, who, p.returncode, out.decode(errors="replace")))
        added = sorted(who for who, (code, _) in results.items() if code == 0)
        if os.path.exists(self.archive + ".kswtail"):
            raise Failure("round %d: a side file was left" % number)
        listing = self.plain(["l", self.archive], self.work).decode(errors="replace")
        versions = listing.count("Version number ")
        if versions != 1 + len(added):
            raise Failure("round %d: %s succeeded, but the archive holds %d versions:\n%s" %
                          (number, " and ".join(added) or "none", versions, listing))
        found = []
        for v in range(1, versions):
            out = os.path.join(self.work, "out%d" % v)
            shutil.rmtree(out, ignore_errors=True)
            os.mkdir(out)
            self.plain(["x", self.archive, "-v", str(v)], out)
            with open(os.path.join(out, "who.txt")) as f:
                who = f.read().strip()
            if who not in self.trees or not same_tree(out, self.trees[who]):
                raise Failure("round %d: version %d is not the tree of the run that added it" % (number, v))
            found.append(who)
            shutil.rmtree(out)
        if sorted(found) != added:
            raise Failure("round %d: versions of %s, runs of %s succeeded" % (number, found, added))
        self.plain(["t", self.archive], self.work)
        if self.checker:
            r = subprocess.run([sys.executable, self.checker, self.archive], stdout=subprocess.PIPE,
                               stderr=subprocess.STDOUT)
            if r.returncode != 0:
                raise Failure("round %d: the checker refuses the archive:\n%s" % (number, r.stdout.decode()))
        return tuple(added)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--wrapper", default="")
    parser.add_argument("--peer", default="")
    parser.add_argument("--checker")
    parser.add_argument("--rounds", type=int, default=24)
    a = parser.parse_args()
    if not a.peer or not os.path.exists(a.peer):
        print("skipped: no native build to run beside the program")
        return 0
    rng = random.Random(37)
    tally = {}
    windows = native = 0.0
    with tempfile.TemporaryDirectory(prefix="ksw-writers-") as work:
        try:
            rounds = Rounds(a, work)
            windows, native = rounds.time_run("windows"), rounds.time_run("native")
            for n in range(a.rounds):
                added = rounds.round(n, rng.uniform(-native / 2, windows))
                tally[added] = tally.get(added, 0) + 1
        except (Failure, subprocess.TimeoutExpired) as e:
            print("FAIL %s" % e)
            return 1
    print("ok %d rounds (one run alone: %.2f s under the wrapper, %.2f s native); runs that succeeded: %s" %
          (a.rounds, windows, native, ", ".join("%s %d" % ("+".join(k) or "none", v) for k, v in sorted(tally.items()))))
    return 0


if __name__ == "__main__":
    sys.exit(main())
