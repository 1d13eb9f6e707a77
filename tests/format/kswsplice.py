#!/usr/bin/env python3
"""kswsplice: puts other encoded bytes in place of a file's in a Kestrowan archive (.ksw).

Usage: kswsplice.py IN OUT [--stream VERSION NAME FILE]... [--patch VERSION NAME INSTRUCTIONS LITERALS]...
       kswsplice.py --show ARCHIVE

--stream gives the file NAME of version VERSION (a file stored compressed) the encoded bytes of FILE: a
codec stream as the engine stores it, method byte first. --patch gives the file NAME of version VERSION
(a patch from the previous version) a patch whose two channels are the codec streams in the files
INSTRUCTIONS and LITERALS, each framed as one last block of its channel (header byte, 4-byte size).

--show prints the codecs of an archive's encoded bytes, a line for each file that has a block: "VERSION
NAME compressed BYTE" with the method byte (the first encoded byte) of a file stored compressed, "VERSION NAME
patch BYTE BYTE" with the method bytes of the two channels of a patch ("raw" for a channel of raw deflate,
which has none; "-" for a channel without data). Bytes in hexadecimal.

The new bytes must decode to the same file: the checksums and sizes of the plain file stay as they are.
The container is laid out again around them (positions, sizes and CRC-32s of the blocks, the directory
blocks' location records, the table, the header's and end record's lengths), by its own code after
kswcheck.py's reading of the format. Tests use it to put streams of other encoders (the reference LZHAM
encoder's) into archives that kescon wrote, since the engine writes only its own.
"""

import struct
import sys
import zlib

import kswcheck as k

KIND_PATCH, KIND_COMPRESSED = 3, 4
HEADER_LAST, HEADER_METHOD_BYTE, HEADER_SIZE4, HEADER_NEW_FORM = 0x08, 0x04, 0x30, 0x80


def framed_channel(channel, stream):
    """One last block of a patch channel holding the whole codec stream (behind its method byte)."""
    header = HEADER_NEW_FORM | HEADER_SIZE4 | HEADER_LAST | HEADER_METHOD_BYTE | channel
    return bytes([header]) + struct.pack("<I", len(stream)) + stream


def pack_tags(tags):
    body = b"".join(struct.pack("<II", t, len(v)) + v for t, v in tags.items())
    return struct.pack("<IIII", 0, len(body), len(body), k.crc32(body) if body else 0) + body


