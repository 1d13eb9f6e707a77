#!/usr/bin/env python3
"""kesgui's local-file hashers (overlapped and buffered) against Python's hashlib and zlib and the
command-line tools md5sum, sha1sum and sha256sum: files of sizes around the buffer sizes, a 200 MB file
written sparsely (a few data blocks in a hole, so that it is quick to make), a wrong expected size, a
missing file, and only some digests wanted."""
import argparse
import hashlib
import os
import random
import shutil
import subprocess
import sys
import tempfile
import zlib


def reference(path):
    crc, md5, sha1, sha256 = 0, hashlib.md5(), hashlib.sha1(), hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            crc = zlib.crc32(block, crc)
            for d in (md5, sha1, sha256):
                d.update(block)
    return ["%08x" % crc, md5.hexdigest(), sha1.hexdigest(), sha256.hexdigest()]


def tools(path):
    return [subprocess.run([tool, path], stdout=subprocess.PIPE, check=True).stdout.split()[0].decode()
            for tool in ("md5sum", "sha1sum", "sha256sum")]


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--tool", required=True)
    parser.add_argument("--emulator", nargs="*", default=[])
    parser.add_argument("--large-mib", type=int, default=200)
    args = parser.parse_args()
    failures = []
    work = tempfile.mkdtemp(prefix="kesgui-hash-")

    cases = []  # (path, expected size, wants, result, digests)

    def expect(path, result, digests, expected="-", wants="cm12"):
        cases.append((path, expected, wants, result, digests))

    try:
        rng = random.Random(28)
        for size in (0, 1, 16383, 16384, 16385, 49152, 65535, 65536, 65537, 3 * 65536 + 7):
            path = os.path.join(work, "f%d.bin" % size)
            with open(path, "wb") as f:
                f.write(rng.randbytes(size))
            expect(path, 0, reference(path))
        small = os.path.join(work, "f65537.bin")
        expect(small, 2, ["-"] * 4, "65536")  # the recorded size differs
        expect(os.path.join(work, "missing.bin"), 1, ["-"] * 4, "10")
        crc, md5, sha1, sha256 = reference(small)
        expect(small, 0, [crc, "-", "-", sha256], "-", "c2")  # only the digests wanted
        # The large file: a hole with data at its start, across a buffer border, in the middle and at its end.
        large = os.path.join(work, "large.bin")
        size = args.large_mib * 1024 * 1024 + 12345
        with open(large, "wb") as f:
            for offset in (0, 65536 - 100, size // 2, size - 4000):
                f.seek(offset)
                f.write(rng.randbytes(4000))
            f.truncate(size)
        digests = reference(large)
        if tools(large) != digests[1:]:
            failures.append("hashlib and the command-line tools differ on the large file")
        expect(large, 0, digests, "-", "cm12o")  # the buffered hasher (older systems) reads the small files
        print("large file %d bytes: crc %s md5 %s sha1 %s sha256 %s" % tuple([size] + digests))
        command = list(args.emulator) + [args.tool]
        for path, expected, wants, _, _ in cases:
            command += ["Z:" + path.replace("/", "\\"), expected, wants]
        out = subprocess.run(command, stdout=subprocess.PIPE, stdin=subprocess.DEVNULL, timeout=300).stdout.decode()
        lines = [l.split() for l in out.splitlines() if l.startswith(("overlapped ", "buffered "))]
        hashers = [case for case in cases for _ in range(1 if "o" in case[2] else 2)]
        if len(lines) != len(hashers):
            failures.append("tool output: %r" % out)
        for line, (path, expected, wants, result, digests) in zip(lines, hashers):
            got = [int(line[1])] + line[2:]
            if got != [result] + digests:
                failures.append("%s (size %s, wants %s) %s: %r, expected %r"
                                % (os.path.basename(path), expected, wants, line[0], got, [result] + digests))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for failure in failures:
        print("FAIL", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
