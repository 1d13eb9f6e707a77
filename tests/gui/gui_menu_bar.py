"""The main window's menu bar as Wine draws it: every top-level menu shows its access key as an underline
that can be seen (an underline under a narrow letter shrinks to a dot and the caption looks cramped)."""
import sys
import time

_runner = sys.modules["__main__"]
TOP_MENUS = 5  # File, Version, View, Options, Help


def check(condition, message):
    _runner.check(condition, message)


def dark_runs(row, least):
    """The runs of dark pixels in a row that are at least `least` pixels long."""
    runs, run = [], 0
    for pixel in list(row) + [(255, 255, 255)]:
        if sum(pixel) < 300:
            run += 1
        else:
            if run >= least:
                runs.append(run)
            run = 0
    return runs


def test_menu_bar_access_keys(h):
    """In the band between the title bar and the client area, the lowest row holding horizontal strokes is
    the row of the access-key underlines: one of at least 3 pixels per top-level menu."""
    window = h.open_window()
    left, top, right, _ = h.rect(window)
    c_left, c_top, _, _ = h.rect(window, "client")
    time.sleep(0.3)
    shot = h.screenshot("menu-bar")
    band = h.pixels(shot, (c_left, max(top, c_top - 24), min(right, c_left + 400), c_top))
    rows = [dark_runs(row, 3) for row in band]
    lowest = max((i for i, runs in enumerate(rows) if runs), default=None)
    check(lowest is not None, "no menu bar text found")
    check(len(rows[lowest]) == TOP_MENUS, "access-key underlines of at least 3 pixels: %r (expected %d)"
          % (rows[lowest], TOP_MENUS))
    h.close_window(window)


TESTS = [test_menu_bar_access_keys]
