"""Window tests of kesgui's resizable dialogs: each one grown, held at its first size when made smaller, and
brought back, its anchored controls and the size grip measured at every step."""
import sys
import time

# The runner (run_gui_tests.py, run as the main program) owns the failure type the harness catches.
check, wait_until = sys.modules["__main__"].check, sys.modules["__main__"].wait_until

GROWTH = (100, 60)  # pixels the dialogs are grown by (width, height)
UNIT = 4096


def _share(change, factor):
    """change * factor / 4096 rounded half away from zero, as the dialogs compute it."""
    product = change * factor
    return (abs(product) + UNIT // 2) // UNIT * (1 if product >= 0 else -1)


def _layout(h, dialog):
    """The rectangle of every control with an id, and the size grip's (None without one), in one driver call."""
    controls, grip = {}, None
    for line in h.must("children", dialog).splitlines():
        parts = line.split()
        if len(parts) < 7:
            continue
        rect = tuple(int(v) for v in parts[3:7])
        if parts[1].lower() == "scrollbar":
            grip = rect
        elif parts[2] not in ("0", "-1"):
            controls[int(parts[2])] = rect
    return controls, grip


def _check_grip(h, dialog, grip, when):
    client = h.rect(dialog, "client")
    check(grip is not None and grip[2] == client[2] and grip[3] == client[3],
          "%s: grip %r in client %r" % (when, grip, client))


def check_resizing(h, dialog, shares, name):
    """Grows the dialog by GROWTH: every control of `shares` ({id: (move x, move y, grow width, grow height)}
    in 1/4096 of the change) lands where its shares put it, the grip in the lower right corner (screenshot
    `name`-grown). Made smaller than at first, the dialog keeps its first size; back at that size every
    control stands where it stood."""
    time.sleep(0.3)
    h.screenshot(name)
    before, grip = _layout(h, dialog)
    _check_grip(h, dialog, grip, name)
    box = h.rect(dialog)
    width, height = box[2] - box[0], box[3] - box[1]
    dw, dh = GROWTH
    h.must("size", dialog, width + dw, height + dh)
    time.sleep(0.5)
    h.screenshot(name + "-grown")
    after, grip = _layout(h, dialog)
    _check_grip(h, dialog, grip, name + " grown")
    for control, (mx, my, gw, gh) in shares.items():
        check(control in before, "%s: no control %d" % (name, control))
        left, top, right, bottom = before[control]
        dx, dy = _share(dw, mx), _share(dh, my)
        expected = (left + dx, top + dy, right + dx + _share(dw, gw), bottom + dy + _share(dh, gh))
        check(after.get(control) == expected, "%s, control %d: %r, expected %r" % (name, control, after.get(control),
                                                                                  expected))
    h.must("size", dialog, width - 40, height - 30)
    smaller = h.rect(dialog)
    check((smaller[2] - smaller[0], smaller[3] - smaller[1]) == (width, height),
          "%s made smaller: %r, its first size %dx%d" % (name, smaller, width, height))
    h.must("size", dialog, width, height)
    wait_until(lambda: _layout(h, dialog)[0] == before, 2)
    back, grip = _layout(h, dialog)
    _check_grip(h, dialog, grip, name + " back")
    moved = {k: (before[k], back.get(k)) for k in before if back.get(k) != before[k]}
    check(not moved, "%s back to its size: %r" % (name, moved))


# The dialogs reached from an open archive: (name, command, title, anchored controls checked).
ARCHIVE_DIALOGS = [
    ("add-version", 40004, "Add a new version",
     {1135: (0, 0, 4096, 2560), 1136: (2048, 2560, 0, 0), 1029: (0, 2560, 4096, 1536), 1: (4096, 4096, 0, 0),
      2: (4096, 4096, 0, 0), 1105: (4096, 4096, 0, 0)}),
    ("version-properties", 40060, "Version properties",
     {1029: (0, 0, 4096, 4096), 1015: (0, 0, 4096, 0), 1: (4096, 4096, 0, 0), 2: (4096, 4096, 0, 0),
      1105: (4096, 4096, 0, 0)}),
    ("insert-files", 40095, "Insert several files in existing version",
     {1: (4096, 0, 0, 0), 1135: (0, 0, 4096, 2560), 1136: (2048, 2560, 0, 0), 1130: (0, 2560, 4096, 1536),
      1105: (2048, 4096, 0, 0)}),
]

# The short add dialogs and the renamed-file links (reached by drops in gui_add_version).
SHORT_ADD_SHARES = {1029: (0, 0, 4096, 4096), 1015: (0, 0, 4096, 0), 1: (4096, 4096, 0, 0), 2: (4096, 4096, 0, 0)}
LINK_SHARES = {1110: (0, 0, 2048, 2560), 1111: (2048, 0, 2048, 2560), 1114: (2048, 2048, 0, 0),
               1112: (0, 2560, 4096, 1536), 1: (4096, 4096, 0, 0), 2: (4096, 4096, 0, 0)}


def test_resizable_dialogs(h):
    """The add-version, version-properties and insert-files dialogs of an open archive resize by their
    tables, keep their first size as the smallest, and carry the size grip."""
    if not h.args.engine:
        return
    import gui_archive_commands as commands
    commands.make_archive(h)
    window = h.open_window("C:\\kes\\kesgui.exe " + commands.ARCHIVE)
    for name, command, title, shares in ARCHIVE_DIALOGS:
        commands.show_version(h, window, 2)
        h.must("command", window, command)
        dialog = h.must("wait-dialog", window, title)
        check_resizing(h, dialog, shares, "layout-" + name)
        h.must("command", dialog, 2)
        h.must("wait-gone", dialog, 5000)
    h.close_window(window)


TESTS = [test_resizable_dialogs]
