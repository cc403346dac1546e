#!/usr/bin/env python3
"""End-to-end tests of the real program under Xvfb, driven with xdotool.

    e2e_test.py PROGRAM SCENARIO

Each scenario copies PROGRAM into a fresh temporary folder (its settings and logs lie beside
it), starts its own Xvfb, runs the program as a user would, checks what the screen shows and
what the log says, and stops everything it started. Exit code 0 when the scenario passes.
"""
import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import zlib

TITLE = "遠近を明るさで表現した画像をランダムドットステレオグラムに変換するプログラム(試製0型)"
SCREEN_W, SCREEN_H = 1280, 1024


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def wait_for(predicate, timeout=20.0, step=0.1):
    end = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > end:
            return value
        time.sleep(step)


def write_png(path, w, h, pixel):
    rows = []
    for y in range(h):
        row = bytearray(b"\0")
        for x in range(w):
            r, g, b = pixel(x, y)
            row += bytes((r, g, b))
        rows.append(bytes(row))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(
            ">I", zlib.crc32(kind + data))

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(b"".join(rows))) + chunk(b"IEND", b""))


class Session:
    """One Xvfb, one temporary folder with a copy of the program, at most one program run."""

    def __init__(self, program):
        self.dir = tempfile.mkdtemp(prefix="plx_e2e_")
        self.program = os.path.join(self.dir, "plexidoscope")
        shutil.copy2(program, self.program)
        self.xvfb = None
        self.proc = None
        self.display = None
        self._start_xvfb()

    def _start_xvfb(self):
        read_fd, write_fd = os.pipe()
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "%dx%dx24" % (SCREEN_W, SCREEN_H),
             "-nolisten", "tcp"], pass_fds=(write_fd,), stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL)
        os.close(write_fd)
        number = b""
        with os.fdopen(read_fd, "rb") as r:
            while not number.endswith(b"\n"):
                ch = r.read(1)
                if not ch:
                    break
                number += ch
        check(number.strip(), "Xvfb did not start")
        self.display = ":" + number.decode().strip()
        self.env = dict(os.environ, DISPLAY=self.display)
        self.env.pop("QT_QPA_PLATFORM", None)
        self.env.setdefault("XDG_RUNTIME_DIR", self.dir)

    def close(self):
        if self.proc and self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        if self.xvfb:
            self.xvfb.terminate()
            try:
                self.xvfb.wait(10)
            except subprocess.TimeoutExpired:
                self.xvfb.kill()
                self.xvfb.wait()
        shutil.rmtree(self.dir, ignore_errors=True)

    # ---- the program ---------------------------------------------------------------
    def start(self, ini=None):
        if ini is not None:
            with open(os.path.join(self.dir, "plexidoscope.ini"), "w", newline="") as f:
                f.write(ini)
        self.proc = subprocess.Popen([self.program], cwd=self.dir, env=self.env,
                                     stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        self.wid = wait_for(lambda: self.find_window("ランダムドットステレオグラムに変換する"), 30)
        check(self.wid, "the main window did not appear")
        self.focus(self.wid)
        # The first stereogram is on screen once the client area is noise.
        check(wait_for(lambda: self.client_is_noise(), 20), "no stereogram on screen")

    def log(self):
        try:
            with open(os.path.join(self.dir, "plexidoscope0.log"), "rb") as f:
                return f.read().decode("utf-8", "replace")
        except FileNotFoundError:
            return ""

    # ---- X ---------------------------------------------------------------------------
    def xdotool(self, *args, check_rc=False):
        r = subprocess.run(["xdotool"] + list(args), env=self.env, capture_output=True,
                           text=True, timeout=30)
        if check_rc:
            check(r.returncode == 0, "xdotool %s failed: %s" % (args, r.stderr))
        return r.stdout

    def find_window(self, name):
        """A visible window whose name matches `name` (a regular expression)."""
        out = self.xdotool("search", "--onlyvisible", "--name", name).split()
        return out[0] if out else None

    def visible_windows(self):
        return self.xdotool("search", "--onlyvisible", "--pid", str(self.proc.pid)).split()

    def focus(self, wid):
        self.xdotool("windowfocus", "--sync", wid)

    def key(self, *keys):
        for k in keys:
            self.xdotool("key", "--clearmodifiers", k)
            time.sleep(0.15)

    def geometry(self, wid):
        r = subprocess.run(["xwininfo", "-id", wid], env=self.env, capture_output=True,
                           text=True, timeout=30)
        info = {}
        for line in r.stdout.splitlines():
            line = line.strip()
            for key in ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height"):
                if line.startswith(key + ":"):
                    info[key] = int(line.split(":")[1])
        check(len(info) == 4, "no geometry for window %s" % wid)
        return (info["Absolute upper-left X"], info["Absolute upper-left Y"], info["Width"],
                info["Height"])

    def screen(self):
        raw = subprocess.run(["import", "-window", "root", "-depth", "8", "rgb:-"],
                             env=self.env, capture_output=True, timeout=60).stdout
        check(len(raw) == SCREEN_W * SCREEN_H * 3, "screenshot failed")
        return raw

    def client(self, raw=None):
        """The client area as rows of grey levels, located below the menu bar."""
        raw = raw or self.screen()
        x0, y0, w, h = self.geometry(self.wid)

        def px(x, y):
            i = (y * SCREEN_W + x) * 3
            return raw[i], raw[i + 1], raw[i + 2]

        # The menu bar is light and mostly even; the stereogram below it is grey noise.
        top = None
        for y in range(y0, min(y0 + h, SCREEN_H)):
            row = [px(x, y) for x in range(x0, min(x0 + w, SCREEN_W))]
            grey = all(r == g == b for r, g, b in row)
            # A row of dots has no dominant level (and repeats after 58 to 100 pixels, so
            # it holds a few dozen levels); the menu bar is mostly its background colour.
            common = max(row.count(p) for p in set(row))
            if grey and len(set(row)) > 24 and common < 0.2 * len(row):
                top = y
                break
        if top is None:
            return None, 0, (x0, y0, w, h)
        rows = []
        for y in range(top, min(y0 + h, SCREEN_H)):
            i = (y * SCREEN_W + x0) * 3
            rows.append(bytes(raw[i:i + w * 3:3]))
        return rows, top - y0, (x0, y0, w, h)

    def client_is_noise(self):
        rows, _, _ = self.client()
        return rows is not None and len(rows) > 100


def repeat_fraction(row, x_from, x_to, sep):
    hits = total = 0
    for x in range(max(x_from, sep), x_to):
        total += 1
        hits += row[x] == row[x - sep]
    return hits / total if total else 0.0


def check_bowl(rows, inverted):
    """The built-in map: dark centre, bright corners. Inverted, the centre repeats at 58
    pixels and the corners at 76; normal, the centre at 100 and the corners at 76."""
    h, w = len(rows), len(rows[0])
    centre = rows[h // 2 - 1]
    sep_centre = 58 if inverted else 100
    f = repeat_fraction(centre, w // 2 - 30, w // 2 + 30, sep_centre)
    check(f > 0.9, "centre does not repeat at %d (%.2f)" % (sep_centre, f))
    other = 100 if inverted else 58
    check(repeat_fraction(centre, w // 2 - 30, w // 2 + 30, other) < 0.2,
          "centre repeats at %d as well" % other)
    for row in (rows[0], rows[h - 1]):
        f = repeat_fraction(row, w - 40, w, 76)
        check(f > 0.9, "corner does not repeat at 76 (%.2f)" % f)


# ---- scenarios -----------------------------------------------------------------------

def scenario_startup(s):
    """No settings file: title, menu, 960 x 640, the inverted bowl, the start lines."""
    s.start()
    x0, y0, w, h = s.geometry(s.wid)
    check((w, h) == (960, 640), "outer size %dx%d, not 960x640" % (w, h))
    name = s.xdotool("getwindowname", s.wid).strip()
    check(name == TITLE, "title is %r" % name)
    rows, menu_h, _ = s.client()
    check(15 <= menu_h <= 60, "no menu bar above the client area (%d)" % menu_h)
    check(len(rows) == 640 - menu_h, "client height %d" % len(rows))
    raw = s.screen()
    bar = [raw[((y0 + menu_h // 2) * SCREEN_W + x) * 3] for x in range(x0, x0 + w)]
    common = max(set(bar), key=bar.count)
    check(bar.count(common) > 0.6 * len(bar) and common > 150, "menu bar not drawn")
    # Its texts are there: dark pixels at the left, where the menu titles sit.
    check(min(bar[:200]) < 100, "no menu titles")
    check_bowl(rows, inverted=True)
    log = s.log()
    check("***** Application start." in log, "no start line")
    check("ini-file path=" + os.path.join(s.dir, "plexidoscope.ini") in log, "no ini line")


def scenario_settings(s):
    """REVERCE=1 and 1024 x 768: that outer size and the normal mode."""
    s.start("[VIEW]\r\nWIDTH=1024\r\nHEIGHT=768\r\n[DEPTH]\r\nREVERCE=1\r\n")
    _, _, w, h = s.geometry(s.wid)
    check((w, h) == (1024, 768), "outer size %dx%d, not 1024x768" % (w, h))
    rows, _, _ = s.client()
    check_bowl(rows, inverted=False)


def scenario_about(s):
    """Alt+? and Alt+/ open the About box; Esc closes it."""
    s.start()
    for combo in ("alt+question", "alt+slash"):
        s.focus(s.wid)
        s.key(combo)
        about = wait_for(lambda: s.find_window("バージョン情報 Plexidoscope"), 10)
        check(about, "%s did not open the About box" % combo)
        s.focus(about)
        s.key("Escape")
        check(wait_for(lambda: not s.find_window("バージョン情報 Plexidoscope"), 10),
              "Esc did not close the About box")
    check(s.proc.poll() is None, "the program ended")


def scenario_keys_and_recreate(s):
    """F3 and F4 change nothing; the recreate command gives new dots, same structure."""
    s.start()
    before, _, _ = s.client()
    s.key("F3", "F4")
    time.sleep(0.6)
    after, _, _ = s.client()
    check(after == before, "F3/F4 changed the picture")

    s.focus(s.wid)
    s.key("alt+e", "n")
    changed = wait_for(lambda: (lambda r: r if r[0] != before else None)(s.client()), 10)
    check(changed, "recreate gave no new picture")
    rows = changed[0]
    differing = sum(a != b for ra, rb in zip(rows, before) for a, b in zip(ra, rb))
    check(differing > 0.9 * len(rows) * len(rows[0]), "too few new dots")
    check_bowl(rows, inverted=True)


def open_in_dialog(s, path):
    s.focus(s.wid)
    s.key("alt+e", "l")
    main = s.wid
    dialog = wait_for(lambda: [w for w in s.visible_windows() if w != main], 15)
    check(dialog, "no file dialog")
    s.focus(dialog[0])
    time.sleep(0.5)
    s.xdotool("type", "--delay", "20", path)
    s.key("Return")


def scenario_load(s):
    """A 300 x 200 PNG through the file dialog gives a 300 x 256 client area."""
    png = os.path.join(s.dir, "depth300x200.png")
    write_png(png, 300, 200, lambda x, y: (255, 255, 255) if 100 <= x < 200 and 50 <= y < 150
              else (0, 0, 0))
    s.start()
    _, menu_h, _ = s.client()
    open_in_dialog(s, png)

    def resized():
        _, _, w, h = s.geometry(s.wid)
        return (w, h) == (300, 256 + menu_h)
    check(wait_for(resized, 20), "window is %s" % (s.geometry(s.wid),))
    rows = wait_for(lambda: (lambda r: r[0] if r[0] and len(r[0]) == 256 else None)(s.client()),
                    10)
    check(rows, "no 256-row client area")
    # Black (far) is the inverted mode's 58, the bright square 76. The window takes its new
    # size before the new stereogram is drawn into it: on a loaded machine the first frame
    # of 256 rows may still show the last picture, so frames are read until one repeats.
    def redrawn():
        r = s.client()[0]
        return r if r and len(r) == 256 and repeat_fraction(r[10], 150, 300, 58) > 0.9 else None
    rows = wait_for(redrawn, 10) or rows
    check(repeat_fraction(rows[10], 150, 300, 58) > 0.9, "black part does not repeat at 58")
    check(repeat_fraction(rows[100], 160, 200, 76) > 0.9, "square does not repeat at 76")
    check("load depth-file : " + png in s.log(), "load not logged")


def scenario_load_beyond_screen(s):
    """A 2048 x 2048 image on a 1280 x 1024 screen: the program goes on showing a
    stereogram of whatever size the window could take, and ends normally."""
    png = os.path.join(s.dir, "depth2048.png")
    write_png(png, 2048, 2048, lambda x, y: ((x // 8) % 256,) * 3)
    s.start()
    open_in_dialog(s, png)
    check(wait_for(lambda: "load depth-file : " + png in s.log(), 20), "load not logged")
    time.sleep(1.0)
    check(s.proc.poll() is None, "the program ended")
    check(wait_for(lambda: s.client_is_noise(), 20), "no stereogram after the load")
    s.focus(s.wid)
    s.key("alt+f", "x")
    try:
        rc = s.proc.wait(15)
    except subprocess.TimeoutExpired:
        raise Failure("the program did not end")
    check(rc == 0, "exit code %d" % rc)


def scenario_bad_file(s):
    """A text file gives the failure message and the old stereogram stays."""
    text = os.path.join(s.dir, "notes.txt")
    with open(text, "w") as f:
        f.write("not a picture\n")
    s.start()
    before, _, _ = s.client()
    geometry = s.geometry(s.wid)
    open_in_dialog(s, text)
    box = wait_for(lambda: s.find_window("距離画像読み込み"), 15)
    check(box, "no failure message")
    s.focus(box)
    s.key("Return")
    check(wait_for(lambda: not s.find_window("距離画像読み込み"), 10), "message box stayed")
    check(s.geometry(s.wid) == geometry, "window changed size")
    after, _, _ = s.client()
    check(after == before, "the old stereogram did not stay")


def scenario_exit(s):
    """The exit command ends the program with 0 and the end line."""
    s.start()
    s.focus(s.wid)
    s.key("alt+f", "x")
    try:
        rc = s.proc.wait(15)
    except subprocess.TimeoutExpired:
        raise Failure("the program did not end")
    check(rc == 0, "exit code %d" % rc)
    lines = [l for l in s.log().split("\r\n") if l]
    check(lines and lines[-1].endswith(" ***** Application end."), "last line %r" % lines[-1:])


def send_delete_window(display, wid):
    """What a desktop's close button does: a WM_DELETE_WINDOW client message to the window
    (xdotool's windowclose would destroy the X window instead, which no user can do)."""
    import ctypes
    xlib = ctypes.CDLL("libX11.so.6")
    xlib.XOpenDisplay.restype = ctypes.c_void_p
    xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
    xlib.XInternAtom.restype = ctypes.c_ulong
    xlib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    xlib.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                                ctypes.c_void_p]
    xlib.XFlush.argtypes = [ctypes.c_void_p]
    xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]

    class ClientMessage(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong),
                    ("send_event", ctypes.c_int), ("display", ctypes.c_void_p),
                    ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                    ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]

    class Event(ctypes.Union):  # XEvent: 24 longs
        _fields_ = [("xclient", ClientMessage), ("pad", ctypes.c_long * 24)]

    dpy = xlib.XOpenDisplay(display.encode())
    check(dpy, "cannot open display %s" % display)
    try:
        ev = Event()
        ev.xclient.type = 33  # ClientMessage
        ev.xclient.window = int(wid)
        ev.xclient.message_type = xlib.XInternAtom(dpy, b"WM_PROTOCOLS", 0)
        ev.xclient.format = 32
        ev.xclient.data[0] = xlib.XInternAtom(dpy, b"WM_DELETE_WINDOW", 0)
        ev.xclient.data[1] = 0  # CurrentTime
        check(xlib.XSendEvent(dpy, int(wid), 0, 0, ctypes.byref(ev)) != 0, "XSendEvent failed")
        xlib.XFlush(dpy)
    finally:
        xlib.XCloseDisplay(dpy)


def scenario_close_request(s):
    """The window manager's close request ends the program with 0 and the end line."""
    s.start()
    send_delete_window(s.display, s.wid)
    try:
        rc = s.proc.wait(15)
    except subprocess.TimeoutExpired:
        raise Failure("the program did not end on WM_DELETE_WINDOW")
    check(rc == 0, "exit code %d" % rc)
    lines = [l for l in s.log().split("\r\n") if l]
    check(lines and lines[-1].endswith(" ***** Application end."), "last line %r" % lines[-1:])


def scenario_no_display(s):
    """Without a display the window cannot be made: exit code 1 and the reason on stderr."""
    env = dict(s.env)
    env.pop("DISPLAY", None)
    env.pop("WAYLAND_DISPLAY", None)
    r = subprocess.run([s.program], cwd=s.dir, env=env, capture_output=True, timeout=60)
    err = r.stderr.decode("utf-8", "replace")
    check(r.returncode == 1, "exit code %d" % r.returncode)
    check("main window cannot be created" in err, "stderr says %r" % err[-300:])


SCENARIOS = {name[len("scenario_"):]: f for name, f in globals().items()
             if name.startswith("scenario_")}


def main():
    if len(sys.argv) != 3 or sys.argv[2] not in SCENARIOS:
        print("usage: e2e_test.py PROGRAM {%s}" % ",".join(SCENARIOS), file=sys.stderr)
        return 2
    s = Session(sys.argv[1])
    try:
        SCENARIOS[sys.argv[2]](s)
    except Failure as e:
        print("FAILED %s: %s" % (sys.argv[2], e), file=sys.stderr)
        if s.proc:
            print("log:\n" + s.log(), file=sys.stderr)
        return 1
    finally:
        s.close()
    print("passed", sys.argv[2])
    return 0


if __name__ == "__main__":
    sys.exit(main())
