#!/usr/bin/env python3
"""Runs scripted end-to-end cases against the real kescon program.

Usage: run_cases.py [--program PATH] [--wrapper CMD] [--checker KSWCHECK] [--peer PATH]
                    [--output-encoding NAME] CASEFILE...

The program comes from --program, or from the environment variable KSW_CLI_PROGRAM; a wrapper
command (for instance "wine") from --wrapper or KSW_CLI_WRAPPER. Every archive (*.ksw) that a run
creates or changes is given to the independent container checker (--checker or KSW_CLI_CHECKER)
when one is named. A peer (--peer or KSW_CLI_PEER) is another build of the program, run without
the wrapper, that reads and writes the same archives (the native build beside the Win32 one).
The program's standard output is decoded with --output-encoding (KSW_CLI_OUTPUT_ENCODING;
default UTF-8): a Windows program writes redirected text in the console's code page.

A program run under a wrapper is taken for a Windows program under Wine. Its scratch folders are
made on Wine's drive C: when the environment names the Wine prefix (WINEPREFIX), and the cases
also get {CROOT} (the scratch folder as "C:\\...", when it is on drive C:) and {ZROOT} (the same
folder through Wine's drive Z:, which shows the Unix root).

A case file holds cases; each case runs in a fresh scratch folder that is the working folder of
its runs. One directive a line; '#' starts a comment line. Values may use {NAME} variables:
{ROOT} (the scratch folder), {BANNER} (the program's first line), {rep:TEXT:N} (TEXT N times),
{SEP} (the program's own path separator: '\\' under a wrapper, else '/'), {TESTS} (the source tree's
tests/ folder, for host tools and shared test data) and those made with 'set'.
TEXT arguments take the escapes \\n \\r \\t \\\\ \\xHH.

  case NAME                 start a case
  posix-only                skip the case when a wrapper runs the program
  windows-only              skip the case unless a wrapper runs the program
  bits N REASON             skip the case unless the program under test is an N-bit program (the
                            reason is printed with the skip)
  set NAME VALUE            define {NAME}
  permissions-bind          skip the case when a file without write permission can still be opened for
                            writing here (the superuser): read-only files cannot be shown then
  write PATH TEXT           write a file (folders made as needed; "PATH" may hold blanks)
  append PATH TEXT          append to a file
  random PATH SIZE SEED     a file of SIZE pseudo-random bytes
  text PATH SIZE SEED       a file of SIZE bytes of word-like text
  copy SRC DST              copy a file or folder of tests/cli/fixtures
  mkdir PATH / remove PATH  make a folder / remove a file or folder
  hardlink SRC DST          a second name for a file
  date PATH YYYY-MM-DD HH:MM:SS   set a file's modification time (local time)
  cd PATH                   working folder of the following runs, relative to the scratch folder
  stdin TEXT                standard input of the next run (default: empty)
  env NAME VALUE            the environment variable NAME is VALUE for the following runs of the case
  interrupt N TEXT          the next run gets Ctrl-C (SIGINT to its process group; under Wine the
                            console's Ctrl-C event) once N lines of its output hold TEXT (N 0: after
                            its first line); the run must then end by itself
  symlink TARGET LINK       a symbolic link LINK (relative to the scratch folder) to TARGET, as given
  junction TARGET LINK      (Windows) a junction LINK to the folder TARGET, both relative to the
                            scratch folder, made with "cmd /c mklink /J" under the wrapper
  chmod PATH MODE           set a file's permission bits (octal)
  expect-mode PATH MODE     the file's permission bits are MODE (octal; "new": those of a new file)
  tz ZONE                   time zone (TZ) of the following directives and runs
  address-space MIB         the following runs of the case get at most MIB MiB of address space
                            (RLIMIT_AS: as a program that meets the end of its address space; cases
                            using it are posix-only)
  file-size KIB             the following runs of the case write no file beyond KIB KiB (RLIMIT_FSIZE,
                            with SIGXFSZ ignored: as a disk that fills up; cases using it are posix-only)
  run ARGS...               run the program (arguments split like a POSIX shell)
  peer ARGS...              run the peer build instead (the case is skipped without a peer)
  exit N                    the last run's exit code must be N
  out                       the last run's standard output must be exactly the '|' lines that
                            follow ('| text' or '|' for an empty line; '|{USAGE}' stands for
                            the usage text of usage.txt)
  out-has                   (alone) the '|' lines that follow are lines of the last run's standard output,
                            in that order, others may come between them (of a line rewritten with
                            carriage returns, as progress counters do, only the text after the last
                            one counts); a '*' in a line stands for any text
  err-has TEXT              the last run's standard error holds TEXT
  shell COMMAND             run COMMAND with the system's shell in the working folder (a host tool
                            such as gzip, never the program under test); it must exit with 0
  out-has TEXT              the last run's standard output holds the line TEXT (for runs whose other
                            lines depend on timing, such as interrupted ones)
  expect-file PATH TEXT     the file holds exactly TEXT
  expect-same A B           the two files are equal
  expect-tree A B           the two folders hold the same files with the same contents
  expect-absent PATH        nothing exists at PATH
  expect-date PATH YYYY-MM-DD HH:MM   the file's modification time (local, to the minute)
  save SRC DST              copy a file of the scratch folder (to compare it later)
  expect-none PATTERN       no file under the scratch folder matches PATTERN (case ignored)

Files written by the directives get the date 2021-06-15 10:30:00 unless 'date' says otherwise.

Cases that differ only in values share a block: 'block NAME PARAM...' outside a case, up to a line 'end',
holds directives and '|' lines; 'use NAME VALUE...' in a case stands for those lines with every {PARAM}
replaced by its VALUE (values split like a POSIX shell). --record rewrites an 'out' of a block from the
output of its last use: blocks used with different outputs check them with 'out-has'.
"""

