#!/usr/bin/env python3
"""Loads very large depth images into the real program through its file dialog (own Xvfb)
and reports, per image, the program's peak resident memory, how long its UI thread was on
the CPU for the load, and how the load ended.

    huge_load.py PROGRAM [WORKDIR]

The images are made once in WORKDIR (default /tmp/plx_huge) and kept: PNGs of 16384 x 16384
(16-bit RGBA, 8-bit grey: beyond the bound) and the largest the reader decodes (8192 x 8192
8-bit RGBA and grey, 4096 x 4096 16-bit RGBA), all small files of even colour.
"""
import os
import struct
import sys
import time
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                "tests", "app"))
import e2e_test  # noqa: E402  (the end-to-end tests' session: Xvfb, program, dialog)


def write_even_png(path, w, h, colour_type, bit_depth, pixel):
    """A PNG of w x h identical pixels (`pixel` is one pixel's bytes), streamed."""
    if os.path.exists(path):
        return
    row = b"\0" + pixel * w
    comp = zlib.compressobj(9)
    body = bytearray()
    for _ in range(h):
        body += comp.compress(row)
    body += comp.flush()

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    ihdr = struct.pack(">IIBBBBB", w, h, bit_depth, colour_type, 0, 0, 0)
    tmp = path + ".tmp"
    with open(tmp, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", bytes(body)) +
                chunk(b"IEND", b""))
    os.replace(tmp, path)


def main_thread_cpu_s(pid):
    with open("/proc/%d/task/%d/stat" % (pid, pid)) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def peak_rss_mib(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) / 1024.0
    return 0.0


def measure(program, path, label):
    s = e2e_test.Session(program)
    try:
        s.start()
        pid = s.proc.pid
        # The dialog, as the end-to-end tests open it; the clock starts at its Return.
        s.focus(s.wid)
        s.key("alt+e", "l")
        main = s.wid
        dialog = e2e_test.wait_for(lambda: [w for w in s.visible_windows() if w != main], 15)
        e2e_test.check(dialog, "no file dialog")
        s.focus(dialog[0])
        time.sleep(0.5)
        s.xdotool("type", "--delay", "20", path)
        time.sleep(0.3)
        cpu0 = main_thread_cpu_s(pid)
        t0 = time.monotonic()
        s.xdotool("key", "Return")

        # Refused: the failure message appears. Loaded: the load is logged, no message
        # comes, and the UI thread has stopped using the processor for a while.
        last_cpu, last_change = cpu0, t0
        outcome = "no outcome in 120 s"
        while time.monotonic() - t0 < 120:
            if s.find_window("距離画像読み込み"):
                outcome = "refused (failure message)"
                last_change = time.monotonic()
                break
            cpu_now = main_thread_cpu_s(pid)
            now = time.monotonic()
            if cpu_now != last_cpu:
                last_cpu, last_change = cpu_now, now
            if ("load depth-file : " + path in s.log() and now - last_change > 1.5 and
                    now - t0 > 2.0):
                outcome = "loaded"
                break
            time.sleep(0.02)
        wall = last_change - t0
        time.sleep(1.0)  # let the new view's first frame settle
        cpu = main_thread_cpu_s(pid) - cpu0
        alive = s.proc.poll() is None
        print("RESULT huge_load %s ui_cpu_s=%.2f wall_s=%.2f peak_rss_mib=%.0f outcome=%s%s" %
              (label, cpu, wall, peak_rss_mib(pid), outcome.replace(" ", "_"),
               "" if alive else " program_ended"))
        sys.stdout.flush()
    finally:
        s.close()


def main():
    program = os.path.abspath(sys.argv[1])
    work = sys.argv[2] if len(sys.argv) > 2 else "/tmp/plx_huge"
    os.makedirs(work, exist_ok=True)
    # Far beyond the reader's bound, then the largest pictures it decodes of each kind.
    cases = ((16384, 16384, 6, 16, b"\x80\x00\x40\x00\x20\x00\xff\xff", "rgba16"),
             (16384, 16384, 0, 8, b"\x80", "grey8"),
             (8192, 8192, 6, 8, b"\x80\x40\x20\xff", "rgba8"),
             (8192, 8192, 0, 8, b"\x80", "grey8"),
             (4096, 4096, 6, 16, b"\x80\x00\x40\x00\x20\x00\xff\xff", "rgba16"))
    for w, h, colour_type, depth, pixel, kind in cases:
        path = os.path.join(work, "%s_%dx%d.png" % (kind, w, h))
        write_even_png(path, w, h, colour_type, depth, pixel)
        measure(program, path, "%dx%d_%s" % (w, h, kind))


if __name__ == "__main__":
    main()
