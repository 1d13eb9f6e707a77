#!/usr/bin/env python3
"""Patch information checked against independent computations: for a table of file pairs, builds a
patch through kswdll (loaded with ctypes), reads back what GetKswMonoPatchInfoStruct reports and
compares names, sizes, CRC-32 (zlib) and MD5, SHA-1, SHA-256 (hashlib), then rebuilds the new file
from memory into memory and compares it.
Usage: patch_info_check.py path/to/libkswdll.so"""
import ctypes as C
import hashlib
import os
import random
import sys
import tempfile
import zlib


class Tm(C.Structure):
    _fields_ = [(n, C.c_uint32) for n in ("ms", "s", "min", "h", "day", "month", "year", "zone")]


class PatchFileInfo(C.Structure):
    _fields_ = [("reserved", C.c_uint32), ("crc", C.c_uint32), ("size", C.c_uint64), ("date", Tm),
                ("hasCRC", C.c_uint32), ("hasMD5", C.c_uint32), ("hasSHA1", C.c_uint32),
                ("hasSHA256", C.c_uint32), ("inPlaceBytes", C.c_uint64), ("movedBytes", C.c_uint64),
                ("status", C.c_uint32), ("singlePatch", C.c_uint32), ("md5", C.c_uint8 * 16),
                ("sha1", C.c_uint8 * 20), ("sha256", C.c_uint8 * 32)]


def pairs():
    rnd = random.Random(5)
    text = bytes(rnd.choice(b"abcdefgh ij\n") for _ in range(150000))
    noise = rnd.randbytes(40000)
    edited = bytearray(text)
    for i in range(0, len(edited), 5000):
        edited[i] ^= 0x20
    return [
        ("edited", text, bytes(edited), None),
        ("appended", text, text + noise, len(text)),
        ("identical", noise, noise, None),
        ("empty old", b"", noise, None),
        ("empty new", noise, b"", None),
        ("no old file", None, text, None),
    ]


def main():
    lib = C.CDLL(sys.argv[1])
    lib.BuildPatchFromTwoFileEx3.argtypes = [C.c_char_p] * 3 + [C.c_char_p, C.c_uint32] + [C.c_int] * 3 + [C.c_uint32]
    lib.GetKswMonoPatchInfoStruct.argtypes = [
        C.c_char_p, C.POINTER(C.c_uint32), C.c_char_p, C.c_int, C.POINTER(PatchFileInfo), C.c_char_p, C.c_int,
        C.POINTER(PatchFileInfo), C.c_uint32, C.c_uint32, C.c_char_p, C.c_int, C.POINTER(C.c_uint32),
        C.POINTER(C.c_uint32), C.c_void_p, C.c_int]
    lib.ApplyMonofilePatchMemoryToMemory.argtypes = [
        C.c_char_p, C.c_uint32, C.c_void_p, C.c_uint64, C.c_char_p, C.POINTER(C.c_void_p), C.POINTER(C.c_uint64),
        C.POINTER(C.c_int), C.POINTER(C.c_int), C.c_char_p, C.c_int, C.c_uint32, C.c_void_p, C.c_void_p,
        C.c_uint32, C.c_uint32]
    lib.ZtkFree.argtypes = [C.c_void_p]
    failures = 0

    def check(ok, what):
        nonlocal failures
        if not ok:
            failures += 1
            print("FAIL", what)

    def same_file(info, data, name, got_name):
        check(got_name == name, f"name {got_name!r}")
        check(info.size == len(data), f"size {info.size} != {len(data)}")
        check(info.hasCRC == 1 and info.crc == zlib.crc32(data), "CRC-32")
        check(info.hasMD5 == 1 and bytes(info.md5) == hashlib.md5(data).digest(), "MD5")
        check(info.hasSHA1 == 1 and bytes(info.sha1) == hashlib.sha1(data).digest(), "SHA-1")
        check(info.hasSHA256 == 1 and bytes(info.sha256) == hashlib.sha256(data).digest(), "SHA-256")

    with tempfile.TemporaryDirectory() as tmp:
        for what, old, new, in_place in pairs():
            print("pair:", what)
            os.makedirs(os.path.join(tmp, what, "a"))
            os.makedirs(os.path.join(tmp, what, "b"))
            old_path = os.path.join(tmp, what, "a", "old.bin").encode()
            new_path = os.path.join(tmp, what, "b", "new.bin").encode()
            patch = os.path.join(tmp, what, "p.ksw").encode()
            if old is not None:
                open(old_path, "wb").write(old)
            open(new_path, "wb").write(new)
            text = C.create_string_buffer(512)
            r = lib.BuildPatchFromTwoFileEx3(patch, old_path if old is not None else b"", new_path, text, 512,
                                             -1, -1, -1, 0)
            check(r == 0, f"build: {text.value!r}")
            kind, count, mode = C.c_uint32(), C.c_uint32(), C.c_uint32()
            base, target = PatchFileInfo(), PatchFileInfo()
            base_name, target_name = C.create_string_buffer(64), C.create_string_buffer(64)
            r = lib.GetKswMonoPatchInfoStruct(patch, C.byref(kind), base_name, 64, C.byref(base), target_name, 64,
                                              C.byref(target), 0, 0, None, 0, C.byref(count), C.byref(mode), None, 0)
            check(r == 1, "information")
            check(mode.value == 0, "recommended mode")
            same_file(target, new, b"new.bin", target_name.value)
            if old is None:
                check(kind.value == 2 and count.value == 1, "one version holding the file")
                check(base_name.value == b"" and base.hasCRC == 0, "no base")
            else:
                check(kind.value == 3 and count.value == 2, "a patch of two versions")
                same_file(base, old, b"old.bin", base_name.value)
                check(target.status == (2 if old == new else 3), f"status {target.status}")
                if old != new:
                    check(target.singlePatch == 1, "single patch")
                    check(target.inPlaceBytes <= len(new), "in-place bytes within the file")
                if in_place is not None:
                    check(target.inPlaceBytes == in_place, f"in-place bytes {target.inPlaceBytes} != {in_place}")
            block, size = C.c_void_p(), C.c_uint64()
            moment, number = C.c_int(-1), C.c_int(-1)
            data = open(patch, "rb").read()
            buf = C.create_string_buffer(data, len(data))
            r = lib.ApplyMonofilePatchMemoryToMemory(old_path if old is not None else b"", 1, buf, len(data),
                                                     b"new.bin", C.byref(block), C.byref(size), C.byref(moment),
                                                     C.byref(number), text, 512, 0, None, None, 0, 0)
            check(r == 1 and moment.value == 0 and number.value == 0, f"memory to memory: {text.value!r}")
            got = C.string_at(block, size.value) if block.value else b""
            check(got == new, "rebuilt from memory")
            lib.ZtkFree(block)
    print(f"{failures} failure(s)")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
