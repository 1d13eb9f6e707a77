#!/usr/bin/env python3
"""kswcheck: an independent checker of Kestrowan archive containers (.ksw).

Usage: kswcheck.py FILE...

Parses every byte of the container with its own code (Python standard library only, zlib for the
deflated parts) and validates the format's rules: the end record and the prefix in front of the
container, the header, the order and alignment of all blocks with zero padding between them, the
file blocks with their heads, tag lists, encoded bytes, post-file records and checksum records, the
directory intro and directory blocks with their payloads, the tag-list-set block, the directory
table (kind 5, or kind 4 of older files) and its trailer, every CRC-32 the format carries, the file
location records against the blocks they point to, and the tags each file carries against the type
of its version.

Exit status: 0 when every file is a valid container, 1 on the first violation found (the message
names the file, the rule and the file offset), 2 when a file cannot be read or on a usage error.
"""

import mmap
import os
import struct
import sys
import zlib

MAGIC = 0x4D4B545A
FORMAT_VERSION = 0x10000
HEADER_SIZE = 104
END_SIZE = 36
FRAME = HEADER_SIZE + END_SIZE
# The product's fixed signatures (24- and 30-character web addresses).
SIGNATURE = b"ZTK File\r\n" + b"http://kestrowan.example" + b"\r\n"
OLD_SIGNATURE = b"Kestrowan File (.KSW)\r\nsee " + b"https://www.kestrowan.example/" + b"\r\n"
assert len(SIGNATURE) == 36 and len(OLD_SIGNATURE) == 59

BLOCK_FILE, BLOCK_INTRO, BLOCK_DIRECTORY, BLOCK_RESERVED, BLOCK_SET = 1, 2, 3, 4, 8
LARGE_HEAD_THRESHOLD = 0xFF000000
DIRECTORY_TYPES = {1: "reference only", 2: "stored", 3: "compressed", 4: "patch from previous"}
# Storage kinds (tag 8) a file may carry in a version of each type.
# Identical files (2) may stand in any version after the first.
KINDS_BY_TYPE = {1: {1, 2}, 2: {2, 4, 5}, 3: {2, 4, 5}, 4: {2, 3, 4, 5}}
OLD_COMMENT_TAG = 0x80000001


class Violation(Exception):
    def __init__(self, message, offset=None):
        super().__init__(message)
        self.offset = offset


def u32(buf, at):
    return struct.unpack_from("<I", buf, at)[0]


def u64(buf, at):
    return struct.unpack_from("<Q", buf, at)[0]


def crc32(data):
    return zlib.crc32(data) & 0xFFFFFFFF


def inflate_exact(data, plain, what, offset):
    d = zlib.decompressobj(-15)
    try:
        out = d.decompress(data, plain + 1)
        if len(out) <= plain and not d.eof:
            out += d.flush()
    except zlib.error as e:
        raise Violation(f"{what}: raw deflate stream is damaged ({e})", offset)
    if not d.eof:
        raise Violation(f"{what}: deflate stream does not end", offset)
    if len(out) != plain:
        raise Violation(f"{what}: inflates to {len(out)} bytes, head says {plain}", offset)
    return out


def utf16_text(value, what, offset):
    if len(value) < 2 or len(value) % 2 or value[-2:] != b"\0\0":
        raise Violation(f"{what}: not UTF-16 text with a terminator ({len(value)} bytes)", offset)
    return value[:-2].decode("utf-16-le", errors="replace")


