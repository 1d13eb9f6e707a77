"""Dragging files out of kesgui's window onto a drop target of the harness (harness/drop_target.cpp), with
real mouse input: what is dragged from the file list and from the version list, the bytes the target
reads, the formats offered, and that the drag's temporary folder is gone once the target lets go."""
import os
import shutil
import sys
import time

KES = "C:\\kes"
DROP_LOG = KES + "\\drop-log.txt"
_runner = None  # the harness's module: its check raises the Failure that the harness catches


def check(condition, message):
    _runner.check(condition, message)


def wait_until(condition, seconds=20):
    return _runner.wait_until(condition, seconds)
TARGET_BOX = (560, 60, 420, 420)  # x, y, width, height of the drop target's window


def drag_folders(h):
    found = []
    for root, dirs, _ in os.walk(os.path.join(h.prefix, "drive_c", "users")):
        found += [os.path.join(root, d) for d in dirs if d.lower().startswith("kesdrag")]
    return found


def make_archive(h):
    """Two versions; the second holds two files of one base name in different folders."""
    contents = {
        1: {"a.txt": b"first a\r\n" * 40, "b.bin": bytes(range(256)) * 3},
        2: {"a.txt": b"second a, longer\r\n" * 50, "docs/a.txt": b"the other a\n" * 7, "c.txt": b"c\n",
            "\u03c9\u4e2d.txt": b"omega"},
    }
    for version, files in contents.items():
        for name, data in files.items():
            path = h.host_path("C:\\kes\\drag%d\\%s" % (version, name.replace("/", "\\")))
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(data)
        code, _ = h.run_line("C:\\kes\\kesgui.exe RunCommandLine %s C:\\kes\\drag.ksw -r \"C:\\kes\\drag%d\\*\""
                             % ("cz" if version == 1 else "i", version), env={"KSW_WORKERS": "1"})
        check(code == 0, "making the archive (version %d): exit %d" % (version, code))
    return contents


def log_lines(h):
    return h.read(DROP_LOG).splitlines()


def dropped(lines):
    """The files of the last drop in the log: {base name and folder below the drag's folder: bytes}."""
    start = max(i for i, line in enumerate(lines) if line == "drop")
    files = {}
    for line in lines[start:]:
        if line.startswith("file "):
            path, size, data = line[5:].split("\t")
            parts = path.split("\\")
            at = next(i for i, p in enumerate(parts) if p.lower().startswith("kesdrag"))
            files["/".join(parts[at + 1:])] = bytes.fromhex(data) if int(size) >= 0 else None
    return start, files


def progress_bars(h, window):
    """How many times kesgui has shown its progress bar."""
    lines = [l for l in h.probe(window).splitlines() if l.startswith("progress-bars ")]
    return int(lines[0].split()[1]) if lines else -1


