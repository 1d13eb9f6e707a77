"""kesgui's window tests of the base-folder check, the Settings dialog, help, web pages and the About box.
Each function takes the Harness of run_gui_tests.py."""
import os
import random
import shutil
import subprocess
import sys
import time

KES = "C:\\kes"
HELP_TRACE = "C:\\kes\\help-trace.txt"
WEB_TRACE = "C:\\kes\\web-trace.txt"
SETTINGS = "HKCU\\Software\\Kestrowan"
BM_GETCHECK, BM_SETCHECK = 0xF0, 0xF1
TBM_GETPOS, TBM_SETPOS = 0x400, 0x405
WM_COMMAND = 0x111


# The runner (run_gui_tests.py, run as the main program) owns the failure type the harness catches and the
# helpers.
_runner = sys.modules["__main__"]
check, wait_until = _runner.check, _runner.wait_until
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "format"))
import kswcheck  # noqa: E402  (where a file's encoded bytes lie)
import gui_add_version  # noqa: E402  (creating an archive by a drop, and checking what it holds)


def no_dialog(h, window, milliseconds=1500):
    return h.driver("find-dialog", window, milliseconds)[0] != 0


def answer(h, box, button):
    h.must("command", box, button)
    h.must("wait-gone", box, 5000)


def base_folder_state(h, window):
    lines = [l for l in h.probe(window).splitlines() if l.startswith("base-folder ")]
    return lines[0] if lines else ""


