#!/usr/bin/env python3
"""The image seeds whose bytes matter field by field: BMP of every depth, compression and
header that the reader takes, GIF with local palettes and interlace, ASCII and 16-bit PNM,
16-bit PNG with a colour key, JPEG with restart markers or progressive scans. Each seed
is written here from its fields (Python's standard library; the JPEG ones by libjpeg's
cjpeg), together with the claims its name makes and, where the file is lossless, the
picture it must decode to.

  make_seeds.py write [FOLDER]           writes the seeds (default: fuzz/image/corpus)
  make_seeds.py check FOLDER EXPECTED    checks the seeds in FOLDER say what their names
                                         claim, and writes the pictures they must decode to
                                         into EXPECTED (NAME.pam) for check_seeds
"""

import os
import random
import struct
import subprocess
import sys
import zlib

sys.dont_write_bytecode = True  # no cache folder beside the committed scripts
import seed_headers  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(HERE, "..", "image", "corpus")


class Seed:
    """A file's bytes, what its header must say, and its picture (rows of 0xAARRGGBB, top
    row first) when the format keeps every pixel, with the difference a channel that
    readers' widening of its samples may make."""

    def __init__(self, name, data, claims, picture=None, tolerance=1):
        self.name, self.data, self.claims = name, data, set(claims)
        self.picture, self.tolerance = picture, tolerance