def drag_rows(h, listview, rows, keys=()):
    """Selects exactly these rows and drags the first one onto the drop target; the log's length before."""
    before = len(log_lines(h))
    h.must("lv-drag", listview, TARGET_BOX[0] + TARGET_BOX[2] // 2, TARGET_BOX[1] + TARGET_BOX[3] // 2, *keys, *rows)
    return before


def expect_drop(h, before, expected, what):
    check(wait_until(lambda: "released" in log_lines(h)[before:], 20),
          "%s: the target got no drop: %r" % (what, log_lines(h)[before:]))
    lines = log_lines(h)[before:]
    start, files = dropped(lines)
    check(files == expected, "%s: dropped %r, expected %r" % (what, sorted(files), sorted(expected)))
    after = lines[start:]
    for line in ("format CF_HDROP tymed 1", "format Shell IDList Array tymed 1", "hdrop 00000000", "wide 1"):
        check(line in after, "%s: %r missing in %r" % (what, line, after))
    check(any(l.startswith("idlist 1 00000000 items %d" % len(expected)) for l in after) and
          "idlist 2 80004005" in after, "%s: the shell's format: %r" % (what, after))
    # The drag's folder goes once the target has let go of the data.
    check(wait_until(lambda: not drag_folders(h), 10), "%s: temporary folders left: %r" % (what, drag_folders(h)))


def kesgui_running(h):
    """Whether a kesgui.exe of this harness's Wine prefix still runs."""
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open("/proc/%s/cmdline" % pid, "rb") as f:
                if b"kesgui.exe" not in f.read():
                    continue
            with open("/proc/%s/environ" % pid, "rb") as f:
                if ("WINEPREFIX=" + h.prefix).encode() in f.read().split(b"\0"):
                    return True
        except OSError:
            pass
    return False


def test_drag_out(h):
    """Drags onto the drop target: no selection takes every file of the version, two rows those two, one
    version of the version list all its files, two versions nothing; the bytes are right. While the target
    holds the data kesgui answers but keeps its archive open; it ends cleanly even then."""
    global _runner
    _runner = sys.modules[type(h).__module__]
    if not h.args.engine or not h.args.drop_target:
        print("     skipped: this kesgui has no engine, or no drop target was given")
        return
    contents = make_archive(h)
    shutil.copy(h.args.drop_target, os.path.join(h.kes, "drop_target.exe"))
    h.remove(DROP_LOG)
    with open(os.path.join(h.kes, "cmd.txt"), "w", encoding="utf-8") as f:
        f.write("C:\\kes\\drop_target.exe %s %d %d %d %d" % ((DROP_LOG,) + TARGET_BOX))
    h.must("start", KES + "\\cmd.txt")
    check(wait_until(lambda: "ready" in log_lines(h), 15), "the drop target did not start")
    target = h.must("wait-window", "KesguiDropTarget", "*", 5000)
    # Another archive among the recent files: its entry must wait for the drag as Close does.
    shutil.copy(h.host_path("C:\\kes\\drag.ksw"), h.host_path("C:\\kes\\drag-other.ksw"))
    h.reg("add", "HKCU\\Software\\Kestrowan", "/v", "LRU File 0", "/d", "C:\\kes\\drag-other.ksw", "/f")
    window = h.open_window("C:\\kes\\kesgui.exe C:\\kes\\drag.ksw")
    listview, tree = h.child(window, 31000), h.child(window, 31001)
    latest = contents[2]

    # No file selected: the first row, selected, is unselected by a Ctrl press on it as the drag starts.
    # Every file comes, the two of one base name apart, the name outside the ANSI code page whole.
    bars = progress_bars(h, window)
    before = drag_rows(h, listview, [0], ("ctrl",))
    expect_drop(h, before, latest, "no selection")
    check(progress_bars(h, window) == bars + 1, "the extraction for the drop showed no progress bar")

    # Two rows: those two files.
    names = {h.must("lv-cell", listview, row, 0): row for row in range(len(latest))}
    omega = next(row for name, row in names.items() if name not in ("a.txt", "c.txt"))
    before = drag_rows(h, listview, [omega, names["c.txt"]])
    expect_drop(h, before, {"c.txt": latest["c.txt"], "\u03c9\u4e2d.txt": latest["\u03c9\u4e2d.txt"]}, "two rows")

    # While the target holds the data: the files are there, kesgui answers, but its archive stays open.
    h.must("command", target, 2)
    before = drag_rows(h, listview, [names["c.txt"]])
    check(wait_until(lambda: "holding" in log_lines(h)[before:], 20), "no held drop: %r" % log_lines(h)[before:])
    held = drag_folders(h)
    check(len(held) == 1 and os.listdir(held[0]) == ["c.txt"], "the held drag's folder: %r" % held)
    h.screenshot("drag-held")
    h.must("command", window, 40008)  # Close
    check("language" in h.probe(window), "kesgui answers while the target holds the data")
    check(h.must("text", window) == "Kestrowan - C:\\kes\\drag.ksw", "the archive was closed under the drag")
    entries = [line.split(" ", 2) for line in h.probe(window).splitlines() if line.startswith("recent-entry ")]
    other = next(int(n) for _, n, path in entries if path == "C:\\kes\\drag-other.ksw")
    h.must("command", window, 40011 + other)  # its recent-file entry
    check("language" in h.probe(window), "kesgui answers after the recent-file entry")
    check(h.must("text", window) == "Kestrowan - C:\\kes\\drag.ksw", "another archive opened under the drag")
    h.must("command", target, 3)
    check(wait_until(lambda: not drag_folders(h), 10), "the folder after the release: %r" % drag_folders(h))

    # The version list: one version drags all its files, two versions nothing.
    h.must("tv-select", tree, 0)
    check(wait_until(lambda: h.must("lv-count", listview) == "2", 5), "the version list")
    before = drag_rows(h, listview, [0])
    expect_drop(h, before, contents[1], "one version")
    before = drag_rows(h, listview, [0, 1])
    time.sleep(1)
    check("enter" not in log_lines(h)[before:], "two versions dragged something: %r" % log_lines(h)[before:])
    check(not drag_folders(h), "temporary folder after the refused drag: %r" % drag_folders(h))

    # kesgui ends even while a target holds its data (the program's quit is not lost in the wait).
    h.must("command", target, 2)
    before = drag_rows(h, listview, [1])
    check(wait_until(lambda: "holding" in log_lines(h)[before:], 20), "no held drop: %r" % log_lines(h)[before:])
    h.close_window(window)
    check(wait_until(lambda: not kesgui_running(h), 10), "kesgui still runs after its window closed")
    h.must("command", target, 3)
    for folder in drag_folders(h):  # (left behind: the program ended before the target let go)
        shutil.rmtree(folder)
    h.must("command", target, 1)
