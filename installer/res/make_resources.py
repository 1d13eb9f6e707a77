#!/usr/bin/env python3
"""Makes the installer's binary resources from their sources: the gzip-packed picture at the left of the
wizard pages (a BMP drawn here), the gzip-packed RTF licence (from license.txt), the program icon and the
hand cursor for old systems.
    make_resources.py LICENSE_TXT OUT_DIR"""
import gzip
import os
import struct
import sys

WIDTH, HEIGHT = 120, 228


def mix(a, b, t):
    return tuple(int(a[i] + (b[i] - a[i]) * t) for i in range(3))


def picture():
    top, bottom = (24, 52, 96), (18, 120, 128)
    px = [[mix(top, bottom, y / (HEIGHT - 1)) for _ in range(WIDTH)] for y in range(HEIGHT)]

    def rect(x0, y0, x1, y1, colour):
        for y in range(max(0, y0), min(HEIGHT, y1)):
            for x in range(max(0, x0), min(WIDTH, x1)):
                px[y][x] = colour

    # A stack of three versions, each sheet offset from the one before, the newest in front.
    for i, shade in enumerate([(150, 180, 200), (190, 215, 228), (240, 246, 250)]):
        x0, y0 = 22 + i * 10, 52 + i * 14
        rect(x0 + 3, y0 + 3, x0 + 53, y0 + 67, (10, 30, 60))       # shadow
        rect(x0, y0, x0 + 50, y0 + 64, shade)
        for line in range(5):                                      # lines of text on the sheet
            rect(x0 + 7, y0 + 12 + line * 9, x0 + 43 - (line % 2) * 12, y0 + 15 + line * 9, (90, 120, 150))
    # Thin rule and dots near the bottom.
    rect(14, 176, WIDTH - 14, 177, (200, 225, 235))
    for i in range(4):
        rect(30 + i * 18, 190, 36 + i * 18, 196, (230, 240, 245) if i == 3 else (120, 170, 190))
    rows = []
    stride = (WIDTH * 3 + 3) & ~3
    for y in range(HEIGHT - 1, -1, -1):
        row = bytearray()
        for (r, g, b) in px[y]:
            row += bytes((b, g, r))
        row += b'\0' * (stride - len(row))
        rows.append(bytes(row))
    pixels = b''.join(rows)
    header = struct.pack('<IiiHHIIiiII', 40, WIDTH, HEIGHT, 1, 24, 0, len(pixels), 3780, 3780, 0, 0)
    return b'BM' + struct.pack('<IHHI', 14 + len(header) + len(pixels), 0, 0, 14 + len(header)) + header + pixels


def rtf(text):
    out = [r'{\rtf1\ansi\ansicpg1252\deff0{\fonttbl{\f0\fswiss\fcharset0 Tahoma;}}', r'\viewkind4\uc1\pard\f0\fs18 ']
    for para in text.strip().split('\n\n'):
        body = para.replace('\\', '\\\\').replace('{', '\\{').replace('}', '\\}').replace('\n', ' ')
        body = ''.join(c if ord(c) < 128 else "\\'%02x" % ord(c.encode('cp1252')) for c in body)
        if para.isupper():
            body = r'{\b\fs20 ' + body + '}'
        out.append(body + r'\par\par ')
    out.append('}')
    return '\n'.join(out).encode('ascii')


def icon():
    size = 32
    xor = bytearray()
    for y in range(size - 1, -1, -1):
        for x in range(size):
            inside = 3 <= x < 29 and 3 <= y < 29
            sheet = any(4 + i * 5 <= x < 20 + i * 5 and 4 + i * 5 <= y < 24 + i * 5 for i in range(3))
            if sheet:
                xor += bytes((250, 245, 240, 255))
            elif inside:
                xor += bytes((120, 70, 30, 255))
            else:
                xor += bytes((0, 0, 0, 0))
    mask = b'\0' * (size * 4)
    header = struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, 32, 0, len(xor) + len(mask), 0, 0, 0, 0)
    image = header + bytes(xor) + mask
    return struct.pack('<HHH', 0, 1, 1) + struct.pack('<BBBBHHII', size, size, 0, 0, 1, 32, len(image), 22) + image


def cursor():
    # 32x32 monochrome hand: a finger and a palm; hot spot at the finger tip.
    size = 32
    shape = set()
    for y in range(2, 14):
        for x in range(10, 14):
            shape.add((x, y))
    for y in range(12, 26):
        for x in range(7, 23):
            shape.add((x, y))
    and_rows, xor_rows = [], []
    for y in range(size - 1, -1, -1):
        a = x_ = 0
        for x in range(size):
            bit = 1 << (31 - x)
            if (x, y) in shape:
                edge = any((x + dx, y + dy) not in shape for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1)))
                if not edge:
                    x_ |= bit  # white inside, black outline
            else:
                a |= bit
        and_rows.append(struct.pack('>I', a))
        xor_rows.append(struct.pack('>I', x_))
    header = struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, 1, 0, 0, 0, 0, 2, 0)
    palette = bytes((0, 0, 0, 0, 255, 255, 255, 0))
    image = header + palette + b''.join(xor_rows) + b''.join(and_rows)
    return struct.pack('<HHH', 0, 2, 1) + struct.pack('<BBBBHHII', size, size, 2, 0, 11, 2, len(image), 22) + image


def main():
    license_txt, out = sys.argv[1], sys.argv[2]
    os.makedirs(out, exist_ok=True)
    with open(license_txt, encoding='utf-8') as f:
        text = f.read()
    for name, data in (('left.bmp.gz', picture()), ('license.rtf.gz', rtf(text))):
        with open(os.path.join(out, name), 'wb') as f:
            f.write(gzip.compress(data, 9, mtime=0))
    with open(os.path.join(out, 'setup.ico'), 'wb') as f:
        f.write(icon())
    with open(os.path.join(out, 'hand.cur'), 'wb') as f:
        f.write(cursor())


if __name__ == '__main__':
    main()
