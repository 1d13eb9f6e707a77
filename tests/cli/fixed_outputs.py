#!/usr/bin/env python3
"""Byte-identity of what kescon writes: a fixed set of commands over a generated tree.

Usage: fixed_outputs.py --program KESCON [--record [--only PATTERN]...] [--keep DIR] [HASHFILE]
       (ctest: cli.fixed_outputs)

Builds three versions of a small folder (text, binary, a file past the largest block size, an empty
file, a subfolder; every date fixed), then runs kescon: cz and i at compress ratios of every codec
family and with the match finder's settings (block size, alignment, hash bits), cr and i over a
reference, x of older versions, m (recompressed, with rebuilt patches, reference first version, a
subset), xz to ZIP files and crz/czz from one. Each output file
(archives, ZIP files, extracted trees) is reduced to its SHA-256 and compared with HASHFILE
(default: fixed_outputs.sha256 beside this script); --record writes HASHFILE instead. A change that
alters any byte of an archive, a patch inside it or a ZIP export fails here.

--record --only PATTERN (shell pattern over the keys, e.g. 'ratio2[36]5.*'; repeatable) records the
outputs it matches and keeps every other line of HASHFILE as it is: a change meant to alter one codec's
bytes re-records that codec's rows alone.

The hashes are those of the native build: the test is not run for other builds.
"""

import argparse
import fnmatch
import hashlib
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
FIXED_DATE = 1623753000  # 2021-06-15 10:30:00 UTC

# One compress ratio per codec family and variant: zlib levels, gzip, bzip2 (two ranges), xz
# (method byte, zlib+xz mix, extreme, no method byte, extreme without), block streams (FastLZ,
# LZFSE, LZ4 blocks at three block sizes), raw deflate behind its method byte, Zstandard (method
# byte, none, long windows), LZ4 frames (three block sizes, favouring decompression speed), LZHAM
# (dictionaries of 2^22 and 2^26 bytes); 0 names no level and is refused.
RATIOS = [0, 1, 9, 12, 19, 21, 29, 155, 31, 45, 55, 65, 135, 145, 275,
          71, 85, 99, 101, 115, 129, 160, 161, 162, 163,
          171, 183, 205, 222, 505, 535, 575,
          308, 345, 392, 420, 450, 480, 235, 265]


def stream(seed, size):
    """size pseudo-random bytes from SHA-256 in counter mode (stable everywhere)."""
    out = bytearray()
    counter = 0
    while len(out) < size:
        out += hashlib.sha256(b"%d:%d" % (seed, counter)).digest()
        counter += 1
    return bytes(out[:size])


WORDS = (b"the of and to in is was for on that with as by at from this data block stream match literal "
         b"offset length table state symbol header encoder decoder buffer window").split()


def text(seed, size):
    noise = stream(seed, size)
    out = bytearray()
    i = 0
    while len(out) < size:
        out += WORDS[noise[i % len(noise)] % len(WORDS)]
        out += b"\n" if noise[(i + 1) % len(noise)] < 26 else b" "
        i += 2
    return bytes(out[:size])


