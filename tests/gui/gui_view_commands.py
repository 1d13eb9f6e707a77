"""Window tests of the main view's keys and list: the keyboard's context menu, the column widths the user
sets (kept across a restart), and Enter or a double click on a version row. Functions take the Harness."""
import os
import time

from run_gui_tests import check, wait_until

ARCHIVE = "C:\\kes\\view\\two.ksw"
SETTINGS = "HKCU\\Software\\Kestrowan"
LVM_GETCOLUMNWIDTH = 0x101D


def make_archive(h):
    """Two versions of a.txt and b.txt."""
    if os.path.exists(h.host_path(ARCHIVE)):
        return
    for version in range(2):
        folder = h.host_path("C:\\kes\\view\\v%d" % version)
        os.makedirs(folder)
        for name in ("a.txt", "b.txt"):
            with open(os.path.join(folder, name), "w") as f:
                f.write(("%s %d\n" % (name, version)) * (30 + version))
        code, _ = h.run_line("C:\\kes\\kesgui.exe RunCommandLine %s %s C:\\kes\\view\\v%d\\*"
                             % ("cz" if version == 0 else "i", ARCHIVE, version))
        check(code == 0, "making version %d: exit %d" % (version, code))


def open_archive_window(h):
    """The window with ARCHIVE open, its last version's two files listed."""
    make_archive(h)
    window = h.open_window("C:\\kes\\kesgui.exe " + ARCHIVE)
    listview = h.child(window, 31000)
    check(wait_until(lambda: h.must("lv-count", listview) == "2", 10), "files of the last version")
    return window, listview


def popup(h, window, timeout=3000):
    """The rectangle of the popup menu kesgui shows (None when it shows none)."""
    code, out = h.driver("popup", window, timeout)
    return [int(v) for v in out.split()] if code == 0 else None


def column_width(h, listview, column):
    return int(h.must("send", listview, LVM_GETCOLUMNWIDTH, column))