def parse_tag_list(buf, at, available, what, offset, must_be_stored=False):
    """Parses a packed tag list at buf[at:]; returns (dict tag -> bytes, consumed length)."""
    if available < 16:
        raise Violation(f"{what}: packed tag list needs 16 bytes, {available} left", offset)
    method, packed, plain, crc = struct.unpack_from("<IIII", buf, at)
    if packed + 16 > available:
        raise Violation(f"{what}: packed tag list of {packed} bytes overruns its {available - 16} bytes", offset)
    body = bytes(buf[at + 16:at + 16 + packed])
    if method == 0:
        if plain != packed:
            raise Violation(f"{what}: stored tag list with plain length {plain} != packed length {packed}", offset)
        data = body
    elif method == 2:
        if must_be_stored:
            raise Violation(f"{what}: tag list must be stored, found deflated", offset)
        if plain < 8:
            raise Violation(f"{what}: a list of {plain} bytes must be stored, not deflated", offset)
        data = inflate_exact(body, plain, what, offset)
        if packed >= plain:
            raise Violation(f"{what}: deflated list ({packed}) is not shorter than the stored form ({plain})", offset)
    else:
        raise Violation(f"{what}: unknown tag list method {method}", offset)
    if crc != (crc32(data) if data else 0):
        raise Violation(f"{what}: tag list CRC-32 {crc:#010x} does not match its bytes", offset)
    tags = {}
    pos = 0
    while pos < len(data):
        if len(data) - pos < 8:
            raise Violation(f"{what}: {len(data) - pos} stray bytes after the last tag entry", offset)
        tag, length = struct.unpack_from("<II", data, pos)
        if length > len(data) - pos - 8:
            raise Violation(f"{what}: tag {tag} of {length} bytes overruns its list", offset)
        if tag in tags:
            raise Violation(f"{what}: tag {tag} appears twice", offset)
        tags[tag] = data[pos + 8:pos + 8 + length]
        pos += 8 + length
    return tags, packed + 16


def crc_record_size(rec, available, what, offset):
    if available < 16:
        raise Violation(f"{what}: checksum record needs 16 bytes, {available} left", offset)
    flags = u32(rec, 0)
    if flags & ~0x1FF:
        raise Violation(f"{what}: unknown checksum record flags {flags:#x}", offset)
    if not flags & 0x01:
        raise Violation(f"{what}: checksum record without CRC-32 (flags {flags:#x})", offset)
    if flags & 0x08:
        if available < 44:
            raise Violation(f"{what}: extended checksum record needs 44 bytes, {available} left", offset)
        size = u32(rec, 40)
        digest = digest_length(flags)
        least = 44 + max(0, digest - 16)
        if size < least:
            raise Violation(f"{what}: extended checksum record size {size} below {least} for its hashes", offset)
        if size > available:
            raise Violation(f"{what}: checksum record size {size} overruns the {available} bytes present", offset)
        return size
    size = {(True, True): 40, (True, False): 32, (False, True): 24, (False, False): 16}[
        (bool(flags & 0x02), bool(flags & 0x80))]
    if size > available:
        raise Violation(f"{what}: checksum record of {size} bytes overruns the {available} bytes present", offset)
    if flags & 0x70:
        raise Violation(f"{what}: short checksum record with SHA flags {flags:#x}", offset)
    return size


def digest_length(flags):
    n = 0
    if flags & 0x02 and not flags & 0x04:
        n += 16
    if flags & 0x10 and not flags & 0x20:
        n += 20
    if flags & 0x40 and not flags & 0x100:
        n += 32
    return n


def crc_record_range(rec, flags):
    offset, length = u32(rec, 4), u32(rec, 8)
    if flags & 0x08:
        offset |= u32(rec, 32) << 32
        length |= u32(rec, 36) << 32
    elif flags & 0x80:
        at = 32 if flags & 0x02 else 16
        offset |= u32(rec, at) << 32
        length |= u32(rec, at + 4) << 32
    return offset, length


def check_crc_records(data, count, plain_size, what, offset):
    """Validates `count` records of equal size in data; returns the list of records."""
    if count == 0:
        raise Violation(f"{what}: no checksum record", offset)
    size = crc_record_size(data, len(data), what, offset)
    if size * count != len(data):
        raise Violation(f"{what}: {len(data)} bytes are not {count} records of {size} bytes", offset)
    records = []
    for i in range(count):
        rec = data[i * size:(i + 1) * size]
        if crc_record_size(rec, size, what, offset) != size:
            raise Violation(f"{what}: checksum record {i} has another size than the first", offset)
        flags = u32(rec, 0)
        rec_offset, rec_length = crc_record_range(rec, flags)
        if not flags & 0x08 and not flags & 0x80 and (rec_offset >> 32 or rec_length >> 32):
            raise Violation(f"{what}: 64-bit range in a 32-bit record", offset)
        records.append((flags, rec_offset, rec_length, rec))
    if not any(o == 0 and l == plain_size for _, o, l, _ in records):
        raise Violation(f"{what}: no checksum record covers the whole file of {plain_size} bytes", offset)
    return records


