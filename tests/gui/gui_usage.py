"""Window tests of faults found in use: the list drawn whole after a view mode change, the focus of file
properties when a step greys its button, leftovers of killed processes in the temporary folder, a close
asked during a long add, also while a worker encodes a large file with xz. Functions take the Harness."""
import glob
import hashlib
import os
import random
import re
import time

import gui_add_version as add

from gui_archive_commands import ARCHIVE, SETTINGS, dialog_of, fields, make_archive, row_of, show_version, text_of
from run_gui_tests import check, wait_until

WM_NEXTDLGCTL = 0x28


def test_view_mode_redraw(h):
    """Large icons, then Details: the list shows the details at once, drawn whole, as it is drawn again after
    another version and this one are shown (no icons left over the rows)."""
    if not h.args.engine:
        return
    make_archive(h)
    window = h.open_window("C:\\kes\\kesgui.exe " + ARCHIVE)
    listview = show_version(h, window, 2)
    time.sleep(0.5)
    h.must("command", window, 40021)  # large icons
    time.sleep(0.8)
    h.must("command", window, 40022)  # details
    time.sleep(0.8)
    box = h.rect(listview)
    switched = h.pixels(h.screenshot("view-mode-details"), box)
    # Another version and back: the list is filled and drawn anew.
    show_version(h, window, 3)
    time.sleep(0.5)
    show_version(h, window, 2)
    time.sleep(0.8)
    check(h.rect(listview) == box, "the list moved: %r, %r" % (box, h.rect(listview)))
    repainted = h.pixels(h.screenshot("view-mode-repainted"), box)
    differing = sum(1 for a, b in zip(switched, repainted) for p, q in zip(a, b) if p != q)
    check(differing == 0, "%d pixels of the list differ from its full repaint after the mode change" % differing)
    h.close_window(window)


def test_file_properties_focus(h):
    """File properties of a.txt in version 1: Enter on the focused "Previous modified" steps to version 0,
    which greys the button; the focus moves on, so Escape still closes the dialog."""
    if not h.args.engine:
        return
    make_archive(h)
    window = h.open_window("C:\\kes\\kesgui.exe " + ARCHIVE)
    listview = show_version(h, window, 1)
    h.must("lv-select", listview, row_of(h, listview, "a.txt"))
    h.must("command", window, 40093)
    dialog = dialog_of(h, window)
    button = fields(h, dialog)[1161][0]
    h.must("foreground", dialog)
    h.must("send", dialog, WM_NEXTDLGCTL, "0x" + button, 1)
    time.sleep(0.3)
    h.must("key", 0x0D)
    check(wait_until(lambda: text_of(h, dialog, 1195) == "0", 5), "Enter on Previous modified: version %r"
          % text_of(h, dialog, 1195))
    check(h.must("enabled", button) == "0", "Previous modified in version 0 is greyed")
    h.screenshot("file-properties-focus")
    h.must("key", 0x1B)
    code, _ = h.driver("wait-gone", dialog, 5000)
    check(code == 0, "Escape after the step greyed the focused button left the dialog open")
    h.close_window(window)


def test_leftover_folders(h):
    """A killed kesgui's folders in the temporary folder (an add's, a drag's) go at the next start; a
    folder of another name stays."""
    temps = [p for p in glob.glob(os.path.join(h.prefix, "drive_c", "users", "*", "AppData", "Local", "Temp")) +
             glob.glob(os.path.join(h.prefix, "drive_c", "users", "*", "Temp")) if os.path.isdir(p)]
    check(temps, "no temporary folder in the prefix")
    made = {}
    for temp in temps:
        for name, leftover in (("kesguifffffff0-1", True), ("kesdragfffffff0-2", True), ("kesgui-other", False)):
            folder = os.path.join(temp, name)
            os.makedirs(os.path.join(folder, "sub"), exist_ok=True)
            with open(os.path.join(folder, "sub", "KSW1.tmp"), "wb") as f:
                f.write(b"x" * 4096)
            made[folder] = leftover
    window = h.open_window()
    time.sleep(0.5)
    kept = sorted(os.path.basename(f) for f in made if os.path.exists(f))
    check(all(os.path.exists(f) != leftover for f, leftover in made.items()), "after a start, left: %r" % kept)
    h.close_window(window)


