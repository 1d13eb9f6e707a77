"""Window tests of the commands that rewrite an archive: inserting files into a range of versions (with the
replace question), deleting files across versions and deleting versions, version subsets, appending another
archive, and a rewrite that fails on a full disk."""
import glob
import hashlib
import os
import random
import shutil
import subprocess
import sys
import time
import zipfile

# The runner (run_gui_tests.py, run as the main program) owns the harness, its failure type and its helpers.
_runner = sys.modules["__main__"]
KES, WINE_START = _runner.KES, _runner.WINE_START


def check(condition, message):
    _runner.check(condition, message)


def wait_until(condition, seconds=20):
    return _runner.wait_until(condition, seconds)


RW = KES + "\\rw"
CHECKER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "format", "kswcheck.py")


def kescon(h, *args, cwd=RW):
    """kesgui's RunCommandLine prefix (kescon's command set); exit code and output."""
    with open(os.path.join(h.work, "kescon-out.txt"), "w+b") as output:
        result = subprocess.run(WINE_START + [KES + "\\kesgui.exe", "RunCommandLine"] + list(args), env=h.env,
                                cwd=h.host_path(cwd), stdin=subprocess.DEVNULL, stdout=output,
                                stderr=subprocess.DEVNULL, timeout=120)
        output.seek(0)
        return result.returncode, output.read().decode("utf-8", "replace")


def listing(h, archive):
    """{version: {name: crc}} from kescon l."""
    code, out = kescon(h, "lc", archive)
    versions, current = {}, None
    for line in out.splitlines():
        if line.startswith("Version number "):
            current = int(line.split()[2].rstrip(","))
            versions[current] = {}
        elif current is not None and line and not line.startswith(("Name", "---", " ")):
            parts = line.split()
            if len(parts) >= 6:
                versions[current][parts[0]] = parts[-1]
    return versions, out


def write(h, path, text):
    host = h.host_path(path)
    os.makedirs(os.path.dirname(host), exist_ok=True)
    with open(host, "w") as f:
        f.write(text)