import argparse
import filecmp
import fnmatch
import os
import random
import resource
import re
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURES = os.path.join(HERE, "fixtures")
TESTS = os.path.dirname(HERE)
DEFAULT_DATE = "2021-06-15 10:30:00"
RUN_TIMEOUT = 120


class CaseSkipped(Exception):
    """The case cannot run here (the reason is the message)."""


class CaseFailure(Exception):
    pass


def unescape(text):
    out = []
    i = 0
    while i < len(text):
        c = text[i]
        if c == "\\" and i + 1 < len(text):
            n = text[i + 1]
            if n == "n":
                out.append("\n")
            elif n == "r":
                out.append("\r")
            elif n == "t":
                out.append("\t")
            elif n == "\\":
                out.append("\\")
            elif n == "x" and i + 3 < len(text) + 1:
                out.append(chr(int(text[i + 2:i + 4], 16)))
                i += 2
            else:
                out.append(c + n)
            i += 2
            continue
        out.append(c)
        i += 1
    return "".join(out)


def to_bytes(text):
    # \xHH escapes above 0x7F stand for raw bytes, everything else is UTF-8.
    if all(ord(c) < 0x100 for c in text) and any(0x80 <= ord(c) < 0x100 for c in text):
        return text.encode("latin-1")
    return text.encode("utf-8")


def local_timestamp(text):
    fmt = "%Y-%m-%d %H:%M:%S" if text.count(":") == 2 else "%Y-%m-%d %H:%M"
    return time.mktime(time.strptime(text, fmt))


def text_bytes(size, seed):
    rng = random.Random(seed)
    words = ["alpha", "beta", "gamma", "delta", "version", "patch", "file", "archive", "kestrel", "data"]
    out = bytearray()
    while len(out) < size:
        out += rng.choice(words).encode() + (b"\n" if rng.random() < 0.1 else b" ")
    return bytes(out[:size])


