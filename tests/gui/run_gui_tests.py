#!/usr/bin/env python3
"""kesgui's window tests: the real program under Wine in Xvfb, driven by tests/gui/harness/driver.cpp.

Everything runs in a private X display, Wine prefix and HOME below --work (removed and made anew for each
run); help calls go to a recording stand-in of the HTML Help library, web pages to a recording handler of
http/https in the prefix. Screenshots are left in --work/shots for a look.
"""
import argparse
import fcntl
import os
import select
import shutil
import struct
import subprocess
import sys
import time

WINE = next((p for p in ("/usr/lib/wine/wine64", shutil.which("wine64") or "") if p and os.path.exists(p)), "wine")


# How every Windows program of these tests is started: Wine's loader, without address randomization
# (scripts/no-aslr says why).
WINE_START = [os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "no-aslr"), WINE]
WINESERVER = next((p for p in ("/usr/lib/wine/wineserver64", shutil.which("wineserver") or "") if p and os.path.exists(p)),
                  "wineserver")
KES = "C:\\kes"
HELP_TRACE = "C:\\kes\\help-trace.txt"
WEB_TRACE = "C:\\kes\\web-trace.txt"
PROBE = "C:\\kes\\probe.txt"
UNINSTALL_KEY = "HKCU\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Kestrowan"
LONG_PATH = "C:\\" + "\\".join(["p" * 60] * 6) + "\\deep-archive.ksw"  # 3 + 366 + 17 characters


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def lock_owner(path):
    """The process id an X server's lock file holds (None while it is missing or not yet written)."""
    try:
        with open(path) as f:
            return int(f.read().strip())
    except (OSError, ValueError):
        return None


