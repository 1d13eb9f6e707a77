#!/usr/bin/env python3
"""kescon's progress within a large file: on a console, the name of a file of 4 MiB or more is followed by
how much of it has been read, written over as the reading goes on and wiped before the line ends; output
redirected to a file or a pipe gets the lines alone, as before. Both with the file encoded on the calling
thread and by a worker while the calling thread writes the files before it.

Usage: console_progress_test.py --program PATH
"""

import argparse
import os
import pty
import random
import re
import shutil
import subprocess
import sys
import tempfile


def run_on_console(argv, cwd, env):
    """Runs argv with standard output on a pseudo-terminal; its exit code and all it wrote."""
    master, slave = pty.openpty()
    proc = subprocess.Popen(argv, cwd=cwd, env=env, stdout=slave, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
    os.close(slave)
    out = b""
    while True:
        try:
            chunk = os.read(master, 65536)
        except OSError:  # the other side is closed
            break
        if not chunk:
            break
        out += chunk
    os.close(master)
    return proc.wait(timeout=300), out.replace(b"\r\n", b"\n")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    args = parser.parse_args()
    args.program = os.path.abspath(args.program)
    failures = []
    work = tempfile.mkdtemp(prefix="ksw-console-progress-")
    try:
        rng = random.Random(5)
        with open(os.path.join(work, "a-small.txt"), "wb") as f:
            f.write(bytes(rng.choice(b"abcdef \n") for _ in range(3000)))
        with open(os.path.join(work, "z-large.bin"), "wb") as f:
            f.write(rng.randbytes(6 << 20))  # twelve pieces of input
        for workers in ("1", "4"):
            env = dict(os.environ, KSW_WORKERS=workers)
            line = [args.program, "cz", "c%s.ksw" % workers, "a-small.txt", "z-large.bin", "-compressratio", "1"]
            code, out = run_on_console(line, work, env)
            large = re.search(rb"processing z-large\.bin(.*?)\n", out, re.S)
            shown = re.findall(rb"(\d+)%", large.group(1)) if large else []
            # "  0%", then each new percentage over the last one, then wiped: the line shows the name alone.
            wanted = large and large.group(1).startswith(b"   0%") and large.group(1).endswith(b"\b" * 5 + b" " * 5 + b"\b" * 5)
            if code != 0 or not wanted or len(shown) < 6 or shown[-1] != b"100" and int(shown[-1]) < 90:
                failures.append("console, KSW_WORKERS=%s: exit %d, %r" % (workers, code, out[-400:]))
            if b"processing a-small.txt\n" not in out:
                failures.append("console, KSW_WORKERS=%s: a small file shows a percentage: %r" % (workers, out[:200]))
            redirected = subprocess.run([args.program, "cz", "r%s.ksw" % workers, "a-small.txt", "z-large.bin",
                                         "-compressratio", "1"], cwd=work, env=env, capture_output=True, timeout=300)
            if redirected.returncode != 0 or b"%" in redirected.stdout or b"\b" in redirected.stdout or \
                    b"processing z-large.bin\n" not in redirected.stdout.replace(b"\r\n", b"\n"):
                failures.append("redirected, KSW_WORKERS=%s: %r" % (workers, redirected.stdout[-300:]))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for f in failures:
        print("FAIL:", f)
    print("ok" if not failures else "%d failures" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
