"""Window tests of creating archives and adding versions: drops (posted by the test probe, since Wine's
desktop cannot drag from another program), the add dialogs, the save dialog, the renamed-file links and ZIP
sources. Every archive written is checked by the independent checker and extracted again by the engine's
command line, byte for byte."""
import hashlib
import os
import random
import subprocess
import sys
import time
import zipfile

KES = "C:\\kes"
PROBE_DROP = 46200
CHECKER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "format", "kswcheck.py")


# The runner (run_gui_tests.py, run as the main program) owns the failure type the harness catches and the
# helpers.
_runner = sys.modules["__main__"]
Failure, check, wait_until = _runner.Failure, _runner.check, _runner.wait_until
from gui_dialog_layout import LINK_SHARES, SHORT_ADD_SHARES, check_resizing  # noqa: E402


def write(h, path, data):
    host = h.host_path(path)
    os.makedirs(os.path.dirname(host), exist_ok=True)
    with open(host, "wb") as f:
        f.write(data)


def engine(h, line, timeout_ms=60000):
    """Runs the engine's command line through kesgui's start prefix; its output lines and exit code."""
    with open(os.path.join(h.kes, "cmd.txt"), "w", encoding="utf-8") as f:
        f.write("C:\\kes\\kesgui.exe RunCommandLine " + line)
    out = h.must("run", KES + "\\cmd.txt", timeout_ms)
    lines = out.splitlines()
    words = lines[-1].split() if lines else []
    check(len(words) == 3 and words[0] == "exit", "unexpected run result: " + out)
    return int(words[1]), lines[:-1]


def native_kescon(h):
    """The native kescon of the same source tree when it is built (checks then run without Wine)."""
    path = os.environ.get("KSW_NATIVE_KESCON") or os.path.join(h.args.source, "build", "console", "kescon")
    return path if os.path.isfile(path) and os.access(path, os.X_OK) else None


