"""Window tests of what the writing commands hand the engine: the progress bar they drive (shown for the run
and hidden again after success, failure and cancel alike; traced through KESGUI_PROGRESS_TRACE), and the base
folder of an archive whose first version holds only checksums, which adding a version, deleting versions and
a version subset rebuild from."""
import os
import shutil
import sys
import time
import zipfile

import gui_rewrite as rw

_runner = sys.modules["__main__"]
KES = _runner.KES
WR = KES + "\\wr"
TRACE = WR + "\\progress.txt"
SETTINGS = "HKCU\\Software\\Kestrowan"
PROBE_DROP = 46200


def check(condition, message):
    _runner.check(condition, message)


def wait_until(condition, seconds=20):
    return _runner.wait_until(condition, seconds)


def write(h, path, data):
    os.makedirs(h.host_path(rw.RW), exist_ok=True)  # where the listing helper runs kescon
    host = h.host_path(path)
    os.makedirs(os.path.dirname(host), exist_ok=True)
    with open(host, "wb") as f:
        f.write(data)


def drop(h, window, *paths):
    with open(h.host_path(KES + "\\probe.txt") + ".drop", "w", encoding="utf-8") as f:
        f.write("\n".join(paths) + "\n")
    h.must("probe", window, PROBE_DROP)


def take_trace(h):
    """The bar's trace since the last call, as (what, value) pairs; the trace starts anew."""
    path = h.host_path(TRACE)
    if not os.path.exists(path):
        return []
    with open(path) as f:
        lines = [line.split() for line in f.read().splitlines() if line.strip()]
    os.remove(path)
    return [(w[0], int(w[1])) for w in lines]


def check_bar(h, range_, what, reach=0):
    """One run of the bar: shown with the range, moved within it (at least to `reach`), hidden at the end."""
    trace = take_trace(h)
    check(trace and trace[0] == ("show", range_) and trace[-1] == ("hide", 0) and
          sum(1 for t in trace if t[0] == "show") == 1 and sum(1 for t in trace if t[0] == "hide") == 1,
          "%s: progress bar trace %r" % (what, trace[:6] + ["..."] + trace[-3:]))
    positions = [v for w, v in trace if w == "at"]
    check(all(0 <= p <= range_ for p in positions) and (not reach or (positions and max(positions) >= reach)),
          "%s: positions %r (range %d, expected to reach %d)" % (what, positions, range_, reach))


def zip_entries(h, path):
    try:
        with zipfile.ZipFile(h.host_path(path)) as z:
            return {i.filename: z.read(i) for i in z.infolist() if not i.is_dir()}
    except (OSError, zipfile.BadZipFile):
        return None


def base_state(h, window):
    lines = [l for l in h.probe(window).splitlines() if l.startswith("base-folder ")]
    return lines[0] if lines else ""


def error_boxes(h, window, count):
    texts = []
    for _ in range(count):
        box = h.must("find-dialog", window, 20000)
        texts.append(h.must("children", box))
        h.must("command", box, 1)
        h.must("wait-gone", box, 20000)
    return texts


