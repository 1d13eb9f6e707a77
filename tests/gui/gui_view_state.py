"""Window tests of what the view shows after a change: no selection survives a change of version, list mode
or archive (the stale-selection case acts on nothing), an archive whose directory cannot be read is refused
and let go, and a change of language keeps the list's rows."""
import os
import sys
import time

# The runner (run_gui_tests.py, run as the main program) owns the harness, its failure type and its helpers.
_runner = sys.modules["__main__"]
check, wait_until, install_modules = _runner.check, _runner.wait_until, _runner.install_modules
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "format"))
import kswcheck  # noqa: E402  (the container's layout: where a version's directory block lies)
import gui_base_folder  # noqa: E402
import gui_rewrite  # noqa: E402

SETTINGS = "HKCU\\Software\\Kestrowan"
VS = "C:\\kes\\vs"
CB_SETCURSEL, CB_GETITEMDATA = 0x14E, 0x150
# Three versions; the rows of version 2 (index 1) and 3 (index 2) show other files at the same places.
VERSIONS = [
    {"notes.txt": "notes " * 30, "table.csv": "1,2,3\n" * 20},
    {"\u03a9mega.txt": "omega " * 70, "notes.txt": "notes, more " * 30, "table.csv": "1,2,3,4\n" * 20},
    {"table.csv": "1,2,3,4,5\n" * 20, "\u03a9mega.txt": "omega " * 71, "notes.txt": "notes, more " * 31,
     "zeta.txt": "zeta"},
]


def make_archive(h, name, versions):
    """An archive of the given versions ({file: text} each) in VS, made through kesgui's engine prefix."""
    path = VS + "\\" + name + ".ksw"
    for v, files in enumerate(versions):
        folder = VS + "\\%s-src%d" % (name, v)
        for file, text in files.items():
            gui_rewrite.write(h, folder + "\\" + file, text)
        code, _ = h.run_line('C:\\kes\\kesgui.exe RunCommandLine %s %s -n "v%d" "%s\\*"'
                             % ("cz" if v == 0 else "i", path, v, folder))
        check(code == 0, "making %s version %d: exit %d" % (name, v, code))
    return path


def rows_of(h, listview):
    return [h.must("lv-cell", listview, row, 0) for row in range(int(h.must("lv-count", listview)))]


def grey(h, window, command):
    return all("grey" in flags for flags, _ in h.menu_items(window).get(command, [("grey",)]))


def test_view_state_selection(h):
    """table.csv selected in version 3, then version 2 chosen in the tree: no row is selected, the status line
    counts the version's files, Delete Files is grey and asks nothing; the same after the version list and
    after another archive was opened. A file selected in version 2 afterwards is the one Delete Files names."""
    if not h.args.engine:
        return
    archive = make_archive(h, "stale", VERSIONS)
    window = h.open_window("C:\\kes\\kesgui.exe " + archive)
    listview, status = h.child(window, 31000), h.child(window, 32001)
    check(wait_until(lambda: len(rows_of(h, listview)) == 4, 10), "version 3's rows: %r" % rows_of(h, listview))
    table = rows_of(h, listview).index("table.csv")
    h.must("lv-select", listview, table)
    check(wait_until(lambda: h.must("text", status).startswith("1 file selected"), 5),
          "status with table.csv selected: %r" % h.must("text", status))
    tree = h.child(window, 31001)
    for step, shot in (("version 2 after a file of version 3", "from-version-3"),
                       ("version 2 after the version list", "from-version-list")):
        h.must("tv-select", tree, 2)  # straight there (items: the root, v0, v1, v2)
        check(wait_until(lambda: h.must("lv-count", listview) == "3", 10), "version 2's rows")
        h.screenshot("view-state-" + shot)
        check(h.must("lv-selected", listview) == "", "%s: selected rows %r" % (step, h.must("lv-selected", listview)))
        check(h.must("text", status).startswith("3 files ("), "%s: status %r" % (step, h.must("text", status)))
        check(grey(h, window, 40094), "%s: Delete Files enabled with nothing selected" % step)
        h.must("command", window, 40094)
        code, box = h.driver("find-dialog", window, 1500)
        check(code != 0, "%s: Delete Files asked: %r" % (step, h.must("children", box) if code == 0 else ""))
        # The version list with a row selected, then version 2 again.
        h.must("tv-select", tree, 0)
        check(wait_until(lambda: h.must("lv-count", listview) == "3", 10), "the version list")
        h.must("lv-select", listview, 2)
        time.sleep(0.3)
    # A file of version 2 selected: the dialog names that file alone (Cancel leaves the archive as it is).
    h.must("tv-select", tree, 2)
    check(wait_until(lambda: h.must("lv-count", listview) == "3", 10), "version 2's rows again")
    omega = next(row for row, name in enumerate(rows_of(h, listview)) if name.endswith("mega.txt"))  # (ANSI)
    h.must("lv-select", listview, omega)
    time.sleep(0.3)
    h.must("command", window, 40094)
    dialog = h.must("wait-dialog", window, "Delete several files")
    summary = h.must("text", h.child(dialog, 1132))
    size = len(VERSIONS[1]["\u03a9mega.txt"])
    check(summary == "You have selected 1 file occupying %d bytes for suppression" % size, "summary: %r" % summary)
    h.must("command", dialog, 2)
    h.must("wait-gone", dialog, 5000)
    # Another archive: nothing selected in its last version.
    other = make_archive(h, "other", VERSIONS[:2])
    h.must("lv-select", listview, 0, 1)
    h.must("command", window, 40006)
    gui_rewrite.choose_file(h, window, "Open", other)
    check(wait_until(lambda: h.must("text", window) == "Kestrowan - " + other, 15), "the other archive open")
    check(wait_until(lambda: h.must("lv-count", listview) == "3", 10), "the other archive's rows")
    check(h.must("lv-selected", listview) == "", "selected rows after opening: %r" % h.must("lv-selected", listview))
    h.close_window(window)