class Container:
    def __init__(self, path):
        self.path = path

    # ---- positions ----------------------------------------------------------------------------
    def at(self, data_pos):
        """File offset of a data position."""
        return self.data_start + data_pos

    def need(self, data_pos, n, what):
        if data_pos < 0 or n < 0 or data_pos + n > self.data_len:
            raise Violation(f"{what}: {n} bytes at data position {data_pos} run past the data area "
                            f"({self.data_len} bytes)", self.at(max(0, data_pos)))
        return self.at(data_pos)

    def read(self, data_pos, n, what):
        off = self.need(data_pos, n, what)
        return self.mm[off:off + n]

    def pad(self, data_pos, what):
        """Skips the zero padding up to the next alignment boundary; returns the aligned position."""
        aligned = -(-data_pos // self.alignment) * self.alignment
        if aligned > self.data_len:
            raise Violation(f"{what}: padding runs past the data area", self.at(data_pos))
        gap = self.mm[self.at(data_pos):self.at(aligned)]
        if gap.strip(b"\0"):
            raise Violation(f"{what}: padding before data position {aligned} is not zero", self.at(data_pos))
        return aligned

    def block_data_pos(self, block_pos, what):
        data_pos = block_pos * self.alignment
        if data_pos >= self.data_len:
            raise Violation(f"{what}: block position {block_pos} lies outside the data area", self.data_start)
        return data_pos

    # ---- whole file ---------------------------------------------------------------------------
    def check(self):
        size = os.path.getsize(self.path)
        if size < FRAME:
            raise Violation(f"file of {size} bytes is shorter than header and end record ({FRAME})", 0)
        with open(self.path, "rb") as f:
            self.mm = mmap.mmap(f.fileno(), 0, access=mmap.ACCESS_READ)
        try:
            return self._check(size)
        finally:
            self.mm.close()

    def _check(self, size):
        mm = self.mm
        end = mm[size - END_SIZE:size]
        end_version, z1, z2, t_hi, t_lo, t_lo2, t_hi2, z3, end_magic = struct.unpack("<IIIIIIIII", end)
        if end_magic != MAGIC:
            raise Violation(f"end record magic {end_magic:#010x} is not {MAGIC:#010x}", size - 4)
        if end_version == 0 or end_version > FORMAT_VERSION:
            raise Violation(f"end record format version {end_version:#x} is not accepted", size - END_SIZE)
        if z1 or z2 or z3:
            raise Violation("end record: reserved words are not zero", size - END_SIZE)
        total = t_lo2 | (t_hi2 << 32)
        if (t_lo | (t_hi << 32)) != total:
            raise Violation("end record: the two copies of the total length differ", size - END_SIZE + 12)
        if total == 0:
            total = size
        if total < FRAME or total > size:
            raise Violation(f"end record total length {total} outside {FRAME}..{size}", size - END_SIZE + 20)
        prefix = size - total
        if prefix >= 1 << 32:
            raise Violation(f"prefix of {prefix} bytes is 4 GiB or more", 0)
        self.prefix = prefix
        self.data_start = prefix + HEADER_SIZE
        self.data_len = total - FRAME

        header = mm[prefix:prefix + HEADER_SIZE]
        if header[:36] == SIGNATURE:
            if header[36:60].strip(b"\0"):
                raise Violation("header: bytes 36-59 after the signature are not zero", prefix + 36)
            self.generation = "current"
        elif header[:59] == OLD_SIGNATURE:
            if header[59] != 0:
                raise Violation("header: byte 59 after the first generation's signature is not zero", prefix + 59)
            self.generation = "first"
        else:
            raise Violation("header: signature matches neither the written nor the first generation's", prefix)
        (hcrc, magic, version, r1, r2, h_hi, h_lo, h_hi2, h_lo2, alignment, r3) = struct.unpack_from(
            "<IIIIIIIIIII", header, 60)
        if hcrc != crc32(header[:60]):
            raise Violation("header: CRC-32 of bytes 0-59 does not match", prefix + 60)
        if magic != MAGIC:
            raise Violation(f"header: magic {magic:#010x} is not {MAGIC:#010x}", prefix + 64)
        if version > FORMAT_VERSION:
            raise Violation(f"header: format version {version:#x} is newer than {FORMAT_VERSION:#x}", prefix + 68)
        if r1 or r2 or r3:
            raise Violation("header: reserved words are not zero", prefix + 72)
        for hi, lo, at in ((h_hi, h_lo, 80), (h_hi2, h_lo2, 88)):
            if (lo | (hi << 32)) != total:
                raise Violation(f"header: total length copy at {at} is {(lo | (hi << 32))}, end record says {total}",
                                prefix + at)
        if alignment == 0 or alignment & (alignment - 1):
            raise Violation(f"header: alignment {alignment} is not a power of two", prefix + 96)
        self.alignment = alignment

        self.read_table()
        self.walk_blocks()
        return self.summary()

    # ---- table --------------------------------------------------------------------------------
    def read_table(self):
        if self.data_len < 8:
            raise Violation(f"data area of {self.data_len} bytes cannot hold the table trailer", self.data_start)
        trailer = self.read(self.data_len - 8, 8, "trailer")
        table_crc, table_len = struct.unpack("<II", trailer)
        if table_len + 8 > self.data_len:
            raise Violation(f"trailer: table length {table_len} does not fit the data area", self.at(self.data_len - 8))
        self.table_pos = self.data_len - 8 - table_len
        if self.table_pos % self.alignment:
            raise Violation(f"table at data position {self.table_pos} is not aligned to {self.alignment}",
                            self.at(self.table_pos))
        table = self.read(self.table_pos, table_len, "table")
        if crc32(table) != table_crc:
            raise Violation("trailer: CRC-32 of the table does not match", self.at(self.data_len - 8))
        if table_len < 4:
            raise Violation(f"table of {table_len} bytes has no kind", self.at(self.table_pos))
        kind = u32(table, 0)
        entries = []
        if kind == 5:
            if table_len < 20:
                raise Violation("kind-5 table shorter than its 20-byte head", self.at(self.table_pos))
            _, count, reserved, set_hi, set_lo = struct.unpack_from("<IIIII", table, 0)
            if reserved:
                raise Violation("table: reserved word is not zero", self.at(self.table_pos + 8))
            if table_len != 20 + 24 * count:
                raise Violation(f"table: length {table_len} is not 20 + 24 x {count} entries", self.at(self.table_pos))
            set_pos = set_lo | (set_hi << 32)
            for i in range(count):
                t, ilo, ihi, dlo, dhi, dlen = struct.unpack_from("<IIIIII", table, 20 + 24 * i)
                entries.append((t, ilo | (ihi << 32), dlo | (dhi << 32), dlen))
        elif kind == 4:
            if table_len < 16:
                raise Violation("kind-4 table shorter than its 16-byte head", self.at(self.table_pos))
            _, count, _, set_pos = struct.unpack_from("<IIII", table, 0)
            if table_len != 16 + 16 * count:
                raise Violation(f"table: length {table_len} is not 16 + 16 x {count} entries", self.at(self.table_pos))
            for i in range(count):
                entries.append(struct.unpack_from("<IIII", table, 16 + 16 * i))
        else:
            raise Violation(f"table kind {kind} is neither 5 nor 4", self.at(self.table_pos))
        self.table_kind = kind
        self.entries = entries
        self.set_pos = set_pos
        for i, (t, intro, directory, dlen) in enumerate(entries):
            if t not in DIRECTORY_TYPES:
                raise Violation(f"table entry {i}: directory type {t} is not 1-4", self.at(self.table_pos))
            if not intro * self.alignment < directory * self.alignment < self.table_pos:
                raise Violation(f"table entry {i}: intro {intro} and directory {directory} block positions out of "
                                f"order", self.at(self.table_pos))

    # ---- blocks in order ----------------------------------------------------------------------
    def walk_blocks(self):
        pos = 0
        self.versions = []
        for n, (dtype, intro_bp, dir_bp, dir_len) in enumerate(self.entries):
            pos = self.pad(pos, f"version {n}")
            if pos != intro_bp * self.alignment:
                raise Violation(f"version {n}: intro block expected at data position {pos}, table says "
                                f"{intro_bp * self.alignment}", self.at(pos))
            pos = self.intro_block(pos, n, dtype)
            blocks = []
            while True:
                pos = self.pad(pos, f"version {n}")
                btype = u32(self.read(pos, 4, f"version {n}: block type"), 0)
                if btype == BLOCK_FILE:
                    block = self.file_block(pos, n)
                    blocks.append(block)
                    pos = block["end"]
                elif btype == BLOCK_DIRECTORY:
                    if pos != dir_bp * self.alignment:
                        raise Violation(f"version {n}: directory block at data position {pos}, table says "
                                        f"{dir_bp * self.alignment}", self.at(pos))
                    files, pos = self.directory_block(pos, n, dtype, dir_len)
                    break
                else:
                    raise Violation(f"version {n}: block type {btype} where a file or directory block must "
                                    f"stand", self.at(pos))
            self.check_files(n, dtype, files, blocks)
            self.versions.append({"type": dtype, "files": files, "blocks": blocks})

        pos = self.pad(pos, "tag-list-set block")
        if self.set_pos:
            if pos != self.set_pos * self.alignment:
                raise Violation(f"tag-list-set block expected at data position {pos}, table says "
                                f"{self.set_pos * self.alignment}", self.at(pos))
            pos = self.set_block(pos)
        elif not self.entries and pos < self.table_pos and u32(self.read(pos, 4, "block type"), 0) == BLOCK_SET:
            # An archive without versions keeps its set at data position 0, which the table cannot name.
            pos = self.set_block(pos)
        else:
            self.set = {}
        pos = self.pad(pos, "table")
        if pos != self.table_pos:
            raise Violation(f"the table must follow at data position {pos}, the trailer puts it at "
                            f"{self.table_pos}", self.at(pos))

    def intro_block(self, pos, n, dtype):
        head = self.read(pos, 16, f"version {n}: intro block")
        btype, itype, number, tl_len = struct.unpack("<IIII", head)
        if btype != BLOCK_INTRO:
            raise Violation(f"version {n}: block type {btype} where the intro block must stand", self.at(pos))
        if itype != dtype:
            raise Violation(f"version {n}: intro block type {itype}, table says {dtype}", self.at(pos + 4))
        if number != n:
            raise Violation(f"version {n}: intro block numbered {number}", self.at(pos + 8))
        self.need(pos + 16, tl_len, f"version {n}: intro tag list")
        _, consumed = parse_tag_list(self.mm, self.at(pos + 16), tl_len, f"version {n}: intro tag list",
                                     self.at(pos + 16))
        if consumed != tl_len:
            raise Violation(f"version {n}: intro tag list is {consumed} bytes, head says {tl_len}", self.at(pos + 12))
        return pos + 16 + tl_len

    def file_block(self, pos, n):
        what = f"version {n}: file block at data position {pos}"
        head = self.read(pos, 24, what)
        _, head_size, reserved, enc_lo, plain_lo, tl_len = struct.unpack("<IIIIII", head)
        if head_size not in (24, 32):
            raise Violation(f"{what}: head size {head_size} is neither 24 nor 32", self.at(pos + 4))
        enc, plain = enc_lo, plain_lo
        if head_size == 32:
            hi = self.read(pos + 24, 8, what)
            enc |= u32(hi, 0) << 32
            plain |= u32(hi, 4) << 32
        # The 32-byte head is chosen when the size announced at the start of the file (unknown sizes
        # included) may reach 0xFF000000; a 24-byte head only serves smaller files.
        if head_size == 24 and plain >= LARGE_HEAD_THRESHOLD:
            raise Violation(f"{what}: head of {head_size} bytes for a plain size of {plain:#x}", self.at(pos + 4))
        if reserved:
            raise Violation(f"{what}: reserved head word is {reserved:#x}, not 0", self.at(pos + 8))
        p = pos + head_size
        self.need(p, tl_len, what + " tag list")
        _, consumed = parse_tag_list(self.mm, self.at(p), tl_len, what + " tag list", self.at(p))
        if consumed != tl_len:
            raise Violation(f"{what}: tag list is {consumed} bytes, head says {tl_len}", self.at(pos + 20))
        p += tl_len
        data_off = self.need(p, enc, what + " encoded bytes")
        crc = 0
        for chunk_at in range(data_off, data_off + enc, 1 << 20):
            crc = zlib.crc32(self.mm[chunk_at:min(chunk_at + (1 << 20), data_off + enc)], crc)
        p += enc
        post = self.read(p, 16, what + " post-file record")
        post_plain_lo, post_crc, count, post_plain_hi = struct.unpack("<IIII", post)
        if post_plain_lo | (post_plain_hi << 32) != plain:
            raise Violation(f"{what}: post-file plain size {post_plain_lo | (post_plain_hi << 32)} differs from the "
                            f"head's {plain}", self.at(p))
        if post_crc != crc & 0xFFFFFFFF:
            raise Violation(f"{what}: CRC-32 of the {enc} encoded bytes does not match the post-file record",
                            self.at(p + 4))
        p += 16
        if count == 0:
            raise Violation(f"{what}: post-file record announces no checksum record", self.at(p - 8))
        first = self.read(p, min(44, self.data_len - p), what + " checksum record")
        size = crc_record_size(first, self.data_len - p, what, self.at(p))
        records = self.read(p, size * count, what + " checksum records")
        check_crc_records(records, count, plain, what, self.at(p))
        p += size * count
        # "data": the file offset of the encoded bytes (their first byte names the codec of compressed contents).
        return {"pos": pos, "end": p, "length": p - pos, "encoded": enc, "plain": plain, "records": records,
                "data": data_off}

    def directory_block(self, pos, n, dtype, dir_len):
        what = f"version {n}: directory block"
        head = self.read(pos, 36, what)
        (_, htype, method, dtl_len, ftl_len, stored_len, plain_crc, nfiles, number) = struct.unpack("<IIIIIIIII", head)
        if htype != dtype:
            raise Violation(f"{what}: type {htype}, table says {dtype}", self.at(pos + 4))
        if number != n:
            raise Violation(f"{what}: numbered {number}", self.at(pos + 32))
        if dir_len != 36 + stored_len:
            raise Violation(f"{what}: table gives length {dir_len}, block is {36 + stored_len}", self.at(pos + 20))
        plain_len = dtl_len + ftl_len
        payload = self.read(pos + 36, stored_len, what + " payload")
        if method == 0:
            if stored_len != plain_len:
                raise Violation(f"{what}: stored payload of {stored_len} bytes, plain length {plain_len}",
                                self.at(pos + 20))
            plain = bytes(payload)
        elif method == 2:
            plain = inflate_exact(bytes(payload), plain_len, what, self.at(pos + 36))
            if stored_len > plain_len:
                raise Violation(f"{what}: deflated payload ({stored_len}) is longer than the stored form "
                                f"({plain_len})", self.at(pos + 20))
        else:
            raise Violation(f"{what}: unknown payload method {method}", self.at(pos + 8))
        if crc32(plain) != plain_crc:
            raise Violation(f"{what}: CRC-32 of the plain payload does not match", self.at(pos + 24))
        where = self.at(pos + 36)
        dir_tags, used = parse_tag_list(plain, 0, len(plain), what + " own tag list", where, must_be_stored=True)
        if used != dtl_len:
            raise Violation(f"{what}: own tag list is {used} bytes, head says {dtl_len}", where)
        if OLD_COMMENT_TAG in dir_tags:
            raise Violation(f"{what}: container-wide tag in a directory list", where)
        files = []
        at = used
        for i in range(nfiles):
            tags, used = parse_tag_list(plain, at, len(plain) - at, f"{what} file {i} tag list", where,
                                        must_be_stored=True)
            files.append(tags)
            at += used
        if at != len(plain):
            raise Violation(f"{what}: {len(plain) - at} bytes after the {nfiles} file tag lists", where)
        return files, pos + 36 + stored_len

    def set_block(self, pos):
        head = self.read(pos, 16, "tag-list-set block")
        btype, lplus, length, zero = struct.unpack("<IIII", head)
        if btype != BLOCK_SET:
            raise Violation(f"block type {btype} where the tag-list-set block must stand", self.at(pos))
        if lplus != length + 16 or zero:
            raise Violation(f"tag-list-set block head {{8, {lplus}, {length}, {zero}}} is inconsistent", self.at(pos))
        body_at = self.need(pos + 16, length, "tag-list set")
        packed = self.mm[body_at:body_at + length]
        if length < 16:
            raise Violation("tag-list set shorter than its 16-byte head", body_at)
        method, p, plain_len, crc = struct.unpack_from("<IIII", packed, 0)
        if p + 16 != length:
            raise Violation(f"tag-list set: packed length {p} + 16 != block's {length}", body_at)
        if method == 2:
            body = inflate_exact(bytes(packed[16:]), plain_len, "tag-list set", body_at)
        elif method == 0:
            if plain_len != p:
                raise Violation("tag-list set: stored body with a different plain length", body_at)
            body = bytes(packed[16:])
        else:
            raise Violation(f"tag-list set: unknown method {method}", body_at)
        if crc != (crc32(body) if body else 0):
            raise Violation("tag-list set: CRC-32 of the plain body does not match", body_at + 12)
        self.set = {}
        at = 0
        last = None
        while at < len(body):
            if len(body) - at < 8 + 16:
                raise Violation(f"tag-list set: {len(body) - at} stray bytes at the end of the body", body_at)
            key = struct.unpack_from("<II", body, at)
            if last is not None and key <= last:
                raise Violation(f"tag-list set: key {key} not in ascending order after {last}", body_at)
            last = key
            tags, used = parse_tag_list(body, at + 8, len(body) - at - 8, f"tag-list set list {key}", body_at,
                                        must_be_stored=True)
            if not tags:
                raise Violation(f"tag-list set: empty list {key} is written", body_at)
            self.set[key] = tags
            at += 8 + used
        for (ident, sub), tags in self.set.items():
            if sub == 0xFFFFFFFF and ident != 0xFFFFFFFF:
                for tag in (2050, 2051):
                    if tag in tags:
                        utf16_text(tags[tag], f"tag-list set: version {ident} tag {tag}", body_at)
            if (ident, sub) == (0xFFFFFFFF, 0xFFFFFFFF) and OLD_COMMENT_TAG in tags:
                if tags[OLD_COMMENT_TAG] != struct.pack("<I", 1):
                    raise Violation("tag-list set: old-storage mark is not the u32 value 1", body_at)
        return pos + 16 + length

    # ---- tags against blocks and version types ------------------------------------------------
    def check_files(self, n, dtype, files, blocks):
        what = f"version {n}"
        with_block = []
        previous = self.versions[n - 1]["files"] if n > 0 else None
        for i, tags in enumerate(files):
            fw = f"{what} file {i}"
            for tag in (2, 5, 6, 8):
                if tag not in tags:
                    raise Violation(f"{fw}: tag {tag} is missing", None)
            name = utf16_text(tags[2], f"{fw} name (tag 2)", None)
            fw = f"{what} file {i} '{name}'"
            if 3 in tags:
                if len(tags[3]) != 8:
                    raise Violation(f"{fw}: date (tag 3) of {len(tags[3])} bytes", None)
                if u64(tags[3], 0) & 0xE0000000E0C00000:
                    raise Violation(f"{fw}: date (tag 3) has bits set in its zero gaps", None)
            if len(tags[8]) != 4:
                raise Violation(f"{fw}: storage kind (tag 8) of {len(tags[8])} bytes", None)
            kind = u32(tags[8], 0)
            if kind not in KINDS_BY_TYPE[dtype]:
                raise Violation(f"{fw}: storage kind {kind} in a version of type {dtype} "
                                f"({DIRECTORY_TYPES[dtype]})", None)
            if kind in (2, 3):
                if previous is None:
                    raise Violation(f"{fw}: storage kind {kind} in the first version", None)
                if 7 not in tags:
                    raise Violation(f"{fw}: storage kind {kind} without tag 7", None)
            if 7 in tags:
                if len(tags[7]) != 8 or u32(tags[7], 0) != 1:
                    raise Violation(f"{fw}: tag 7 is not {{1, index}}", None)
                if previous is None or u32(tags[7], 4) >= len(previous):
                    raise Violation(f"{fw}: tag 7 names file {u32(tags[7], 4)} of a previous version that has "
                                    f"{0 if previous is None else len(previous)}", None)
            if 9 in tags and len(tags[9]) != 16:
                raise Violation(f"{fw}: tag 9 of {len(tags[9])} bytes", None)
            loc = tags[5]
            if len(loc) not in (20, 24, 36):
                raise Violation(f"{fw}: location record (tag 5) of {len(loc)} bytes", None)
            bpos, enc, blen, plain, ltype = struct.unpack_from("<IIIII", loc, 0)
            if len(loc) >= 24:
                bpos |= u32(loc, 20) << 32
            if len(loc) == 36:
                enc |= u32(loc, 24) << 32
                blen |= u32(loc, 28) << 32
                plain |= u32(loc, 32) << 32
            wide = enc >> 32 or blen >> 32 or plain >> 32
            if len(loc) == 36 and not wide:
                raise Violation(f"{fw}: 36-byte location record for sizes that fit 32 bits", None)
            if ltype != dtype:
                raise Violation(f"{fw}: location record written by type {ltype} in a version of type {dtype}", None)
            records = tags[6]
            check_crc_records(records, len(records) // max(1, crc_record_size(records, len(records), fw, None)),
                              plain, f"{fw} checksums (tag 6)", None)
            if blen == 0:
                if bpos or enc:
                    raise Violation(f"{fw}: location without a block has position {bpos} and encoded size {enc}",
                                    None)
                # Identical files in the current form and files of a caller-given reference version keep no
                # block; everything else has one (a reference-only file with 0 encoded bytes).
                if kind not in (1, 2):
                    raise Violation(f"{fw}: a file of storage kind {kind} without a file block", None)
                continue
            with_block.append((i, fw, bpos, enc, blen, plain, kind, records))
        if len(with_block) != len(blocks):
            raise Violation(f"{what}: {len(blocks)} file blocks but {len(with_block)} files point to blocks", None)
        for (i, fw, bpos, enc, blen, plain, kind, records), block in zip(with_block, blocks):
            if bpos * self.alignment != block["pos"]:
                raise Violation(f"{fw}: location names block position {bpos}, the file's block is at data position "
                                f"{block['pos']}", self.at(block["pos"]))
            if enc != block["encoded"] or blen != block["length"] or plain != block["plain"]:
                raise Violation(f"{fw}: location (encoded {enc}, length {blen}, plain {plain}) differs from the block "
                                f"(encoded {block['encoded']}, length {block['length']}, plain {block['plain']})",
                                self.at(block["pos"]))
            if records != block["records"]:
                raise Violation(f"{fw}: checksum records of tag 6 differ from those after the file's data",
                                self.at(block["pos"]))
            if kind == 1 and enc != 0:
                raise Violation(f"{fw}: reference-only file with {enc} encoded bytes", self.at(block["pos"]))

    def summary(self):
        nfiles = sum(len(v["files"]) for v in self.versions)
        return (f"{self.path}: valid container ({self.generation} generation signature, table kind "
                f"{self.table_kind}, alignment {self.alignment}, prefix {self.prefix}, {len(self.versions)} "
                f"versions, {nfiles} files, {len(self.set)} tag lists in the set)")


def main(argv):
    args = [a for a in argv[1:] if not a.startswith("--")]
    if not args or "--help" in argv:
        print(__doc__.strip())
        return 2
    status = 0
    for path in args:
        try:
            message = Container(path).check()
            print(message, flush=True)
        except Violation as v:
            where = "" if v.offset is None else f" (file offset {v.offset})"
            print(f"kswcheck: {path}: {v}{where}", file=sys.stderr, flush=True)
            status = max(status, 1)
        except OSError as e:
            print(f"kswcheck: {path}: cannot read: {e}", file=sys.stderr, flush=True)
            status = 2
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv))
