#!/usr/bin/env python3
"""Ctrl-C at spread moments of kescon's commands that write: cz, i, m and x.

Usage: signal_test.py [--program PATH] [--wrapper CMD] [--checker KSWCHECK] [--files N] [--moments N]

Each command runs on a tree of a few hundred files and gets SIGINT (sent to its process group, so a
wrapper such as Wine passes it on as the console's Ctrl-C event) at several moments spread over its
work: right after it started, and after the k-th file it reported ("processing", "extracting :"), or,
for m, which reports no files, at spread fractions of the time an uninterrupted run takes. Every
interrupted run must
  - end by itself with a failing exit code (not die by the signal) and print "interrupted";
  - leave the archive byte-identical to before (cz and m: leave no archive at all);
  - leave no side file (.kswtail), staging file (.partN), temporary file (KSW*.tmp, the -tmpdir
    folder) or other stray file; x may leave files it finished, each one complete and correct;
  - and a copy of the archive taken afterwards, without anything beside it, opens and lists.
The quick form (the defaults) is what ./test runs; --files 600 --moments 12 is a longer form.
"""

import argparse
import os
import queue
import random
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

RUN_TIMEOUT = 120


class Failure(Exception):
    pass


class Late(Exception):
    """The run was complete before the signal reached it."""


class WineFault(Exception):
    """Wine itself failed while turning the signal into the console's Ctrl-C event: its SIGINT handler
    allocates memory, and a signal that lands while the program is inside Wine's own allocator (it
    often is at the start, opening and listing files) aborts in glibc's malloc and leaves the process
    hanging. No byte of the program runs in glibc's allocator (a Windows program allocates from its
    own heap), so this is not the program's doing: the same moment is tried again."""


# What glibc writes when its allocator finds its heap corrupted (under Wine: the signal handler's
# allocation inside an allocation the signal interrupted).
GLIBC_ABORT = b"Fatal glibc error"