def test_leftover_folders_beside_a_running_add(h):
    """Under Wine kesgui processes may share one process id: the folders a killed kesgui left, named with the
    id of a running one, go at the next start, while the running kesgui's own work folder (an add waiting in
    its renamed-files question) stays whole, and goes when its add ends."""
    if not h.args.engine:
        return
    folder = "C:\\kes\\lo"
    add.write(h, folder + "\\v0\\a.txt", b"first version\n" * 100)
    add.write(h, folder + "\\v1\\b.txt", b"second version\n" * 100)
    code, _ = add.engine(h, "cz %s\\lo.ksw %s\\v0\\a.txt" % (folder, folder))
    check(code == 0, "making the archive: exit %d" % code)
    running = h.open_window("C:\\kes\\kesgui.exe %s\\lo.ksw" % folder)
    add.drop(h, running, folder + "\\v1\\b.txt")
    add.add_short(h, running)
    question = add.link_dialog(h, running)[0]
    temps = [p for p in glob.glob(os.path.join(h.prefix, "drive_c", "users", "*", "AppData", "Local", "Temp")) +
             glob.glob(os.path.join(h.prefix, "drive_c", "users", "*", "Temp")) if os.path.isdir(p)]
    live = [os.path.join(t, d) for t in temps for d in os.listdir(t) if re.fullmatch(r"kesgui[0-9a-f]+-[0-9a-f]+", d)]
    check(len(live) == 1, "the running add's work folder: %r" % live)
    live = live[0]
    held = sorted(os.listdir(live))
    process = re.fullmatch(r"kesgui([0-9a-f]+)-[0-9a-f]+", os.path.basename(live)).group(1)
    dead = [os.path.join(os.path.dirname(live), name % process) for name in ("kesgui%s-ffff1", "kesdrag%s-ffff2")]
    for d in dead:
        os.makedirs(os.path.join(d, "sub"), exist_ok=True)
        with open(os.path.join(d, "sub", "KSW1.tmp"), "wb") as f:
            f.write(b"x" * 4096)
    with open(os.path.join(h.kes, "cmd.txt"), "w", encoding="utf-8") as f:
        f.write("C:\\kes\\kesgui.exe")
    h.must("start", "C:\\kes\\cmd.txt")
    second = h.must("wait-window", "Kestrowan", "Kestrowan", 15000)
    check(wait_until(lambda: not any(os.path.exists(d) for d in dead), 15),
          "a second start left the killed process's folders: %r" % [d for d in dead if os.path.exists(d)])
    check(os.path.isdir(live) and sorted(os.listdir(live)) == held,
          "the running add's work folder after a second start: %r" % (os.listdir(live) if os.path.isdir(live) else None))
    h.close_window(second)
    h.must("command", question, 2)  # Cancel: the add ends writing nothing
    add.error_texts(h, running, 2)
    check(wait_until(lambda: not os.path.exists(live), 10), "the ended add's work folder stayed")
    h.close_window(running)


def test_close_during_add(h):
    """A close asked while a version of a large file is added is answered: Yes stops the writing, the
    window closes, and the archive keeps the versions it had, byte for byte."""
    if not h.args.engine:
        return
    folder = "C:\\kes\\big"
    rng = random.Random(7)
    add.write(h, folder + "\\v0\\big.bin", rng.randbytes(48 << 20))
    code, _ = add.engine(h, "cz %s\\big.ksw %s\\v0\\big.bin" % (folder, folder), 300000)
    check(code == 0, "making the archive: exit %d" % code)
    add.write(h, folder + "\\v1\\big.bin", rng.randbytes(48 << 20))
    archive = h.host_path(folder + "\\big.ksw")
    before = hashlib.sha256(open(archive, "rb").read()).hexdigest()
    window = h.open_window("C:\\kes\\kesgui.exe %s\\big.ksw" % folder)
    add.drop(h, window, folder + "\\v1\\big.bin")
    add.add_short(h, window)
    h.must("post", window, 0x10)  # WM_CLOSE, as the close box sends it
    box = h.must("find-dialog", window, 30000)
    text = h.must("children", box)
    check("Kestrowan is writing the archive." in text, "question of a close during the add: %r" % text)
    check(h.must("text", box) == "Close Kestrowan", "title of the close question: %r" % h.must("text", box))
    h.screenshot("close-during-add")
    h.must("command", box, 6)  # Yes: stop
    code, _ = h.driver("wait-gone", window, 120000)
    check(code == 0, "the window stayed open after Yes")
    time.sleep(1)
    after = hashlib.sha256(open(archive, "rb").read()).hexdigest()
    check(after == before, "the stopped add changed the archive")
    check(not os.path.exists(archive + "tail"), "the side file stayed")