def test_context_menu_keys(h):
    """Shift+F10 shows the popup of the pane under the mouse cursor at the focused list item; with the
    cursor outside both panes it shows none."""
    if not h.args.engine:
        return
    window, listview = open_archive_window(h)
    toolbar = h.child(window, 32000)
    h.must("foreground", window)
    row = [int(v) for v in h.must("lv-rect", listview, 1).split()]
    h.must("click", row[0] + 20, (row[1] + row[3]) // 2)  # the list takes the focus, row 1 focused
    box = h.rect(listview)
    h.must("mouse", box[2] - 30, box[3] - 30)  # the cursor in the list, far from the focused row
    time.sleep(0.3)
    h.must("key", 0x79, "shift")
    menu = popup(h, window)
    check(menu is not None, "no popup menu after Shift+F10 in the file list")
    h.screenshot("context-menu-keyboard")
    # The keyboard's point: the focused row's label, not the mouse cursor.
    check(row[0] <= menu[0] <= row[0] + 120 and row[1] <= menu[1] <= row[3],
          "popup at %r, the focused row at %r" % (menu, row))
    h.must("key", 0x1B)
    check(wait_until(lambda: popup(h, window, 200) is None, 5), "the popup stays after Escape")
    # The cursor over the toolbar: no pane is under it, no menu.
    bar = h.rect(toolbar)
    h.must("mouse", bar[2] - 10, (bar[1] + bar[3]) // 2)
    time.sleep(0.3)
    h.must("key", 0x79, "shift")
    check(popup(h, window, 1500) is None, "a popup with the cursor outside both panes")
    h.close_window(window)


def test_column_widths(h):
    """A column width the user sets is read back from the list at the mode switch and at exit, stored as
    "Column File List Width N" and given to the list at the next start."""
    if not h.args.engine:
        return
    h.reg("delete", SETTINGS, "/f")
    window, listview = open_archive_window(h)
    tree = h.child(window, 31001)
    h.must("foreground", window)
    left, top, _, _ = h.rect(listview, "client")
    default = column_width(h, listview, 0)
    h.must("drag", left + default, top + 8, left + default + 83, top + 8)  # the Name column's right edge
    check(wait_until(lambda: column_width(h, listview, 0) != default, 5), "the drag left the Name column as it was")
    dragged = column_width(h, listview, 0)
    # The version list and back: the file list's width survives the switch.
    h.must("tree-select", tree, 0)
    check(wait_until(lambda: h.must("lv-cell", listview, 0, 1) == "0", 5), "the version list")
    h.must("tree-select", tree, 2)
    check(wait_until(lambda: h.must("lv-count", listview) == "2", 5), "the file list again")
    check(column_width(h, listview, 0) == dragged, "Name column after a mode switch: %d, dragged to %d"
          % (column_width(h, listview, 0), dragged))
    h.close_window(window)
    stored = h.reg_value("Column File List Width 0")
    check(stored is not None and int(stored, 0) == dragged, "stored width %r, dragged to %d" % (stored, dragged))
    window = h.open_window("C:\\kes\\kesgui.exe " + ARCHIVE)
    listview = h.child(window, 31000)
    check(wait_until(lambda: h.must("lv-count", listview) == "2", 10), "files after the restart")
    check(column_width(h, listview, 0) == dragged, "Name column after the restart: %d, dragged to %d"
          % (column_width(h, listview, 0), dragged))
    h.screenshot("column-width-restart")
    h.close_window(window)


def test_version_row_activation(h):
    """Enter on the version list selects the focused row's version in the tree, a double click the row under
    the cursor; a double click below the rows selects nothing."""
    if not h.args.engine:
        return
    make_archive(h)
    window = h.open_window("C:\\kes\\kesgui.exe " + ARCHIVE)
    listview, tree = h.child(window, 31000), h.child(window, 31001)
    h.must("foreground", window)
    h.must("tree-select", tree, 0)
    check(wait_until(lambda: h.must("lv-cell", listview, 1, 1) == "1", 5), "the version list")
    row = [int(v) for v in h.must("lv-rect", listview, 0).split()]
    h.must("click", row[0] + 20, (row[1] + row[3]) // 2)  # version 0 focused, the list has the focus
    time.sleep(0.3)
    h.must("key", 0x0D)
    check(wait_until(lambda: h.must("tv-selected", tree) == "1", 5),
          "Enter on version 0: tree item %s selected" % h.must("tv-selected", tree))
    check(wait_until(lambda: h.must("lv-cell", listview, 0, 0) in ("a.txt", "b.txt"), 5), "files of version 0")
    h.must("tree-select", tree, 0)
    check(wait_until(lambda: h.must("lv-cell", listview, 1, 1) == "1", 5), "the version list again")
    box = h.rect(listview)
    h.must("dblclick", box[0] + 60, box[3] - 20)  # below the rows
    time.sleep(1)
    check(h.must("tv-selected", tree) == "0", "a double click below the rows selected %s" % h.must("tv-selected", tree))
    row = [int(v) for v in h.must("lv-rect", listview, 1).split()]
    h.must("dblclick", row[0] + 20, (row[1] + row[3]) // 2)
    check(wait_until(lambda: h.must("tv-selected", tree) == "2", 5),
          "double click on version 1: tree item %s selected" % h.must("tv-selected", tree))
    h.screenshot("version-row-double-click")
    h.close_window(window)


def test_base_folder_texts(h):
    """A version whose base folder is known: renaming it keeps the folder behind the new name in the tree,
    and its properties (dialog 167) show the folder in field 1025."""
    if not h.args.engine:
        return
    base, second = "C:\\kes\\vref\\base", "C:\\kes\\vref\\second"
    for folder, text in ((base, "base"), (second, "second")):
        os.makedirs(h.host_path(folder))
        for name in ("a.txt", "b.txt"):
            with open(h.host_path(folder + "\\" + name), "w") as f:
                f.write(("%s %s\n" % (text, name)) * 50)
    archive = "C:\\kes\\vref\\ref.ksw"
    for line in ('cr %s -r -n "Base" "%s\\*"' % (archive, base),
                 'i %s -r -n "Second" -br %s "%s\\*"' % (archive, base, second)):
        code, _ = h.run_line("C:\\kes\\kesgui.exe RunCommandLine " + line)
        check(code == 0, "making the checksum-only archive (%s): exit %d" % (line, code))
    h.reg("delete", SETTINGS, "/f")
    h.reg("add", SETTINGS, "/v", "DefaultDirPreviousVersion", "/d", second, "/f")
    window = h.open_window("C:\\kes\\kesgui.exe " + archive)
    listview, tree = h.child(window, 31000), h.child(window, 31001)
    texts = lambda: h.must("tree-texts", tree).splitlines()
    check(wait_until(lambda: texts() == [archive, "Base", "Second " + second], 10), "tree: %r" % texts())
    h.must("tree-select", tree, 0)
    check(wait_until(lambda: h.must("lv-cell", listview, 1, 1) == "1", 5), "the version list")
    edit = h.must("lv-edit", listview, 1)
    h.must("set-text", edit, "Renamed")
    h.must("key-post", edit, 0x0D)
    check(wait_until(lambda: texts()[2:] == ["Renamed " + second], 5), "tree after renaming: %r" % texts())
    h.must("tree-select", tree, 2)
    check(wait_until(lambda: h.must("lv-count", listview) == "2", 5), "files of version 1")
    h.must("command", window, 40060)
    dialog = h.must("find-dialog", window, 10000)
    shown = h.must("dlg-text", dialog, 1025)
    h.screenshot("version-properties-base-folder")
    check(shown == second, "base folder in the version properties: %r" % shown)
    check(h.must("dlg-text", dialog, 1015) == "Renamed", "name field: %r" % h.must("dlg-text", dialog, 1015))
    h.must("command", dialog, 2)
    h.must("wait-gone", dialog, 5000)
    h.close_window(window)


def test_checksum_archive_made_here(h):
    """A checksum-only archive created in the window from a dropped folder opens with the folder its files
    came from: no "Base Kestrowan Folder" question, the folder behind the version in the tree."""
    if not h.args.engine:
        return
    from gui_add_version import dialog_titled, drop, file_name_box
    root = "C:\\kes\\made"
    for name in ("a.txt", "sub\\b.txt"):
        path = h.host_path(root + "\\ck\\" + name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(name * 200)
    h.reg("delete", SETTINGS, "/f")  # no remembered base folder
    window = h.open_window()
    tree = h.child(window, 31001)
    drop(h, window, root + "\\ck")
    box = dialog_titled(h, window, "Create a new Kestrowan File")
    h.must("set-text", h.child(box, 1015), "sums")
    h.must("post", h.child(box, 1008), 0x00F5)  # only dates, sizes and checksums
    time.sleep(0.3)
    h.must("command", box, 1)
    save = dialog_titled(h, window, "Save As")
    archive = root + "\\sums.ksw"
    h.must("set-text", file_name_box(h, save), archive)
    h.must("command", save, 1)
    check(wait_until(lambda: h.must("text", window) == "Kestrowan - " + archive, 20),
          "title after creating: %r" % h.must("text", window))
    code, box = h.driver("find-dialog", window, 1500)
    check(code != 0, "a question after creating: %s" % (h.must("children", box) if code == 0 else ""))
    texts = h.must("tree-texts", tree).splitlines()
    check(texts == [archive, "sums " + root], "tree of the new archive: %r" % texts)
    h.screenshot("checksum-archive-made-here")
    h.close_window(window)


def test_type_names_by_extension(h):
    """The Type column names a file by the text after its last dot, looked up once per extension (case
    ignored) while the archive stays open: a description changed meanwhile shows after reopening."""
    if not h.args.engine:
        return
    folder, archive = "C:\\kes\\types\\src", "C:\\kes\\types\\t.ksw"
    names = ("one.kes7", "TWO.KES7", "three.tar.kes7")
    os.makedirs(h.host_path(folder))
    for name in names:
        with open(h.host_path(folder + "\\" + name), "w") as f:
            f.write(name * 10)
    code, _ = h.run_line("C:\\kes\\kesgui.exe RunCommandLine cz %s %s\\*" % (archive, folder))
    check(code == 0, "making the archive: exit %d" % code)
    h.reg("add", "HKCR\\.kes7", "/ve", "/d", "Kes7Type", "/f")
    h.reg("add", "HKCR\\Kes7Type", "/ve", "/d", "Kestrowan test type", "/f")
    window = h.open_window("C:\\kes\\kesgui.exe " + archive)
    listview = h.child(window, 31000)
    check(wait_until(lambda: h.must("lv-count", listview) == "3", 10), "files of the archive")
    types = lambda: [h.must("lv-cell", listview, row, 1) for row in range(3)]
    check(types() == ["Kestrowan test type"] * 3, "type names: %r" % types())
    h.screenshot("type-names")
    h.reg("add", "HKCR\\Kes7Type", "/ve", "/d", "Changed description", "/f")
    h.must("send", listview, 0x1015, 0, 2)  # LVM_REDRAWITEMS: the cells are asked for again
    time.sleep(0.5)
    check(types() == ["Kestrowan test type"] * 3, "type names read again from the registry: %r" % types())
    h.must("command", window, 40008)
    check(wait_until(lambda: h.must("text", window) == "Kestrowan", 10), "closing the archive")
    h.must("command", window, 40011)
    check(wait_until(lambda: h.must("lv-count", listview) == "3", 10), "reopening the archive")
    check(wait_until(lambda: types() == ["Changed description"] * 3, 5), "after reopening: %r" % types())
    h.close_window(window)


def test_version_choice_columns(h):
    """The version list of the insert dialog (179) has the main view's version columns and folder icons."""
    if not h.args.engine:
        return
    window, listview = open_archive_window(h)
    h.must("command", window, 40095)
    dialog = h.must("wait-dialog", window, "Insert several files in existing version")
    versions = h.child(dialog, 1130)
    header = h.must("send", versions, 0x101F)  # LVM_GETHEADER
    check(h.must("send", "%x" % int(header), 0x1200) == "8", "columns: %s" % h.must("send", "%x" % int(header), 0x1200))
    rows = [[h.must("lv-cell", versions, row, column) for column in range(8)] for row in range(2)]
    check([r[1] for r in rows] == ["0", "1"], "number column: %r" % rows)
    check(rows[1][2] == "File Patch" and rows[1][3] == "496", "type and size of version 1: %r" % rows[1])
    h.screenshot("insert-dialog-version-columns")
    h.must("command", dialog, 2)
    h.must("wait-gone", dialog, 5000)
    h.must("tree-select", h.child(window, 31001), 0)
    check(wait_until(lambda: h.must("lv-cell", listview, 1, 1) == "1", 5), "the main version list")
    main_rows = [[h.must("lv-cell", listview, row, column) for column in range(8)] for row in range(2)]
    check(rows == main_rows, "dialog rows %r, main view %r" % (rows, main_rows))
    h.close_window(window)


def test_folder_chooser_edit_box(h):
    """The extraction's folder chooser has an edit box for a typed folder name."""
    if not h.args.engine:
        return
    window, listview = open_archive_window(h)
    h.must("command", window, 40002)
    chooser = h.must("find-dialog", window, 10000)
    time.sleep(0.5)
    edits = [line.split() for line in h.must("children", chooser).splitlines()]
    edits = [parts for parts in edits if len(parts) > 7 and parts[1].lower() == "edit"]
    h.screenshot("folder-chooser")
    check(any(parts[7] == "visible" for parts in edits), "no visible edit box in the chooser: %r" % edits)
    h.must("command", chooser, 2)
    h.must("wait-gone", chooser, 5000)
    h.close_window(window)


TESTS = [test_context_menu_keys, test_column_widths, test_version_row_activation, test_base_folder_texts,
         test_checksum_archive_made_here, test_type_names_by_extension,
         test_version_choice_columns, test_folder_chooser_edit_box]