def make_tree(root, count, seed, change=None):
    """count files of 1-7 KiB in ten folders; with change, a later release of the tree made with the
    same seed: every third file edited, some new ones."""
    rng = random.Random(seed)
    for i in range(count):
        data = bytearray(rng.randbytes(1024 + rng.randrange(6144)))
        if change is not None and i % 3 == 0:
            data[len(data) // 2:len(data) // 2 + 16] = bytes(16)
        path = os.path.join(root, "d%d" % (i % 10), "f%03d.bin" % i)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
    if change is not None:
        for i in range(change):
            with open(os.path.join(root, "d%d" % (i % 10), "new%03d.txt" % i), "wb") as f:
                f.write(b"new file %d\n" % i * 50)


def all_files(root):
    out = {}
    for folder, _, files in os.walk(root):
        for name in files:
            p = os.path.join(folder, name)
            out[os.path.relpath(p, root)] = p
    return out


def read(path):
    with open(path, "rb") as f:
        return f.read()


class Tester:
    def __init__(self, program, wrapper, checker, files, moments):
        self.program = program
        self.wrapper = wrapper
        self.checker = checker
        self.files = files
        self.moments = moments
        self.runs = 0
        self.late = 0  # runs complete before the signal came (retried at an earlier moment)
        self.wine_faults = 0  # runs lost to Wine's own signal handling (retried at the same moment)

    def command(self, args):
        return self.wrapper + [self.program] + args

    def run_plain(self, cwd, args):
        r = subprocess.run(self.command(args), cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                           timeout=RUN_TIMEOUT)
        return r.returncode, r.stdout.decode("utf-8", "replace")

    def run_interrupted(self, cwd, args, marker, after, delay):
        """Runs the program and sends SIGINT after `after` lines holding `marker` (0: after the first
        line of output), or `delay` seconds after the start when delay is given."""
        p = subprocess.Popen(self.command(args), cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                             start_new_session=True)
        out = []
        sent = False
        seen = 0
        start = time.monotonic()

        def interrupt():
            try:
                os.killpg(p.pid, signal.SIGINT)
            except ProcessLookupError:
                pass

        if delay is not None:
            # Timed from the banner: before it the handler may not be installed yet, and a signal
            # then ends the process as it would any program (nothing is written by then).
            first = p.stdout.readline()
            out.append(first)
            start = time.monotonic()
            while p.poll() is None and time.monotonic() - start < delay:
                time.sleep(0.001)
            if p.poll() is None:
                interrupt()
                sent = True
        # The output is read by a thread of its own, so that a program that hangs (keeping its output
        # open) is caught by the time limit instead of holding the whole test.
        lines = queue.Queue()
        reader = threading.Thread(target=lambda: [lines.put(raw) for raw in p.stdout] + [lines.put(None)],
                                  daemon=True)
        reader.start()
        deadline = time.monotonic() + RUN_TIMEOUT
        while True:
            try:
                raw = lines.get(timeout=max(0.0, deadline - time.monotonic()))
            except queue.Empty:
                os.killpg(p.pid, signal.SIGKILL)
                raise Failure("%s did not end within %d s (interrupt %s):\n%s" % (
                    " ".join(args), RUN_TIMEOUT, "sent" if sent else "not sent",
                    b"".join(out).decode("utf-8", "replace")))
            if raw is None:
                break
            out.append(raw)
            if self.wrapper and GLIBC_ABORT in raw:
                os.killpg(p.pid, signal.SIGKILL)
                p.wait()
                raise WineFault(raw.decode("utf-8", "replace").strip())
            if sent:
                continue
            if after == 0 or (marker and marker.encode() in raw):
                seen += 1 if after else 0
                if after == 0 or seen >= after:
                    interrupt()
                    sent = True
        try:
            p.wait(timeout=max(1.0, deadline - time.monotonic()))
        except subprocess.TimeoutExpired:
            os.killpg(p.pid, signal.SIGKILL)
            raise Failure("%s did not end within %d s after the interrupt" % (" ".join(args), RUN_TIMEOUT))
        text = b"".join(out).decode("utf-8", "replace")
        if not sent:
            if p.returncode == 0:
                raise Late()  # the run took less time than the uninterrupted one did
            raise Failure("the run failed before the moment to interrupt it came:\n" + text)
        if p.returncode < 0:
            raise Failure("died by signal %d instead of stopping:\n%s" % (-p.returncode, text))
        if p.returncode == 0 and "interrupted" not in text:
            # The program had finished its work before the signal came (a loaded machine reads its
            # output late): no moment of the run was hit.
            raise Late()
        if p.returncode == 0:
            raise Failure("exit code 0 after the interrupt:\n" + text)
        if "interrupted" not in text:
            raise Failure("no message that it was interrupted:\n" + text)
        return text

    def opens_alone(self, archive, scratch):
        """A copy of the archive, alone in a folder, lists and passes the container checker."""
        lone = os.path.join(scratch, "lone")
        shutil.rmtree(lone, ignore_errors=True)
        os.makedirs(lone)
        copy = os.path.join(lone, "copy.ksw")
        shutil.copyfile(archive, copy)
        rc, text = self.run_plain(lone, ["l", "copy.ksw"])
        if "Version number" not in text or "Error" in text:
            raise Failure("the copied archive does not open:\n" + text)
        if self.checker:
            r = subprocess.run([sys.executable, self.checker, copy], stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
            if r.returncode != 0:
                raise Failure("the container checker refuses the copied archive:\n" + r.stdout.decode())

    def check_leftovers(self, work, allowed, tmp):
        stray = sorted(set(all_files(work)) - allowed)
        if stray:
            raise Failure("files left behind: %s" % stray[:10])
        if os.listdir(tmp):
            raise Failure("temporary files left: %s" % os.listdir(tmp)[:10])

    def moments_for(self, total):
        """0 (right after the start) and file counts spread over the first two thirds of the work (the
        output is read while the program goes on: a later moment may find the work done)."""
        n = max(1, self.moments - 1)
        picks = sorted({max(1, round(total * 2 / 3 * k / n)) for k in range(1, n + 1)})
        return [0] + picks

    def scenario(self, name, scratch, prepare, args, marker, expect):
        """prepare(work) sets up a fresh work folder; expect(work, text) checks it after the run."""
        work = os.path.join(scratch, "work")
        tmp = os.path.join(scratch, "tmp")
        # The uninterrupted run: how many files it reports and how long it takes.
        for d in (work, tmp):
            shutil.rmtree(d, ignore_errors=True)
            os.makedirs(d)
        prepare(work)
        started = time.monotonic()
        rc, text = self.run_plain(work, args)
        duration = time.monotonic() - started
        if rc != 0:
            raise Failure("%s: the uninterrupted run fails (exit %d):\n%s" % (name, rc, text))
        total = text.count(marker) if marker else 0
        if marker:
            moments = [(k, None) for k in self.moments_for(total)]
        else:
            # Spread over the first two thirds of the run: its start-up and its last steps are
            # taken by the uninterrupted run's time as well.
            moments = [(0, None)] + [(None, duration * 2 / 3 * k / self.moments) for k in range(1, self.moments)]
        for after, delay in moments:
            where = "after %d files" % after if delay is None else "after %.3f s" % delay
            for attempt in range(4):
                for d in (work, tmp):
                    shutil.rmtree(d, ignore_errors=True)
                    os.makedirs(d)
                allowed = prepare(work)
                try:
                    text = self.run_interrupted(work, args, marker, after, delay)
                    expect(work, text)
                    self.check_leftovers(work, allowed, tmp)
                    break
                except Late:
                    # Too late to interrupt: the same moment again, earlier.
                    if delay is None:
                        after //= 2
                    else:
                        delay /= 2
                    self.late += 1
                except WineFault:
                    self.wine_faults += 1
                except Failure as e:
                    raise Failure("%s interrupted %s: %s" % (name, where, e))
            else:
                raise Failure("%s: no run was interrupted %s (each was complete before the signal came, or "
                              "Wine failed in its own signal handling)" % (name, where))
            self.runs += 1
        print("ok    %s: %d interrupted runs (%d files reported, %.2f s uninterrupted)" %
              (name, len(moments), total, duration))

    def run(self, scratch):
        source = os.path.join(scratch, "source")
        make_tree(os.path.join(source, "r1"), self.files, 7)
        make_tree(os.path.join(source, "r2"), self.files, 7, change=self.files // 10)
        tmpdir = ["-tmpdir", os.path.join(scratch, "tmp")]

        # Archives of one and two versions, made once and copied into each run's folder.
        seed = os.path.join(scratch, "seed")
        os.makedirs(seed)
        rc, text = self.run_plain(seed, ["cz", "one.ksw", "-r", os.path.join(source, "r1", "*")])
        rc2, text2 = self.run_plain(seed, ["cz", "two.ksw", "-r", os.path.join(source, "r1", "*")])
        rc3, text3 = self.run_plain(seed, ["i", "two.ksw", "-r", os.path.join(source, "r2", "*")])
        if rc or rc2 or rc3:
            raise Failure("cannot make the archives of the test:\n" + text + text2 + text3)
        one = read(os.path.join(seed, "one.ksw"))
        two = read(os.path.join(seed, "two.ksw"))

        def with_archive(name, data):
            def prepare(work):
                with open(os.path.join(work, name), "wb") as f:
                    f.write(data)
                return {name}
            return prepare

        def unchanged(name, data):
            def expect(work, text):
                path = os.path.join(work, name)
                if not os.path.exists(path) or read(path) != data:
                    raise Failure("%s is not byte-identical to before" % name)
                self.opens_alone(path, scratch)
            return expect

        def absent(name):
            def expect(work, text):
                if os.path.exists(os.path.join(work, name)):
                    raise Failure("%s exists" % name)
            return expect

        # cz: a new archive; nothing of it may stay. An older archive of that name stays as it was.
        self.scenario("cz", scratch, lambda work: set(),
                      ["cz", "new.ksw", "-r", os.path.join(source, "r1", "*")] + tmpdir, "processing ", absent("new.ksw"))
        self.scenario("cz over an archive", scratch, with_archive("one.ksw", one),
                      ["cz", "one.ksw", "-r", os.path.join(source, "r2", "*")] + tmpdir, "processing ",
                      unchanged("one.ksw", one))
        # i: rebuilds the latest version to temporary files, then appends a version in place.
        self.scenario("i", scratch, with_archive("two.ksw", two),
                      ["i", "two.ksw", "-r", os.path.join(source, "r1", "*")] + tmpdir, "processing ",
                      unchanged("two.ksw", two))

        # m: a new archive rebuilt from two.ksw; it reports no files, so the moments are times.
        def m_expect(work, text):
            unchanged("two.ksw", two)(work, text)
            absent("rebuilt.ksw")(work, text)
        self.scenario("m", scratch, with_archive("two.ksw", two),
                      ["m", "two.ksw", "rebuilt.ksw", "-rebuild"] + tmpdir, None, m_expect)

        # x: every file it wrote is complete; nothing else is left.
        release = all_files(os.path.join(source, "r2"))

        def x_prepare(work):
            with_archive("two.ksw", two)(work)
            return {"two.ksw"} | set(release)

        def x_expect(work, text):
            unchanged("two.ksw", two)(work, text)
            for rel, path in all_files(work).items():
                if rel != "two.ksw" and (rel not in release or read(path) != read(release[rel])):
                    raise Failure("%s is not the version's file" % rel)

        self.scenario("x", scratch, x_prepare, ["x", "two.ksw", "-o"] + tmpdir, "extracting : ", x_expect)


def main():
    parser = argparse.ArgumentParser(description="Ctrl-C during kescon's writing commands")
    parser.add_argument("--program", default=os.environ.get("KSW_CLI_PROGRAM"))
    parser.add_argument("--wrapper", default=os.environ.get("KSW_CLI_WRAPPER", ""))
    parser.add_argument("--checker", default=os.environ.get("KSW_CLI_CHECKER"))
    parser.add_argument("--files", type=int, default=300)
    parser.add_argument("--moments", type=int, default=3)
    a = parser.parse_args()
    program = os.environ.get("KSW_CLI_PROGRAM") or a.program
    if not program:
        raise SystemExit("no program: give --program or set KSW_CLI_PROGRAM")
    wrapper = shlex.split(os.environ.get("KSW_CLI_WRAPPER", a.wrapper))
    checker = a.checker if a.checker and os.path.exists(a.checker) else None
    t = Tester(os.path.abspath(program) if os.path.exists(program) else program, wrapper, checker, a.files,
               a.moments)
    scratch = tempfile.mkdtemp(prefix="kescon-signal-")
    try:
        t.run(scratch)
    except Failure as e:
        print("FAIL  %s" % e)
        return 1
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    print("%d interrupted runs passed (%d retried earlier: complete before the signal; %d retried after Wine failed "
          "in its own signal handling)" % (t.runs, t.late, t.wine_faults))
    return 0


if __name__ == "__main__":
    sys.exit(main())