def make_versions(root):
    """Three versions of one folder: root/v1, root/v2, root/v3."""
    big = text(7, 120000) + stream(8, 100000) + text(9, 80000)  # past the 256 KiB block size
    v1 = {
        "notes.txt": text(1, 40000),
        "data.bin": stream(2, 30000),
        "big.dat": big,
        "empty.txt": b"",
        "sub/readme.txt": text(3, 5000),
        "sub/table.csv": b"".join(b"%d,%d,%d\n" % (i, i * i, i % 7) for i in range(3000)),
    }
    v2 = dict(v1)
    v2["notes.txt"] = v1["notes.txt"][:10000] + text(4, 3000) + v1["notes.txt"][12000:]
    v2["data.bin"] = v1["data.bin"] + stream(5, 4000)
    v2["big.dat"] = stream(10, 512) + big[:200000] + big[200100:]  # shifted by one 512-byte sector
    v2["sub/new.txt"] = text(6, 8000)
    del v2["sub/table.csv"]
    v3 = dict(v2)
    v3["notes.txt"] = v2["notes.txt"][5000:] + v2["notes.txt"][:5000]
    v3["big.dat"] = big[:100000] + b"\0" * 4096 + big[100000:]
    v3["sub/table.csv"] = v1["sub/table.csv"].replace(b",1\n", b",one\n")
    for name, files in (("v1", v1), ("v2", v2), ("v3", v3)):
        for rel, content in files.items():
            path = os.path.join(root, name, rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(content)
        for folder, dirs, names in os.walk(os.path.join(root, name)):
            for entry in names + dirs:
                os.utime(os.path.join(folder, entry), (FIXED_DATE, FIXED_DATE))
        os.utime(os.path.join(root, name), (FIXED_DATE, FIXED_DATE))


def digest_file(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def digest_tree(path):
    h = hashlib.sha256()
    for folder, dirs, names in sorted(os.walk(path)):
        dirs.sort()
        for name in sorted(names):
            full = os.path.join(folder, name)
            h.update(os.path.relpath(full, path).encode() + b"\0" + bytes.fromhex(digest_file(full)))
    return h.hexdigest()


class Runner:
    def __init__(self, program, root):
        self.program = program
        self.root = root
        self.results = {}
        self.env = dict(os.environ, TZ="UTC", LC_ALL="C.UTF-8")

    def run(self, cwd, *args):
        r = subprocess.run([self.program, *args], cwd=os.path.join(self.root, cwd), env=self.env,
                           stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                           timeout=300)
        return r.returncode

    def record(self, key, path, code):
        full = os.path.join(self.root, path)
        if os.path.isdir(full):
            value = "tree:" + digest_tree(full)
        elif os.path.exists(full):
            value = digest_file(full)
        else:
            value = "absent"
        self.results[key] = "exit %d %s" % (code, value)


def run_all(program, root):
    make_versions(root)
    os.makedirs(os.path.join(root, "out"))
    r = Runner(program, root)

    def archive_versions(name, *options):
        """cz of v1, then i of v2 and v3, each with the options; records the archive after each."""
        ksw = os.path.join(root, "out", name + ".ksw")
        r.record(name + ".cz", ksw, r.run("v1", "cz", ksw, *options, "-r", "*"))
        r.record(name + ".i2", ksw, r.run("v2", "i", ksw, *options, "-r", "*"))
        r.record(name + ".i3", ksw, r.run("v3", "i", ksw, *options, "-r", "*"))
        return ksw

    for ratio in RATIOS:
        name = "ratio%d" % ratio
        ksw = archive_versions(name, "-compressratio", str(ratio))
        if ratio in (9, 45, 85, 162, 183, 345, 265):
            # Versions count from 0: the middle one, then the first over it.
            target = os.path.join("out", name + ".x")
            os.makedirs(os.path.join(root, target))
            r.record(name + ".x1", target, r.run(target, "x", ksw, "-v", "1"))
            r.record(name + ".x0", target, r.run(target, "x", ksw, "-v", "0", "-o"))

    # The match finder's settings.
    for name, options in (("block64", ["-blocksize", "64"]),
                          ("block2048", ["-blocksize", "2048"]),
                          ("hashbits12", ["-nbhashbits", "12", "-compressratio", "183"]),
                          ("sha1", ["-sha1", "-compressratio", "45"]),
                          ("named", ["-n", "first", "-c", "a comment", "-compressratio", "115"])):
        archive_versions(name, *options)

    # A reference archive: only checksums of the first version, the rest as patches against it.
    ref = os.path.join(root, "out", "ref.ksw")
    r.record("ref.cr", ref, r.run("v1", "cr", ref, "-r", "*"))
    r.record("ref.i2", ref, r.run("v2", "i", ref, "-br", os.path.join(root, "v1"), "-r", "*"))

    # Rebuilt archives.
    source = os.path.join(root, "out", "ratio9.ksw")
    for name, options in (("m.recompress45", ["-recompress", "-compressratio", "45"]),
                          ("m.rebuild183", ["-rebuildpatch", "-recompress", "-compressratio", "183"]),
                          ("m.firstref", ["-firstref", "-sha256", "-nomd5"]),
                          ("m.v02", ["-recompress", "-compressratio", "162", "0", "2"])):
        out = os.path.join(root, "out", name + ".ksw")
        r.record(name, out, r.run("out", "m", source, out, *options))

    # ZIP exports and archives made from them.
    for version in ("0", "2"):
        zip_name = os.path.join(root, "out", "v%s.zip" % version)
        r.record("xz.v" + version, zip_name, r.run("out", "xz", source, zip_name, "-v", version))
    zip3 = os.path.join(root, "out", "v2.zip")
    crz = os.path.join(root, "out", "crz.ksw")
    r.record("crz", crz, r.run("out", "crz", crz, zip3))
    czz = os.path.join(root, "out", "czz.ksw")
    r.record("czz", czz, r.run("out", "czz", czz, zip3))
    return r.results


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--record", action="store_true")
    parser.add_argument("--only", action="append", metavar="PATTERN",
                        help="with --record: record only the keys matching it, keep the other lines")
    parser.add_argument("--keep", help="folder to leave the outputs in (emptied first)")
    parser.add_argument("hashfile", nargs="?", default=os.path.join(HERE, "fixed_outputs.sha256"))
    args = parser.parse_args()
    program = os.path.abspath(args.program)
    if args.keep:
        shutil.rmtree(args.keep, ignore_errors=True)
        os.makedirs(args.keep)
        results = run_all(program, os.path.abspath(args.keep))
    else:
        with tempfile.TemporaryDirectory(prefix="ksw-fixed-") as root:
            results = run_all(program, root)
    if args.only:
        if not args.record:
            parser.error("--only goes with --record")
        with open(args.hashfile) as f:
            kept = dict(line.rstrip("\n").split(" ", 1) for line in f if line.strip())
        chosen = {key: value for key, value in results.items()
                  if any(fnmatch.fnmatchcase(key, pattern) for pattern in args.only)}
        if not chosen:
            parser.error("no output matches %s" % " ".join(args.only))
        kept.update(chosen)
        results = kept
    lines = ["%s %s\n" % (key, value) for key, value in sorted(results.items())]
    if args.record:
        with open(args.hashfile, "w") as f:
            f.writelines(lines)
        print("recorded %d outputs in %s" % (len(lines), args.hashfile))
        return 0
    with open(args.hashfile) as f:
        expected = dict(line.rstrip("\n").split(" ", 1) for line in f if line.strip())
    failures = 0
    for key, value in sorted(results.items()):
        if key not in expected:
            print("%s: not recorded (%s)" % (key, value))
            failures += 1
        elif expected[key] != value:
            print("%s: %s, recorded %s" % (key, value, expected[key]))
            failures += 1
    for key in sorted(set(expected) - set(results)):
        print("%s: recorded but not produced" % key)
        failures += 1
    print("%d outputs, %d differ" % (len(results), failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
