"""Window tests of creating archives and adding versions: drops (posted by the test probe, since Wine's
desktop cannot drag from another program), the add dialogs, the save dialog, the renamed-file links and ZIP
sources. Every archive written is checked by the independent checker and extracted again by the engine's
command line, byte for byte."""
import hashlib
import os
import random
import subprocess
import time
import zipfile

KES = "C:\\kes"
PROBE_DROP = 46200
CHECKER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "format", "kswcheck.py")


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def wait_until(condition, seconds=20):
    end = time.time() + seconds
    while time.time() < end:
        if condition():
            return True
        time.sleep(0.2)
    return condition()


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


def verify_archive(h, archive, version, expected):
    """The checker passes the archive; version `version` holds exactly the files of `expected` ({name: bytes})."""
    host = h.host_path(archive)
    result = subprocess.run(["python3", CHECKER, host], stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    check(result.returncode == 0, "checker on %s: %s" % (archive, result.stdout.decode(errors="replace")))
    # The version rebuilt by the engine's command line into a ZIP file, read back by Python.
    target = archive + ".check.zip"
    h.remove(target)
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


def save_as(h, window, path, overwrite=False):
    """Answers the save dialog with a path (and Yes to the overwrite question)."""
    box = dialog_titled(h, window, "Save As")
    # The file-name box of the explorer-style dialog (cmb13), or the plain edit (edt1).
    code, field = h.driver("child", box, 0x47C)
    if code != 0:
        field = h.must("child", box, 0x480)
    h.must("set-text", field, path)
    h.must("command", box, 1)
    if overwrite:
        question = dialog_titled(h, window, "Save As", 10000)
        if question == box:  # the question has the dialog's title too; wait for the second one
            time.sleep(0.5)
        h.must("key", 0x59)  # Y: Yes on the overwrite question
    h.must("wait-gone", box, 20000)


def error_texts(h, window, count):
    texts = []
    for _ in range(count):
        box = h.must("find-dialog", window, 20000)
        texts.append(h.must("children", box))
        press(h, box, 1, wait=True)
    return texts


def test_create_by_drop(h):
    """Dropping folder "d" opens dialog 171; the saved archive lists d/sub/f.txt and d/top.txt; every dropped
    file is still there byte for byte; a create over an existing archive that fails leaves it as it was and
    no temporary file."""
    if not h.args.engine:
        return
    files = {"d/sub/f.txt": b"deep file\n" * 50, "d/top.txt": b"top\n" * 30}
    for name, data in files.items():
        write(h, KES + "\\drop\\" + name.replace("/", "\\"), data)
    window = h.open_window()
    drop(h, window, KES + "\\drop\\d")
    box = dialog_titled(h, window, "Create a new Kestrowan File")
    check(h.driver("child", box, 1135)[0] != 0, "dialog 171 has no file list")
    h.must("set-text", h.child(box, 1015), "first")
    h.screenshot("add-create-short")
    press(h, box, 1)
    save_as(h, window, KES + "\\drop\\new.ksw")
    check(wait_until(lambda: h.must("text", window) == "Kestrowan - C:\\kes\\drop\\new.ksw"),
          "title after creating: %r" % h.must("text", window))
    for name, data in files.items():
        with open(h.host_path(KES + "\\drop\\" + name.replace("/", "\\")), "rb") as f:
            check(f.read() == data, "dropped file changed or gone: " + name)
    # Over an existing archive, with a source file held open by another program: the write fails.
    h.must("command", window, 40008)  # closed (the window holds its archive), so that the drop creates
    wait_until(lambda: h.must("text", window) == "Kestrowan")
    verify_archive(h, KES + "\\drop\\new.ksw", 0, files)
    old = open(h.host_path(KES + "\\drop\\new.ksw"), "rb").read()
    write(h, KES + "\\drop\\e\\a.bin", random.Random(5).randbytes(40000))
    write(h, KES + "\\drop\\e\\b.bin", random.Random(6).randbytes(40000))
    drop(h, window, KES + "\\drop\\e")
    box = dialog_titled(h, window, "Create a new Kestrowan File")
    press(h, box, 1)
    with open(os.path.join(h.kes, "lock.txt"), "w", encoding="utf-8") as f:
        f.write("C:\\kes\\driver.exe lock C:\\kes\\drop\\e\\b.bin 15000")
    h.must("start", KES + "\\lock.txt")
    time.sleep(1.0)
    save_as(h, window, KES + "\\drop\\new.ksw", overwrite=True)
    texts = error_texts(h, window, 1)
    check("An error occured while writing the Kestrowan File" in texts[0], "create failure: %r" % texts)
    check(open(h.host_path(KES + "\\drop\\new.ksw"), "rb").read() == old, "the old archive was changed")
    left = sorted(n for n in os.listdir(h.host_path(KES + "\\drop")) if n.lower().endswith(".tmp") or ".part" in n)
    check(not left, "temporary files left: %r" % left)
    h.close_window(window)


def test_link_renamed(h):
    """Dialog 163: a multiple selection that holds the open archive adds the other files; with no file OK
    says "Cannot add: no file selected". v0 holds a.txt and keep.txt, the new set b.txt and new.txt: dialog
    175 appears; Cancel gives 40046 and leaves the archive as it was; linking a.txt to b.txt stores b.txt as
    a patch (the archive grows far less than the file); "only files already present" leaves new.txt out and
    "keep previous files" keeps the old files whose names the new set lacks."""
    if not h.args.engine:
        return
    data = random.Random(7).randbytes(64000)
    kept = b"kept from version 0\n" * 20
    write(h, KES + "\\link\\v0\\a.txt", data)
    write(h, KES + "\\link\\v0\\keep.txt", kept)
    changed = data[:30000] + b"changed in the middle" + data[30000:]
    write(h, KES + "\\link\\v1\\b.txt", changed)
    write(h, KES + "\\link\\v1\\new.txt", b"not in version 0")
    for name in ("m1.txt", "m2.txt"):
        write(h, KES + "\\link\\" + name, name.encode())
    code, lines = engine(h, "cz C:\\kes\\link\\L.ksw C:\\kes\\link\\v0\\*")
    check(code == 0, "making the archive: %r" % lines)
    archive = h.host_path(KES + "\\link\\L.ksw")
    before = open(archive, "rb").read()
    window = h.open_window("C:\\kes\\kesgui.exe C:\\kes\\link\\L.ksw")

    # Add files: three names chosen at once, the open archive in the middle.
    h.must("command", window, 40004)
    box = dialog_titled(h, window, "Add a new version")
    h.must("command", box, 1136)
    chooser = dialog_titled(h, window, "Open")
    code, field = h.driver("child", chooser, 0x47C)
    if code != 0:
        field = h.must("child", chooser, 0x480)
    h.must("set-text", field, KES + "\\link")
    h.must("command", chooser, 1)
    time.sleep(0.5)
    h.must("set-text", field, '"m1.txt" "L.ksw" "m2.txt"')
    h.must("command", chooser, 1)
    h.must("wait-gone", chooser, 10000)
    files = h.child(box, 1135)
    check(wait_until(lambda: h.must("lv-count", files) == "2", 5), "rows: %s" % h.must("lv-count", files))
    rows = sorted(h.must("lv-cell", files, row, 0) for row in range(2))
    check(rows == ["m1.txt", "m2.txt"], "gathered files: %r" % rows)
    h.must("size", box, 700, 560)
    time.sleep(0.3)
    h.screenshot("add-version-list")
    h.must("command", box, 1137)  # Clear All, then OK: nothing to add
    h.must("command", box, 1)
    texts = error_texts(h, window, 1)
    check("Cannot add: no file selected" in texts[0], "empty add: %r" % texts)

    # Cancel in the link dialog: the writing error, then the engine's error box; nothing written.
    drop(h, window, KES + "\\link\\v1\\b.txt", KES + "\\link\\v1\\new.txt")
    h.must("command", dialog_titled(h, window, "Add a new version"), 1)
    box = dialog_titled(h, window, "Linking renamed files")
    old_list, new_list = h.child(box, 1110), h.child(box, 1111)
    check(h.must("lb-texts", old_list).splitlines() == ["a.txt", "keep.txt"], "old: %r" % h.must("lb-texts", old_list))
    check(h.must("lb-texts", new_list).splitlines() == ["b.txt", "new.txt"], "new: %r" % h.must("lb-texts", new_list))
    h.must("command", box, 2)
    texts = error_texts(h, window, 2)
    check("An error occured while writing the Kestrowan File" in texts[0], "after Cancel: %r" % texts)
    check("An error occured while insterting files." in texts[1], "engine error box: %r" % texts)
    check(open(archive, "rb").read() == before, "Cancel changed the archive")

    # Linked, only files already present, previous files kept.
    drop(h, window, KES + "\\link\\v1\\b.txt", KES + "\\link\\v1\\new.txt")
    box = dialog_titled(h, window, "Add a new version")
    h.must("post", h.child(box, 1009), 0x00F5)  # BM_CLICK: only files already present
    h.must("post", h.child(box, 1104), 0x00F5)  # keep previous files
    time.sleep(0.3)
    h.screenshot("add-version-short")
    h.must("command", box, 1)
    box = dialog_titled(h, window, "Linking renamed files")
    h.must("lb-select", h.child(box, 1110), 0)
    h.must("lb-select", h.child(box, 1111), 0)
    h.must("command", box, 1114)
    links = h.child(box, 1112)
    check(wait_until(lambda: h.must("lb-texts", links) == "a.txt  -->  b.txt", 5), "link row: %r" % h.must("lb-texts", links))
    h.screenshot("add-link-dialog")
    h.must("command", box, 1)
    tree = h.child(window, 31001)
    check(wait_until(lambda: len(h.must("tree-texts", tree).splitlines()) == 3),
          "versions after adding: %r" % h.must("tree-texts", tree))
    growth = os.path.getsize(archive) - len(before)
    check(growth < len(changed) // 8, "the archive grew by %d bytes for a %d-byte file" % (growth, len(changed)))
    h.close_window(window)
    # a.txt is not among the new names either: kept as well, beside b.txt, its renamed form.
    verify_archive(h, KES + "\\link\\L.ksw", 1, {"a.txt": data, "b.txt": changed, "keep.txt": kept})


def make_zip_with_info_zip(h, folder, zip_path, files):
    root = h.host_path(folder)
    for name, data in files.items():
        path = os.path.join(root, *name.split("/"))
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
    subprocess.run(["zip", "-q", "-r", h.host_path(zip_path), "."], cwd=root, check=True)


def test_add_from_zip_and_folders(h):
    """A version from a ZIP file made by Info-ZIP and one made by Python's zipfile (their temporary copies
    gone afterwards, the ZIP files kept); a dropped folder that holds the archive and a link loop: added
    without hanging, the archive not among the files."""
    if not h.args.engine:
        return
    base = {"proj/a.txt": b"alpha\n" * 200, "proj/s/b.txt": b"beta\n" * 100}
    for name, data in base.items():
        write(h, KES + "\\zipt\\" + name.replace("/", "\\"), data)
    os.symlink(".", h.host_path(KES + "\\zipt\\proj\\s\\loop"))  # a folder link that leads back up
    code, lines = engine(h, "cz C:\\kes\\zipt\\proj\\P.ksw C:\\kes\\zipt\\proj\\a.txt")
    check(code == 0, "making the archive: %r" % lines)
    window = h.open_window("C:\\kes\\kesgui.exe C:\\kes\\zipt\\proj\\P.ksw")
    tree = h.child(window, 31001)
    versions = 2
    # The folder itself: names "proj/...", the archive inside it left out, the loop not followed.
    started = time.time()
    drop(h, window, KES + "\\zipt\\proj")
    press(h, dialog_titled(h, window, "Add a new version"), 1)
    box = dialog_titled(h, window, "Linking renamed files")  # a.txt became proj/a.txt
    h.must("lb-select", h.child(box, 1110), 0)
    h.must("lb-select", h.child(box, 1111), 0)
    h.must("command", box, 1114)
    press(h, box, 1)
    check(wait_until(lambda: len(h.must("tree-texts", tree).splitlines()) == versions + 1),
          "versions after the folder: %r" % h.must("tree-texts", tree))
    check(time.time() - started < 60, "the folder with a link loop took too long")
    versions += 1
    pending = [(versions - 2, base)]
    # ZIP files: Info-ZIP's and Python's.
    info_zip = {"z/one.txt": b"one\n" * 300, "z/two/deep.bin": random.Random(3).randbytes(3000)}
    make_zip_with_info_zip(h, KES + "\\zipt\\src1", KES + "\\zipt\\info.zip", info_zip)
    py_zip = {"p/x.txt": b"x" * 5000, "p/y/z.txt": b"zed\n" * 10}
    with zipfile.ZipFile(h.host_path(KES + "\\zipt\\py.zip"), "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in py_zip.items():
            z.writestr(name, data)
    temp = h.host_path("C:\\users\\%s\\Temp" % os.environ.get("USER", "root"))
    for zip_name, expected in (("info.zip", info_zip), ("py.zip", py_zip)):
        before_temp = set(os.listdir(temp)) if os.path.isdir(temp) else set()
        drop(h, window, KES + "\\zipt\\" + zip_name)
        press(h, dialog_titled(h, window, "Add a new version"), 1)
        press(h, dialog_titled(h, window, "Linking renamed files"), 1)  # nothing linked: the ZIP's files are new
        check(wait_until(lambda: len(h.must("tree-texts", tree).splitlines()) == versions + 1),
              "versions after %s: %r" % (zip_name, h.must("tree-texts", tree)))
        versions += 1
        pending.append((versions - 2, expected))
        check(os.path.exists(h.host_path(KES + "\\zipt\\" + zip_name)), "the ZIP file is gone: " + zip_name)
        after_temp = set(os.listdir(temp)) if os.path.isdir(temp) else set()
        check(after_temp <= before_temp, "temporary copies left by %s: %r" % (zip_name, after_temp - before_temp))
    h.close_window(window)
    for version, expected in pending:
        verify_archive(h, KES + "\\zipt\\proj\\P.ksw", version, expected)


TESTS = [test_create_by_drop, test_link_renamed, test_add_from_zip_and_folders]
