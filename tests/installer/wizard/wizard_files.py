#!/usr/bin/env python3
"""Files of the installer's wizard tests.
    wizard_files.py side CASE FOLDER        writes the crafted side archive(s) of a case into FOLDER
    wizard_files.py compare SETUP TARGET    the installed files equal the setup's payload: bytes and DOS dates
                                            (the tests run Wine with TZ=UTC)"""
import struct
import sys
import time
import os
import zipfile
import zlib


def zip_bytes(items, prefix=b''):
    """items: dicts with name, data, and optional local_name, crc_delta, declared_size, deflate."""
    local, central = b'', b''
    for it in items:
        data = it['data']
        payload = data
        method = 0
        if it.get('deflate'):
            c = zlib.compressobj(9, zlib.DEFLATED, -15)
            payload = c.compress(data) + c.flush()
            method = 8
        crc = (zlib.crc32(data) + it.get('crc_delta', 0)) & 0xFFFFFFFF
        size = it.get('declared_size', len(data))
        lname = it.get('local_name', it['name']).encode('cp1252')
        cname = it['name'].encode('cp1252')
        common = struct.pack('<HHHHIII', 0, method, 0x6000, 0x5A21, crc, len(payload), size)
        offset = len(local)
        local += struct.pack('<IH', 0x04034B50, 20) + common + struct.pack('<HH', len(lname), 0) + lname + payload
        central += struct.pack('<IHH', 0x02014B50, 20, 20) + common + struct.pack('<HHHHHII', len(cname), 0, 0, 0, 0, 0, offset) + cname
    end = struct.pack('<IHHHHIIH', 0x06054B50, 0, 0, len(items), len(items), len(central), len(local), 0)
    return prefix + local + central + end


CASES = {
    'dotdot': {'kwpk0120.zip': [{'name': '..\\x.txt', 'data': b'outside'}]},
    'drive': {'kwpk0120.zip': [{'name': 'C:\\x.txt', 'data': b'outside'}]},
    'crc': {'kwpk0120.zip': [{'name': 'bad.txt', 'data': b'bad crc' * 100, 'crc_delta': 1, 'deflate': True}]},
    'crc-over-installed': {'kwpk0120.zip': [{'name': 'readme.txt', 'data': b'replacement' * 50, 'crc_delta': 1}]},
    'renamed': {'kwpk0120.zip': [{'name': 'readme2.txt', 'local_name': 'evil.exe', 'data': b'MZ program'}]},
    'bomb': {'kwpk0120.zip': [{'name': 'bomb.txt', 'data': bytes(10 << 20), 'declared_size': 1000, 'deflate': True}]},
    'skip-and-prefix': {
        'kwpk0120.zip': [
            {'name': 'a.EXE', 'data': b'MZ not wanted'}, {'name': 'readme.txt', 'data': b'side readme\r\n'},
            # Active content (the help file F1 opens, an HTML application, the web-site shortcut's target, a
            # script) and a file of the installer's own payload, in other case: none of it is installed.
            {'name': 'kesgui.chm', 'data': b'ITSF help that runs code'},
            {'name': 'setup.hta', 'data': b'<script>new ActiveXObject("WScript.Shell").Run("calc")</script>'},
            {'name': 'kesgui.url', 'data': b'[InternetShortcut]\r\nURL=file:///C:/dl2/other.exe\r\n'},
            {'name': 'tools/x.ps1', 'data': b'Start-Process calc'},
            {'name': 'LICENSE.TXT', 'data': b'another licence\r\n', 'deflate': True}],
        'kwbn0120.zip': ([{'name': 'prefixed.txt', 'data': b'behind 100 bytes' * 20, 'deflate': True}], b'P' * 100),
    },
}


def side(case, folder):
    for name, spec in CASES[case].items():
        items, prefix = spec if isinstance(spec, tuple) else (spec, b'')
        with open(os.path.join(folder, name), 'wb') as f:
            f.write(zip_bytes(items, prefix))


def compare(setup, target):
    bad = 0
    with zipfile.ZipFile(setup) as z:
        for info in z.infolist():
            path = os.path.join(target, *info.filename.split('/'))
            if not os.path.isfile(path):
                print('missing: %s' % info.filename)
                bad += 1
                continue
            with open(path, 'rb') as f:
                if f.read() != z.read(info):
                    print('differs: %s' % info.filename)
                    bad += 1
            got = time.gmtime(os.stat(path).st_mtime)[:6]
            want = info.date_time
            if got[:5] != want[:5] or abs(got[5] - want[5]) > 1:
                print('date of %s: %s, payload %s' % (info.filename, got, want))
                bad += 1
        print('%d payload entries compared, %d differences' % (len(z.infolist()), bad))
    return 1 if bad else 0


if __name__ == '__main__':
    if sys.argv[1] == 'side':
        side(sys.argv[2], sys.argv[3])
    elif sys.argv[1] == 'compare':
        sys.exit(compare(sys.argv[2], sys.argv[3]))