class Splicer:
    def read_layout(self, path):
        """Reads the container with the checker (which validates it first) and keeps what the new
        layout needs."""
        c = k.Container(path)
        c.check()
        self.c = c
        with open(path, "rb") as f:
            self.mm = f.read()

    def block_bytes(self, data_pos, n):
        at = self.c.at(data_pos)
        return self.mm[at:at + n]

    def splice(self, replacements):
        c = self.c
        if c.table_kind != 5 or not c.entries:
            raise SystemExit("kswsplice: only archives with versions and a kind-5 table are laid out again")
        out = bytearray()

        def pad():
            out.extend(b"\0" * (-len(out) % c.alignment))
            return len(out) // c.alignment

        rows = []
        used = set()
        for n, (dtype, intro_bp, dir_bp, dir_len) in enumerate(c.entries):
            version = c.versions[n]
            # The intro block as it is.
            head = self.block_bytes(intro_bp * c.alignment, 16)
            intro_len = 16 + k.u32(head, 12)
            new_intro = pad()
            out += self.block_bytes(intro_bp * c.alignment, intro_len)
            # File blocks in their order; files point at them with their location records (tag 5).
            names = {}
            for i, tags in enumerate(version["files"]):
                names[i] = k.utf16_text(tags[2], "name", None)
            moved = {}
            for old_pos, length in self.blocks_of_version(n):
                block = bytearray(self.block_bytes(old_pos, length))
                owner = [i for i, tags in enumerate(version["files"])
                         if self.location(tags)[2] and self.location(tags)[0] * c.alignment == old_pos]
                assert len(owner) == 1
                i = owner[0]
                key = (n, names[i])
                if key in replacements:
                    kind_wanted, encoded = replacements[key]
                    kind = k.u32(version["files"][i][8], 0)
                    if kind != kind_wanted:
                        raise SystemExit("kswsplice: %s of version %d has storage kind %d, not %d" %
                                         (names[i], n, kind, kind_wanted))
                    block = self.replace_encoded(block, encoded)
                    used.add(key)
                new_pos = pad()
                out += block
                moved[i] = (new_pos, k.u32(block, 12) | (k.u32(block, 24) << 32 if k.u32(block, 4) == 32 else 0),
                            len(block))
            new_dir = pad()
            directory = self.directory(n, dir_bp, dir_len, moved)
            out += directory
            rows.append((dtype, new_intro, new_dir, len(directory)))
        missing = set(replacements) - used
        if missing:
            raise SystemExit("kswsplice: no such file with a block: %s" % sorted(missing))
        set_pos = 0
        if c.set_pos:
            head = self.block_bytes(c.set_pos * c.alignment, 16)
            set_pos = pad()
            out += self.block_bytes(c.set_pos * c.alignment, 16 + k.u32(head, 8))
        pad()
        table = struct.pack("<IIIII", 5, len(rows), 0, set_pos >> 32, set_pos & 0xFFFFFFFF)
        for t, intro, directory, length in rows:
            table += struct.pack("<IIIIII", t, intro & 0xFFFFFFFF, intro >> 32, directory & 0xFFFFFFFF,
                                 directory >> 32, length)
        out += table + struct.pack("<II", k.crc32(table), len(table))
        return self.frame(bytes(out))

    def location(self, tags):
        loc = tags[5]
        bpos, enc, blen = struct.unpack_from("<III", loc, 0)
        if len(loc) >= 24:
            bpos |= k.u32(loc, 20) << 32
        return bpos, enc, blen

    def blocks_of_version(self, n):
        """(data position, length) of the file blocks of version n, from the files' location records."""
        c = self.c
        out = []
        for tags in c.versions[n]["files"]:
            bpos, enc, blen = self.location(tags)
            if len(tags[5]) == 36:
                blen |= k.u32(tags[5], 28) << 32
            if blen:
                out.append((bpos * c.alignment, blen))
        return sorted(out)

    @staticmethod
    def replace_encoded(block, encoded):
        head_size, tl_len = k.u32(block, 4), k.u32(block, 20)
        old_enc = k.u32(block, 12) | (k.u32(block, 24) << 32 if head_size == 32 else 0)
        start = head_size + tl_len
        post = bytearray(block[start + old_enc:start + old_enc + 16])
        struct.pack_into("<I", post, 4, k.crc32(encoded))
        head = bytearray(block[:start])
        struct.pack_into("<I", head, 12, len(encoded) & 0xFFFFFFFF)
        if head_size == 32:
            struct.pack_into("<I", head, 24, len(encoded) >> 32)
        elif len(encoded) >> 32:
            raise SystemExit("kswsplice: 4 GiB of encoded bytes in a 24-byte head")
        return head + encoded + post + block[start + old_enc + 16:]

    def directory(self, n, dir_bp, dir_len, moved):
        """The directory block of version n with the new locations of its files' blocks."""
        c = self.c
        block = self.block_bytes(dir_bp * c.alignment, dir_len)
        (btype, htype, method, dtl_len, ftl_len, stored_len, plain_crc, nfiles, number) = struct.unpack_from(
            "<IIIIIIIII", block, 0)
        payload = block[36:36 + stored_len]
        plain = k.inflate_exact(payload, dtl_len + ftl_len, "directory", None) if method == 2 else payload
        _, used = k.parse_tag_list(plain, 0, len(plain), "own tags", None)
        lists = [plain[:used]]
        at = used
        for i in range(nfiles):
            tags, used = k.parse_tag_list(plain, at, len(plain) - at, "file tags", None, must_be_stored=True)
            at += used
            if i in moved:
                new_pos, enc, blen = moved[i]
                loc = bytearray(tags[5])
                struct.pack_into("<III", loc, 0, new_pos & 0xFFFFFFFF, enc & 0xFFFFFFFF, blen & 0xFFFFFFFF)
                if len(loc) >= 24:
                    struct.pack_into("<I", loc, 20, new_pos >> 32)
                elif new_pos >> 32:
                    raise SystemExit("kswsplice: a block position past 32 bits in a 20-byte location record")
                if len(loc) == 36:
                    struct.pack_into("<II", loc, 24, enc >> 32, blen >> 32)
                elif enc >> 32 or blen >> 32:
                    raise SystemExit("kswsplice: sizes past 32 bits in a short location record")
                tags[5] = bytes(loc)
            lists.append(pack_tags(tags))
        plain = b"".join(lists)
        assert len(plain) == dtl_len + ftl_len
        if method == 2:
            d = zlib.compressobj(9, zlib.DEFLATED, -15)
            packed = d.compress(plain) + d.flush()
            if len(packed) > len(plain):
                method, packed = 0, plain
        else:
            packed = plain
        head = struct.pack("<IIIIIIIII", btype, htype, method, dtl_len, ftl_len, len(packed), k.crc32(plain),
                           nfiles, number)
        return head + packed

    def frame(self, data):
        """Prefix, header and end record around a new data area."""
        c = self.c
        total = k.FRAME + len(data)
        header = bytearray(self.mm[c.prefix:c.prefix + k.HEADER_SIZE])
        struct.pack_into("<IIII", header, 80, total >> 32, total & 0xFFFFFFFF, total >> 32, total & 0xFFFFFFFF)
        end = bytearray(self.mm[-k.END_SIZE:])
        struct.pack_into("<IIII", end, 12, total >> 32, total & 0xFFFFFFFF, total & 0xFFFFFFFF, total >> 32)
        return self.mm[:c.prefix] + bytes(header) + data + bytes(end)