def digest(h, path):
    with open(h.host_path(path), "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def checked(h, path):
    result = subprocess.run([sys.executable, CHECKER, h.host_path(path)], stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT)
    check(result.returncode == 0, "kswcheck %s: %s" % (path, result.stdout.decode(errors="replace")))


def extracts_identically(h, archive, version, expected):
    """kescon x of one version into a fresh folder gives exactly the files expected ({name: text})."""
    out = RW + "\\out%d" % version
    os.makedirs(h.host_path(out), exist_ok=True)
    for name in os.listdir(h.host_path(out)):
        os.remove(os.path.join(h.host_path(out), name))
    code, text = kescon(h, "x", archive, "-v", str(version), cwd=out)
    check(code == 0, "extracting version %d of %s: %s" % (version, archive, text))
    found = {}
    for name in os.listdir(h.host_path(out)):
        with open(os.path.join(h.host_path(out), name)) as f:
            found[name] = f.read()
    check(found == expected, "version %d of %s extracted: %r" % (version, archive, sorted(found)))


def make_archive(h, name, versions):
    """An archive of the given versions, each {file: text}, made with kescon cz and i."""
    for v, files in enumerate(versions):
        folder = RW + "\\%s-src%d" % (name, v)
        for file, text in files.items():
            write(h, folder + "\\" + file, text)
        code, out = kescon(h, "cz" if v == 0 else "i", RW + "\\" + name + ".ksw", "-n", "v%d" % v, folder + "\\*")
        check(code == 0, "making %s version %d: %s" % (name, v, out))


def archive_copy(h, kind, name):
    """A copy of one of the shared archives: "six" (versions 0-5 of SIX), "four" (its versions 0-3), "one"
    (its version 0). They are made once per run: every kescon start under Wine costs a second or two."""
    if not getattr(h, "rewrite_archives_made", False):
        make_archive(h, "one", SIX[:1])
        shutil.copy(h.host_path(RW + "\\one.ksw"), h.host_path(RW + "\\base.ksw"))
        for v in range(1, 6):
            folder = RW + "\\src%d" % v
            for file, text in SIX[v].items():
                write(h, folder + "\\" + file, text)
            code, out = kescon(h, "i", RW + "\\base.ksw", "-n", "v%d" % v, folder + "\\*")
            check(code == 0, "making version %d: %s" % (v, out))
            if v == 3:
                shutil.copy(h.host_path(RW + "\\base.ksw"), h.host_path(RW + "\\four.ksw"))
        os.replace(h.host_path(RW + "\\base.ksw"), h.host_path(RW + "\\six.ksw"))
        h.rewrite_archives_made = True
    shutil.copy(h.host_path(RW + "\\%s.ksw" % kind), h.host_path(RW + "\\%s.ksw" % name))
    return RW + "\\%s.ksw" % name


def temp_files(h):
    return glob.glob(os.path.join(h.host_path(RW), "KSW*.tmp"))


def wait_rewritten(h, window, archive, digest_before, seconds=30):
    """Waits for a rewrite to end: the archive replaced (its bytes changed), no temporary file beside it, and
    the window showing it again. The title alone says nothing: it names the archive before the rewrite too."""
    title = "Kestrowan - " + archive
    return wait_until(lambda: not temp_files(h) and digest(h, archive) != digest_before and
                      h.must("text", window) == title, seconds)


def box_text(h, window, title, timeout=10000):
    box = h.must("wait-dialog", window, title, timeout)
    return box, h.must("children", box)


def file_name_box(h, dialog):
    """The file-name edit box of an open or save dialog (inside its combo box under Wine)."""
    for line in h.must("children", dialog).splitlines():
        parts = line.split()
        if len(parts) >= 8 and parts[1] == "Edit" and parts[7] == "visible":
            return parts[0]
    check(False, "no file-name box in the file dialog")


def choose_file(h, window, title, path):
    dialog = h.must("wait-dialog", window, title)
    h.must("set-text", file_name_box(h, dialog), path)
    h.must("command", dialog, 1)


def open_archive(h, path, title=None):
    """The archive in the window these tests share (opened through the Open command when the window is
    there, else in a new window); the window's title then is `title` (by default the plain one)."""
    window = getattr(h, "rewrite_window", None)
    if window and h.driver("rect", window)[0] == 0:  # still there (a failed test's window is gone)
        h.must("command", window, 40006)
        choose_file(h, window, "Open", path)
    else:
        window = h.open_window("C:\\kes\\kesgui.exe " + path)
        h.rewrite_window = window
    title = title or "Kestrowan - " + path
    check(wait_until(lambda: h.must("text", window) == title, 15), "%s open: %r" % (path, h.must("text", window)))
    return window


def release(h, window):
    """Closes the archive (the window holds it open for writing, so kescon cannot read it meanwhile)."""
    h.must("command", window, 40008)
    check(wait_until(lambda: h.must("text", window) == "Kestrowan", 10), "archive closed")


def select_tree_version(h, window, version):
    """Moves the tree's selection to a version (the root is row -1) with the arrow keys."""
    tree = h.child(window, 31001)
    h.must("key-post", tree, 0x24)  # Home: the root
    for _ in range(version + 1):
        h.must("key-post", tree, 0x28)  # Down
    time.sleep(0.3)
    return tree


SIX = [{"x.txt": "x stays the same " * 40, "y.txt": "y in version %d " % v * 30, "z.txt": "z%d" % v * 20}
       for v in range(6)]


def test_rewrite_insert(h):
    """Insert: a range of 2, 3, 5 is not contiguous and the dialog stays; 1-2 with a file both versions hold
    asks twice (dialog 170); No keeps version 1's file, Yes gives version 2 the new one."""
    if not h.args.engine:
        return
    archive_copy(h, "six", "ins")
    hash_before = digest(h, RW + "\\ins.ksw")
    write(h, RW + "\\new\\x.txt", "the inserted x\n" * 10)
    window = open_archive(h, RW + "\\ins.ksw")
    select_tree_version(h, window, 2)
    h.must("command", window, 40095)
    dialog = h.must("wait-dialog", window, "Insert several files in existing version")
    versions = h.child(dialog, 1130)
    check(h.must("lv-selected", versions) == "2", "the current version chosen at first")
    h.screenshot("rewrite-insert-dialog")
    h.must("lv-select", versions, 2, 3, 5)
    h.must("command", dialog, 1)
    box, text = box_text(h, window, "Error while deleting files")
    check("The set of version selected is not contiguous" in text, "range 2, 3, 5: %r" % text)
    h.must("command", box, 1)
    check(h.must("wait-dialog", window, "Insert several files in existing version", 2000) == dialog, "dialog stays open")
    # Versions 1-2 receive the new x.txt, named through the open-file dialog.
    h.must("lv-select", versions, 1, 2)
    h.must("command", dialog, 1136)
    choose_file(h, window, "Open", RW + "\\new\\x.txt")
    check(h.must("lv-count", h.child(dialog, 1135)) == "1", "one gathered file")
    # The add dialogs' file list: name, type, size, date and location; the open archive is never gathered.
    gathered = h.child(dialog, 1135)
    cells = [h.must("lv-cell", gathered, 0, c) for c in (0, 1, 2, 4)]
    check(cells == ["x.txt", "TXT File", "150", RW + "\\new\\x.txt"], "gathered row: %r" % cells)
    h.must("command", dialog, 1136)
    choose_file(h, window, "Open", RW + "\\ins.ksw")
    time.sleep(0.5)
    check(h.must("lv-count", gathered) == "1", "the open archive was gathered")
    h.must("size", dialog, 640, 560)
    time.sleep(0.3)
    h.screenshot("rewrite-insert-dialog-files")
    h.must("command", dialog, 1)
    answers = []
    for _ in range(2):
        box, text = box_text(h, window, "Confirm file replace")
        version = 1 if "in version 1" in text else 2 if "in version 2" in text else -1
        answers.append(version)
        if version == 1:
            h.screenshot("rewrite-replace-question")
        h.must("command", box, 7 if version == 1 else 6)
        h.must("wait-gone", box, 5000)
    check(answers == [1, 2], "questions for versions 1 and 2: %r (%s)" % (answers, text))
    check(wait_rewritten(h, window, RW + "\\ins.ksw", hash_before),
          "rewritten and reopened; temporary files: %r" % temp_files(h))
    release(h, window)
    after, out = listing(h, RW + "\\ins.ksw")
    # x.txt is the same in every version of SIX: version 0 still shows its CRC-32.
    check(after[1]["x.txt"] == after[0]["x.txt"] == after[3]["x.txt"], "No keeps version 1's x.txt: %s" % out)
    check(after[2]["x.txt"] != after[0]["x.txt"], "Yes gives version 2 the new x.txt: %s" % out)
    checked(h, RW + "\\ins.ksw")
    expected = dict(SIX[2])
    expected["x.txt"] = "the inserted x\n" * 10
    extracts_identically(h, RW + "\\ins.ksw", 2, expected)


def test_rewrite_delete(h):
    """Delete routing: the tree on a version asks "Delete versions" (No changes nothing); a file selected in
    the list opens dialog 176 with its count and size; x.txt deleted in version 2 with range 1-4 goes from 1-4
    and stays in 0 and 5."""
    if not h.args.engine:
        return
    archive = archive_copy(h, "six", "del")
    hash_before = digest(h, archive)
    window = open_archive(h, archive)
    tree = select_tree_version(h, window, 1)
    h.must("foreground", window)
    left, top, right, bottom = h.rect(tree, "client")
    h.must("click", left + 20, bottom - 10)  # empty room of the tree: the tree takes the focus
    time.sleep(0.3)
    h.must("key-post", tree, 0x2E)  # Delete
    box, text = box_text(h, window, "Delete versions")
    check("You have selected 1 version." in text, "delete-versions question: %r" % text)
    h.must("command", box, 7)
    check(digest(h, archive) == hash_before, "No leaves the archive unchanged")
    # Version 2, its x.txt selected in the list (the list has the focus).
    select_tree_version(h, window, 2)
    listview = h.child(window, 31000)

    def x_row():  # the list is filled after the tree's selection changed
        rows = int(h.must("lv-count", listview))
        found = [r for r in range(rows) if h.must("lv-cell", listview, r, 0) == "x.txt"]
        return found[0] if found else None
    check(wait_until(lambda: x_row() is not None, 10), "x.txt in version 2's list")
    row = x_row()
    h.must("foreground", window)
    left, top, _, _ = h.rect(listview, "client")
    h.must("click", left + 30, top + 150)  # below the rows: the list takes the focus
    h.must("lv-select", listview, row)
    time.sleep(0.3)
    h.must("key-post", listview, 0x2E)
    dialog = h.must("wait-dialog", window, "Delete several files")
    summary = h.must("text", h.child(dialog, 1132))
    size = len(SIX[2]["x.txt"])
    check(summary == "You have selected 1 file occupying %d bytes for suppression" % size, "summary: %r" % summary)
    h.screenshot("rewrite-delete-dialog")
    # Resizing: OK keeps its distance to the right edge, the version list takes the growth.
    ok_before, list_before, box = h.rect(h.child(dialog, 1)), h.rect(h.child(dialog, 1130)), h.rect(dialog)
    h.must("size", dialog, box[2] - box[0] + 120, box[3] - box[1] + 60)
    time.sleep(0.8)
    ok_after, list_after = h.rect(h.child(dialog, 1)), h.rect(h.child(dialog, 1130))
    check(ok_after[0] - ok_before[0] == 120 and list_after[2] - list_before[2] == 120 and
          list_after[3] - list_before[3] == 60, "resized: OK %r -> %r, list %r -> %r" % (ok_before, ok_after,
                                                                                         list_before, list_after))
    h.screenshot("rewrite-delete-dialog-larger")
    h.must("lv-select", h.child(dialog, 1130), 1, 2, 3, 4)
    h.must("command", dialog, 1)
    h.must("wait-gone", dialog, 5000)
    check(wait_rewritten(h, window, archive, hash_before), "rewritten; temporary files: %r" % temp_files(h))
    time.sleep(1)
    # Deleting every version is refused, the archive unchanged.
    select_tree_version(h, window, -1)
    h.must("lv-select", listview, *range(6))
    hash_before = digest(h, archive)
    h.must("command", window, 40102)
    box, text = box_text(h, window, "Error")
    check("at least one version" in text, "deleting every version: %r" % text)
    h.must("command", box, 1)
    h.must("wait-gone", box, 5000)
    check(digest(h, archive) == hash_before, "refused: archive unchanged")
    release(h, window)
    after, out = listing(h, archive)
    present = [v for v in range(6) if "x.txt" in after.get(v, {})]
    check(present == [0, 5], "x.txt present in versions %r: %s" % (present, out))
    checked(h, archive)
    extracts_identically(h, archive, 3, {k: t for k, t in SIX[3].items() if k != "x.txt"})
    # A renamed successor (a.txt of version 0 recorded as b.txt in version 1) survives without the check
    # box, and is written whole where its predecessor went.
    renamed = [{"a.txt": "renamed text " * 50, "k.txt": "kept"}, {"b.txt": "renamed text " * 50, "k.txt": "kept"}]
    for v, files in enumerate(renamed):
        for file, text in files.items():
            write(h, RW + "\\ren%d\\%s" % (v, file), text)
        extra = ["-rf", "a.txt", "b.txt"] if v else []
        code, out = kescon(h, "cz" if v == 0 else "i", RW + "\\ren.ksw", *extra, RW + "\\ren%d\\*" % v)
        check(code == 0, "renamed archive, version %d: %s" % (v, out))
    hash_before = digest(h, RW + "\\ren.ksw")
    window = open_archive(h, RW + "\\ren.ksw")
    select_tree_version(h, window, 0)
    rows = int(h.must("lv-count", listview))
    row = [r for r in range(rows) if h.must("lv-cell", listview, r, 0) == "a.txt"][0]
    h.must("click", left + 30, top + 150)
    h.must("lv-select", listview, row)
    time.sleep(0.3)
    h.must("key-post", listview, 0x2E)
    dialog = h.must("wait-dialog", window, "Delete several files")
    box_left, box_top, box_right, box_bottom = h.rect(h.child(dialog, 1131))
    h.must("click", box_left + 6, (box_top + box_bottom) // 2)  # the check box off
    h.must("lv-select", h.child(dialog, 1130), 0, 1)
    h.must("command", dialog, 1)
    h.must("wait-gone", dialog, 5000)
    check(wait_rewritten(h, window, RW + "\\ren.ksw", hash_before), "rewritten; temporary files: %r" % temp_files(h))
    release(h, window)
    after, out = listing(h, RW + "\\ren.ksw")
    check(sorted(after[0]) == ["k.txt"] and sorted(after[1]) == ["b.txt", "k.txt"], "renamed successor: %s" % out)
    checked(h, RW + "\\ren.ksw")
    extracts_identically(h, RW + "\\ren.ksw", 1, renamed[1])


def test_rewrite_subset_append(h):
    """Subset of versions 1 and 2 with checksums only: a reference version 0; the open archive itself is
    refused as target. Appending an archive whose version 3 equals the latest adds its versions 4 onward;
    an archive of one version gives "No compatible version found"."""
    if not h.args.engine:
        return
    archive = archive_copy(h, "six", "sub")
    window = open_archive(h, archive)
    listview = h.child(window, 31000)

    def subset(target, crc_only):
        select_tree_version(h, window, -1)
        h.must("lv-select", listview, 1, 2)
        time.sleep(0.3)
        h.must("command", window, 40053)
        dialog = h.must("wait-dialog", window, "Generate a Kestrowan File with version subset")
        if crc_only:
            h.must("command", dialog, 1008)
            h.screenshot("rewrite-subset-dialog")
        h.must("command", dialog, 1)
        choose_file(h, window, "Save As", target)

    hash_before = digest(h, archive)
    subset("C:\\kes\\rw\\..\\RW\\SUB.KSW", False)
    box, text = box_text(h, window, "Error")
    check("open archive itself" in text, "subset onto the open archive: %r" % text)
    h.must("command", box, 1)
    h.must("wait-gone", box, 5000)
    check(digest(h, archive) == hash_before, "the open archive unchanged")
    subset(RW + "\\part.ksw", True)
    check(wait_until(lambda: h.must("text", window) == "Kestrowan - " + RW + "\\part.ksw", 20), "subset loaded")
    release(h, window)
    code, out = kescon(h, "lc", RW + "\\part.ksw")
    heads = [line for line in out.splitlines() if line.startswith("Version number")]
    check(len(heads) == 2 and "Reference" in heads[0] and "v1" in heads[0] and "v2" in heads[1],
          "subset versions: %r" % heads)
    checked(h, RW + "\\part.ksw")
    # Appending: "four" holds versions 0-3 of "six"; "six" continues it.
    archive_copy(h, "four", "grow")
    window = open_archive(h, RW + "\\grow.ksw")
    with open(h.host_path(RW + "\\bad.ksw"), "wb") as f:
        f.write(b"KSW damaged" + bytes(300))
    for other, message in ((RW + "\\bad.ksw", "An error occured while opening file C:\\kes\\rw\\bad.ksw"),
                           (RW + "\\one.ksw", "No compatible version found"), (archive, None)):
        h.must("command", window, 40109)
        choose_file(h, window, "Open", other)
        if message:
            box, text = box_text(h, window, "Error")
            check(message in text, "appending %s: %r" % (other, text))
            h.must("command", box, 1)
            h.must("wait-gone", box, 5000)
        else:
            tree = h.child(window, 31001)
            check(wait_until(lambda: len(h.must("tree-texts", tree).splitlines()) == 7, 20),
                  "tree after appending: %r" % h.must("tree-texts", tree))
    release(h, window)
    after, out = listing(h, RW + "\\grow.ksw")
    check(sorted(after) == list(range(6)), "versions after appending: %s" % out)
    checked(h, RW + "\\grow.ksw")
    extracts_identically(h, RW + "\\grow.ksw", 5, SIX[5])


def read_only_folder(h, folder):
    """A folder whose files cannot be written: a tmpfs mounted read-only where a mount can be made (root
    ignores the files' mode bits), else a plain folder whose files get the read-only attribute (no write bits,
    as Wine keeps it). Gives the host path and how to undo it, or None where neither holds."""
    host = h.host_path(folder)
    os.makedirs(host, exist_ok=True)
    if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=1m", "tmpfs", host], stdout=subprocess.DEVNULL,
                      stderr=subprocess.DEVNULL).returncode == 0:
        return host, "mount"
    return (host, "attribute") if os.geteuid() != 0 else None


def test_read_only_archive(h):
    """An archive where writing is refused (a read-only mount) opens for reading: the title says so, the
    versions list, properties show without saving an edit, a version extracts (into a ZIP file); the commands
    that write are grey, and one asked anyway (the Delete key, dropped files) says the archive is read-only.
    The archive's bytes stay as they were."""
    if not h.args.engine:
        return
    made = read_only_folder(h, KES + "\\rodir")
    if not made:
        print("     skipped the read-only case: no read-only mount can be made here, and root writes any file")
        return
    host, how = made
    try:
        make_archive(h, "ro", SIX[:2])
        shutil.copy(h.host_path(RW + "\\ro.ksw"), os.path.join(host, "ro.ksw"))
        if how == "mount":
            check(subprocess.run(["mount", "-o", "remount,ro", host]).returncode == 0, "read-only remount")
        else:
            os.chmod(os.path.join(host, "ro.ksw"), 0o444)
        archive = KES + "\\rodir\\ro.ksw"
        hash_before = digest(h, archive)
        window = open_archive(h, archive, "Kestrowan - %s (read-only)" % archive)
        tree = h.child(window, 31001)
        check(h.must("tree-texts", tree).splitlines() == [archive, "v0", "v1"], "versions: %r" % h.must("tree-texts", tree))
        select_tree_version(h, window, 1)
        listview = h.child(window, 31000)
        check(wait_until(lambda: h.must("lv-count", listview) == "3", 10), "files of version 1")
        h.must("lv-select", listview, 0)
        chosen = h.must("lv-cell", listview, 0, 0)
        time.sleep(0.3)
        items = h.menu_items(window)
        for command in (40004, 40061, 40095, 40094, 40102, 40109):  # add, add from ZIP, insert, delete, append
            check(all("grey" in flags for flags, _ in items.get(command, [("", "")])), "%d grey when read-only" % command)
        for command in (40002, 40055, 40060, 40093, 40008):  # extract, to ZIP, properties, close
            check(items.get(command) and all("grey" not in flags for flags, _ in items[command]),
                  "%d enabled when read-only" % command)
        check(not int(h.must("tb-state", h.child(window, 32000), 40004)) & 4, "the add button grey")
        h.screenshot("read-only-archive")
        # Asked anyway: the Delete key (a file selected) and a dropped file get the reason, nothing else.
        import gui_add_version as add
        write(h, RW + "\\ro-new\\x.txt", "a new x")
        for ask in (lambda: h.must("command", window, 40105), lambda: add.drop(h, window, RW + "\\ro-new\\x.txt")):
            ask()
            box, text = box_text(h, window, "Kestrowan")
            check("The file C:\\kes\\rodir\\ro.ksw is read-only" in text, "a write asked: %r" % text)
            h.screenshot("read-only-refused")
            h.must("command", box, 1)
            h.must("wait-gone", box, 5000)
        # Version properties: shown; an edit is not saved.
        h.must("command", window, 40060)
        dialog = h.must("wait-dialog", window, "Version properties")
        h.must("dlg-settext", dialog, 1015, "renamed")
        h.must("command", dialog, 1)
        h.must("wait-gone", dialog, 5000)
        check(h.must("tree-texts", tree).splitlines()[2] == "v1", "the name after properties: %r" % h.must("tree-texts", tree))
        # Extraction: the chosen file of version 1 into a ZIP file, read back.
        zip_path = RW + "\\ro-v1.zip"
        h.must("command", window, 40055)
        choose_file(h, window, "Save As", zip_path)
        check(wait_until(lambda: os.path.exists(h.host_path(zip_path)), 15), "no ZIP file")
        time.sleep(0.5)
        with zipfile.ZipFile(h.host_path(zip_path)) as z:
            got = {name: z.read(name).decode() for name in z.namelist()}
        check(got == {chosen: SIX[1][chosen]}, "extracted from the read-only archive: %r" % sorted(got))
        release(h, window)
        check(digest(h, archive) == hash_before, "the read-only archive changed")
    finally:
        if how == "mount":
            subprocess.run(["umount", "-l", host], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        elif os.path.exists(os.path.join(host, "ro.ksw")):
            os.chmod(os.path.join(host, "ro.ksw"), 0o644)


def test_rewrite_full_disk(h):
    """A rewrite that runs out of disk (a small tmpfs) shows the error, leaves no temporary file and the
    archive byte for byte as it was; so does an add, whose box names the archive and the cause."""
    if not h.args.engine:
        return
    folder = KES + "\\full"
    host = h.host_path(folder)
    os.makedirs(host, exist_ok=True)
    if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=96k", "tmpfs", host], stdout=subprocess.DEVNULL,
                      stderr=subprocess.DEVNULL).returncode != 0:
        print("     skipped the full-disk case: no tmpfs can be mounted here")
        if getattr(h, "rewrite_window", None) and h.driver("text", h.rewrite_window)[0] == 0:
            h.close_window(h.rewrite_window)
        h.rewrite_window = None
        return
    try:
        noise = random.Random(5)
        versions = [{"big.bin": "".join(noise.choices("abcdefghijklmnopqrstuvwxyz0123456789", k=30000)),
                     "s.txt": "s%d" % v} for v in range(2)]
        make_archive(h, "full", versions)
        shutil.move(h.host_path(RW + "\\full.ksw"), os.path.join(host, "full.ksw"))
        archive = folder + "\\full.ksw"
        # Fill the disk but for a little more than the archive's own growth room.
        free = os.statvfs(host).f_bavail * os.statvfs(host).f_frsize
        with open(os.path.join(host, "filler"), "wb") as f:
            f.write(b"\0" * max(0, free - 8192))
        hash_before = digest(h, archive)
        window = open_archive(h, archive)
        select_tree_version(h, window, 1)
        h.must("command", window, 40102)
        box = h.must("wait-dialog", window, "Delete versions")
        h.must("command", box, 6)
        box, text = box_text(h, window, "Error", 30000)
        check("An error occured while deleting files." in text, "full disk: %r" % text)
        h.screenshot("rewrite-full-disk")
        h.must("command", box, 1)
        h.must("wait-gone", box, 5000)
        check(digest(h, archive) == hash_before, "archive changed by a failed rewrite")
        check(not glob.glob(os.path.join(host, "KSW*.tmp")), "temporary file left: %r" % os.listdir(host))
        check(h.must("text", window) == "Kestrowan - " + archive, "the archive stays open")
        # Adding a version on the full disk: one box says what failed, on which file and why (the engine's
        # own words), as the console does; the archive stays as it was.
        import gui_add_version as add
        add.write(h, RW + "\\fulladd\\big.bin", noise.randbytes(60000))
        add.drop(h, window, RW + "\\fulladd\\big.bin")
        add.add_short(h, window)
        box, text = box_text(h, window, "Error", 30000)
        check("An error occured while writing the Kestrowan File" in text and archive in text and "Disk full." in text,
              "the full-disk box of an add: %r" % text)
        h.screenshot("add-full-disk")
        h.must("command", box, 1)
        h.must("wait-gone", box, 5000)
        code, box = h.driver("wait-dialog", window, "Error", 2000)
        check(code != 0, "a second box repeats it: %r" % (h.must("children", box) if code == 0 else ""))
        check(digest(h, archive) == hash_before, "archive changed by a failed add")
        h.close_window(window)
        h.rewrite_window = None
    finally:
        # Lazily: a program that still holds a file there must not keep the mount (and the work folder) busy.
        subprocess.run(["umount", "-l", host], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


TESTS = [test_rewrite_insert, test_rewrite_delete, test_rewrite_subset_append, test_read_only_archive,
         test_rewrite_full_disk]