def snapshot(root):
    """(size, mtime) of every archive under root."""
    result = {}
    for folder, _, files in os.walk(root):
        for f in files:
            if f.lower().endswith(".ksw"):
                p = os.path.join(folder, f)
                try:
                    st = os.stat(p)
                except OSError:
                    continue
                result[p] = (st.st_size, st.st_mtime_ns)
    return result


def program_bits(path):
    """The width of the program under test, read from its own header: ELF class, or the PE machine."""
    with open(path, "rb") as f:
        head = f.read(4096)
    if head[:4] == b"\x7fELF":
        return {1: 32, 2: 64}[head[4]]
    if head[:2] == b"MZ":
        pe = int.from_bytes(head[60:64], "little")
        if head[pe:pe + 4] == b"PE\0\0":
            machine = int.from_bytes(head[pe + 4:pe + 6], "little")
            if machine == 0x14C:
                return 32
            if machine in (0x8664, 0xAA64):
                return 64
    raise SystemExit("%s: neither an ELF nor a PE program of a known machine" % path)


def tree_files(root):
    out = {}
    for folder, _, files in os.walk(root):
        for f in files:
            p = os.path.join(folder, f)
            out[os.path.relpath(p, root)] = p
    return out


class Runner:
    def __init__(self, program, wrapper, checker, usage, peer=None, encoding="utf-8"):
        self.program = program
        self.wrapper = shlex.split(wrapper) if wrapper else []
        self.checker = checker
        self.usage = usage
        self.peer = peer
        self.encoding = encoding
        self.bits = program_bits(program)
        self.recorded = None  # with --record: {line of 'out': (old block length, new lines)}
        self.c_drive = None
        prefix = os.environ.get("WINEPREFIX")
        if self.wrapper and prefix and os.path.isdir(os.path.join(prefix, "drive_c")):
            self.c_drive = os.path.realpath(os.path.join(prefix, "drive_c"))

    # -- one case -------------------------------------------------------------------------------
    def run_case(self, name, lines):
        root = tempfile.mkdtemp(prefix="kescon-cli-", dir=self.c_drive)
        saved_tz = os.environ.get("TZ")
        try:
            self.root = os.path.realpath(root)
            self.cwd = self.root
            self.vars = {"ROOT": self.root, "BANNER": "Kestrowan 4.0 - %s bits" % self.bits,
                         "SEP": "\\" if self.wrapper else "/", "TESTS": TESTS}
            if self.wrapper:
                self.vars["ZROOT"] = "Z:" + self.root.replace("/", "\\")
                if self.c_drive:
                    self.vars["CROOT"] = "C:" + self.root[len(self.c_drive):].replace("/", "\\")
            self.stdin = b""
            self.interrupt = None
            self.last = None
            self.env = {}
            self.limits = {}
            i = 0
            while i < len(lines):
                number, line = lines[i]
                i += 1
                try:
                    if line.strip() == "out-has":
                        block = []
                        while i < len(lines) and lines[i][1].startswith("|"):
                            block.append(lines[i][1])
                            i += 1
                        self.check_output_has(block)
                    elif line.strip() == "out":
                        block = []
                        while i < len(lines) and lines[i][1].startswith("|"):
                            block.append(lines[i][1])
                            i += 1
                        if self.recorded is not None:
                            self.record_output(number, len(block))
                        else:
                            self.check_output(block)
                    else:
                        self.directive(line)
                except CaseFailure as e:
                    raise CaseFailure("line %d: %s\n%s" % (number, line, e))
        finally:
            shutil.rmtree(root, ignore_errors=True)
            self.set_tz(saved_tz)

    @staticmethod
    def set_tz(zone):
        if zone is None:
            os.environ.pop("TZ", None)
        else:
            os.environ["TZ"] = zone
        time.tzset()

    def expand(self, text):
        def repl(m):
            key = m.group(1)
            if key.startswith("rep:"):
                cut = key.rindex(":")
                return key[4:cut] * int(key[cut + 1:])
            if key in self.vars:
                return self.vars[key]
            return m.group(0)
        return re.sub(r"\{([A-Za-z_][A-Za-z0-9_]*|rep:[^{}]*:[0-9]+)\}", repl, text)

    def path(self, p):
        return os.path.join(self.root, p)

    def set_date(self, p, text=DEFAULT_DATE):
        t = local_timestamp(text)
        os.utime(p, (t, t))

    def write(self, p, data, mode="wb"):
        full = self.path(p)
        os.makedirs(os.path.dirname(full) or ".", exist_ok=True)
        with open(full, mode) as f:
            f.write(data)
        self.set_date(full)

    def directive(self, line):
        line = self.expand(line)
        word, _, rest = line.partition(" ")
        args = rest.split(" ")
        if word == "bits":
            if str(self.bits) != args[0]:
                raise CaseSkipped("a %s-bit program only: %s" % (args[0], " ".join(args[1:])))
            return
        if word == "permissions-bind":
            probe = self.path("permissions-probe")
            with open(probe, "wb"):
                pass
            os.chmod(probe, 0o444)
            try:
                with open(probe, "r+b"):
                    raise CaseSkipped("files without write permission can be written here (superuser)")
            except PermissionError:
                pass
            finally:
                os.chmod(probe, 0o644)
                os.remove(probe)
            return
        if word in ("write", "append") and rest.startswith('"'):
            # A quoted path may hold blanks.
            cut = rest.index('"', 1)
            quoted, text = rest[1:cut], rest[cut + 1:].lstrip(" ")
            rest = "\0".join((quoted, text))
        elif word.startswith("expect-") and '"' in rest:
            args = shlex.split(rest)
        if word == "set":
            key, _, value = rest.partition(" ")
            self.vars[key] = value
        elif word == "write":
            p, _, text = rest.partition("\0") if "\0" in rest else rest.partition(" ")
            self.write(p, to_bytes(unescape(text)))
        elif word == "append":
            p, _, text = rest.partition("\0") if "\0" in rest else rest.partition(" ")
            self.write(p, to_bytes(unescape(text)), "ab")
        elif word == "random":
            rng = random.Random(int(args[2]))
            self.write(args[0], bytes(rng.getrandbits(8) for _ in range(int(args[1]))))
        elif word == "text":
            self.write(args[0], text_bytes(int(args[1]), int(args[2])))
        elif word == "copy":
            src = os.path.join(FIXTURES, args[0])
            dst = self.path(args[1])
            if os.path.isdir(src):
                shutil.copytree(src, dst)
                for p in tree_files(dst).values():
                    self.set_date(p)
            else:
                os.makedirs(os.path.dirname(dst) or ".", exist_ok=True)
                shutil.copyfile(src, dst)
                self.set_date(dst)
        elif word == "address-space":
            self.limits[resource.RLIMIT_AS] = int(args[0]) << 20
        elif word == "file-size":
            self.limits[resource.RLIMIT_FSIZE] = int(args[0]) << 10
        elif word == "mkdir":
            os.makedirs(self.path(rest), exist_ok=True)
        elif word == "remove":
            p = self.path(rest)
            if os.path.isdir(p) and not os.path.islink(p):
                shutil.rmtree(p)
            elif os.path.lexists(p):
                os.remove(p)
        elif word == "hardlink":
            os.link(self.path(args[0]), self.path(args[1]))
        elif word == "date":
            self.set_date(self.path(args[0]), " ".join(args[1:]))
        elif word == "cd":
            self.cwd = self.path(rest)
        elif word == "stdin":
            self.stdin = to_bytes(unescape(rest))
        elif word == "env":
            name, _, value = rest.partition(" ")
            self.env[name] = value
        elif word == "interrupt":
            count, _, text = rest.partition(" ")
            self.interrupt = (int(count), text.encode(self.encoding))
        elif word == "symlink":
            os.symlink(args[0], self.path(args[1]))
        elif word == "junction":
            if not self.wrapper:
                raise CaseFailure("junction needs a Windows program (a wrapper)")
            win = lambda p: "Z:" + self.path(p).replace("/", "\\")
            os.makedirs(os.path.dirname(self.path(args[1])), exist_ok=True)
            r = subprocess.run(self.wrapper + ["cmd", "/c", "mklink", "/J", win(args[1]), win(args[0])],
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=RUN_TIMEOUT)
            if r.returncode != 0 or not os.path.lexists(self.path(args[1])):
                # Wine's cmd makes no junctions: the case needs Windows itself.
                raise CaseSkipped("this system cannot make the junction %s: %s" %
                                  (args[1], r.stdout.decode("utf-8", "replace").strip()))
        elif word == "chmod":
            os.chmod(self.path(args[0]), int(args[1], 8))
        elif word == "expect-mode":
            mode = os.stat(self.path(args[0])).st_mode & 0o7777
            if args[1] == "new":  # the mode of a new file under the user's umask
                mask = os.umask(0)
                os.umask(mask)
                args[1] = "%o" % (0o666 & ~mask)
            if mode != int(args[1], 8):
                raise CaseFailure("%s has the mode %o, expected %s" % (args[0], mode, args[1]))
        elif word == "tz":
            self.set_tz(rest)
        elif word == "run":
            self.run(self.wrapper + [self.program] + shlex.split(rest))
        elif word == "shell":
            r = subprocess.run(["/bin/sh", "-c", rest], cwd=self.cwd, stdout=subprocess.PIPE,
                               stderr=subprocess.STDOUT, timeout=RUN_TIMEOUT)
            if r.returncode != 0:
                raise CaseFailure("the shell command exited with %d:\n%s" %
                                  (r.returncode, r.stdout.decode("utf-8", "replace")))
        elif word == "err-has":
            if self.last is None:
                raise CaseFailure("err-has without a run")
            err = self.last.stderr.decode(self.encoding, "replace").replace("\r\n", "\n")
            if unescape(rest) not in err:
                raise CaseFailure("standard error lacks %r:\n%s" % (rest, err))
        elif word == "peer":
            self.run([self.peer] + shlex.split(rest))
        elif word == "exit":
            if self.last is None:
                raise CaseFailure("exit without a run")
            if self.last.returncode != int(rest):
                raise CaseFailure("exit code %d, expected %s\n--- output:\n%s" %
                                  (self.last.returncode, rest, self.output()))
        elif word == "out-has":
            if self.last is None:
                raise CaseFailure("out-has without a run")
            got = self.unix_paths(self.last.stdout.decode(self.encoding, "replace").replace("\r\n", "\n"))
            if self.expand(rest) not in got.split("\n"):
                raise CaseFailure("no line %r in the output:\n%s" % (rest, got))
        elif word == "expect-file":
            p, _, text = rest.partition(" ")
            data = self.read(p)
            want = to_bytes(unescape(text))
            if data != want:
                raise CaseFailure("%s holds %r, expected %r" % (p, data[:200], want[:200]))
        elif word == "expect-same":
            a, b = self.read(args[0]), self.read(args[1])
            if a != b:
                raise CaseFailure("%s and %s differ" % (args[0], args[1]))
        elif word == "expect-tree":
            a, b = tree_files(self.path(args[0])), tree_files(self.path(args[1]))
            if sorted(a) != sorted(b):
                raise CaseFailure("%s holds %s, %s holds %s" % (args[0], sorted(a), args[1], sorted(b)))
            for rel in a:
                if not filecmp.cmp(a[rel], b[rel], shallow=False):
                    raise CaseFailure("%s differs between %s and %s" % (rel, args[0], args[1]))
        elif word == "expect-absent":
            if os.path.lexists(self.path(rest)):
                raise CaseFailure("%s exists" % rest)
        elif word == "expect-date":
            st = os.stat(self.path(args[0]))
            got = time.strftime("%Y-%m-%d %H:%M", time.localtime(st.st_mtime))
            if got != " ".join(args[1:]):
                raise CaseFailure("%s has the date %s, expected %s" % (args[0], got, " ".join(args[1:])))
        elif word == "save":
            dst = self.path(args[1])
            os.makedirs(os.path.dirname(dst) or ".", exist_ok=True)
            shutil.copyfile(self.path(args[0]), dst)
        elif word == "expect-none":
            found = [rel for rel in tree_files(self.root) if fnmatch.fnmatch(os.path.basename(rel).lower(), rest.lower())]
            if found:
                raise CaseFailure("files matching %s are left: %s" % (rest, found))
        else:
            raise CaseFailure("unknown directive %r" % word)

    def read(self, p):
        try:
            with open(self.path(p), "rb") as f:
                return f.read()
        except OSError as e:
            raise CaseFailure("cannot read %s: %s" % (p, e))

    def apply_limits(self):
        # In the child, before the program starts: a write past the file-size limit then fails with EFBIG
        # (as on a full disk) instead of killing the program.
        if resource.RLIMIT_FSIZE in self.limits:
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        for which, limit in self.limits.items():
            resource.setrlimit(which, (limit, limit))

    def run(self, command):
        before = snapshot(self.root)
        try:
            if self.interrupt:
                self.last = self.run_interrupted(command, *self.interrupt)
            else:
                self.last = subprocess.run(command, cwd=self.cwd, input=self.stdin, stdout=subprocess.PIPE,
                                           stderr=subprocess.PIPE, timeout=RUN_TIMEOUT, env={**os.environ, **self.env},
                                           preexec_fn=self.apply_limits if self.limits else None)
        except subprocess.TimeoutExpired:
            raise CaseFailure("the program did not end within %d seconds" % RUN_TIMEOUT)
        finally:
            self.interrupt = None
        self.stdin = b""
        if self.last.returncode < 0:
            raise CaseFailure("the program died with signal %d\n%s" % (-self.last.returncode, self.output()))
        self.check_archives(before)

    def run_interrupted(self, command, count, text):
        p = subprocess.Popen(command, cwd=self.cwd, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, start_new_session=True, env={**os.environ, **self.env})
        p.stdin.write(self.stdin)
        p.stdin.close()
        out = []
        seen = 0
        sent = False
        for raw in p.stdout:
            out.append(raw)
            if sent or (count and text not in raw):
                continue
            seen += 1
            if seen >= max(count, 1):
                try:
                    os.killpg(p.pid, signal.SIGINT)
                except ProcessLookupError:
                    pass
                sent = True
        try:
            p.wait(timeout=RUN_TIMEOUT)
        except subprocess.TimeoutExpired:
            os.killpg(p.pid, signal.SIGKILL)
            raise
        err = p.stderr.read()
        if not sent:
            raise CaseFailure("the run ended before it could be interrupted")
        return subprocess.CompletedProcess(command, p.returncode, b"".join(out), err)

    def output(self):
        return self.last.stdout.decode(self.encoding, "replace").replace("\r\n", "\n") + \
            self.last.stderr.decode("utf-8", "replace")

    def unix_paths(self, text):
        """Paths under the scratch folder that a Windows program prints in its own form ("C:\\..." or
        "Z:\\..."), read back in the Unix form: one expected text serves every build."""
        for key in ("CROOT", "ZROOT"):
            view = self.vars.get(key)
            if view:
                text = re.sub(re.escape(view) + r"[^\s:]*",
                              lambda m: self.root + m.group(0)[len(view):].replace("\\", "/"), text, flags=re.I)
        return text

    def check_output(self, block):
        if self.last is None:
            raise CaseFailure("out without a run")
        want = []
        for line in block:
            text = line[1:]
            if text.startswith(" "):
                text = text[1:]
            if text == "{USAGE}":
                want.extend(self.usage)
                continue
            want.append(self.expand(text))
        got = self.unix_paths(self.last.stdout.decode(self.encoding, "replace").replace("\r\n", "\n"))
        expected = "".join(w + "\n" for w in want)
        # Characters the output's code page lacks come out as "?", as Windows writes them.
        expected = expected.encode(self.encoding, "replace").decode(self.encoding)
        if got != expected:
            import difflib
            diff = "".join(difflib.unified_diff(expected.splitlines(True), got.splitlines(True),
                                                "expected", "program output"))
            raise CaseFailure("standard output differs:\n" + diff)

    def check_output_has(self, block):
        if self.last is None:
            raise CaseFailure("out-has without a run")
        got = self.unix_paths(self.last.stdout.decode(self.encoding, "replace").replace("\r\n", "\n"))
        lines = [line.rsplit("\r", 1)[-1] for line in got.split("\n")]
        at = 0
        for raw in block:
            text = raw[1:]
            if text.startswith(" "):
                text = text[1:]
            want = self.expand(text)
            pattern = re.compile(".*".join(re.escape(part) for part in want.split("*")) + r"\Z", re.S)
            while at < len(lines) and not pattern.match(lines[at]):
                at += 1
            if at == len(lines):
                raise CaseFailure("standard output lacks the line %r (in this order):\n%s" % (want, got))
            at += 1

    def record_output(self, number, old_length):
        if self.last is None:
            raise CaseFailure("out without a run")
        got = self.unix_paths(self.last.stdout.decode(self.encoding, "replace").replace("\r\n", "\n"))
        lines = got.split("\n")
        if lines and lines[-1] == "":
            lines.pop()
        else:
            lines.append("(no line end)")
        banner = self.vars["BANNER"]
        root = self.root
        out = []
        i = 0
        while i < len(lines):
            if lines[i:i + len(self.usage)] == self.usage and self.usage:
                out.append("|{USAGE}")
                i += len(self.usage)
                continue
            text = lines[i].replace(root, "{ROOT}")
            if text == banner:
                text = "{BANNER}"
            out.append("| " + text if text else "|")
            i += 1
        self.recorded[number] = (old_length, out)

    def check_archives(self, before):
        if not self.checker:
            return
        after = snapshot(self.root)
        changed = [p for p, sig in sorted(after.items()) if before.get(p) != sig]
        for p in changed:
            r = subprocess.run([sys.executable, self.checker, p], stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
            if r.returncode != 0:
                raise CaseFailure("the container checker refuses %s:\n%s" %
                                  (os.path.relpath(p, self.root), r.stdout.decode("utf-8", "replace")))


def expand_blocks(path, numbered):
    """The lines of a case file with its blocks taken out and every 'use' replaced by its block's lines (a
    block may use the blocks defined before it)."""
    blocks, lines, current = {}, [], None
    for number, line in numbered:
        stripped = line.strip()
        if current is not None:
            if stripped == "end":
                current = None
            else:
                current[1].append((number, line))
        elif stripped.startswith("block "):
            words = shlex.split(stripped[6:])
            if not words or words[0] in blocks:
                raise SystemExit("%s:%d: a block needs a new name" % (path, number))
            current = blocks[words[0]] = (words[1:], [])
        else:
            lines.append((number, line))
    if current is not None:
        raise SystemExit("%s: a block without its 'end'" % path)

    def expand(numbered_lines, depth):
        out = []
        for number, line in numbered_lines:
            if not line.strip().startswith("use "):
                out.append((number, line))
                continue
            words = shlex.split(line.strip()[4:])
            if not words or words[0] not in blocks or len(words) - 1 != len(blocks[words[0]][0]) or depth > 8:
                raise SystemExit("%s:%d: 'use' names a block defined above with one value per parameter"
                                 % (path, number))
            params, body = blocks[words[0]]
            filled = []
            for body_number, body_line in body:
                for name, value in zip(params, words[1:]):
                    body_line = body_line.replace("{%s}" % name, value)
                filled.append((body_number, body_line))
            out.extend(expand(filled, depth + 1))
        return out
    return expand(lines, 0)


def parse_cases(path):
    cases = []
    with open(path, encoding="utf-8") as f:
        numbered = [(number, raw.rstrip("\n")) for number, raw in enumerate(f, 1)]
    for number, line in expand_blocks(path, numbered):
        if line.startswith("|"):
            if not cases:
                raise SystemExit("%s:%d: output line outside a case" % (path, number))
            cases[-1][2].append((number, line))
            continue
        stripped = line.strip()
        if not stripped or stripped.startswith("#"):
            continue
        if stripped.startswith("case "):
            cases.append([stripped[5:].strip(), None, []])
        elif stripped in ("posix-only", "windows-only") and cases:
            cases[-1][1] = stripped
        elif not cases:
            raise SystemExit("%s:%d: directive outside a case" % (path, number))
        else:
            cases[-1][2].append((number, stripped))
    return cases


def rewrite_outputs(path, recorded):
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    out = []
    i = 0
    while i < len(lines):
        out.append(lines[i])
        i += 1
        if i in recorded:  # line numbers count from 1: lines[i - 1] is the 'out' line
            old_length, new = recorded[i]
            out.extend(new)
            i += old_length
    with open(path, "w", encoding="utf-8") as f:
        f.write("\n".join(out))


def main():
    parser = argparse.ArgumentParser(description="end-to-end cases for kescon")
    parser.add_argument("--program", default=os.environ.get("KSW_CLI_PROGRAM"))
    parser.add_argument("--wrapper", default=os.environ.get("KSW_CLI_WRAPPER", ""))
    parser.add_argument("--checker", default=os.environ.get("KSW_CLI_CHECKER"))
    parser.add_argument("--peer", default=os.environ.get("KSW_CLI_PEER"))
    parser.add_argument("--output-encoding", default=os.environ.get("KSW_CLI_OUTPUT_ENCODING", "utf-8"))
    parser.add_argument("--only", help="run only the cases whose name holds this text")
    parser.add_argument("--record", action="store_true",
                        help="rewrite the 'out' blocks of the case files with what the program prints "
                             "(review the difference before committing it)")
    parser.add_argument("files", nargs="+")
    a = parser.parse_args()
    # The environment wins over what the build passed, so the same CTest suite can run another binary.
    program = os.environ.get("KSW_CLI_PROGRAM") or a.program
    wrapper = os.environ.get("KSW_CLI_WRAPPER", a.wrapper)
    if not program:
        raise SystemExit("no program: give --program or set KSW_CLI_PROGRAM")
    checker = a.checker if a.checker and os.path.exists(a.checker) else None
    with open(os.path.join(HERE, "usage.txt"), encoding="utf-8") as f:
        usage = f.read().split("\n")[:-1]
    peer = os.path.abspath(a.peer) if a.peer and os.path.exists(a.peer) else None
    runner = Runner(os.path.abspath(program) if os.path.exists(program) else program, wrapper, checker, usage,
                    peer, a.output_encoding)
    failures = 0
    total = 0
    for path in a.files:
        if a.record:
            runner.recorded = {}
        for name, only, lines in parse_cases(path):
            if a.only and a.only not in name:
                continue
            if only == "posix-only" and runner.wrapper:
                print("skip  %s (POSIX only)" % name)
                continue
            if only == "windows-only" and not runner.wrapper:
                print("skip  %s (Windows only)" % name)
                continue
            if not runner.peer and any(line.startswith("peer ") for _, line in lines):
                print("skip  %s (needs a peer build)" % name)
                continue
            total += 1
            started = time.time()
            try:
                runner.run_case(name, lines)
                print("ok    %s (%.1f s)" % (name, time.time() - started))
            except CaseSkipped as e:
                total -= 1
                print("skip  %s (%s)" % (name, e))
            except CaseFailure as e:
                failures += 1
                print("FAIL  %s: %s" % (name, e))
        if a.record:
            rewrite_outputs(path, runner.recorded)
    if not checker:
        print("note: no container checker given; archives were not checked")
    print("%d of %d cases passed" % (total - failures, total))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