def open_handles(h, path):
    """The processes (Wine's server among them) that hold the file open."""
    host = os.path.realpath(h.host_path(path))
    holders = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            for fd in os.listdir("/proc/%s/fd" % pid):
                if os.path.realpath(os.readlink("/proc/%s/fd/%s" % (pid, fd))) == host:
                    holders.append(pid)
                    break
        except OSError:
            pass
    return holders


def test_view_state_unreadable_directory(h):
    """An archive whose last directory block fails its checksum: the open error names the damaged version
    and the console command that saves the ones before it, no archive is open (Close grey, the plain
    title), the file is not held open and stays as it was."""
    if not h.args.engine:
        return
    archive = make_archive(h, "broken", VERSIONS[:2])
    container = kswcheck.Container(h.host_path(archive))
    container.check()
    _, _, directory, _ = container.entries[-1]
    with open(h.host_path(archive), "r+b") as f:
        f.seek(container.at(directory * container.alignment) + 24)  # the directory payload's CRC-32
        byte = f.read(1)
        f.seek(-1, 1)
        f.write(bytes([byte[0] ^ 1]))
    damaged = open(h.host_path(archive), "rb").read()
    window = h.open_window("C:\\kes\\kesgui.exe " + archive)
    box = h.must("find-dialog", window, 10000)
    text = h.must("children", box)
    h.screenshot("view-state-unreadable")
    check("An error occured while opening file" in text and "broken.ksw" in text, "open error: %r" % text)
    check("The file is damaged: version 1: damaged directory." in text and "kescon m copies version 0 into a new archive." in text,
          "the damaged version is not named: %r" % text)
    h.must("command", box, 1)
    h.must("wait-gone", box, 5000)
    check(h.must("text", window) == "Kestrowan", "title: %r" % h.must("text", window))
    check(grey(h, window, 40008) and grey(h, window, 40004), "Close or Add enabled without an archive")
    check(h.must("lv-count", h.child(window, 31000)) == "0", "rows without an archive")
    check(not open_handles(h, archive), "the file is held open by %r" % open_handles(h, archive))
    check(open(h.host_path(archive), "rb").read() == damaged, "the damaged archive was changed")
    h.close_window(window)


def choose_language(h, window, language):
    """Settings: the language of that index chosen, OK."""
    dialog = gui_base_folder.open_settings(h, window)
    for item in range(8):
        data = h.must("dlg-send", dialog, 1189, CB_GETITEMDATA, item)
        if data == str(language):
            h.must("dlg-send", dialog, 1189, CB_SETCURSEL, item)
            break
    else:
        check(False, "language %d not offered in the Settings dialog" % language)
    h.screenshot("view-state-settings-%d" % language)
    h.must("command", dialog, 1)
    h.must("wait-gone", dialog, 5000)


def current_language(h, window):
    return next((line for line in h.probe(window).splitlines() if line.startswith("language ")), "")


def test_view_state_language(h):
    """A change of language in Settings keeps the rows of the file list and of the version list with their
    selection; the headers take the new language. The French module has no Settings dialog: the program's
    own is shown."""
    if not h.args.engine:
        return
    install_modules(h)
    h.reg("add", SETTINGS, "/v", "LangageUISelect", "/d", "ENU|ENG", "/f")
    archive = make_archive(h, "lang", VERSIONS[:2])
    window = h.open_window("C:\\kes\\kesgui.exe " + archive)
    listview, status = h.child(window, 31000), h.child(window, 32001)
    check(wait_until(lambda: len(rows_of(h, listview)) == 3, 10), "the last version's rows")
    h.must("lv-select", listview, 1)
    time.sleep(0.3)
    french = next(int(line.split()[1]) for line in h.probe(window).splitlines()
                  if line.startswith("language-entry ") and line.endswith("FRA|FRE"))
    choose_language(h, window, french)
    check(wait_until(lambda: current_language(h, window).endswith("FRA|FRE"), 5), "French chosen")
    time.sleep(0.5)
    h.screenshot("view-state-french")
    check(len(rows_of(h, listview)) == 3, "file rows after the change: %r" % rows_of(h, listview))
    check(h.must("lv-selected", listview) == "1", "selection after the change: %r" % h.must("lv-selected", listview))
    check(h.must("text", status).startswith("1 "), "status after the change: %r" % h.must("text", status))
    # The version list, back to English through the program's own Settings dialog.
    h.must("tv-select", h.child(window, 31001), 0)
    check(wait_until(lambda: h.must("lv-count", listview) == "2", 10), "the version list")
    choose_language(h, window, 0)
    check(wait_until(lambda: current_language(h, window) == "language 0 ENU|ENG", 5), "English chosen")
    time.sleep(0.5)
    h.screenshot("view-state-english")
    check(rows_of(h, listview) == ["v0", "v1"], "version rows after the change: %r" % rows_of(h, listview))
    h.close_window(window)
    h.reg("delete", SETTINGS, "/v", "LangageUISelect", "/f")


TESTS = [test_view_state_selection, test_view_state_unreadable_directory, test_view_state_language]
