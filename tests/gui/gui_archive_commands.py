"""Window tests of the archive commands: version and file properties, extraction into a folder and a ZIP
file with the overwrite question, and the resizable layout of dialog 176. Functions take the Harness."""
import hashlib
import os
import shutil
import subprocess
import time
import zipfile

from run_gui_tests import PROBE, Failure, check, install_modules, wait_until

SETTINGS = "HKCU\\Software\\Kestrowan"
ARCHIVE = "C:\\kes\\cmd\\steps.ksw"
TARGET = "C:\\kes\\cmd\\target"


def make_archive(h):
    """Seven versions of a.txt, b.txt, c.txt: a.txt differs in versions 0, 1 and 2, stays the same in 2 to
    5 and changes again in 6; b.txt and c.txt change in every version."""
    if os.path.exists(h.host_path(ARCHIVE)):
        return
    for version in range(7):
        folder = h.host_path("C:\\kes\\cmd\\v%d" % version)
        os.makedirs(folder)
        a = "a%d" % (version if version < 3 else (2 if version < 6 else 6))
        for name, text in (("a.txt", a), ("b.txt", "b%d" % version), ("c.txt", "c%d" % version)):
            with open(os.path.join(folder, name), "w") as f:
                f.write((text + " " + name + "\n") * (40 if name == "a.txt" else 40 + version))
    for version in range(7):
        code, _ = h.run_line("C:\\kes\\kesgui.exe RunCommandLine %s %s C:\\kes\\cmd\\v%d\\*"
                             % ("cz" if version == 0 else "i", ARCHIVE, version))
        check(code == 0, "making version %d: exit %d" % (version, code))