def test_base_folder(h):
    """A checksum-only archive of two versions: the remembered folder, which holds version 1 (version 0 differs
    in one file, judged again from the cache), proves it silently and the tree shows it; a changed byte asks
    40034; No keeps it open without a folder and extraction's test refuses with 40041; command 40042 and Yes
    choose a folder that lacks a file: "File not found."; Cancel there closes the archive."""
    if not h.args.engine:
        print("     skipped: this kesgui has no engine")
        return
    base, second, arch = KES + "\\ref\\base", KES + "\\ref\\second", KES + "\\ref\\arch"
    files = {"a.txt": b"apple " * 500, "sub\\b.txt": b"berry " * 300, "c.txt": b"cherry " * 200}
    layout = ((base, files), (second, dict(files, **{"c.txt": b"CHERRY " * 200})),
              (arch, {"a.txt": files["a.txt"], "sub\\b.txt": files["sub\\b.txt"]}))  # arch lacks c.txt
    for folder, contents in layout:
        for name, data in contents.items():
            path = h.host_path(folder + "\\" + name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            open(path, "wb").write(data)
    archive = arch + "\\ref.ksw"
    for line in ('cr %s -r -n "Base" "%s\\*"' % (archive, base),
                 'i %s -r -n "Second" -br %s "%s\\*"' % (archive, base, second)):
        code, _ = h.run_line("C:\\kes\\kesgui.exe RunCommandLine " + line)
        check(code == 0, "making the reference archive (%s): exit %d" % (line, code))
    h.reg("delete", SETTINGS, "/f")
    h.reg("add", SETTINGS, "/v", "DefaultDirPreviousVersion", "/d", second, "/f")
    title = "Kestrowan - " + archive
    # The remembered folder holds version 1: no question, that version's tree item ends with the folder.
    window = h.open_window("C:\\kes\\kesgui.exe " + archive)
    check(no_dialog(h, window), "a question although the remembered folder matches")
    tree = h.child(window, 31001)
    texts = h.must("tree-texts", tree).splitlines()
    check(texts == [archive, "Base", "Second " + second], "tree with the base folder: %r" % texts)
    check(base_folder_state(h, window) == "base-folder 1 1 1 " + second, "state: %r" % base_folder_state(h, window))
    h.must("probe", window, 2)  # extraction's test passes without a message for the version shown (1)
    check(no_dialog(h, window, 1000), "extraction refused with the base folder known")
    h.close_window(window)
    # One changed byte (same size) in a file of both versions: the silent check fails, the question comes;
    # No keeps the archive open.
    path = h.host_path(second + "\\sub\\b.txt")
    data = bytearray(open(path, "rb").read())
    data[700] ^= 1
    open(path, "wb").write(bytes(data))
    window = h.open_window("C:\\kes\\kesgui.exe " + archive)
    box = h.must("find-dialog", window, 10000)
    check(h.must("text", box) == "Base Kestrowan Folder", "question caption: %r" % h.must("text", box))
    text = h.must("children", box)
    check("The initial version of the Kestrowan file was not inserted" in text, "question 40034: %r" % text)
    answer(h, box, 7)
    check(h.must("text", window) == title, "title after No: %r" % h.must("text", window))
    check(base_folder_state(h, window) == "base-folder 1 0 0 ", "state after No: %r" % base_folder_state(h, window))
    h.must("probe", window, 2)
    box = h.must("find-dialog", window, 10000)
    text = h.must("children", box)
    check("You must specify a base folder for a version before extracting files" in text, "40041: %r" % text)
    answer(h, box, 1)
    # Command 40042: a folder that lacks a file; OK on the comparison message keeps the archive. Wine's chooser
    # may end on the program folder: files of these names that other tests left there must not be compared.
    for name in ("a.txt", "c.txt", "sub\\b.txt"):
        stray = h.host_path("C:\\kes\\" + name)
        if os.path.isfile(stray):
            os.remove(stray)
    h.must("command", window, 40042)
    chooser = h.must("find-dialog", window, 10000)
    time.sleep(1)
    h.screenshot("base-folder-chooser")
    answer(h, chooser, 1)
    box = h.must("find-dialog", window, 10000)
    text = h.must("children", box)
    # (Wine's chooser opens at the Desktop whatever start folder it is given: either folder lacks a file.)
    check("File not found." in text and "Do you want to load the Kestrowan file anyway?" in text and
          ("\\c.txt on your computer with file c.txt" in text or "\\a.txt on your computer with file a.txt" in text),
          "comparison message: %r" % text)
    h.screenshot("base-folder-compare")
    answer(h, box, 1)
    check(h.must("text", window) == title and base_folder_state(h, window) == "base-folder 1 0 0 ",
          "after OK on the comparison message: %r" % base_folder_state(h, window))
    h.close_window(window)
    # Yes, the same folder, Cancel: the archive is closed.
    window = h.open_window("C:\\kes\\kesgui.exe " + archive)
    answer(h, h.must("find-dialog", window, 10000), 6)
    chooser = h.must("find-dialog", window, 10000)
    time.sleep(1)
    answer(h, chooser, 1)
    box = h.must("find-dialog", window, 10000)
    check("File not found." in h.must("children", box), "comparison message after Yes")
    answer(h, box, 2)
    check(wait_until(lambda: h.must("text", window) == "Kestrowan", 10), "title after Cancel: %r" % h.must("text", window))
    code, texts = h.driver("tree-texts", tree)
    check(code != 0 or texts == "", "tree after Cancel: %r" % texts)
    h.close_window(window)
    # A failed check never replaces the remembered folder.
    check(h.reg_value("DefaultDirPreviousVersion") == second, "remembered folder: %r"
          % h.reg_value("DefaultDirPreviousVersion"))


RADIOS = {"lz4": 1221, "zstd": 1222, "deflate": 1223, "lzham": 1224, "xz": 1225}
LZHAM_LABEL = "Compress using lzham (small, incompatible with 3.60)"
# The first byte of LZHAM data names its dictionary: 2^22, 2^23, 2^24 and 2^26 bytes for the ratios 23x to 26x.
LZHAM_METHOD_BYTES = {23: 0x10, 24: 0x11, 25: 0x12, 26: 0x14}


def batch(h, *verbs):
    """Several driver verbs in one run (each a list); the lines they print (empty first and last lines are
    lost: verbs that may print an empty text go in the middle)."""
    args = []
    for verb in verbs:
        args += [str(a) for a in verb] + [";"]
    return h.must("batch", *args).splitlines()


def dlg(dialog, control, verb, *args):
    return ["dlg-" + verb, dialog, control] + list(args)


def open_settings(h, window):
    h.must("command", window, 40052)
    return h.must("find-dialog", window, 10000)


def compression(h, window):
    lines = [l for l in h.probe(window).splitlines() if l.startswith("compression ")]
    return [int(v) for v in lines[0].split()[1:]] if lines else []


def test_settings_round_trip(h):
    """Settings dialog: method and level become the ratio and come back as shown (the "Smaller" end, position
    0, is the codec's strongest level: xz 0 saves 49; position 9 of xz saves 41, level 1), through the registry after a restart too; a
    saved LZHAM ratio opens as LZHAM, and LZHAM chosen writes the archive created next with it; manual block
    size off saves 4294967295 and reopens disabled; Cancel changes nothing; the Help button reaches the help
    file's topic through the system's help library."""
    h.reg("delete", SETTINGS, "/f")
    h.reg("add", SETTINGS, "/v", "BlockCalcSizeSearch", "/t", "REG_DWORD", "/d", "64", "/f")
    # A ratio of LZHAM saved earlier opens as LZHAM at the position of its level (252: level 2, position 7).
    h.reg("add", SETTINGS, "/v", "ZlibCompressRatio", "/t", "REG_DWORD", "/d", "252", "/f")
    window = h.open_window()
    dialog = open_settings(h, window)
    got = batch(h, dlg(dialog, RADIOS["lzham"], "enabled"), dlg(dialog, RADIOS["lzham"], "text"),
                dlg(dialog, RADIOS["lzham"], "send", BM_GETCHECK), dlg(dialog, RADIOS["xz"], "send", BM_GETCHECK),
                dlg(dialog, 1206, "send", TBM_GETPOS), dlg(dialog, 1207, "text"))
    check(got == ["1", LZHAM_LABEL, "1", "0", "7", "2"],
          "a saved LZHAM ratio (enabled, label, LZHAM, xz, position, number): %r" % got)
    h.screenshot("settings-lzham-saved")
    answer(h, dialog, 2)
    # LZHAM chosen at position 5 saves 254, and an archive created then is written with it.
    cases = [("deflate", 6, 3, 6), ("xz", 0, 49, 0), ("zstd", 3, 182, 3), ("zstd", 0, 190, 0), ("lzham", 5, 254, 5),
             ("xz", 9, 41, 9)]
    # The number beside the slider is the level a ratio saves (xz's preset, Zstandard's level), not the position.
    shown = {3: "3", 49: "9", 182: "12", 190: "20", 254: "4", 41: "1"}
    previous = None
    for method, position, ratio, reopened in cases:
        dialog = open_settings(h, window)
        if previous:
            got = batch(h, dlg(dialog, RADIOS[previous[0]], "send", BM_GETCHECK),  # the radios form one group
                        dlg(dialog, 1206, "send", TBM_GETPOS), dlg(dialog, 1207, "text"))
            check(got == ["1", str(previous[3]), shown[previous[2]]],
                  "reopened after %s %d: checked, position, number %r" % (previous[0], previous[1], got))
        last = (method, position) == ("xz", 9)
        if last:
            # The block size: ticked (64 stored) with its trackbar. The Help button shows the dialog's topic;
            # a decoy "hhctrl.ocx" without the help function beside the program is passed over, since the
            # system's library is loaded by its full path.
            got = batch(h, dlg(dialog, 1187, "send", BM_GETCHECK), dlg(dialog, 1016, "enabled"),
                        dlg(dialog, 1188, "text"))
            check(got == ["1", "1", "64"], "manual block size 64 shown: %r" % got)
            h.screenshot("settings")  # LZHAM, as the previous round chose it
            decoy = os.path.join(h.kes, "hhctrl.ocx")
            shutil.copy(os.path.join(h.kes, "driver.exe"), decoy)
            h.remove(HELP_TRACE)
            h.must("command", dialog, 1105)
            check(wait_until(lambda: h.read(HELP_TRACE), 5) and
                  h.read(HELP_TRACE).splitlines() == ["0\tC:\\kes\\kesgui.chm::/Settings.htm"],
                  "Help button: %r" % h.read(HELP_TRACE))
            os.remove(decoy)
        verbs = [["command", dialog, RADIOS[method]], dlg(dialog, 1206, "send", TBM_SETPOS, 1, position)]
        if last:
            # Also a custom temporary folder and a memory limit.
            verbs += [dlg(dialog, 1120, "send", BM_SETCHECK, 1), ["send", dialog, WM_COMMAND, 1120],
                      dlg(dialog, 1121, "settext", "C:\\kes"), dlg(dialog, 1155, "send", BM_SETCHECK, 1),
                      ["send", dialog, WM_COMMAND, 1155], dlg(dialog, 1156, "settext", "2048"),
                      dlg(dialog, 1187, "send", BM_SETCHECK, 0), ["send", dialog, WM_COMMAND, 1187],
                      dlg(dialog, 1016, "enabled"), dlg(dialog, 1188, "text"), dlg(dialog, 1187, "send", BM_GETCHECK)]
        got = batch(h, *verbs)
        check(not last or got[-3:] == ["0", "", "0"], "block size controls after unticking: %r" % got)
        answer(h, dialog, 1)
        check(compression(h, window) == [ratio, -1 if last else 64], "%s %d gave %r" % (method, position,
                                                                                        compression(h, window)))
        if method == "lzham":
            create_and_check_lzham_archive(h, window, ratio)
        previous = (method, position, ratio, reopened)
    # Through the registry: exit, the values stored, a new run shows them.
    h.close_window(window)
    for name, value in (("ZlibCompressRatio", "0x29"), ("BlockCalcSizeSearch", "0xffffffff"), ("SelectTempPath", "0x1"),
                        ("TempPath", "C:\\kes"), ("SelectTempMemSize", "0x1"), ("TempMemSize", "0x800")):
        check(h.reg_value(name) == value, "%s saved: %r" % (name, h.reg_value(name)))
    window = h.open_window()
    dialog = open_settings(h, window)
    got = batch(h, dlg(dialog, RADIOS["xz"], "send", BM_GETCHECK), dlg(dialog, 1188, "text"),
                dlg(dialog, 1206, "send", TBM_GETPOS), dlg(dialog, 1016, "enabled"), dlg(dialog, 1187, "send", BM_GETCHECK))
    check(got == ["1", "", "9", "0", "0"], "after a restart (xz, number, position, block trackbar, box): %r" % got)
    got = batch(h, dlg(dialog, 1120, "send", BM_GETCHECK), dlg(dialog, 1121, "text"), dlg(dialog, 1121, "enabled"),
                dlg(dialog, 1155, "send", BM_GETCHECK), dlg(dialog, 1156, "text"), dlg(dialog, 1156, "enabled"))
    check(got == ["1", "C:\\kes", "1", "1", "2048", "1"], "temporary folder and memory limit after a restart: %r" % got)
    # Changes, then Cancel: nothing changes, in the window nor in the registry.
    batch(h, ["command", dialog, RADIOS["lz4"]], dlg(dialog, 1206, "send", TBM_SETPOS, 1, 7),
          dlg(dialog, 1190, "send", BM_SETCHECK, 0), dlg(dialog, 1187, "send", BM_SETCHECK, 1),
          ["command", dialog, 1187])
    answer(h, dialog, 2)
    dialog = open_settings(h, window)
    got = batch(h, dlg(dialog, RADIOS["xz"], "send", BM_GETCHECK), dlg(dialog, 1206, "send", TBM_GETPOS),
                dlg(dialog, 1190, "send", BM_GETCHECK), dlg(dialog, 1187, "send", BM_GETCHECK))
    check(got == ["1", "9", "1", "0"], "after Cancel the dialog shows the old values: %r" % got)
    answer(h, dialog, 2)
    h.close_window(window)
    for name, value in (("ZlibCompressRatio", "0x29"), ("BlockCalcSizeSearch", "0xffffffff"), ("MD5", "0x1")):
        check(h.reg_value(name) == value, "%s after Cancel: %r" % (name, h.reg_value(name)))


def create_and_check_lzham_archive(h, window, ratio):
    """A folder dropped on the window creates an archive with the LZHAM ratio just saved: the checker passes
    it, every file's stored data begins with LZHAM's method byte of the ratio's dictionary, and the
    console program rebuilds the version byte for byte."""
    if not h.args.engine:
        return
    root = KES + "\\lzham"
    files = {"lz/text.txt": b"".join(b"line %d of a text that repeats itself\r\n" % (i % 700) for i in range(9000)),
             "lz/sub/random.bin": random.Random(25).randbytes(70000)}
    for name, data in files.items():
        gui_add_version.write(h, root + "\\" + name.replace("/", "\\"), data)
    archive = root + "\\L.ksw"
    gui_add_version.drop(h, window, root + "\\lz")
    box = gui_add_version.dialog_titled(h, window, "Create a new Kestrowan File")
    h.must("command", box, 1)
    save = gui_add_version.dialog_titled(h, window, "Save As")
    h.must("set-text", gui_add_version.file_name_box(h, save), archive)
    h.must("command", save, 1)
    check(wait_until(lambda: h.must("text", window) == "Kestrowan - " + archive),
          "title after creating with LZHAM: %r" % h.must("text", window))
    gui_add_version.verify_archive(h, archive, 0, files)
    container = kswcheck.Container(h.host_path(archive))
    container.check()
    with open(h.host_path(archive), "rb") as f:
        stored = f.read()
    first_bytes = [stored[block["data"]] for block in container.versions[0]["blocks"] if block["encoded"]]
    check(first_bytes == [LZHAM_METHOD_BYTES[ratio // 10]] * len(files),
          "ratio %d: first bytes of the stored files %r" % (ratio, first_bytes))


def test_settings_keep_saved_ratio(h):
    """OK on the Settings dialog with nothing moved saves the ratio as it was, also where no slider position
    saves it: deflate 6 (it became 16), deflate 0 (it became 160, no compression at all), Zstandard 191 (it
    became 190); in the window and in the registry after the exit."""
    # The number beside the slider is the level OK saves: the saved one while nothing moved.
    for saved, method, level in ((6, "deflate", "6"), (0, "deflate", "0"), (191, "zstd", "21")):
        h.reg("add", SETTINGS, "/v", "ZlibCompressRatio", "/t", "REG_DWORD", "/d", str(saved), "/f")
        window = h.open_window()
        dialog = open_settings(h, window)
        got = batch(h, dlg(dialog, RADIOS[method], "send", BM_GETCHECK), dlg(dialog, 1207, "text"))
        check(got == ["1", level], "saved %d opens on %s showing level %s: %r" % (saved, method, level, got))
        if saved == 6:
            h.screenshot("settings-saved-deflate-6")
        answer(h, dialog, 1)
        check(compression(h, window)[:1] == [saved], "saved %d, after OK: %r" % (saved, compression(h, window)))
        h.close_window(window)
        check(h.reg_value("ZlibCompressRatio") == hex(saved), "saved %d, stored at the exit: %r"
              % (saved, h.reg_value("ZlibCompressRatio")))


def test_help_web_about(h):
    """The web commands reach the recording web handler; the About box paints its logo with the pure red
    pixels in the dialog's face colour and every other pixel as the bitmap has it."""
    window = h.open_window()
    h.remove(WEB_TRACE)
    for command, address in ((40077, "https://www.kestrowan.example/"),
                             (40078, "https://www.kestrowan-software.example/")):
        h.must("command", window, command)
        check(wait_until(lambda: address in h.read(WEB_TRACE), 15), "web command %d: %r" % (command, h.read(WEB_TRACE)))
    h.must("command", window, 40001)
    dialog = h.must("find-dialog", window, 10000)
    h.must("foreground", dialog)
    time.sleep(0.8)
    shot = h.screenshot("about")
    left, top, _, _ = h.rect(dialog, "client")
    logo = os.path.join(h.args.source, "gui", "res", "logo.bmp")
    data = subprocess.run(["convert", logo, "ppm:-"], stdout=subprocess.PIPE, check=True).stdout
    parts = data.split(maxsplit=4)
    width, height, raw = int(parts[1]), int(parts[2]), parts[4]
    expected = [[tuple(raw[(y * width + x) * 3:(y * width + x) * 3 + 3]) for x in range(width)] for y in range(height)]
    face = h.pixels(shot, (left + 2, top + 2, left + 3, top + 3))[0][0]
    painted = h.pixels(shot, (left + 10, top + 10, left + 10 + width, top + 10 + height))
    red = other = 0
    wrong = []
    for y in range(height):
        for x in range(width):
            if expected[y][x] == (255, 0, 0):
                red += 1
                good = painted[y][x] == face
            else:
                other += 1
                good = painted[y][x] == expected[y][x]
            if not good and len(wrong) < 5:
                wrong.append((x, y, expected[y][x], painted[y][x]))
    check(red > 0 and other > 0 and not wrong, "logo (face %r, %d red, %d other): %r" % (face, red, other, wrong))
    answer(h, dialog, 1)
    h.close_window(window)


TESTS = [test_base_folder, test_settings_round_trip, test_settings_keep_saved_ratio, test_help_web_about]