def verify_archive(h, archive, version, expected):
    """The checker passes the archive; version `version` holds exactly the files of `expected` ({name: bytes})."""
    host = h.host_path(archive)
    result = subprocess.run(["python3", CHECKER, host], stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    check(result.returncode == 0, "checker on %s: %s" % (archive, result.stdout.decode(errors="replace")))
    # The version rebuilt by the engine's command line into a ZIP file, read back by Python.
    target = archive + ".check.zip"
    h.remove(target)
    kescon = native_kescon(h)
    if kescon:
        result = subprocess.run([kescon, "xz", host, h.host_path(target), "-v", str(version)], stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT)
        code, lines = result.returncode, result.stdout.decode(errors="replace").splitlines()
    else:
        code, lines = engine(h, 'xz "%s" "%s" -v %d' % (archive, target, version))
    check(code == 0, "rebuilding %s version %d: %r" % (archive, version, lines))
    with zipfile.ZipFile(h.host_path(target)) as z:
        got = {i.filename: hashlib.sha256(z.read(i)).hexdigest() for i in z.infolist() if not i.is_dir()}
    want = {name: hashlib.sha256(data).hexdigest() for name, data in expected.items()}
    check(got == want, "version %d of %s: %r, expected %r" % (version, archive, sorted(got), sorted(want)))
    h.remove(target)


def drop(h, window, *paths):
    with open(h.host_path(KES + "\\probe.txt") + ".drop", "w", encoding="utf-8") as f:
        f.write("\n".join(paths) + "\n")
    h.must("probe", window, PROBE_DROP)


def dialog_titled(h, window, title, ms=20000):
    return h.must("find-dialog-titled", window, title, ms)


def press(h, dialog, command, wait=False):
    h.must("command", dialog, command)
    if wait:  # the next dialog is found by its title: no need to see this one go first
        h.must("wait-gone", dialog, 20000)


def error_texts(h, window, count):
    texts = []
    for _ in range(count):
        box = h.must("find-dialog", window, 20000)
        texts.append(h.must("children", box))
        press(h, box, 1, wait=True)
    return texts


def make_zip_with_info_zip(h, folder, zip_path, files):
    root = h.host_path(folder)
    for name, data in files.items():
        path = os.path.join(root, *name.split("/"))
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
    subprocess.run(["zip", "-q", "-r", h.host_path(zip_path), "."], cwd=root, check=True)


def file_name_box(h, dialog):
    """The file-name box of a common file dialog: cmb13 of the explorer style, or edt1."""
    code, field = h.driver("child", dialog, 0x47C)
    return field if code == 0 else h.must("child", dialog, 0x480)


def add_short(h, window, clicks=()):
    """OK in dialog 172 after clicking the given buttons (BM_CLICK)."""
    box = dialog_titled(h, window, "Add a new version")
    for control in clicks:
        h.must("post", h.child(box, control), 0x00F5)
    if clicks:
        time.sleep(0.3)
        h.screenshot("add-version-short")
    h.must("command", box, 1)


def link_dialog(h, window):
    box = dialog_titled(h, window, "Linking renamed files")
    return box, h.child(box, 1110), h.child(box, 1111)


def wait_versions(h, tree, count):
    check(wait_until(lambda: len(h.must("tree-texts", tree).splitlines()) == count + 1),
          "versions: %r, expected %d" % (h.must("tree-texts", tree), count))


def test_add_versions(h):
    """Through one window: dropping folder "d" opens dialog 171 and the saved archive holds d/sub/f.txt (the
    dropped files stay, byte for byte; a link loop inside is not followed); dialog 175 for renamed files,
    Cancel giving 40046 with the archive unchanged, a link storing the file as a patch, "only files already
    present" and "keep previous files"; a multiple selection in dialog 163 that holds the open archive; ZIP
    files made by Info-ZIP and by Python's zipfile; the folder holding the archive dropped again without the
    archive; a create over an existing archive that fails leaving it as it was and no temporary file."""
    if not h.args.engine:
        return
    root = KES + "\\t"
    big = random.Random(7).randbytes(64000)
    files = {"d/sub/f.txt": b"deep file\n" * 50, "d/top.txt": b"top\n" * 30, "d/big.bin": big}
    for name, data in files.items():
        write(h, root + "\\" + name.replace("/", "\\"), data)
    os.symlink("..", h.host_path(root + "\\d\\sub\\loop"))  # a folder link back up: a loop for the walk
    renamed = big[:30000] + b"changed in the middle" + big[30000:]
    write(h, root + "\\v1\\renamed.bin", renamed)
    write(h, root + "\\v1\\new.txt", b"not in version 0")
    for name in ("m1.txt", "m2.txt"):
        write(h, root + "\\d\\" + name, name.encode())
    files.update({"d/m1.txt": b"m1.txt", "d/m2.txt": b"m2.txt"})
    archive_path = root + "\\d\\A.ksw"
    archive = h.host_path(archive_path)
    window = h.open_window()
    tree = h.child(window, 31001)

    # 1. A dropped folder creates an archive (dialog 171, the save dialog).
    drop(h, window, root + "\\d")
    box = dialog_titled(h, window, "Create a new Kestrowan File")
    check(h.driver("child", box, 1135)[0] != 0, "dialog 171 has no file list")
    h.must("set-text", h.child(box, 1015), "first")
    h.screenshot("add-create-short")
    check_resizing(h, box, SHORT_ADD_SHARES, "layout-create-short")
    h.must("command", box, 1)
    save = dialog_titled(h, window, "Save As")
    h.must("set-text", file_name_box(h, save), archive_path)
    h.must("command", save, 1)
    check(wait_until(lambda: h.must("text", window) == "Kestrowan - " + archive_path),
          "title after creating: %r" % h.must("text", window))
    for name, data in files.items():
        with open(h.host_path(root + "\\" + name.replace("/", "\\")), "rb") as f:
            check(f.read() == data, "dropped file changed or gone: " + name)
    expected = {0: dict(files)}
    size0 = os.path.getsize(archive)

    # 2. Renamed files: Cancel in dialog 175 writes nothing and reports the failure.
    drop(h, window, root + "\\v1\\renamed.bin", root + "\\v1\\new.txt")
    add_short(h, window)
    box, old_list, new_list = link_dialog(h, window)
    old_rows = h.must("lb-texts", old_list).splitlines()
    check(old_rows == sorted(files), "old files: %r" % old_rows)
    check(h.must("lb-texts", new_list).splitlines() == ["new.txt", "renamed.bin"], "new files")
    before = open(archive, "rb").read()
    h.must("command", box, 2)
    texts = error_texts(h, window, 2)
    check("An error occured while writing the Kestrowan File" in texts[0], "after Cancel: %r" % texts)
    check("An error occured while insterting files." in texts[1], "engine error box: %r" % texts)
    check(open(archive, "rb").read() == before, "Cancel changed the archive")

    # 3. Linked; only files already present (new.txt left out); previous files kept.
    drop(h, window, root + "\\v1\\renamed.bin", root + "\\v1\\new.txt")
    add_short(h, window, clicks=(1009, 1104))
    box, old_list, new_list = link_dialog(h, window)
    h.must("lb-select", old_list, old_rows.index("d/big.bin"))
    h.must("lb-select", new_list, 1)
    h.must("command", box, 1114)
    links = h.child(box, 1112)
    check(wait_until(lambda: h.must("lb-texts", links) == "d/big.bin  -->  renamed.bin", 5),
          "link row: %r" % h.must("lb-texts", links))
    h.screenshot("add-link-dialog")
    check_resizing(h, box, LINK_SHARES, "layout-link-renamed")
    h.must("command", box, 1)
    wait_versions(h, tree, 2)
    growth = os.path.getsize(archive) - len(before)
    check(growth < len(renamed) // 8, "the archive grew by %d bytes for a %d-byte file" % (growth, len(renamed)))
    expected[1] = dict(files, **{"renamed.bin": renamed})

    # 4. Dialog 163: a multiple selection holding the open archive adds the other two files.
    h.must("command", window, 40004)
    box = dialog_titled(h, window, "Add a new version")
    h.must("command", box, 1136)
    chooser = dialog_titled(h, window, "Open")
    field = file_name_box(h, chooser)
    h.must("set-text", field, root + "\\d")
    h.must("command", chooser, 1)
    time.sleep(0.5)
    h.must("set-text", field, '"m1.txt" "A.ksw" "m2.txt"')
    h.must("command", chooser, 1)
    h.must("wait-gone", chooser, 10000)
    listed = h.child(box, 1135)
    check(wait_until(lambda: h.must("lv-count", listed) == "2", 5), "rows: %s" % h.must("lv-count", listed))
    rows = sorted(h.must("lv-cell", listed, row, 0) for row in range(2))
    check(rows == ["m1.txt", "m2.txt"], "gathered files: %r" % rows)
    h.must("size", box, 700, 560)
    time.sleep(0.3)
    h.screenshot("add-version-list")
    h.must("command", box, 1137)  # Clear All, then OK: nothing to add
    h.must("command", box, 1)
    texts = error_texts(h, window, 1)
    check("Cannot add: no file selected" in texts[0], "empty add: %r" % texts)

    # 5. ZIP files: Info-ZIP's and Python's; their temporary copies go, the ZIP files stay. Python's
    # zipfile writes names beyond ASCII in UTF-8 with the UTF-8 flag: they keep their letters, also those
    # outside the ANSI code page (Windows-1252).
    info_zip = {"z/one.txt": b"one\n" * 300, "z/two/deep.bin": random.Random(3).randbytes(3000)}
    make_zip_with_info_zip(h, KES + "\\zsrc", root + "\\info.zip", info_zip)
    py_zip = {"p/x.txt": b"x" * 5000, "p/y/z.txt": b"zed\n" * 10, "p/caf\u00e9/\u03a9mega.txt": b"omega\n"}
    with zipfile.ZipFile(h.host_path(root + "\\py.zip"), "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in py_zip.items():
            z.writestr(name, data)
    temp = h.host_path("C:\\users\\%s\\Temp" % os.environ.get("USER", "root"))
    listing = lambda: set(os.listdir(temp)) if os.path.isdir(temp) else set()
    for version, (zip_name, content) in enumerate((("info.zip", info_zip), ("py.zip", py_zip)), start=2):
        temp_before = listing()
        drop(h, window, root + "\\" + zip_name)
        add_short(h, window)
        h.must("command", link_dialog(h, window)[0], 1)  # nothing linked: the ZIP's files are new
        wait_versions(h, tree, version + 1)
        expected[version] = content
        check(os.path.exists(h.host_path(root + "\\" + zip_name)), "the ZIP file is gone: " + zip_name)
        check(listing() <= temp_before, "temporary copies left by %s: %r" % (zip_name, listing() - temp_before))

    # 6. The folder that holds the archive (and the loop), dropped again: the archive is not gathered.
    drop(h, window, root + "\\d")
    add_short(h, window)
    h.must("command", link_dialog(h, window)[0], 1)  # the previous version is py.zip's
    wait_versions(h, tree, 5)
    expected[4] = dict(files)

    # 7. Create over the archive while a source file is held open by another program: the write fails.
    h.must("command", window, 40008)
    check(wait_until(lambda: h.must("text", window) == "Kestrowan"), "the archive stays open")
    write(h, root + "\\e\\a.bin", random.Random(5).randbytes(40000))
    write(h, root + "\\e\\b.bin", random.Random(6).randbytes(40000))
    before = open(archive, "rb").read()
    drop(h, window, root + "\\e")
    h.must("command", dialog_titled(h, window, "Create a new Kestrowan File"), 1)
    with open(os.path.join(h.kes, "lock.txt"), "w", encoding="utf-8") as f:
        f.write("C:\\kes\\driver.exe lock %s\\e\\b.bin 30000" % root)
    h.must("start", KES + "\\lock.txt")
    save = dialog_titled(h, window, "Save As")
    h.must("set-text", file_name_box(h, save), archive_path)
    h.must("command", save, 1)
    time.sleep(1.0)
    h.must("key", 0x59)  # Y: yes, replace the existing file
    h.must("wait-gone", save, 20000)
    h.must("find-dialog", window, 20000)
    time.sleep(0.3)
    h.screenshot("create-error")
    texts = error_texts(h, window, 1)  # the failure with its reason: the file the engine could not read
    check("An error occured while writing the Kestrowan File" in texts[0] and "b.bin" in texts[0],
          "create failure: %r" % texts)
    code, box = h.driver("wait-dialog", window, "Error", 2000)
    check(code != 0, "a second box after the create failure: %r" % (h.must("children", box) if code == 0 else ""))
    check(open(archive, "rb").read() == before, "the old archive was changed")
    left = sorted(n for n in os.listdir(h.host_path(root + "\\d")) if n.lower().endswith(".tmp"))
    check(not left, "temporary files left: %r" % left)
    h.close_window(window)
    for version, content in expected.items():
        verify_archive(h, archive_path, version, content)


TESTS = [test_add_versions]