def scaled(v, maxval):
    return (v * 255 + maxval // 2) // maxval


def opaque(rgb):
    return 0xFF000000 | rgb


def palette_of(count, seed):
    rng = random.Random(seed)
    return [rng.randrange(1 << 24) for _ in range(count)]


# ---- BMP --------------------------------------------------------------------------------

BI_RGB, BI_RLE8, BI_RLE4, BI_BITFIELDS = 0, 1, 2, 3


def bmp_file(info, palette, pixels):
    offset = 14 + len(info) + len(palette)
    return b"BM" + struct.pack("<IHHI", offset + len(pixels), 0, 0, offset) + info + palette + pixels


def info_header(size, w, h, bits, compression, image_size, colours=0, masks=None):
    """A BITMAPINFOHEADER (40 bytes), or its V4 (108) or V5 (124) extensions with the
    four channel masks and the sRGB colour space."""
    b = struct.pack("<IiiHHIIiiII", size, w, h, 1, bits, compression, image_size, 2835, 2835,
                    colours, 0)
    if size >= 108:
        b += struct.pack("<4I", *(masks or (0, 0, 0, 0)))
        b += struct.pack("<I", 0x73524742) + bytes(36 + 12)  # "sRGB": no end points, gamma
    if size >= 124:
        b += struct.pack("<4I", 4, 0, 0, 0)  # picture intent, no profile
    return b


def bgr0(palette):
    return b"".join(struct.pack("<I", c) for c in palette)


def pad4(row):
    return row + bytes(-len(row) % 4)


def packed_rows(indices, w, h, bits):
    """Rows of palette indices packed at `bits` a pixel, bottom row first, each padded."""
    out = b""
    for y in reversed(range(h)):
        acc, n, row = 0, 0, bytearray()
        for x in range(w):
            acc = (acc << bits) | indices[y * w + x]
            n += bits
            if n == 8:
                row.append(acc)
                acc, n = 0, 0
        if n:
            row.append(acc << (8 - n))
        out += pad4(bytes(row))
    return out


def indexed_picture(indices, w, h, palette):
    return [[opaque(palette[indices[y * w + x]]) for x in range(w)] for y in range(h)]


def rle(program, w, h, bits):
    """Encodes a list of operations as BI_RLE8 (bits 8) or BI_RLE4 (bits 4) and works out
    the indices they leave: ('run', n, a, b) n pixels alternating a and b (RLE4; RLE8
    takes a), ('abs', [indices]), ('eol',), ('delta', dx, dy), ('eob',). Rows are counted
    from the bottom, as the file stores them; pixels no operation reaches keep index 0."""
    data, grid = bytearray(), [0] * (w * h)
    x, y = 0, 0  # y from the bottom

    def put(index):
        nonlocal x
        assert x < w and y < h, "an operation runs past the picture"
        grid[(h - 1 - y) * w + x] = index
        x += 1

    for op in program:
        if op[0] == "run":
            n, a, b = op[1], op[2], op[3]
            data += bytes([n, a if bits == 8 else (a << 4) | b])
            for i in range(n):
                put(a if bits == 8 or i % 2 == 0 else b)
        elif op[0] == "abs":
            values = op[1]
            assert len(values) >= 3
            if bits == 8:
                body = bytes(values)
            else:
                nibbles = values + [0] * (len(values) % 2)
                body = bytes((nibbles[i] << 4) | nibbles[i + 1] for i in range(0, len(nibbles), 2))
            data += bytes([0, len(values)]) + body + bytes(len(body) % 2)  # to a word boundary
            for v in values:
                put(v)
        elif op[0] == "eol":
            data += b"\x00\x00"
            x, y = 0, y + 1
        elif op[0] == "delta":
            data += bytes([0, 2, op[1], op[2]])
            x, y = x + op[1], y + op[2]
        elif op[0] == "eob":
            data += b"\x00\x01"
    return bytes(data), grid


def channel(value, mask):
    """The channel that `mask` picks out of `value`, widened to 8 bits."""
    if mask == 0:
        return None
    shift = (mask & -mask).bit_length() - 1
    top = mask >> shift
    return scaled((value & mask) >> shift, top)


def masked_argb(value, masks):
    r, g, b, a = (channel(value, m) for m in masks)
    return ((0xFF if a is None else a) << 24) | (r << 16) | (g << 8) | b


def bmp_seeds():
    seeds = []

    # 4 bits a pixel, uncompressed; an odd width leaves half a byte in every row.
    pal = palette_of(16, 4)
    w, h = 7, 5
    idx = [(x * 3 + y * 5) % 16 for y in range(h) for x in range(w)]
    seeds.append(Seed("bmp-4.bmp", bmp_file(info_header(40, w, h, 4, BI_RGB, 0, 16), bgr0(pal),
                                           packed_rows(idx, w, h, 4)),
                      {"bmp", "header=40", "bits=4", "rgb"}, indexed_picture(idx, w, h, pal)))

    # The old OS/2 core header: 16-bit sizes, palette entries of three bytes.
    core = struct.pack("<IHHHH", 12, w, h, 1, 4)
    seeds.append(Seed("bmp-4-core-header.bmp",
                      bmp_file(core, b"".join(struct.pack("<I", c)[:3] for c in pal),
                               packed_rows(idx, w, h, 4)),
                      {"bmp", "header=12", "bits=4"}, indexed_picture(idx, w, h, pal)))

    # RLE8: runs, absolute runs of odd and even length (odd ones padded), a row ended early,
    # a jump over a whole row and into the next, and the picture ended before its top rows.
    pal = palette_of(16, 8)
    w, h = 13, 9
    program = [("run", 5, 3, 0), ("abs", [1, 2, 3, 4, 5]), ("run", 3, 7, 0), ("eol",),
               ("abs", [9, 8, 7]), ("run", 10, 2, 0), ("eol",),
               ("run", 4, 5, 0), ("eol",),
               ("delta", 3, 1), ("run", 6, 6, 0), ("eol",),
               ("abs", [10, 11, 12, 13]), ("run", 9, 14, 0), ("eol",),
               ("run", 13, 1, 0), ("eol",), ("eob",)]
    data, idx = rle(program, w, h, 8)
    seeds.append(Seed("bmp-rle8.bmp", bmp_file(info_header(40, w, h, 8, BI_RLE8, len(data), 16),
                                               bgr0(pal), data),
                      {"bmp", "bits=8", "rle8", "rle:abs-odd", "rle:abs-even", "rle:delta",
                       "rle:eol", "rle:eob"}, indexed_picture(idx, w, h, pal)))

    # RLE4: runs of two alternating colours, absolute runs whose nibbles fill an odd and an
    # even number of bytes, a jump over two rows, an early end.
    w, h = 11, 7
    program = [("run", 5, 3, 9), ("abs", [1, 2, 3, 4, 5]), ("run", 1, 7, 0), ("eol",),
               ("abs", [10, 11, 12]), ("run", 8, 6, 6), ("eol",),
               ("delta", 2, 2), ("run", 4, 13, 14), ("eol",),
               ("abs", [1, 2, 3, 4, 5, 6, 7]), ("run", 4, 15, 0), ("eol",), ("eob",)]
    data, idx = rle(program, w, h, 4)
    seeds.append(Seed("bmp-rle4.bmp", bmp_file(info_header(40, w, h, 4, BI_RLE4, len(data), 16),
                                               bgr0(pal), data),
                      {"bmp", "bits=4", "rle4", "rle:abs-odd", "rle:abs-even", "rle:delta",
                       "rle:eol", "rle:eob"}, indexed_picture(idx, w, h, pal)))

    # Direct colour: each pixel a little-endian word whose masks say where the channels are.
    def direct(name, w, h, bits, compression, masks, header=40, top_down=False, claims=()):
        rng = random.Random(name)
        values = [rng.randrange(1 << bits) for _ in range(w * h)]
        values[0], values[1] = 0, (1 << bits) - 1  # every channel at zero and at its top
        if bits == 16 and compression == BI_RGB:
            values = [v & 0x7FFF for v in values]  # the unused top bit is set only by damage
        rows = b""
        for y in (range(h) if top_down else reversed(range(h))):
            rows += pad4(b"".join(struct.pack("<H" if bits == 16 else "<I", values[y * w + x])
                                  for x in range(w)))
        extra = b""
        if header == 40 and compression == BI_BITFIELDS:
            extra = struct.pack("<3I", *masks[:3])
        info = info_header(header, w, -h if top_down else h, bits, compression, len(rows),
                           masks=masks)
        picture = [[masked_argb(values[y * w + x], masks) for x in range(w)]
                   for y in range(h)]
        # A channel of n bits widened by shifting (as Qt's reader does) falls short of the
        # exact value by less than 2^(8 - n).
        narrowest = min(bin(m).count("1") for m in masks if m)
        return Seed(name, bmp_file(info + extra, b"", rows),
                    {"bmp", "bits=%d" % bits, "header=%d" % header,
                     "bitfields" if compression == BI_BITFIELDS else "rgb"} | set(claims),
                    picture, max(1, (1 << max(0, 8 - narrowest)) - 1))

    seeds.append(direct("bmp-16.bmp", 5, 4, 16, BI_RGB, (0x7C00, 0x03E0, 0x001F, 0)))
    seeds.append(direct("bmp-16-bitfields-565.bmp", 6, 3, 16, BI_BITFIELDS,
                        (0xF800, 0x07E0, 0x001F, 0), claims={"masks"}))
    seeds.append(direct("bmp-16-bitfields-4444-alpha-v5.bmp", 5, 3, 16, BI_BITFIELDS,
                        (0x0F00, 0x00F0, 0x000F, 0xF000), header=124, claims={"masks", "alpha"}))
    seeds.append(direct("bmp-32.bmp", 5, 4, 32, BI_RGB, (0xFF0000, 0xFF00, 0xFF, 0)))
    seeds.append(direct("bmp-32-bitfields.bmp", 4, 3, 32, BI_BITFIELDS,
                        (0x0000FF00, 0x00FF0000, 0xFF000000, 0), claims={"masks"}))
    seeds.append(direct("bmp-32-bitfields-alpha-v4-top-down.bmp", 4, 3, 32, BI_BITFIELDS,
                        (0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000), header=108,
                        top_down=True, claims={"masks", "alpha", "top-down"}))
    return seeds


# ---- GIF --------------------------------------------------------------------------------


def lzw(indices, min_size):
    """GIF's variable-length LZW, codes packed from the low bit, with a clear code first and
    whenever the table is full, in sub-blocks of up to 255 bytes."""
    clear, end = 1 << min_size, (1 << min_size) + 1
    bits = bytearray()  # one entry a bit, packed at the end

    def emit(code, size):
        bits.extend((code >> i) & 1 for i in range(size))

    def reset():
        return {bytes([i]): i for i in range(clear)}, end + 1, min_size + 1

    table, next_code, size = reset()
    emit(clear, size)
    word = b""
    for k in indices:
        grown = word + bytes([k])
        if grown in table:
            word = grown
            continue
        emit(table[word], size)
        table[grown] = next_code
        next_code += 1
        # The decoder adds each entry one code later: it widens after reading this one.
        if next_code - 1 == 1 << size and size < 12:
            size += 1
        if next_code == 4096:
            emit(clear, size)
            table, next_code, size = reset()
        word = bytes([k])
    emit(table[word], size)
    emit(end, size)
    packed = bytes(sum(bits[i + j] << j for j in range(8) if i + j < len(bits))
                   for i in range(0, len(bits), 8))
    blocks = b"".join(bytes([len(packed[i:i + 255])]) + packed[i:i + 255]
                      for i in range(0, len(packed), 255))
    return bytes([min_size]) + blocks + b"\x00"


def colour_table(palette):
    size = max(2, 1 << (len(palette) - 1).bit_length())
    table = b"".join(struct.pack(">I", c)[1:] for c in palette + [0] * (size - len(palette)))
    return table, size.bit_length() - 2  # the field holds log2(size) - 1


def gif_file(w, h, frame_palette, indices, global_palette=None, interlaced=False,
             transparent=None, version=b"GIF89a"):
    """One frame covering the screen, with a local palette; a global one when given."""
    flags = 0
    screen = b""
    if global_palette:
        screen, bits = colour_table(global_palette)
        flags = 0x80 | (bits << 4) | bits
    out = version + struct.pack("<HHBBB", w, h, flags, 0, 0) + screen
    if transparent is not None:
        out += b"\x21\xF9\x04" + struct.pack("<BHB", 1, 0, transparent) + b"\x00"
    table, bits = colour_table(frame_palette)
    order = list(range(h))
    if interlaced:  # rows 0, 8, ...; 4, 12, ...; 2, 6, ...; 1, 3, ...
        order = [y for start, step in ((0, 8), (4, 8), (2, 4), (1, 2))
                 for y in range(start, h, step)]
    stored = [indices[y * w + x] for y in order for x in range(w)]
    out += b"\x2C" + struct.pack("<HHHHB", 0, 0, w, h, 0x80 | (0x40 if interlaced else 0) | bits)
    out += table + lzw(stored, max(2, (len(table) // 3 - 1).bit_length())) + b"\x3B"
    return out


def gif_seeds():
    seeds = []
    # Interlaced, 11 rows: every one of the four passes holds rows. The local palette differs
    # from the global one, so a reader that took the wrong one gives other colours.
    w, h = 13, 11
    local, screen = palette_of(8, 20), palette_of(8, 21)
    idx = [(x + 2 * y) % 8 for y in range(h) for x in range(w)]
    seeds.append(Seed("gif-local-palette-interlaced.gif",
                      gif_file(w, h, local, idx, global_palette=screen, interlaced=True),
                      {"gif", "global-palette", "local-palette", "interlaced", "lzw:sound"},
                      indexed_picture(idx, w, h, local)))
    # A local palette and no global one, with a transparent entry; enough random pixels
    # that the code table fills and is cleared in mid-stream.
    w, h = 128, 64
    local = palette_of(32, 22)
    rng = random.Random(23)
    idx = [rng.randrange(32) for _ in range(w * h)]
    picture = [[0 if i == 5 else opaque(local[i]) for i in idx[y * w:(y + 1) * w]] for y in range(h)]
    seeds.append(Seed("gif-local-palette-only.gif",
                      gif_file(w, h, local, idx, transparent=5),
                      {"gif", "local-palette", "no-global-palette", "transparent",
                       "lzw:sound", "lzw:cleared-at-12-bits"}, picture))
    return seeds


# ---- PNM --------------------------------------------------------------------------------


def pnm_seeds():
    seeds = []
    # P1: ones are black; any white space between the digits, comments in the header. (The
    # format lets digits stand with none between them, which Qt's reader refuses.)
    w, h = 10, 3
    bits = [(x * y + x) % 3 == 0 for y in range(h) for x in range(w)]
    rows = ["".join("1" if bits[y * w + x] else "0" for x in range(w)) for y in range(h)]
    text = "P1\n# comment\n%d %d\n%s\n%s\r\n%s\n" % (
        w, h, " ".join(rows[0]), "\t".join(rows[1][:5]) + "\n" + " ".join(rows[1][5:]),
        "  ".join(rows[2]))
    seeds.append(Seed("pnm-p1.pbm", text.encode(), {"pnm", "P1"},
                      [[opaque(0 if bits[y * w + x] else 0xFFFFFF) for x in range(w)]
                       for y in range(h)]))

    def pnm(name, magic, w, h, maxval, channels):
        rng = random.Random(name)
        samples = [rng.randrange(maxval + 1) for _ in range(w * h * channels)]
        samples[:channels] = [0] * channels
        samples[channels:2 * channels] = [maxval] * channels
        head = "P%d\n%d %d\n%d\n" % (magic, w, h, maxval)
        if magic in (2, 3):
            lines = [" ".join(str(s) for s in samples[i:i + 12]) for i in range(0, len(samples), 12)]
            body = ("\n".join(lines) + "\n").encode()
        else:
            body = b"".join(struct.pack(">H" if maxval > 255 else "B", s) for s in samples)
        picture = []
        for y in range(h):
            row = []
            for x in range(w):
                s = [scaled(v, maxval) for v in samples[(y * w + x) * channels:][:channels]]
                r, g, b = s * 3 if channels == 1 else s
                row.append(opaque((r << 16) | (g << 8) | b))
            picture.append(row)
        return Seed(name, head.encode() + body, {"pnm", "P%d" % magic, "maxval=%d" % maxval},
                    picture)

    seeds.append(pnm("pnm-p2.pgm", 2, 6, 4, 255, 1))
    seeds.append(pnm("pnm-p3.ppm", 3, 5, 3, 255, 3))
    seeds.append(pnm("pnm-p2-maxval-1000.pgm", 2, 6, 4, 1000, 1))
    seeds.append(pnm("pnm-p3-maxval-65535.ppm", 3, 5, 3, 65535, 3))
    seeds.append(pnm("pnm-p5-maxval-1000.pgm", 5, 6, 4, 1000, 1))
    seeds.append(pnm("pnm-p6-maxval-65535.ppm", 6, 5, 3, 65535, 3))
    seeds.append(pnm("pnm-p5-maxval-15.pgm", 5, 6, 4, 15, 1))
    return seeds


# ---- PNG --------------------------------------------------------------------------------


def chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    return a if pa <= pb and pa <= pc else b if pb <= pc else c


def filtered(raw, prev, bpp, kind):
    """`raw` (one row's bytes) under filter `kind`, given the row above."""
    out = bytearray([kind])
    for i, v in enumerate(raw):
        a = raw[i - bpp] if i >= bpp else 0
        b = prev[i]
        c = prev[i - bpp] if i >= bpp else 0
        predictor = (0, a, b, (a + b) // 2, paeth(a, b, c))[kind]
        out.append((v - predictor) & 0xFF)
    return bytes(out)


def png_16bit_keyed(w, h, channels, samples, key, interlaced):
    """A 16-bit greyscale or RGB PNG with a tRNS colour key, rows filtered in turn with
    each of the five filters (Adam7 passes as rows of their own when interlaced)."""
    bpp = 2 * channels
    passes = [(0, 0, 1, 1)]
    if interlaced:
        passes = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4),
                  (1, 0, 2, 2), (0, 1, 1, 2)]
    stream, n = b"", 0
    for x0, y0, dx, dy in passes:
        xs = list(range(x0, w, dx))
        if not xs:
            continue
        prev = bytes(len(xs) * bpp)
        for y in range(y0, h, dy):
            raw = b"".join(struct.pack(">H", samples[(y * w + x) * channels + k])
                           for x in xs for k in range(channels))
            stream += filtered(raw, prev, bpp, n % 5)
            prev, n = raw, n + 1
    colour = 0 if channels == 1 else 2
    ihdr = struct.pack(">IIBBBBB", w, h, 16, colour, 0, 0, 1 if interlaced else 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) +
            chunk(b"tRNS", b"".join(struct.pack(">H", k) for k in key)) +
            chunk(b"IDAT", zlib.compress(stream, 9)) + chunk(b"IEND", b""))


def png_seeds():
    seeds = []
    # Besides the key itself, samples that match it in their top byte only, or in some
    # channels only: a reader that compares narrowed samples, or one channel, keys them too.
    cases = {1: ([0x1234], [[0x1234], [0x1235], [0x1334], [0x0000], [0xFFFF]]),
             3: ([0x1111, 0x2222, 0x3333],
                 [[0x1111, 0x2222, 0x3333], [0x1111, 0x2222, 0x3334], [0x1111, 0x2299, 0x3333],
                  [0x1111, 0x2222, 0x3433], [0, 0, 0], [0xFFFF, 0xFFFF, 0xFFFF]])}
    for channels, (key, special) in cases.items():
        w, h = 9, 7
        rng = random.Random(channels)
        pixels = [rng.choice(special) if rng.random() < 0.5 else
                  [rng.randrange(65536) for _ in range(channels)] for _ in range(w * h)]
        samples = [s for p in pixels for s in p]
        picture = []
        for y in range(h):
            row = []
            for p in pixels[y * w:(y + 1) * w]:
                r, g, b = [scaled(v, 65535) for v in (p * 3 if channels == 1 else p)]
                row.append(((0 if p == key else 0xFF) << 24) | (r << 16) | (g << 8) | b)
            picture.append(row)
        colour = 0 if channels == 1 else 2
        for interlaced in (False, True):
            name = "png-key-c%d-d16%s.png" % (colour, "-interlaced" if interlaced else "")
            claims = {"png", "depth=16", "colour=%d" % colour, "tRNS",
                      "interlaced" if interlaced else "not-interlaced"}
            seeds.append(Seed(name, png_16bit_keyed(w, h, channels, samples, key, interlaced),
                              claims, picture))
    return seeds


# ---- JPEG -------------------------------------------------------------------------------


def ppm(w, h, grey):
    pixels = []
    for y in range(h):
        for x in range(w):
            r, g, b = (x * 255 // w, y * 255 // h, (x * y * 7) & 255)
            pixels += [(r * 3 + g * 6 + b) // 10] if grey else [r, g, b]
    return b"P%d\n%d %d\n255\n" % (5 if grey else 6, w, h) + bytes(pixels)


def jpeg(name, w, h, grey, options, claims):
    data = subprocess.run(["cjpeg"] + options, input=ppm(w, h, grey), capture_output=True,
                          check=True).stdout
    return Seed(name, data, {"jpeg"} | set(claims))


def jpeg_seeds():
    # A restart marker after every MCU: 4 x 3 MCUs of 16 x 16 pixels (2x2 chroma sampling)
    # count past RST7 and wrap to RST0.
    return [
        jpeg("jpeg-restart.jpg", 64, 48, False, ["-restart", "1B"],
             {"baseline", "restart", "rst-wraps", "components=3"}),
        jpeg("jpeg-restart-444.jpg", 24, 16, False, ["-restart", "2B", "-sample", "1x1"],
             {"baseline", "restart", "components=3"}),
        jpeg("jpeg-progressive-restart.jpg", 64, 48, False, ["-progressive", "-restart", "1B"],
             {"progressive", "restart", "components=3"}),
        jpeg("jpeg-progressive-grey.jpg", 24, 16, True, ["-progressive"],
             {"progressive", "components=1"}),
    ]


# ---- Main -------------------------------------------------------------------------------


def all_seeds():
    return bmp_seeds() + gif_seeds() + pnm_seeds() + png_seeds() + jpeg_seeds()


def pam(picture, tolerance):
    h, w = len(picture), len(picture[0])
    head = b"P7\n# tolerance %d\nWIDTH %d\nHEIGHT %d\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\n" \
           b"ENDHDR\n" % (tolerance, w, h)
    return head + bytes(v for row in picture for p in row
                        for v in ((p >> 16) & 255, (p >> 8) & 255, p & 255, p >> 24))


def write(folder):
    os.makedirs(folder, exist_ok=True)
    for s in all_seeds():
        with open(os.path.join(folder, s.name), "wb") as f:
            f.write(s.data)
    return 0


def check(folder, expected):
    os.makedirs(expected, exist_ok=True)
    failures = 0
    seeds = all_seeds()
    for s in seeds:
        path = os.path.join(folder, s.name)
        if not os.path.exists(path):
            print("MISSING  %s: run make_seeds.py write" % s.name)
            failures += 1
            continue
        with open(path, "rb") as f:
            data = f.read()
        found = seed_headers.describe(data)
        if not s.claims <= found:
            print("MISNAMED %s: lacks %s (has %s)" % (
                s.name, ", ".join(sorted(s.claims - found)), ", ".join(sorted(found))))
            failures += 1
        if data != s.data:
            # The committed seed is what is fuzzed; a newer libjpeg or zlib may write other
            # bytes for the same fields.
            print("note     %s differs from what make_seeds.py writes now" % s.name)
        if s.picture is not None:
            with open(os.path.join(expected, s.name + ".pam"), "wb") as f:
                f.write(pam(s.picture, s.tolerance))
    print("make_seeds.py: %d seeds, %d of them not what their names say" % (len(seeds), failures))
    return 1 if failures else 0


def main(argv):
    if len(argv) >= 1 and argv[0] == "write" and len(argv) <= 2:
        return write(argv[1] if len(argv) == 2 else CORPUS)
    if len(argv) == 3 and argv[0] == "check":
        return check(argv[1], argv[2])
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