def channel_codecs(patch):
    """The method byte of each channel's data in a patch stream of the new form."""
    codecs = ["-", "-"]
    at = 0
    while at < len(patch):
        h = patch[at]
        if h & 0xC0 != 0x80:
            return ["old", "old"]
        width = (0, 1, 2, 4)[(h >> 4) & 3]
        size = int.from_bytes(patch[at + 1:at + 1 + width], "little")
        payload = at + 1 + width
        if size and codecs[h & 3] == "-":
            codecs[h & 3] = "%02x" % patch[payload] if h & HEADER_METHOD_BYTE else "raw"
        at = payload + size
    return codecs


def show(path):
    s = Splicer()
    s.read_layout(path)
    for n, version in enumerate(s.c.versions):
        for tags in version["files"]:
            bpos, enc, blen = s.location(tags)
            if not blen or not enc:
                continue
            block = s.block_bytes(bpos * s.c.alignment, 32)
            start = bpos * s.c.alignment + k.u32(block, 4) + k.u32(block, 20)
            name = k.utf16_text(tags[2], "name", None)
            kind = k.u32(tags[8], 0)
            if kind == KIND_PATCH:
                print(n, name, "patch", *channel_codecs(s.block_bytes(start, enc)))
            else:
                what = "compressed" if kind == KIND_COMPRESSED else "kind-%d" % kind
                print(n, name, what, "%02x" % s.block_bytes(start, 1)[0])


def main(argv):
    if len(argv) == 3 and argv[1] == "--show":
        try:
            show(argv[2])
        except k.Violation as v:
            print("kswsplice: %s: %s" % (argv[2], v), file=sys.stderr)
            return 1
        return 0
    if len(argv) < 3 or "--help" in argv:
        print(__doc__.strip())
        return 2
    src, dst = argv[1], argv[2]
    replacements = {}
    rest = argv[3:]
    while rest:
        option = rest[0]
        if option == "--stream" and len(rest) >= 4:
            with open(rest[3], "rb") as f:
                replacements[(int(rest[1]), rest[2])] = (KIND_COMPRESSED, f.read())
            rest = rest[4:]
        elif option == "--patch" and len(rest) >= 5:
            with open(rest[3], "rb") as f:
                instructions = f.read()
            with open(rest[4], "rb") as f:
                literals = f.read()
            replacements[(int(rest[1]), rest[2])] = (KIND_PATCH, framed_channel(0, instructions) +
                                                     framed_channel(1, literals))
            rest = rest[5:]
        else:
            print(__doc__.strip(), file=sys.stderr)
            return 2
    s = Splicer()
    try:
        s.read_layout(src)
    except k.Violation as v:
        print("kswsplice: %s: %s" % (src, v), file=sys.stderr)
        return 1
    data = s.splice(replacements)
    with open(dst, "wb") as f:
        f.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