class Harness:
    def __init__(self, args):
        self.args = args
        self.work = os.path.abspath(args.work)
        shutil.rmtree(self.work, ignore_errors=True)
        os.makedirs(os.path.join(self.work, "shots"))
        self.prefix = os.path.join(self.work, "prefix")
        self.locales = os.path.join(os.path.dirname(self.work), "gui-locales")
        self.xvfb = None
        self.display = None
        self.env = None

    # --- set-up -----------------------------------------------------------------------------------------
    def start(self):
        self.make_locales()
        self.start_xvfb()
        home = os.path.join(self.work, "home")
        os.makedirs(home)
        env = {k: v for k, v in os.environ.items() if not k.startswith(("LC_", "WINE"))}
        env.update(DISPLAY=self.display, WINEPREFIX=self.prefix, HOME=home, WINEDEBUG="-all",
                   WINELOADER=WINE, WINESERVER=WINESERVER, LOCPATH=self.locales, LANG="en_US.UTF-8",
                   WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree,mshtml=;hhctrl.ocx=n",
                   KESGUI_TEST_PROBE=PROBE, KESGUI_HELP_TRACE=HELP_TRACE)
        self.env = env
        os.makedirs(self.prefix)
        # The server outlives its last client by 30 s only: a run that is killed leaves nothing behind for long.
        subprocess.run([WINESERVER, "-p30"], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, check=True)
        subprocess.run(WINE_START + ["wineboot", "-i"], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=300)
        self.kes = os.path.join(self.prefix, "drive_c", "kes")
        os.makedirs(self.kes)
        shutil.copy(self.args.kesgui, os.path.join(self.kes, "kesgui.exe"))
        shutil.copy(self.args.driver, os.path.join(self.kes, "driver.exe"))
        shutil.copy(self.args.help_standin, os.path.join(self.prefix, "drive_c", "windows", "system32", "hhctrl.ocx"))
        # The help file that the build puts beside kesgui.exe.
        help_file = os.path.join(os.path.dirname(self.args.kesgui), "kesgui.chm")
        if os.path.exists(help_file):
            shutil.copy(help_file, os.path.join(self.kes, "kesgui.chm"))
        handler = '"C:\\kes\\driver.exe" record %s "%%1"' % WEB_TRACE
        for scheme in ("http", "https"):
            self.reg("add", "HKCR\\%s\\shell\\open\\command" % scheme, "/ve", "/d", handler, "/f")

    def make_locales(self):
        """The locales, built once beside the work folders and shared by the shards: the first shard builds
        them under a lock while the others wait, so that none reads a half-written locale."""
        os.makedirs(self.locales, exist_ok=True)
        with open(os.path.join(self.locales, ".lock"), "w") as lock:
            fcntl.flock(lock, fcntl.LOCK_EX)
            for name, source in (("fr_FR.UTF-8", "fr_FR"), ("en_US.UTF-8", "en_US")):
                if not os.path.isdir(os.path.join(self.locales, name)):
                    subprocess.run(["localedef", "-i", source, "-f", "UTF-8", os.path.join(self.locales, name)],
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def start_xvfb(self):
        """Xvfb on the first free display from 150 on. Shards start at once and may try the same number: the
        display is ours only when the server's lock file names our Xvfb (the loser of the race ends at once
        on the other's lock, and the socket it would see is the other's), else the next number is tried."""
        for number in range(150, 260):
            lock = "/tmp/.X%d-lock" % number
            if os.path.exists(lock) or os.path.exists("/tmp/.X11-unix/X%d" % number):
                continue
            self.xvfb = subprocess.Popen(["Xvfb", ":%d" % number, "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
                                         stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            for _ in range(100):
                if self.xvfb.poll() is not None:
                    break
                if os.path.exists("/tmp/.X11-unix/X%d" % number) and lock_owner(lock) == self.xvfb.pid:
                    self.display = ":%d" % number
                    return
                time.sleep(0.1)
            if self.xvfb.poll() is None:
                self.xvfb.kill()
                self.xvfb.wait()
        self.xvfb = None
        raise Failure("no free X display for Xvfb")

    def stop(self):
        server = getattr(self, "server", None)
        if server is not None and server.poll() is None:
            server.stdin.close()
            try:
                server.wait(timeout=10)
            except subprocess.TimeoutExpired:
                server.kill()
        if self.env:
            subprocess.run([WINESERVER, "-k"], env=self.env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
        if self.xvfb:
            self.xvfb.terminate()
            self.xvfb.wait()

    # --- tools ------------------------------------------------------------------------------------------
    def wine(self, *args, env=None, timeout=90):
        run_env = dict(self.env)
        run_env.update(env or {})
        # Output goes through a file: a program that the command starts keeps its standard handles, and a
        # pipe would stay open as long as that program runs.
        # Wine's own messages (a crash report of a program the command started among them) are kept in
        # wine-stderr.log for the failure's reader.
        with open(os.path.join(self.work, "output.txt"), "w+b") as output, \
                open(os.path.join(self.work, "wine-stderr.log"), "ab") as errors:
            result = subprocess.run(WINE_START + list(args), env=run_env, cwd=self.kes, stdin=subprocess.DEVNULL,
                                    stdout=output, stderr=errors, timeout=timeout)
            output.seek(0)
            result.stdout = output.read()
        return result

    def driver(self, *args, env=None):
        words = [str(a) for a in args]
        if env is None and getattr(self, "serve", True) and os.environ.get("KESGUI_DRIVER_SERVE", "1") != "0" and \
                not any(("\t" in w or "\n" in w) for w in words):
            return self.served(words)
        result = self.wine(os.path.join(self.kes, "driver.exe"), *words, env=env)
        return result.returncode, result.stdout.decode("utf-8", "replace").strip()

    # One driver process serves every action ("driver serve"): a driver started anew for each action takes
    # about half a second under Wine. Actions are followed by a pause for the window to follow, since some
    # steps read the window right after acting on it. KESGUI_DRIVER_SERVE=0 starts a driver per action.
    ACTIONS = {"command", "key", "key-post", "click", "dblclick", "mouse", "drag", "set-text", "settext", "post", "send",
               "dlg-send", "dlg-settext", "lv-select", "tv-select", "tree-select", "lb-select", "size", "move-to",
               "foreground", "lv-drag", "lv-edit", "probe", "batch", "run", "start"}
    SETTLE = 0.3

    def served(self, words, timeout=90):
        """One action of the driver kept running ("driver serve"), started again when it has ended."""
        try:
            return self.served_once(words, timeout)
        finally:
            if words and words[0] in self.ACTIONS:
                time.sleep(self.SETTLE)

    def served_once(self, words, timeout):
        server = getattr(self, "server", None)
        if server is None or server.poll() is not None:
            server = self.server = subprocess.Popen(WINE_START + [os.path.join(self.kes, "driver.exe"), "serve"],
                                                    env=self.env, cwd=self.kes, stdin=subprocess.PIPE,
                                                    stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
            self.served_bytes = b""
        try:
            server.stdin.write(("\t".join(words) + "\n").encode("utf-8"))
            server.stdin.flush()
        except BrokenPipeError:
            self.server = None
            return 1, "the driver ended"
        deadline = time.time() + timeout
        fd = server.stdout.fileno()
        while True:
            end = self.served_bytes.find(b"\x1e")
            if end >= 0:
                stop = self.served_bytes.find(b"\n", end)
                if stop >= 0:
                    out = self.served_bytes[:end].decode("utf-8", "replace").strip()
                    code = int(self.served_bytes[end + 1:stop].strip() or b"1")
                    self.served_bytes = self.served_bytes[stop + 1:]
                    return code, out
            if time.time() > deadline:
                server.kill()
                self.server = None
                raise subprocess.TimeoutExpired(words, timeout)
            # A program the driver started may hold the pipe too: the driver's end is seen by its exit.
            ready, _, _ = select.select([fd], [], [], 0.5)
            chunk = os.read(fd, 65536) if ready else b""
            if chunk:
                self.served_bytes += chunk
                continue
            if server.poll() is not None:
                self.server = None
                return 1, self.served_bytes.decode("utf-8", "replace").strip() or "the driver ended"
            if ready:  # the end of the pipe, yet the driver still runs: its exit comes soon
                time.sleep(0.1)

    def must(self, *args, env=None):
        code, out = self.driver(*args, env=env)
        check(code == 0, "driver %s failed (%d): %s" % (" ".join(map(str, args)), code, out))
        return out

    def reg(self, *args):
        return self.wine("reg", *args).stdout.decode("utf-8", "replace")

    def reg_value(self, name, hive="HKCU"):
        out = self.reg("query", hive + "\\Software\\Kestrowan", "/v", name)
        for line in out.splitlines():
            parts = line.strip().split(None, 2)
            if len(parts) >= 2 and line.strip().startswith(name + " ") or line.strip().startswith(name + "\t"):
                rest = line.strip()[len(name):].strip().split(None, 1)
                return rest[1] if len(rest) > 1 else ""
        return None

    def reg_get(self, key, name=None):
        """A value as reg query shows it (None when missing); name None: the default value."""
        args = ["query", key] + (["/v", name] if name else ["/ve"])
        result = self.wine("reg", *args)
        if result.returncode != 0:
            return None
        for line in result.stdout.decode("utf-8", "replace").splitlines():
            parts = line.strip().split("    ")
            if len(parts) >= 2 and parts[1].startswith("REG_"):
                if (name is None and parts[0] in ("(Default)", "")) or parts[0] == name:
                    return parts[2] if len(parts) > 2 else ""
        return None

    def host_path(self, windows_path):
        return os.path.join(self.prefix, "drive_c", *windows_path[3:].split("\\"))

    def read(self, windows_path):
        try:
            with open(self.host_path(windows_path), "rb") as f:
                return f.read().decode("utf-8", "replace")
        except FileNotFoundError:
            return ""

    def remove(self, windows_path):
        try:
            os.remove(self.host_path(windows_path))
        except FileNotFoundError:
            pass

    def run_line(self, line, timeout_ms=60000, env=None):
        with open(os.path.join(self.kes, "cmd.txt"), "w", encoding="utf-8") as f:
            f.write(line)
        out = self.must("run", KES + "\\cmd.txt", timeout_ms, env=env)
        words = out.splitlines()[-1].split() if out else []  # the engine's own output comes first
        check(len(words) == 3 and words[0] == "exit", "unexpected run result: " + out)
        return int(words[1]), words[2] == "window"

    def open_window(self, line="C:\\kes\\kesgui.exe", env=None):
        with open(os.path.join(self.kes, "cmd.txt"), "w", encoding="utf-8") as f:
            f.write(line)
        self.must("start", KES + "\\cmd.txt", env=env)
        window = self.must("wait-window", "Kestrowan", "*", 15000)
        self.must("move-to", window, 20, 20)
        return window

    def close_window(self, window):
        self.must("command", window, 1000)
        self.must("wait-gone", window, 15000)

    def child(self, window, control_id):
        return self.must("child", window, control_id)

    def rect(self, window, kind="rect"):
        return [int(v) for v in self.must(kind, window).split()]

    def probe(self, window):
        self.remove(PROBE)
        self.must("probe", window)
        return self.read(PROBE)

    def menu_items(self, window):
        items = {}
        for line in self.probe(window).splitlines():
            if line.startswith("menu "):
                head, _, text = line.partition("\t")
                parts = head.split()
                items.setdefault(int(parts[2]), []).append((parts[3:], text))
        return items

    def screenshot(self, name):
        path = os.path.join(self.work, "shots", name + ".png")
        subprocess.run(["import", "-display", self.display, "-window", "root", path], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return path

    def pixels(self, path, box):
        left, top, right, bottom = box
        data = subprocess.run(["convert", path, "-crop", "%dx%d+%d+%d" % (right - left, bottom - top, left, top),
                               "+repage", "ppm:-"], stdout=subprocess.PIPE, check=True).stdout
        parts = data.split(maxsplit=4)
        width, height = int(parts[1]), int(parts[2])
        raw = parts[4]
        return [[tuple(raw[(y * width + x) * 3:(y * width + x) * 3 + 3]) for x in range(width)] for y in range(height)]


# --- the tests ------------------------------------------------------------------------------------------
def test_start_lines(h):
    """Start lines: switches that end at once never show a window; the engine prefixes need text behind them."""
    code, window = h.run_line("C:\\kes\\kesgui.exe /hideregister")
    check(code == 0 and not window, "/hideregister: exit %d, window %s" % (code, window))
    expected = {
        ("HKCR\\.ksw", None): "Kestrowan",
        ("HKCR\\Kestrowan", None): "Kestrowan",
        ("HKCR\\Kestrowan\\shell\\open\\command", None): '"C:\\kes\\kesgui.exe" "%1"',
        ("HKCR\\Kestrowan\\DefaultIcon", None): "C:\\kes\\kesgui.exe,0",
        (UNINSTALL_KEY, "DisplayName"): "Kestrowan",
        (UNINSTALL_KEY, "UninstallString"): '"C:\\kes\\kesgui.exe" /uninstall',
        (UNINSTALL_KEY, "NoModify"): "0x1",
        (UNINSTALL_KEY, "NoRepair"): "0x1",
    }
    for (key, name), value in expected.items():
        got = h.reg_get(key, name)
        check(got == value, "%s %s: %r" % (key, name or "(default)", got))
    # (The uninstall removes the program it runs from: a copy of its own.)
    os.makedirs(h.host_path("C:\\kes\\copy"))
    shutil.copy(os.path.join(h.kes, "kesgui.exe"), h.host_path("C:\\kes\\copy\\kesgui.exe"))
    code, window = h.run_line("C:\\kes\\copy\\kesgui.exe /dumpcrash /UNINSTALL")
    check(code == 0 and not window, "/dumpcrash /UNINSTALL: exit %d, window %s" % (code, window))
    # Uninstalling saves no settings afterwards.
    check(h.reg_value("KestrowanUseRegistry") is None, "the uninstall run saved settings")
    if h.args.engine:
        # The engine's command-line processor and rebuild command, without a window.
        for version, text in ((1, "first"), (2, "second")):
            os.makedirs(h.host_path("C:\\kes\\src%d" % version))
            for name in ("a.txt", "b.txt"):
                open(h.host_path("C:\\kes\\src%d\\%s" % (version, name)), "w").write((text + " " + name + "\n") * 200)
        for line, expected in (("RunCommandLine cz C:\\kes\\a.ksw C:\\kes\\src1\\*", 0),
                               ("RunCommandLine i C:\\kes\\a.ksw C:\\kes\\src2\\*", 0),
                               ("RunCommandLine l C:\\kes\\a.ksw", 0),  # the code kescon l gives
                               ("RunCommandLine l C:\\kes\\missing.ksw", 1),
                               ("DoRemix C:\\kes\\a.ksw C:\\kes\\two.ksw 1", 1),  # 1: success
                               ("DoRemix C:\\kes\\a.ksw C:\\kes\\a.ksw", 0)):
            code, window = h.run_line("C:\\kes\\kesgui.exe " + line)
            check(code == expected and not window, "%s: exit %d, window %s" % (line, code, window))
        check(os.path.getsize(h.host_path("C:\\kes\\two.ksw")) > 0, "the rebuilt archive")
        code, window = h.run_line("C:\\kes\\kesgui.exe RunCommandLine x C:\\kes\\two.ksw -v 0")
        check(code == 0 and os.path.exists(h.host_path("C:\\kes\\a.txt")), "extracting the rebuilt archive")
        check(open(h.host_path("C:\\kes\\a.txt")).read().startswith("second a.txt"), "content of the rebuilt version")
    # "DoRemix " with nothing behind it is no prefix: the window opens with the text as an archive name.
    with open(os.path.join(h.kes, "cmd.txt"), "w") as f:
        f.write("C:\\kes\\kesgui.exe DoRemix ")
    h.must("start", KES + "\\cmd.txt")
    error = h.must("find-dialog", h.must("wait-window", "Kestrowan", "*", 15000), 10000)
    h.must("command", error, 1)
    h.close_window(h.must("wait-window", "Kestrowan", "*", 5000))
    # An archive name longer than the argument buffer: the open error, and the window stays without archive.
    window = h.open_window("C:\\kes\\kesgui.exe \"C:\\%s.ksw\"" % ("n" * 600))
    error = h.must("find-dialog", window, 10000)
    text = h.must("children", error)
    check("The name is too long." in text, "over-long archive name: %s" % text)
    h.must("command", error, 1)
    h.must("wait-gone", error, 5000)
    check(h.must("text", window) == "Kestrowan", "title after the over-long name: %r" % h.must("text", window))
    # An exception inside the window procedure stays inside it: the window goes on answering.
    code, out = h.driver("probe", window, 1)
    check(out == "0", "the throwing probe answered %r" % out)
    check("language 0" in h.probe(window), "the window after an exception in its procedure")
    h.close_window(window)


def test_main_window(h):
    """Menu, toolbar of twelve entries with tooltips, tree, list and status bar; layout limits; splitter."""
    window = h.open_window()
    tree, listview = h.child(window, 31001), h.child(window, 31000)
    status, toolbar = h.child(window, 32001), h.child(window, 32000)
    check(h.must("tb-count", toolbar) == "12", "toolbar entries")
    enabled = lambda command: int(h.must("tb-state", toolbar, command)) & 4 != 0
    check(enabled(40006) and enabled(40007) and not enabled(40002) and not enabled(40004),
          "toolbar states without an archive")
    check(h.must("text", status) == "Kestrowan application", "status text")
    items = h.menu_items(window)
    check(any(text == "&Open...\tCtrl+O" for _, text in items.get(40006, [])), "File menu: %r" % items.get(40006))
    check(all("grey" in flags for flags, _ in items.get(40008, [])), "Close is grey without an archive")
    check(any("checked" in flags for flags, _ in items.get(40022, [])), "Details is the checked view")
    # Tooltip of the Open button, and its status-bar help.
    bar = h.rect(toolbar)
    h.must("foreground", window)
    for x in range(bar[0] + 2, bar[0] + 46, 6):  # a mouse that moves in steps, as a hand does
        h.must("mouse", x, (bar[1] + bar[3]) // 2)
    code = 1
    for _ in range(30):
        time.sleep(0.2)
        code, tip = h.driver("tooltip")
        if code == 0:
            break
    check(code == 0, "no tooltip over the Open button")
    h.screenshot("tooltip")
    # The tooltip asks the window for its text, which shows in the status bar as well.
    check(h.must("text", status) == "Open a Kestrowan File", "status help of the Open button: %r" % h.must("text", status))
    h.must("mouse", 900, 700)
    h.must("size", window, 640, 480)
    time.sleep(0.5)
    h.screenshot("main-window")
    # Splitter: drag it far left and far right; both panes keep 50 pixels.
    client = h.rect(window, "client")
    tree_box, list_box = h.rect(tree), h.rect(listview)
    bar_x, middle_y = (tree_box[2] + list_box[0]) // 2, (tree_box[1] + tree_box[3]) // 2
    h.must("drag", bar_x, middle_y, client[0] + 5, middle_y)
    time.sleep(0.3)
    tree_box = h.rect(tree)
    check(tree_box[2] - tree_box[0] == 50, "tree after a drag to the left edge: %d" % (tree_box[2] - tree_box[0]))
    bar_x = (tree_box[2] + h.rect(listview)[0]) // 2
    h.must("drag", bar_x, middle_y, client[2] - 3, middle_y)
    time.sleep(0.3)
    list_box = h.rect(listview)
    check(client[2] - list_box[0] >= 50 - 2 and h.rect(tree)[2] - client[0] <= client[2] - client[0] - 50,
          "list after a drag to the right edge: %r in %r" % (list_box, client))
    # A window 80 pixels wide gives a 50 pixel tree.
    # (The system keeps a top-level window at least its minimum tracking size wide, so the client area may
    # stay wider than 80; the tree then follows the same rule: at most client width - 50, at least 50.)
    wide_tree = h.rect(tree)
    h.must("size", window, 80, 400)
    time.sleep(0.3)
    tree_box, client = h.rect(tree), h.rect(window, "client")
    client_width = client[2] - client[0]
    expected = max(min(wide_tree[2] - wide_tree[0], client_width - 50), 50)
    check(tree_box[2] - tree_box[0] == expected and (client_width >= 100 or expected == 50),
          "tree of a window sized to 80 px (client %d): %d" % (client_width, tree_box[2] - tree_box[0]))
    print("     window sized to 80 px: client width %d, tree %d" % (client_width, tree_box[2] - tree_box[0]))
    # A client area shorter than the toolbar gives no status bar: the native PaneLayout test proves the rule.
    # Wine keeps a client area at least as tall as the toolbar, so a short window here is only shown, not
    # checked.
    outer, client = h.rect(window), h.rect(window, "client")
    h.must("size", window, 400, (outer[3] - outer[1]) - (client[3] - client[1]) + 10)
    time.sleep(0.3)
    box, client, bar = h.rect(status), h.rect(window, "client"), h.rect(toolbar)
    print("     short window (shown only): client height %d, toolbar %d, status bar %d"
          % (client[3] - client[1], bar[3] - bar[1], box[3] - box[1]))
    h.close_window(window)


def test_dialog_help(h):
    """F1 inside a dialog reaches help with the dialog's topic; the main window's F1 command does not run."""
    h.remove(HELP_TRACE)
    window = h.open_window()
    h.must("command", window, 40052)
    dialog = h.must("find-dialog", window, 10000)
    h.must("foreground", dialog)
    time.sleep(0.3)
    h.must("key", 0x70)
    for _ in range(30):
        if h.read(HELP_TRACE):
            break
        time.sleep(0.2)
    time.sleep(0.5)
    trace = h.read(HELP_TRACE).splitlines()
    check(trace == ["0\tC:\\kes\\kesgui.chm::/Settings.htm"], "help calls after F1 in the settings dialog: %r" % trace)
    h.must("command", dialog, 2)
    h.must("wait-gone", dialog, 5000)
    # F1 in the main window: help contents, no topic.
    h.remove(HELP_TRACE)
    h.must("command", window, 40059)
    time.sleep(1)
    check(h.read(HELP_TRACE).splitlines() == ["0\tC:\\kes\\kesgui.chm"], "help contents: %r" % h.read(HELP_TRACE))
    # The file it opened is the HTML Help file built from gui/help, holding every topic the program names.
    with open(h.host_path("C:\\kes\\kesgui.chm"), "rb") as f:
        chm = f.read()
    topics = ("Settings.htm", "adding_deleting.htm", "Distributing_Version_Subsets.htm",
              "Adding_New_Versions_to_a_Patch.htm", "Starting_with_an_Empty_Patch.htm")
    check(chm[:4] == b"ITSF" and all(("/" + t).encode() in chm for t in topics),
          "kesgui.chm: %r, topics %r" % (chm[:4], [t for t in topics if ("/" + t).encode() not in chm]))
    # Without the help file F1 says so, and the viewer is not called.
    os.rename(h.host_path("C:\\kes\\kesgui.chm"), h.host_path("C:\\kes\\kesgui.chm.away"))
    h.remove(HELP_TRACE)
    h.must("command", window, 40059)
    box = h.must("find-dialog", window, 10000)
    text = h.must("children", box)
    check("The help file cannot be shown: C:\\kes\\kesgui.chm is missing." in text, "help file missing: %r" % text)
    h.screenshot("help-missing")
    h.must("command", box, 1)
    h.must("wait-gone", box, 5000)
    check(not h.read(HELP_TRACE), "help viewer called without a help file: %r" % h.read(HELP_TRACE))
    os.rename(h.host_path("C:\\kes\\kesgui.chm.away"), h.host_path("C:\\kes\\kesgui.chm"))
    h.close_window(window)
    # A real HTML Help viewer (Wine's own, in place of the stand-in) opens the built file: its window takes
    # the file's title and its contents pane lists every page. Wine draws no page without its HTML engine,
    # which the tests leave out.
    window = h.open_window(env={"WINEDLLOVERRIDES": "winemenubuilder.exe=d;mscoree,mshtml=;hhctrl.ocx=b"})
    h.must("command", window, 40059)
    viewer = h.must("wait-window", "HH Parent", "Kestrowan help", 20000)
    tree = [line.split()[0] for line in h.must("children", viewer).splitlines() if " SysTreeView32 " in line]
    check(len(tree) == 1, "the viewer's contents pane: %r" % h.must("children", viewer))
    entries = h.must("tree-texts", tree[0]).splitlines()
    check(entries == ["Kestrowan help", "Creating a new archive", "Adding a new version",
                      "Inserting and deleting files and versions", "Archives of some versions", "Settings"],
          "the viewer's contents: %r" % entries)
    h.screenshot("help-viewer")
    h.must("post", viewer, 0x10)  # WM_CLOSE
    h.must("wait-gone", viewer, 10000)
    h.close_window(window)


def test_archive_view(h):
    """An archive given on the command line opens: the tree holds its versions, the list the files of the
    last one; the archive goes first among the recent files."""
    if not h.args.engine:
        print("     skipped: this kesgui has no engine")
        return
    samples = os.path.join(h.args.source, "samples", "garden-notes")
    shutil.copytree(samples, h.host_path("C:\\kes\\garden"))
    for name, month in (("v1", "April"), ("v2", "May"), ("v3", "June")):
        code, _ = h.run_line('C:\\kes\\kesgui.exe RunCommandLine %s C:\\kes\\garden.ksw -r -n "%s" '
                             '"C:\\kes\\garden\\%s\\*"' % ("cz" if name == "v1" else "i", month, name))
        check(code == 0, "making the archive (%s): exit %d" % (name, code))
    window = h.open_window("C:\\kes\\kesgui.exe C:\\kes\\garden.ksw")
    check(h.must("text", window) == "Kestrowan - C:\\kes\\garden.ksw", "title: %r" % h.must("text", window))
    listview = h.child(window, 31000)
    tree = h.child(window, 31001)
    check(h.must("tree-texts", tree).splitlines() == ["C:\\kes\\garden.ksw", "April", "May", "June"],
          "version tree: %r" % h.must("tree-texts", tree))
    rows = int(h.must("lv-count", listview))
    names = sorted(h.must("lv-cell", listview, row, 0) for row in range(rows))
    check(names == ["harvest.txt", "log.txt", "plan.txt"], "files of the last version: %r" % names)
    paths = sorted(h.must("lv-cell", listview, row, 8) for row in range(rows))
    check(paths == ["", "diary/", "diary/"], "folders of the files: %r" % paths)
    check(h.must("text", h.child(window, 32001)).startswith("3 files ("), "status text")
    toolbar = h.child(window, 32000)
    check(int(h.must("tb-state", toolbar, 40004)) & 4 and int(h.must("tb-state", toolbar, 40002)) & 4,
          "add and extract buttons with an archive open and a version shown")
    h.must("size", window, 720, 420)
    time.sleep(0.5)
    h.screenshot("archive-open")
    entries = [line for line in h.probe(window).splitlines() if line.startswith("recent-entry 0 ")]
    check(entries == ["recent-entry 0 C:\\kes\\garden.ksw"], "recent files: %r" % entries)
    h.close_window(window)


def test_settings(h):
    """Settings: defaults on a fresh key; the machine's hive when it holds KestrowanUseRegistry; numbers stored
    as text; block sizes 0 to 6 mean automatic."""
    h.reg("delete", "HKCU\\Software\\Kestrowan", "/f")
    h.reg("delete", "HKLM\\Software\\Kestrowan", "/f")
    h.close_window(h.open_window())
    defaults = {"KestrowanUseRegistry": "TRUE", "ZlibCompressRatio": "0x1", "MD5": "0x1", "SHA1": "0x0",
                "ListViewStyle": "0x1", "BlockCalcSizeSearch": "0xffffffff", "LRU File 0": "", "LRU File 9": ""}
    for name, value in defaults.items():
        check(h.reg_value(name) == value, "default %s: %r" % (name, h.reg_value(name)))
    h.reg("add", "HKCU\\Software\\Kestrowan", "/v", "TempMemSize", "/d", "2048", "/f")
    h.reg("add", "HKCU\\Software\\Kestrowan", "/v", "BlockCalcSizeSearch", "/t", "REG_DWORD", "/d", "7", "/f")
    h.close_window(h.open_window())
    check(h.reg_get("HKCU\\Software\\Kestrowan", "TempMemSize") == "0x800", "TempMemSize stored as text")
    check(h.reg_value("BlockCalcSizeSearch") == "0x7", "BlockCalcSizeSearch 7")
    h.reg("add", "HKCU\\Software\\Kestrowan", "/v", "BlockCalcSizeSearch", "/t", "REG_DWORD", "/d", "6", "/f")
    h.reg("add", "HKLM\\Software\\Kestrowan", "/v", "KestrowanUseRegistry", "/d", "TRUE", "/f")
    h.reg("add", "HKLM\\Software\\Kestrowan", "/v", "BlockCalcSizeSearch", "/t", "REG_DWORD", "/d", "6", "/f")
    h.reg("add", "HKLM\\Software\\Kestrowan", "/v", "LRU File 0", "/d", "C:\\machine.ksw", "/f")
    window = h.open_window()
    check("recent-entry 0 C:\\machine.ksw" in h.probe(window), "recent files from the machine's hive")
    h.close_window(window)
    check(h.reg_get("HKLM\\Software\\Kestrowan", "BlockCalcSizeSearch") == "0xffffffff", "machine hive: block 6")
    check(h.reg_get("HKLM\\Software\\Kestrowan", "MD5") == "0x1", "machine hive: all values written there")
    check(h.reg_get("HKCU\\Software\\Kestrowan", "BlockCalcSizeSearch") == "0x6", "the user's hive untouched")
    h.reg("delete", "HKLM\\Software\\Kestrowan", "/f")


def install_modules(h):
    for module in h.args.modules:
        shutil.copy(module, os.path.join(h.kes, os.path.basename(module)))


def test_languages(h):
    """A French user gets the French module; a saved code that matches nothing with an English user gives
    English; the module of format "2.00" is never used."""
    install_modules(h)
    h.reg("delete", "HKCU\\Software\\Kestrowan", "/f")
    french = {"LANG": "fr_FR.UTF-8"}
    window = h.open_window(env=french)
    probe = h.probe(window)
    check("languages 2" in probe and "OLD|OLD" not in probe, "language table: %s" % probe)
    items = h.menu_items(window)
    check(any(text == "&Ouvrir...\tCtrl+O" for _, text in items.get(40006, [])), "French menu: %r" % items.get(40006))
    check(h.must("text", window) == "Kestrowan (fr)", "French title")
    # The French About box comes from the module, another module instance: its link control still exists
    # (the control's class is global).
    h.must("command", window, 40001)
    dialog = h.must("find-dialog", window, 10000)
    check(h.driver("child", dialog, 1013)[0] == 0, "link control in the French About box")
    check(h.must("text", dialog) == "A propos de Kestrowan", "French About box")
    h.screenshot("french")
    h.must("command", dialog, 1)
    h.must("wait-gone", dialog, 5000)
    h.close_window(window)
    check(h.reg_value("LangageUISelect") == "FRA|FRE", "saved language: %r" % h.reg_value("LangageUISelect"))
    h.reg("add", "HKCU\\Software\\Kestrowan", "/v", "LangageUISelect", "/d", "XYZ|NONE", "/f")
    window = h.open_window()
    items = h.menu_items(window)
    check(any(text == "&Open...\tCtrl+O" for _, text in items.get(40006, [])), "English menu: %r" % items.get(40006))
    h.close_window(window)
    check(h.reg_value("LangageUISelect") == "ENU|ENG", "saved language: %r" % h.reg_value("LangageUISelect"))
    # The old module names itself OLD|OLD: choosing it by code still gives English.
    h.reg("add", "HKCU\\Software\\Kestrowan", "/v", "LangageUISelect", "/d", "OLD|OLD", "/f")
    window = h.open_window()
    check("language 0 ENU|ENG" in h.probe(window), "a saved code of the 2.00 module")
    h.close_window(window)


def test_recent_files(h):
    """Recent files keep their order across restarts, a 380-character path among them."""
    check(len(LONG_PATH) == 386 or len(LONG_PATH) >= 380, "long path length")
    paths = ["C:\\data\\first.ksw", LONG_PATH, "C:\\data\\third.ksw"]
    h.reg("delete", "HKCU\\Software\\Kestrowan", "/f")
    for i, path in enumerate(paths):
        h.reg("add", "HKCU\\Software\\Kestrowan", "/v", "LRU File %d" % i, "/d", path, "/f")
    for round_ in range(2):
        window = h.open_window()
        probe = h.probe(window)
        entries = [line.split(" ", 2)[2] for line in probe.splitlines() if line.startswith("recent-entry ")]
        check(entries == paths, "recent entries after start %d: %r" % (round_ + 1, entries))
        items = h.menu_items(window)
        check(items.get(40011) and items[40011][0][1] == "&1 C:\\data\\first.ksw", "first recent item")
        check(items.get(40012) and items[40012][0][1].startswith("&2 C:\\pppp"), "second recent item: %r" % items.get(40012))
        h.close_window(window)
        saved = [h.reg_value("LRU File %d" % i) for i in range(4)]
        check(saved == paths + [""], "saved recent files after start %d: %r" % (round_ + 1, saved))


def underline_row_length(h, path, box):
    """The longest run of link-coloured pixels in one row of the caption (an underline spans the text)."""
    best = 0
    for row in h.pixels(path, box):
        run = longest = 0
        for r, g, b in row:
            if b > 150 and r < 160 and g < 100:
                run += 1
                longest = max(longest, run)
            else:
                run = 0
        best = max(best, longest)
    return best


def count_colour(h, path, box, colour, tolerance=40):
    return sum(1 for row in h.pixels(path, box) for p in row if all(abs(a - b) <= tolerance for a, b in zip(p, colour)))


def test_hyperlink(h):
    """Hovering underlines the link, leaving removes it within about 200 ms, a click reaches the web handler
    and the caption turns visited."""
    h.remove(WEB_TRACE)
    window = h.open_window()
    h.must("command", window, 40001)
    dialog = h.must("find-dialog", window, 10000)
    time.sleep(0.5)
    link = h.child(dialog, 1013)
    box = h.rect(link)
    h.must("mouse", box[0] - 40, box[3] + 30)
    time.sleep(0.4)
    plain = underline_row_length(h, h.screenshot("link-plain"), box)
    h.must("mouse", box[0] + 10, (box[1] + box[3]) // 2)
    time.sleep(0.3)
    hover = underline_row_length(h, h.screenshot("link-hover"), box)
    h.must("mouse", box[0] - 40, box[3] + 30)
    time.sleep(0.25)
    left = underline_row_length(h, h.screenshot("link-left"), box)
    check(hover > plain + 20 and left < hover - 20, "underline rows: plain %d, hover %d, after leaving %d"
          % (plain, hover, left))
    h.must("click", box[0] + 10, (box[1] + box[3]) // 2)
    for _ in range(50):
        if h.read(WEB_TRACE):
            break
        time.sleep(0.2)
    check(h.read(WEB_TRACE).strip() == "https://www.kestrowan.example/", "web handler got %r" % h.read(WEB_TRACE))
    h.must("mouse", box[0] - 40, box[3] + 30)
    # The caption is painted again when the window gets to it: a loaded machine may take a while.
    check(wait_until(lambda: count_colour(h, h.screenshot("link-visited"), box, (128, 0, 128)) > 20, 6),
          "visited colour")
    h.must("command", dialog, 1)
    h.must("wait-gone", dialog, 5000)
    h.close_window(window)


def wait_until(condition, seconds=20):
    end = time.time() + seconds
    while time.time() < end:
        if condition():
            return True
        time.sleep(0.25)
    return condition()


def temp_batches(h):
    temp = os.path.join(h.prefix, "drive_c", "users")
    found = []
    for root, _, files in os.walk(temp):
        found += [os.path.join(root, f) for f in files if f.lower().startswith("kun") and f.lower().endswith(".bat")]
    return found


def test_uninstall(h):
    """Uninstall: recorded shortcuts and group folder, program files and modules go, another program's .ksw
    stays, registry entries go, settings are not written again; the program and its folder (a name with
    "%" and blanks) go after it has ended, and the batch deletes itself. Hostile recorded values delete
    nothing; a gap in the shortcut values stops the loop."""
    folder = "C:\\kes 50%% off\\program %PATH%"
    os.makedirs(h.host_path(folder))
    shutil.copy(os.path.join(h.kes, "kesgui.exe"), h.host_path(folder + "\\kesgui.exe"))
    for module in h.args.modules:
        shutil.copy(module, h.host_path(folder + "\\" + os.path.basename(module)))
    shortcuts = ["C:\\shortcuts\\group\\Kestrowan %d.lnk" % i for i in range(3)]
    for name in ["README.TXT", "extra.dat"]:
        open(h.host_path(folder + "\\" + name), "w").write("x")
    os.makedirs(h.host_path("C:\\shortcuts\\group"))
    for path in shortcuts:
        open(h.host_path(path), "w").write("x")
    program = folder + "\\kesgui.exe"
    check(h.run_line('"%s" /hideregister' % program)[0] == 0, "registration")
    key = "HKCU\\Software\\Kestrowan"
    h.reg("add", key, "/v", "NumberOfDeleteWhenUninstall", "/d", "3", "/f")
    for i, path in enumerate(shortcuts):
        h.reg("add", key, "/v", "DeleteWhenUninstall%d" % i, "/d", path, "/f")
    h.reg("add", key, "/v", "RemoveDirWhenUninstall", "/d", "C:\\shortcuts\\group", "/f")
    h.reg("add", key, "/v", "KestrowanFile0", "/d", "extra.dat", "/f")
    h.reg("add", "HKCR\\.ksw", "/ve", "/d", "OtherApp", "/f")
    code, window = h.run_line('"%s" /UNINSTALL' % program)
    check(code == 0 and not window, "uninstall: exit %d, window %s" % (code, window))
    for path in shortcuts + [folder + "\\README.TXT", folder + "\\extra.dat"] + \
            [folder + "\\" + os.path.basename(m) for m in h.args.modules]:
        check(not os.path.exists(h.host_path(path)), "left after the uninstall: " + path)
    check(not os.path.exists(h.host_path("C:\\shortcuts\\group")), "the recorded group folder is left")
    check(h.reg_get("HKCR\\.ksw") == "OtherApp", "another program's .ksw: %r" % h.reg_get("HKCR\\.ksw"))
    check(h.reg_get("HKCR\\Kestrowan") is None, "the class key is left")
    check(h.reg_get(UNINSTALL_KEY, "DisplayName") is None, "the uninstall entry is left")
    check(h.reg_value("KestrowanUseRegistry") is None and h.reg_value("NumberOfDeleteWhenUninstall") is None,
          "settings after the uninstall")
    check(wait_until(lambda: not os.path.exists(h.host_path(folder))), "the program folder is left: %s"
          % (os.listdir(h.host_path(folder)) if os.path.exists(h.host_path(folder)) else ""))
    check(wait_until(lambda: not temp_batches(h)), "batch files left: %r" % temp_batches(h))
    # Hostile values and a gap: nothing outside the recorded shortcuts goes; after a missing value 1 the
    # loop stops; a folder that keeps other files survives the batch.
    folder = "C:\\kes second"
    os.makedirs(h.host_path(folder))
    shutil.copy(os.path.join(h.kes, "kesgui.exe"), h.host_path(folder + "\\kesgui.exe"))
    open(h.host_path(folder + "\\keep.txt"), "w").write("x")
    os.makedirs(h.host_path("C:\\victims"))
    victims = ["C:\\victim1.txt", "C:\\victims\\victim2.exe", "C:\\kes\\victim3.lnk", "C:\\victims\\b2.lnk"]
    for path in victims + ["C:\\victims\\b0.lnk"]:
        open(h.host_path(path), "w").write("x")
    h.reg("add", key, "/v", "NumberOfDeleteWhenUninstall", "/t", "REG_DWORD", "/d", "3", "/f")
    h.reg("add", key, "/v", "DeleteWhenUninstall0", "/d", "C:\\victims\\b0.lnk", "/f")
    h.reg("add", key, "/v", "DeleteWhenUninstall2", "/d", "C:\\victims\\b2.lnk", "/f")
    h.reg("add", key, "/v", "RemoveDirWhenUninstall", "/d", "victims", "/f")
    h.reg("add", key, "/v", "KestrowanFile0", "/d", "..\\victim1.txt", "/f")
    h.reg("add", key, "/v", "KestrowanFile1", "/d", "C:\\victims\\victim2.exe", "/f")
    h.reg("add", key, "/v", "KestrowanFile2", "/d", "..\\kes\\victim3.lnk", "/f")
    code, window = h.run_line('"%s\\kesgui.exe" /uninstall' % folder)
    check(code == 0 and not window, "second uninstall: exit %d, window %s" % (code, window))
    check(not os.path.exists(h.host_path("C:\\victims\\b0.lnk")), "recorded shortcut 0 is left")
    for path in victims:
        check(os.path.exists(h.host_path(path)), "deleted though not recorded as a shortcut: " + path)
    check(wait_until(lambda: not os.path.exists(h.host_path(folder + "\\kesgui.exe"))), "the second program is left")
    check(wait_until(lambda: not temp_batches(h)), "batch files left: %r" % temp_batches(h))
    check(os.path.exists(h.host_path(folder + "\\keep.txt")), "a folder with other files must survive")


def test_open_archive(h):
    """Opening an archive in the window: title and menu states, the same archive under another form of its
    path refused with the title unchanged, a damaged archive refused with the window still usable, close."""
    if not h.args.engine:
        return
    os.makedirs(h.host_path("C:\\kes\\open\\src"), exist_ok=True)
    for name in ("a.txt", "b.txt", "c.txt"):
        open(h.host_path("C:\\kes\\open\\src\\" + name), "w").write(name * 100)
    code, _ = h.run_line("C:\\kes\\kesgui.exe RunCommandLine cz C:\\kes\\open\\A.ksw C:\\kes\\open\\src\\*")
    check(code == 0, "creating the archive: exit %d" % code)
    open(h.host_path("C:\\kes\\open\\bad.ksw"), "wb").write(b"KSW damaged" + bytes(500))
    # A path longer than the engine takes is refused whole with "The name is too long.", never cut (its first
    # 260 characters name this other archive).
    cut = "C:\\kes\\long\\" + "d" * 200 + "\\" + "e" * 47
    os.makedirs(os.path.dirname(h.host_path(cut)), exist_ok=True)
    shutil.copy(h.host_path("C:\\kes\\open\\A.ksw"), h.host_path(cut))
    window = h.open_window("C:\\kes\\kesgui.exe " + cut + "e" * 53 + ".ksw")
    box = h.must("find-dialog", window, 10000)
    text = h.must("children", box)
    check("The name is too long." in text, "over-long path: %r" % text)
    # The box stays narrower than the screen (1024 pixels): the path is shortened in the middle.
    left, top, right, bottom = h.rect(box)
    check(right - left < 1024 and "..." in text and text.count("e" * 20) >= 1,
          "error box of a %d-character path: %d pixels wide, %r" % (len(cut) + 57, right - left, text))
    h.screenshot("long-path-error")
    h.must("command", box, 1)
    h.must("wait-gone", box, 5000)
    check(h.must("text", window) == "Kestrowan", "title after the over-long path: %r" % h.must("text", window))
    h.close_window(window)
    # The recent list offers the same archive under another form of its path, and the damaged one.
    h.reg("delete", "HKCU\\Software\\Kestrowan", "/f")
    h.reg("add", "HKCU\\Software\\Kestrowan", "/v", "LRU File 0", "/d", "C:\\kes\\OPEN\\..\\open\\a.KSW", "/f")
    h.reg("add", "HKCU\\Software\\Kestrowan", "/v", "LRU File 1", "/d", "C:\\kes\\open\\bad.ksw", "/f")
    window = h.open_window("C:\\kes\\kesgui.exe C:\\kes\\open\\A.ksw")
    title = "Kestrowan - C:\\kes\\open\\A.ksw"
    check(h.must("text", window) == title, "title after opening: %r" % h.must("text", window))
    items = h.menu_items(window)
    for command in (40008, 40095, 40004):
        check(items.get(command) and all("grey" not in flags for flags, _ in items[command]),
              "%d enabled with an archive open" % command)
    # The last version is shown, no file selected: extract on, version subset and file properties grey.
    check(items.get(40002) and all("grey" not in flags for flags, _ in items[40002]), "extract with a version shown")
    for command in (40053, 40093):
        check(all("grey" in flags for flags, _ in items.get(command, [])), "%d grey with no file selected" % command)
    # The last version is chosen: its three files, their CRC-32 in eight hex digits, the status line.
    listview, status = h.child(window, 31000), h.child(window, 32001)
    wait_until(lambda: h.must("lv-count", listview) == "3", 10)
    check(h.must("lv-count", listview) == "3", "rows of the version: %s" % h.must("lv-count", listview))
    names = sorted(h.must("lv-cell", listview, row, 0) for row in range(3))
    check(names == ["a.txt", "b.txt", "c.txt"], "file names: %r" % names)
    crc = h.must("lv-cell", listview, 0, 6)
    check(len(crc) == 8 and all(c in "0123456789abcdef" for c in crc), "CRC-32 cell: %r" % crc)
    check(h.must("text", status) == "3 files (1,500 bytes)", "status line: %r" % h.must("text", status))
    states = [h.must("lv-cell", listview, row, 7) for row in range(3)]
    check(states == ["New"] * 3, "status column of a first version: %r" % states)
    h.screenshot("open-archive")
    # The three files have one size: a click on the Size header sorts them by name within the tie, a second
    # click reverses the whole order, ties included.
    left, top, _, _ = h.rect(listview, "client")
    column_names = lambda: [h.must("lv-cell", listview, row, 0) for row in range(3)]
    for expected in (["a.txt", "b.txt", "c.txt"], ["c.txt", "b.txt", "a.txt"]):
        h.must("click", left + 262, top + 8)
        time.sleep(0.8)
        check(wait_until(lambda: column_names() == expected, 5), "after a Size click: %r" % column_names())
    # Type-ahead: typing "b" selects b.txt (the owner-data list asks the window to find it).
    h.must("foreground", window)
    h.must("click", left + 100, top + 150)  # below the rows: the list takes the focus, nothing selected
    time.sleep(0.5)
    h.must("key", 0x42)
    check(wait_until(lambda: h.must("text", status) == "1 file selected (500 bytes)", 5),
          "status after typing b: %r" % h.must("text", status))
    # Recent entry 2 is now "C:\\kes\\OPEN\\..\\open\\a.KSW", already open; then the damaged archive (its entry
    # moved up: a recent entry that failed to open is dropped) gives the engine's error. Each time the open
    # archive stays and the window answers.
    for expected, what in (("The file C:\\kes\\open\\A.ksw is already open", "second open"),
                           ("An error occured while opening file", "damaged archive")):
        h.must("command", window, 40012)
        box = h.must("find-dialog", window, 10000)
        text = h.must("children", box)
        check(expected in text, "%s: %r" % (what, text))
        h.must("command", box, 1)
        h.must("wait-gone", box, 5000)
        check(h.must("text", window) == title, "title after the %s: %r" % (what, h.must("text", window)))
    # Close, open again, close: no archive, Close grey.
    h.must("command", window, 40008)
    wait_until(lambda: h.must("text", window) == "Kestrowan", 10)
    check(h.must("text", window) == "Kestrowan", "title after closing: %r" % h.must("text", window))
    check(all("grey" in flags for flags, _ in h.menu_items(window).get(40008, [])), "Close grey after closing")
    h.close_window(window)


TESTS = [test_start_lines, test_archive_view, test_settings, test_uninstall, test_main_window, test_dialog_help,
         test_languages, test_recent_files, test_hyperlink, test_open_archive]
import gui_drag; TESTS.append(gui_drag.test_drag_out)  # noqa: E402,E702
import gui_rewrite; TESTS += gui_rewrite.TESTS  # noqa: E402,E702  inserting and deleting files and versions
import gui_add_version  # noqa: E402
gui_add_version.Failure = Failure
TESTS += gui_add_version.TESTS
import gui_base_folder; TESTS += gui_base_folder.TESTS  # noqa: E402,E702
import gui_writing; TESTS += gui_writing.TESTS  # noqa: E402,E702  progress bar and base folder of writes
import gui_menu_bar; TESTS += gui_menu_bar.TESTS  # noqa: E402,E702  access keys of the menu bar


sys.modules.setdefault("run_gui_tests", sys.modules[__name__])  # test modules import this one by name
import gui_archive_commands  # noqa: E402  (its tests take the Harness above)
TESTS += [gui_archive_commands.test_properties, gui_archive_commands.test_extraction,
          gui_archive_commands.test_zip_export_names, gui_archive_commands.test_typed_folders,
          gui_archive_commands.test_anchor_layout]
import gui_usage; TESTS += gui_usage.TESTS  # noqa: E402,E702  faults found in use: redraw, focus, leftovers
import gui_dialog_layout; TESTS += gui_dialog_layout.TESTS  # noqa: E402,E702  the resizable dialogs
import gui_view_state; TESTS += gui_view_state.TESTS  # noqa: E402,E702  the view after a change
import gui_view_commands; TESTS += gui_view_commands.TESTS  # noqa: E402,E702  keys and columns of the view

# The shards of `--shard K/N` (ctest's gui.window.1 .. gui.window.N, run at once): each runs in a process,
# Wine prefix, Xvfb display and --work folder of its own, its tests in the order of TESTS. Tests that share
# state stay together: a module's tests (gui_rewrite's shared window and archives, gui_archive_commands'
# archive and target folder, which gui_dialog_layout reuses). Every test of TESTS belongs to exactly one shard.
# Times (s): the "ok NAME T s" lines of one run of all tests after another on a loaded 8-core machine (758 s in
# all); rebalance with new figures when a shard grows well beyond the others.
SHARDS = [
    # 261: start_lines 23.7, archive_view 13.0, settings 24.2, uninstall 12.8, main_window 19.2, dialog_help 9.0,
    # languages 16.7, recent_files 11.6, hyperlink 10.9, open_archive 29.7; drag_out 21.0;
    # writing_with_base_folder 40.4, writing_one_name_once 9.5, writing_drag_with_base_folder 19.3;
    # view_mode_redraw 42.9, leftover_folders 4.8, leftover_folders_beside_a_running_add 19.6 (alone, on a busy
    # machine)
    # view_commands (measured alone on a loaded machine): type_names_by_extension 61.1, version_choice_columns 64.8
    [test_start_lines, test_archive_view, test_settings, test_uninstall, test_main_window, test_dialog_help,
     test_languages, test_recent_files, test_hyperlink, test_open_archive, gui_drag.test_drag_out]
    + gui_writing.TESTS + [gui_usage.test_view_mode_redraw, gui_usage.test_leftover_folders,
                           gui_usage.test_leftover_folders_beside_a_running_add]
    + [gui_view_commands.test_type_names_by_extension, gui_view_commands.test_version_choice_columns]
    # view_state_selection 88.1 (measured apart)
    + [gui_view_state.test_view_state_selection],
    # 235: rewrite_insert 35.0, rewrite_delete 44.9, rewrite_subset_append 43.5, rewrite_full_disk 16.3
    # (25.8 with its add); read_only_archive 24.5 (on a loaded machine);
    # add_versions 89.8; menu_bar_access_keys 5.3; close_during_add 53.4 (alone, on a busy machine);
    # close_during_large_xz_add about 30
    # view_commands: context_menu_keys 33.6, column_widths 60.8, version_row_activation 42.8,
    # folder_chooser_edit_box 32.1
    gui_rewrite.TESTS + gui_add_version.TESTS + gui_menu_bar.TESTS + [gui_usage.test_close_during_add,
                                                                   gui_usage.test_close_during_large_xz_add]
    + [gui_view_commands.test_context_menu_keys, gui_view_commands.test_column_widths,
       gui_view_commands.test_version_row_activation, gui_view_commands.test_folder_chooser_edit_box],
    # 249: base_folder 43.5, settings_round_trip 47.5 (39.5 before its LZHAM create), help_web_about 8.4,
    # settings_keep_saved_ratio 28.0 (alone); properties 59.3, extraction 56.7, typed_folders 36.8 (in its shard),
    # anchor_layout 9.6; resizable_dialogs 23.6;
    # file_properties_focus 68.8 (alone, on a busy machine);
    # view_state_unreadable_directory 25.0, view_state_language 69.3
    # (measured apart; they share nothing with view_state_selection)
    gui_base_folder.TESTS + [gui_archive_commands.test_properties, gui_archive_commands.test_extraction,
                             gui_archive_commands.test_zip_export_names, gui_archive_commands.test_typed_folders,
                             gui_archive_commands.test_anchor_layout] + gui_dialog_layout.TESTS
    + [gui_usage.test_file_properties_focus]
    + [gui_view_state.test_view_state_unreadable_directory, gui_view_state.test_view_state_language]
    # view_commands: base_folder_texts 36.6, checksum_archive_made_here 44.8
    + [gui_view_commands.test_base_folder_texts, gui_view_commands.test_checksum_archive_made_here],
]


def shard_tests(spec):
    """The tests of shard "K/N" in the order of TESTS; N must be the number of SHARDS."""
    try:
        k, n = (int(part) for part in spec.split("/"))
    except ValueError:
        raise SystemExit("--shard takes K/N, not %r" % spec)
    if n != len(SHARDS) or not 1 <= k <= n:
        raise SystemExit("--shard %s: there are %d shards (1/%d .. %d/%d)" % (spec, len(SHARDS), len(SHARDS),
                                                                            len(SHARDS), len(SHARDS)))
    placed = [test for shard in SHARDS for test in shard]
    unplaced = [t.__name__ for t in TESTS if t not in placed]
    twice = sorted({t.__name__ for t in placed if placed.count(t) > 1})
    strays = [t.__name__ for t in placed if t not in TESTS]
    if unplaced or twice or strays:
        raise SystemExit("SHARDS does not match TESTS: in no shard %s, in two shards %s, not in TESTS %s"
                         % (unplaced, twice, strays))
    return [test for test in TESTS if test in SHARDS[k - 1]]


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--kesgui", required=True)
    parser.add_argument("--driver", required=True)
    parser.add_argument("--help-standin", required=True)
    parser.add_argument("--drop-target", help="the drop target of the drag tests")
    parser.add_argument("--modules", nargs="*", default=[])
    parser.add_argument("--work", required=True)
    parser.add_argument("--engine", action="store_true", help="kesgui contains the engine")
    parser.add_argument("--source", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."),
                        help="the source tree (for samples/)")
    parser.add_argument("--only", help="run only the tests whose names contain this text")
    parser.add_argument("--shard", metavar="K/N", help="run only shard K of the N in SHARDS (each shard in a "
                                                        "process and --work folder of its own)")
    args = parser.parse_args()
    tests = TESTS
    if args.shard:
        tests = shard_tests(args.shard)
    harness = Harness(args)
    failures = []
    try:
        harness.start()
        for test in tests:
            if args.only and args.only not in test.__name__:
                continue
            started = time.time()
            log = os.path.join(harness.work, "wine-stderr.log")
            log_start = os.path.getsize(log) if os.path.exists(log) else 0
            # A test marked driver_per_action runs at the pace of a driver started for each action.
            harness.serve = os.environ.get("KESGUI_DRIVER_SERVE", "1") != "0" and \
                not getattr(test, "driver_per_action", False)
            try:
                test(harness)
                print("ok   %-20s %5.1f s" % (test.__name__[5:], time.time() - started), flush=True)
            except (Failure, subprocess.TimeoutExpired) as error:
                failures.append(test.__name__)
                print("FAIL %-20s %5.1f s: %s" % (test.__name__[5:], time.time() - started, error), flush=True)
                harness.screenshot("failed-" + test.__name__[5:])
                if os.path.exists(log):  # what Wine said meanwhile (a crash report, say)
                    with open(log, "rb") as f:
                        f.seek(log_start)
                        said = f.read().decode("utf-8", "replace").splitlines()
                    for line in said[-60:]:
                        print("     wine: " + line, flush=True)
                # A window left open would disturb the next test.
                subprocess.run([WINESERVER, "-k"], env=harness.env, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
                subprocess.run([WINESERVER, "-p30"], env=harness.env, stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    finally:
        harness.stop()
    print("screenshots in %s" % os.path.join(harness.work, "shots"))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