def digest(h, path):
    with open(h.host_path(path), "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def dialog_of(h, window, what="a dialog", timeout=10000):
    end = time.time() + timeout / 1000.0
    while time.time() < end:
        code, dialog = h.driver("find-dialog", window, 500)
        if code == 0:
            return dialog
    raise Failure("no dialog: " + what)


def fields(h, dialog):
    """Handle and text of every control of a dialog by id, read in one driver call."""
    found = {}
    for line in h.must("children", dialog).splitlines():
        parts = line.split(None, 8)
        if len(parts) >= 8:
            found[int(parts[2])] = (parts[0], parts[8] if len(parts) > 8 else "")
    return found


def text_of(h, dialog, control):
    return fields(h, dialog).get(control, ("", None))[1]


def reopen(h, window):
    """Closes the archive and opens it again from the first recent entry."""
    h.must("command", window, 40008)
    check(wait_until(lambda: h.must("text", window) == "Kestrowan", 10), "closing the archive")
    h.must("command", window, 40011)
    check(wait_until(lambda: h.must("text", window) != "Kestrowan", 10), "reopening the archive")


def show_version(h, window, version):
    """Selects a version in the tree (item 0 is the archive) and waits for its files."""
    tree, listview = h.child(window, 31001), h.child(window, 31000)
    h.must("tree-select", tree, version + 1)
    check(wait_until(lambda: h.must("lv-count", listview) == "3", 5), "files of version %d" % version)
    return listview


def row_of(h, listview, name):
    for row in range(int(h.must("lv-count", listview))):
        if h.must("lv-cell", listview, row, 0) == name:
            return row
    raise Failure("no row " + name)


TABLE_IDS = [40002, 40060, 40055, 40102, 40093, 40094, 40053, 40109, 40004, 40061, 40042, 40008]


def check_states(h, window, state, enabled):
    """Menu items of the enable table and the toolbar's extract and add buttons against one digit per id."""
    items = h.menu_items(window)
    for command, on in zip(TABLE_IDS, enabled):
        flags = items.get(command, [])
        check(flags and all(("grey" not in f) == (on == "1") for f, _ in flags), "%s: %d %r" % (state, command, flags))
    toolbar = h.child(window, 32000)
    for command in (40002, 40004):
        on = enabled[TABLE_IDS.index(command)] == "1"
        check((int(h.must("tb-state", toolbar, command)) & 4 != 0) == on, "%s: toolbar %d" % (state, command))


def test_properties(h):
    """Version properties: a name and comment set, the name cleared gives "(unnamed version 1)" also after a
    reopen, OK without changes leaves the archive's bytes alone. File properties: from version 2 "Next
    modified" lands on version 6, "Next version" on 3, "Previous modified" from 5 on 1, the buttons follow
    what exists. Menu and toolbar states in four states; a version renamed in the version list; opening and
    closing leaks no handle."""
    if not h.args.engine:
        return
    make_archive(h)
    window = h.open_window("C:\\kes\\kesgui.exe " + ARCHIVE)
    tree = h.child(window, 31001)
    version_texts = lambda: h.must("tree-texts", tree).splitlines()
    show_version(h, window, 1)
    h.must("command", window, 40060)
    dialog = dialog_of(h, window)
    f = fields(h, dialog)
    check((f[1027][1], f[1015][1], f[1021][1]) == ("1", "", "File Patch"), "version 1's properties: %r" % f)
    h.must("set-text", f[1015][0], "Release one")
    h.must("set-text", f[1029][0], "Second line")
    h.screenshot("version-properties")
    h.must("command", dialog, 1)
    check(wait_until(lambda: version_texts()[2] == "Release one", 5), "renamed: %r" % version_texts())
    # Unchanged OK on version 2 writes nothing: the bytes after closing are those before.
    reopen(h, window)
    before = digest(h, ARCHIVE)
    show_version(h, window, 2)
    h.must("command", window, 40060)
    h.must("command", dialog_of(h, window), 1)
    reopen(h, window)
    check(digest(h, ARCHIVE) == before, "OK without changes changed the archive")
    check(version_texts()[2] == "Release one", "name after reopening")
    # File properties of a.txt in version 2.
    listview = show_version(h, window, 2)
    h.must("lv-select", listview, row_of(h, listview, "a.txt"))
    h.must("command", window, 40093)
    dialog = dialog_of(h, window)
    f = fields(h, dialog)
    check((f[1195][1], f[1162][1], f[1164][1], f[1167][1]) == ("2", "a.txt", "TXT File", "Modified"),
          "file properties of a.txt in 2: %r" % f)
    check(len(f[1170][1]) == 8 and len(f[1171][1]) == 32, "CRC-32 and MD5: %r" % f)
    h.screenshot("file-properties")
    # Back over a modification: the step leaving version 2 (which differs from 1) ends in version 1.
    steps = [(1183, "6"), (1160, "5"), (1161, "1"), (1182, "2"), (1182, "3"), (1161, "1"), (1161, "0")]
    for button, version in steps:
        h.must("command", dialog, button)
        check(wait_until(lambda: text_of(h, dialog, 1195) == version, 5),
              "after %d: version %r, expected %s" % (button, text_of(h, dialog, 1195), version))
        if version == "3":  # identical to version 2: stored without data, its packed size a plain 0
            f3 = fields(h, dialog)
            check((f3[1167][1], f3[1168][1]) == ("Identical", "0"), "a.txt in 3: %r" % f3)
    # In version 0 there is no previous version.
    check(h.must("enabled", f[1160][0]) == "0" and h.must("enabled", f[1182][0]) == "1", "step buttons in version 0")
    h.must("command", dialog, 2)
    # Menu and toolbar states: one file of a version selected; the versions with none and with two selected.
    check_states(h, window, "a version with one file selected", "111111011101")
    h.must("tree-select", tree, 0)
    check(wait_until(lambda: h.must("lv-count", listview) == "7", 5), "the version list")
    check_states(h, window, "versions, none selected", "000000011101")
    h.must("lv-select", listview, 1, 2)
    check_states(h, window, "two versions selected", "000100111101")
    # A version renamed by editing its row in the version list.
    edit = h.must("lv-edit", listview, 3)
    h.must("set-text", edit, "Edited in the list")
    h.must("key-post", edit, 0x0D)
    check(wait_until(lambda: version_texts()[4] == "Edited in the list", 5), "label edit: %r" % version_texts())
    # Clearing the name: the unnamed text, kept across a reopen.
    show_version(h, window, 1)
    h.must("command", window, 40060)
    dialog = dialog_of(h, window)
    f = fields(h, dialog)
    check(f[1015][1] == "Release one", "stored name: %r" % f[1015][1])
    h.must("set-text", f[1015][0], "")
    h.must("command", dialog, 1)
    check(wait_until(lambda: version_texts()[2] == "(unnamed version 1)", 5), "cleared name in the tree")
    reopen(h, window)
    check(version_texts()[2] == "(unnamed version 1)", "cleared name after a reopen")
    # Opening and closing leaks no handle, GDI or USER object (ten rounds: a round takes over a second
    # under Wine here; wParam 46003 makes fifty).
    h.remove(PROBE)
    h.must("probe", window, 46020)
    check(wait_until(lambda: h.read(PROBE).endswith("\n"), 60), "no handle counts")
    counts = [int(v) for v in h.read(PROBE).split()[1:]]
    check(len(counts) == 6 and counts[:3] == counts[3:] and counts[0] > 0,
          "handles, GDI and USER objects before and after ten opens: %r" % counts)
    h.must("command", window, 40008)
    check(wait_until(lambda: h.must("text", window) == "Kestrowan", 10), "closing the archive")
    check_states(h, window, "nothing open", "000000000000")
    h.close_window(window)


def fill_target(h):
    """The target folder (made once: the chooser under Wine does not see a folder made while it runs) holds
    a.txt and b.txt with other content."""
    os.makedirs(h.host_path(TARGET), exist_ok=True)
    for name in os.listdir(h.host_path(TARGET)):
        os.remove(os.path.join(h.host_path(TARGET), name))
    for name in ("a.txt", "b.txt"):
        with open(h.host_path(TARGET + "\\" + name), "w") as f:
            f.write("other content of " + name)


def target_texts(h):
    texts = {}
    for name in ("a.txt", "b.txt", "c.txt"):
        path = h.host_path(TARGET + "\\" + name)
        texts[name] = open(path).read() if os.path.exists(path) else None
    return texts


def extract_version_1(h, window, answer, questions_expected, expected):
    """Extracts version 1 into TARGET through the folder chooser (it starts in the remembered folder) and
    answers each overwrite question with the button given; checks the number of questions and the files."""
    show_version(h, window, 1)
    h.must("command", window, 40002)
    chooser = dialog_of(h, window, "folder chooser")
    # OK once the chooser has selected its start folder (its name shows in the chooser's folder field).
    check(wait_until(lambda: text_of(h, chooser, 14149) == "target", 10), "chooser at %r" % text_of(h, chooser, 14149))
    h.must("command", chooser, 1)
    h.must("wait-gone", chooser, 5000)
    for question in range(questions_expected):
        dialog = dialog_of(h, window, "question %d after button %d" % (question + 1, answer), 15000)
        text = h.must("children", dialog)
        check("already exists. Replacing existing file?" in text, "overwrite question: %r" % text)
        if question == 0:
            h.screenshot("overwrite-question")
        h.must("command", dialog, answer)
        h.must("wait-gone", dialog, 5000)
    check(wait_until(lambda: target_texts(h) == expected, 10), "button %d: target %r" % (answer, target_texts(h)))
    code, dialog = h.driver("find-dialog", window, 1000)
    check(code != 0, "a question too many: %s" % (h.must("children", dialog) if code == 0 else ""))


def export_zip(h, window, zip_path):
    """Exports the version shown to a ZIP file through the window's ZIP save dialog and waits for the file."""
    h.must("command", window, 40055)
    saver = dialog_of(h, window, "ZIP save dialog")
    # The file name box: the combo box of the explorer-style dialog, else the plain edit field.
    code, box = h.driver("child", saver, 1148)
    h.must("set-text", box if code == 0 else h.child(saver, 1152), zip_path)
    h.must("command", saver, 1)
    h.must("wait-gone", saver, 5000)
    check(wait_until(lambda: os.path.exists(h.host_path(zip_path)), 10), "no ZIP file")
    time.sleep(0.5)


def test_extraction(h):
    """Version 1 into a folder holding two of its files with other content: Yes to all asks once and writes
    the three files; No to all keeps the two; Cancel writes nothing; with OverwriteExtracting 1 nothing is
    asked; a language module without the question dialog still asks with the built-in one. ZIP export
    with the version's name and comment."""
    if not h.args.engine:
        return
    make_archive(h)
    source = {name: open(h.host_path("C:\\kes\\cmd\\v1\\" + name)).read() for name in ("a.txt", "b.txt", "c.txt")}
    h.reg("add", SETTINGS, "/v", "DefaultDirExtract", "/d", TARGET, "/f")
    h.reg("add", SETTINGS, "/v", "OverwriteExtracting", "/t", "REG_DWORD", "/d", "0", "/f")
    fill_target(h)
    window = h.open_window("C:\\kes\\kesgui.exe " + ARCHIVE)
    for answer, expected_questions, expected in (
            (1138, 1, source),
            (1139, 1, {"a.txt": "other content of a.txt", "b.txt": "other content of b.txt", "c.txt": source["c.txt"]}),
            (2, 1, {"a.txt": "other content of a.txt", "b.txt": "other content of b.txt", "c.txt": None})):
        fill_target(h)
        extract_version_1(h, window, answer, expected_questions, expected)
    # ZIP export of version 1 with its name and comment.
    show_version(h, window, 1)
    h.must("command", window, 40060)
    f = fields(h, dialog_of(h, window))
    h.must("set-text", f[1015][0], "Release one")
    h.must("set-text", f[1029][0], "The comment")
    h.must("command", dialog_of(h, window), 1)
    check(wait_until(lambda: h.must("tree-texts", h.child(window, 31001)).splitlines()[2] == "Release one", 5),
          "name for the ZIP comment")
    zip_path = "C:\\kes\\cmd\\v1.zip"
    export_zip(h, window, zip_path)
    listing = subprocess.run(["unzip", "-l", h.host_path(zip_path)], stdout=subprocess.PIPE).stdout.decode()
    for name in ("a.txt", "b.txt", "c.txt"):
        line = next((l for l in listing.splitlines() if l.endswith(" " + name)), "")
        check(len(line.split()) == 4 and line.split()[1].count("-") == 2, "ZIP entry %s: %r" % (name, listing))
    comment = subprocess.run(["zipinfo", "-z", h.host_path(zip_path)], stdout=subprocess.PIPE).stdout
    check(b"\nRelease one\nThe comment\n" in comment.replace(b"\r", b""), "ZIP comment: %r" % comment)
    with open(h.host_path(zip_path), "rb") as f:
        check(f.read().endswith(b"Release one\r\nThe comment"), "the ZIP comment's bytes")
    h.close_window(window)
    # Replacing without a question.
    h.reg("add", SETTINGS, "/v", "OverwriteExtracting", "/t", "REG_DWORD", "/d", "1", "/f")
    window = h.open_window("C:\\kes\\kesgui.exe " + ARCHIVE)
    fill_target(h)
    extract_version_1(h, window, 2, 0, source)
    h.close_window(window)
    # A module without dialog 170: the program's own question.
    h.reg("add", SETTINGS, "/v", "OverwriteExtracting", "/t", "REG_DWORD", "/d", "0", "/f")
    h.reg("add", SETTINGS, "/v", "LangageUISelect", "/d", "FRA|FRE", "/f")
    install_modules(h)
    window = h.open_window("C:\\kes\\kesgui.exe " + ARCHIVE, env={"LANG": "fr_FR.UTF-8"})
    check(h.must("text", window).startswith("Kestrowan (fr)") or "FRA" in h.probe(window), "French module chosen")
    fill_target(h)
    extract_version_1(h, window, 1138, 1, source)
    h.close_window(window)
    h.reg("delete", SETTINGS, "/v", "LangageUISelect", "/f")


# At the serving driver's pace the folder chooser of the French step came up at "Documents" instead of the
# remembered target folder in about one run of two on two loaded processors; with a driver started for each
# action (about half a second apart) it comes up at the target every time. Not yet understood: Wine's
# chooser, or kesgui's selection of the start folder as it meets it.
test_extraction.driver_per_action = True


def test_zip_export_names(h):
    """ZIP export of a version whose names go beyond ASCII: kesgui exports through the engine, so Python's
    zipfile lists the names as they are, in UTF-8 under the UTF-8 flag (general-purpose bit 11); an ASCII
    name keeps its bytes, without the flag."""
    if not h.args.engine:
        return
    names = {"caf\u00e9.txt": True, "\u00dcn\u00efc\u00f6d\u00e9/\u00df.js": True, "plain.txt": False}
    for name in names:
        path = os.path.join(h.host_path("C:\\kes\\names\\v"), name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(name + "\n")
    archive = "C:\\kes\\names\\n.ksw"
    code, _ = h.run_line("C:\\kes\\kesgui.exe RunCommandLine cz %s -r C:\\kes\\names\\v\\*" % archive)
    check(code == 0, "making the archive: exit %d" % code)
    window = h.open_window("C:\\kes\\kesgui.exe " + archive)
    show_version(h, window, 0)
    zip_path = "C:\\kes\\names\\v0.zip"
    export_zip(h, window, zip_path)
    with zipfile.ZipFile(h.host_path(zip_path)) as z:
        listed = {i.filename: bool(i.flag_bits & 0x800) for i in z.infolist()}
    check(listed == names, "ZIP entries and their UTF-8 flags: %r" % listed)
    h.close_window(window)


def edit_box(h, dialog):
    """The visible edit box of a dialog (the folder chooser's folder field)."""
    for line in h.must("children", dialog).splitlines():
        parts = line.split()
        if len(parts) >= 8 and parts[1] == "Edit" and parts[7] == "visible":
            return parts[0]
    raise Failure("no edit box in the folder chooser")


def files_below(h, folder):
    """Every file below a folder, as paths relative to it."""
    root = h.host_path(folder)
    return sorted(os.path.relpath(os.path.join(top, name), root) for top, _, names in os.walk(root) for name in names)


def test_typed_folders(h):
    """The folder typed in the extraction's chooser wins over the highlighted one (the remembered folder, the
    last one chosen): an existing folder is used, a relative name is taken in the highlighted folder, a
    missing folder (and its missing parent) is made after a question; a No to the question, or a name that
    cannot be a folder (refused with a box), keeps the chooser open and makes nothing. Files land only where
    typed, never in the highlighted folder."""
    if not h.args.engine:
        return
    make_archive(h)
    source = {name: open(h.host_path("C:\\kes\\cmd\\v1\\" + name)).read() for name in ("a.txt", "b.txt", "c.txt")}
    # Made before the chooser runs: Wine's chooser does not see a folder made while it runs.
    for folder in ("C:\\kes\\cmd\\data", "C:\\kes\\cmd\\fd2"):
        os.makedirs(h.host_path(folder), exist_ok=True)
    h.reg("add", SETTINGS, "/v", "DefaultDirExtract", "/d", "C:\\kes\\cmd\\data", "/f")
    h.reg("add", SETTINGS, "/v", "OverwriteExtracting", "/t", "REG_DWORD", "/d", "1", "/f")
    window = h.open_window("C:\\kes\\kesgui.exe " + ARCHIVE)
    highlighted = "C:\\kes\\cmd\\data"

    def files_in(folder):
        top = h.host_path(folder)
        return sorted(n for n in os.listdir(top) if os.path.isfile(os.path.join(top, n)))

    # typed text; the box it brings (title, text, button pressed) or None; the folder the files land in, None
    # when the chooser stays open (then cancelled)
    for typed, box, landing in (
            ("C:\\kes\\cmd\\fd2", None, "C:\\kes\\cmd\\fd2"),
            ("rel", ("Create folder", "The folder C:\\kes\\cmd\\fd2\\rel does not exist.", 6), "C:\\kes\\cmd\\fd2\\rel"),
            ("C:\\kes\\cmd\\declined", ("Create folder", "The folder C:\\kes\\cmd\\declined does not exist.", 7), None),
            ("a|b", ("Error", "a|b is not a valid folder name.", 1), None),
            ("C:\\kes\\cmd\\out\\fd-v0", ("Create folder", "The folder C:\\kes\\cmd\\out\\fd-v0 does not exist.", 6),
             "C:\\kes\\cmd\\out\\fd-v0")):
        before = files_in(highlighted)
        show_version(h, window, 1)
        h.must("command", window, 40002)
        chooser = dialog_of(h, window, "folder chooser")
        edit = edit_box(h, chooser)
        shown = highlighted.split("\\")[-1]
        check(wait_until(lambda: h.must("text", edit) == shown, 10), "chooser at %r, not %s" % (h.must("text", edit), shown))
        h.must("set-text", edit, typed)
        if typed == "rel":
            h.screenshot("typed-folder-chooser")
        h.must("command", chooser, 1)
        if box is not None:
            title, expected, button = box
            found = h.must("wait-dialog", window, title)
            text = h.must("children", found)
            check(expected in text, "%s: box %r" % (typed, text))
            if button != 7:
                h.screenshot("typed-folder-" + ("question" if button == 6 else "refused"))
            h.must("command", found, button)
            h.must("wait-gone", found, 5000)
        if landing is None:
            time.sleep(0.5)
            check(h.driver("rect", chooser)[0] == 0, "%s: the chooser closed" % typed)
            h.must("command", chooser, 2)
        h.must("wait-gone", chooser, 5000)
        if landing is not None:
            check(wait_until(lambda: files_below(h, landing) == sorted(source), 10),
                  "%s: files in %s: %r" % (typed, landing, files_below(h, landing)))
            check(all(open(h.host_path(landing + "\\" + n)).read() == t for n, t in source.items()), typed)
        check(files_in(highlighted) == before, "%s: files in the highlighted %s: %r" % (typed, highlighted, files_in(highlighted)))
        highlighted = landing or highlighted
    check(not os.path.exists(h.host_path("C:\\kes\\cmd\\declined")), "a folder made after No")
    h.close_window(window)
    h.reg("add", SETTINGS, "/v", "OverwriteExtracting", "/t", "REG_DWORD", "/d", "0", "/f")


def test_anchor_layout(h):
    """Dialog 176 shown for its layout alone, grown by 100 x 60: anchored controls move and grow by the table
    (rounded shares), the grip sits in the lower right corner; back to its size every rectangle is as before."""
    from gui_dialog_layout import check_resizing
    window = h.open_window()
    h.driver("probe", window, 46001)
    dialog = dialog_of(h, window)
    check_resizing(h, dialog, {1130: (0, 0, 4096, 4096), 1131: (0, 4096, 0, 0), 1: (4096, 0, 0, 0),
                               2: (4096, 0, 0, 0), 1198: (682, 4096, 0, 0), 1199: (2048, 4096, 0, 0),
                               1105: (3413, 4096, 0, 0)}, "delete-files")
    h.must("command", dialog, 2)
    h.must("wait-gone", dialog, 5000)
    h.close_window(window)