def test_writing_with_base_folder(h):
    """An archive made by kescon cr (version 0 holds checksums only; its files lie in the base folder that the
    window proves on opening): adding a version rebuilds from the base folder (the bar 0-200 reaching the
    insertion's half); a cancelled link dialog hides the bar again; a subset of version 1 with its contents
    stored and deleting version 1 (version 2 is patched anew against version 0) both rebuild from the base
    folder (the bar 0-2000); the last version exported to a ZIP file is rebuilt from it too. Every archive written
    passes the checker and extracts as expected."""
    if not h.args.engine:
        return
    base, v1 = WR + "\\base", WR + "\\v1"
    files = {"a.txt": b"apple " * 900, "sub\\b.txt": b"berry " * 400}
    for name, data in files.items():
        write(h, base + "\\" + name, data)
    changed = b"apple " * 450 + b"pie in the middle " + b"apple " * 450
    write(h, v1 + "\\a.txt", changed)
    again = changed + b"and a tail " * 20
    write(h, WR + "\\v2\\a.txt", again)
    write(h, WR + "\\v3\\x.txt", b"x" * 3000)
    write(h, WR + "\\v3\\y.txt", b"y" * 3000)
    archive = WR + "\\ref.ksw"
    code, out = rw.kescon(h, "cr", archive, "-r", "-n", "Base", base + "\\*", cwd=WR)
    check(code == 0, "kescon cr: %s" % out)
    h.reg("add", SETTINGS, "/v", "DefaultDirPreviousVersion", "/d", base, "/f")
    take_trace(h)
    window = h.open_window("C:\\kes\\kesgui.exe " + archive, env={"KESGUI_PROGRESS_TRACE": TRACE})
    tree = h.child(window, 31001)
    check(base_state(h, window) == "base-folder 1 1 0 " + base, "base folder on opening: %r" % base_state(h, window))

    # Adding a version: the latest (the reference version) is rebuilt from the base folder.
    drop(h, window, v1 + "\\a.txt")
    h.must("command", h.must("find-dialog-titled", window, "Add a new version", 20000), 1)
    check(wait_until(lambda: len(h.must("tree-texts", tree).splitlines()) == 3),
          "version added: %r" % h.must("tree-texts", tree))
    check_bar(h, 200, "adding a version", reach=100)
    drop(h, window, WR + "\\v2\\a.txt")
    h.must("command", h.must("find-dialog-titled", window, "Add a new version", 20000), 1)
    check(wait_until(lambda: len(h.must("tree-texts", tree).splitlines()) == 4),
          "second version added: %r" % h.must("tree-texts", tree))
    check_bar(h, 200, "adding the second version", reach=100)
    h.screenshot("writing-after-add")

    # The version shown (the last one) exported to a ZIP file: rebuilt through versions 0 and 1.
    zip_path = WR + "\\v2.zip"
    h.must("command", window, 40055)
    rw.choose_file(h, window, "Save As", zip_path)
    check(wait_until(lambda: os.path.exists(h.host_path(zip_path)), 20), "no ZIP file")
    check(wait_until(lambda: zip_entries(h, zip_path) == {"a.txt": again}, 10),
          "ZIP of version 2: %r" % zip_entries(h, zip_path))

    # Cancelled in the link dialog: nothing written, the errors shown, the bar gone.
    drop(h, window, WR + "\\v3\\x.txt", WR + "\\v3\\y.txt")
    h.must("command", h.must("find-dialog-titled", window, "Add a new version", 20000), 1)
    h.must("command", h.must("find-dialog-titled", window, "Linking renamed files", 20000), 2)
    texts = error_boxes(h, window, 2)
    check("An error occured while writing the Kestrowan File" in texts[0], "after Cancel: %r" % texts)
    check_bar(h, 200, "cancelled add")
    check(len(h.must("tree-texts", tree).splitlines()) == 4, "a version was written after Cancel")

    # A subset of version 1 with its contents stored: its files are rebuilt from the base folder.
    rw.select_tree_version(h, window, -1)
    h.must("lv-select", h.child(window, 31000), 1)
    time.sleep(0.3)
    h.must("command", window, 40053)
    dialog = h.must("wait-dialog", window, "Generate a Kestrowan File with version subset")
    h.must("command", dialog, 1007)
    h.must("command", dialog, 1)
    rw.choose_file(h, window, "Save As", WR + "\\part.ksw")
    check(wait_until(lambda: h.must("text", window) == "Kestrowan - " + WR + "\\part.ksw", 20), "subset loaded")
    check_bar(h, 2000, "subset")
    rw.release(h, window)
    rw.checked(h, WR + "\\part.ksw")
    rw.extracts_identically(h, WR + "\\part.ksw", 0, {"a.txt": changed.decode()})

    # Deleting version 1: version 2, a patch of version 1, is patched anew against version 0, whose files are
    # read from the base folder.
    h.must("command", window, 40006)
    rw.choose_file(h, window, "Open", archive)
    check(wait_until(lambda: h.must("text", window) == "Kestrowan - " + archive, 15), "archive open again")
    check(base_state(h, window).startswith("base-folder 1 1 0 "), "base folder again: %r" % base_state(h, window))
    rw.select_tree_version(h, window, 1)
    h.must("command", window, 40102)
    box = h.must("wait-dialog", window, "Delete versions", 10000)
    h.must("command", box, 6)
    h.must("wait-gone", box, 5000)
    check(wait_until(lambda: len(h.must("tree-texts", tree).splitlines()) == 3, 20),
          "after deleting version 1: %r" % h.must("tree-texts", tree))
    check_bar(h, 2000, "deleting version 1")
    check(base_state(h, window).startswith("base-folder 1 1 0 "), "base folder after: %r" % base_state(h, window))
    h.screenshot("writing-after-delete")
    h.close_window(window)
    rw.checked(h, archive)
    versions, out = rw.listing(h, archive)
    check(sorted(versions) == [0, 1] and sorted(versions[1]) == ["a.txt"], "after deleting version 1: %s" % out)
    out_folder = WR + "\\out"
    os.makedirs(h.host_path(out_folder), exist_ok=True)
    code, out = rw.kescon(h, "x", archive, "-v", "1", "-br", base, cwd=out_folder)
    check(code == 0, "extracting version 1 with kescon: %s" % out)
    with open(h.host_path(out_folder + "\\a.txt"), "rb") as f:
        check(f.read() == again, "version 1 after the deletion differs from the version it was")
    left = [n for n in os.listdir(h.host_path(WR)) if n.upper().startswith("KSW") and n.lower().endswith(".tmp")]
    check(not left, "temporary files left: %r" % left)