def test_close_during_large_xz_add(h):
    """xz at the "Smaller" end and a version with a large file besides small ones: a worker encodes the large
    file while the window waits for it (some 48 s of processor time). The bar moves within the file as the
    worker reads it, and a close is answered within seconds (both waited for the whole file before); Yes
    stops the writing, the window closes and the archive keeps its bytes."""
    if not h.args.engine:
        return
    folder = "C:\\kes\\xzbig"
    trace = "C:\\kes\\xzbig-progress.txt"
    rng = random.Random(11)
    add.write(h, folder + "\\v0\\s0.txt", bytes(rng.choice(b"abcdefgh \n") for _ in range(20000)))
    code, _ = add.engine(h, "cz %s\\xz.ksw %s\\v0\\s0.txt" % (folder, folder), 60000)
    check(code == 0, "making the archive: exit %d" % code)
    new = [folder + "\\v1\\" + name for name in ("s0.txt", "s1.txt", "z-big.bin")]
    add.write(h, new[0], bytes(rng.choice(b"abcdefgh \n") for _ in range(20000)))
    add.write(h, new[1], bytes(rng.choice(b"ijklmnop \n") for _ in range(30000)))
    add.write(h, new[2], rng.randbytes(48 << 20))  # last: a worker takes it while the small files are written
    archive = h.host_path(folder + "\\xz.ksw")
    before = hashlib.sha256(open(archive, "rb").read()).hexdigest()
    h.reg("add", SETTINGS, "/v", "ZlibCompressRatio", "/t", "REG_DWORD", "/d", "49", "/f")  # xz, "Smaller"
    window = h.open_window("C:\\kes\\kesgui.exe %s\\xz.ksw" % folder, env={"KESGUI_PROGRESS_TRACE": trace})
    add.drop(h, window, *new)
    add.add_short(h, window)

    def within_large_file():
        """The bar's positions past the small files: the new files fill 100-200, a piece of the large file
        is 1 of that."""
        path = h.host_path(trace)
        lines = open(path).read().splitlines() if os.path.exists(path) else []
        return sorted({int(l.split()[1]) for l in lines if l.startswith("at ") and int(l.split()[1]) > 100})

    check(wait_until(lambda: len(within_large_file()) >= 3, 20),
          "the bar stood still within the large file: %r" % within_large_file())
    h.screenshot("xz-add-bar-moving")
    h.must("post", window, 0x10)  # WM_CLOSE, as the close box sends it
    box = h.must("find-dialog", window, 10000)
    text = h.must("children", box)
    check("Kestrowan is writing the archive." in text, "question of a close during the xz add: %r" % text)
    h.screenshot("close-during-xz-add")
    h.must("command", box, 6)  # Yes: stop
    code, _ = h.driver("wait-gone", window, 60000)
    check(code == 0, "the window stayed open after Yes")
    h.reg("delete", SETTINGS, "/v", "ZlibCompressRatio", "/f")
    time.sleep(1)
    after = hashlib.sha256(open(archive, "rb").read()).hexdigest()
    check(after == before, "the stopped xz add changed the archive")
    check(not os.path.exists(archive + "tail"), "the side file stayed")
    check(within_large_file()[-1] < 150, "the add ran on to %d before it stopped" % within_large_file()[-1])


TESTS = [test_view_mode_redraw, test_file_properties_focus, test_leftover_folders,
         test_leftover_folders_beside_a_running_add, test_close_during_add, test_close_during_large_xz_add]