def test_writing_one_name_once(h):
    """Two dropped files of one name (letter case aside) from two folders give one file in the new version: the
    later one, under its own spelling."""
    if not h.args.engine:
        return
    first, later = b"from folder p\n" * 40, b"from folder q\n" * 50
    write(h, WR + "\\one\\start.txt", b"start")
    write(h, WR + "\\p\\same.txt", first)
    write(h, WR + "\\q\\SAME.TXT", later)
    archive = WR + "\\one.ksw"
    code, out = rw.kescon(h, "cz", archive, WR + "\\one\\*", cwd=WR)
    check(code == 0, "kescon cz: %s" % out)
    window = h.open_window("C:\\kes\\kesgui.exe " + archive)
    tree = h.child(window, 31001)
    drop(h, window, WR + "\\p\\same.txt", WR + "\\q\\SAME.TXT")
    h.must("command", h.must("find-dialog-titled", window, "Add a new version", 20000), 1)
    links = h.must("find-dialog-titled", window, "Linking renamed files", 20000)
    new_files = h.must("lb-texts", h.child(links, 1111)).splitlines()
    check(new_files == ["SAME.TXT"], "new files offered for linking: %r" % new_files)
    h.must("command", links, 1)
    check(wait_until(lambda: len(h.must("tree-texts", tree).splitlines()) == 3),
          "version added: %r" % h.must("tree-texts", tree))
    h.close_window(window)
    rw.checked(h, archive)
    versions, out = rw.listing(h, archive)
    check(sorted(versions.get(1, {})) == ["SAME.TXT"], "version 1: %s" % out)
    out_folder = WR + "\\one-out"
    os.makedirs(h.host_path(out_folder), exist_ok=True)
    code, out = rw.kescon(h, "x", archive, "-v", "1", cwd=out_folder)
    check(code == 0 and sorted(os.listdir(h.host_path(out_folder))) == ["SAME.TXT"], "extracted: %s" % out)
    with open(h.host_path(out_folder + "\\SAME.TXT"), "rb") as f:
        check(f.read() == later, "version 1 holds the earlier file")


def test_writing_drag_with_base_folder(h):
    """Files dragged out of a checksum-only version come from the proved base folder, byte for byte; without a
    base folder the drag is refused with the base-folder message and nothing reaches the target."""
    if not h.args.engine or not h.args.drop_target:
        return
    import gui_drag as drag
    drag._runner = _runner
    base = WR + "\\dragbase"
    files = {"m.txt": b"mango " * 300, "sub\\n.bin": bytes(range(256)) * 5}
    for name, data in files.items():
        write(h, base + "\\" + name, data)
    archive = WR + "\\dragref.ksw"
    code, out = rw.kescon(h, "cr", archive, "-r", base + "\\*", cwd=WR)
    check(code == 0, "kescon cr: %s" % out)
    h.reg("add", SETTINGS, "/v", "DefaultDirPreviousVersion", "/d", base, "/f")
    shutil.copy(h.args.drop_target, os.path.join(h.kes, "drop_target.exe"))
    h.remove(drag.DROP_LOG)
    with open(os.path.join(h.kes, "cmd.txt"), "w", encoding="utf-8") as f:
        f.write("C:\\kes\\drop_target.exe %s %d %d %d %d" % ((drag.DROP_LOG,) + drag.TARGET_BOX))
    h.must("start", KES + "\\cmd.txt")
    check(wait_until(lambda: "ready" in drag.log_lines(h), 15), "the drop target did not start")
    target = h.must("wait-window", "KesguiDropTarget", "*", 5000)
    window = h.open_window("C:\\kes\\kesgui.exe " + archive)
    check(base_state(h, window) == "base-folder 1 1 0 " + base, "base folder: %r" % base_state(h, window))
    listview = h.child(window, 31000)
    before = drag.drag_rows(h, listview, [0], ("ctrl",))
    drag.expect_drop(h, before, {k.replace("\\", "/"): v for k, v in files.items()}, "checksum-only version")
    h.close_window(window)
    # No base folder: the question on opening answered No; the drag is refused.
    h.reg("delete", SETTINGS, "/v", "DefaultDirPreviousVersion", "/f")
    window = h.open_window("C:\\kes\\kesgui.exe " + archive)
    box = h.must("find-dialog", window, 10000)
    h.must("command", box, 7)
    h.must("wait-gone", box, 5000)
    before = drag.drag_rows(h, listview := h.child(window, 31000), [0], ("ctrl",))
    box = h.must("find-dialog", window, 10000)
    text = h.must("children", box)
    check("You must specify a base folder" in text, "drag without a base folder: %r" % text)
    h.must("command", box, 1)
    h.must("wait-gone", box, 5000)
    check("enter" not in drag.log_lines(h)[before:], "something reached the target: %r" % drag.log_lines(h)[before:])
    check(not drag.drag_folders(h), "temporary folder after the refused drag: %r" % drag.drag_folders(h))
    h.close_window(window)
    h.must("command", target, 1)


TESTS = [test_writing_with_base_folder, test_writing_one_name_once, test_writing_drag_with_base_folder]
