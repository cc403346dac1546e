"""What an image file's own fields say it is, read back from its bytes alone (not from the
code that wrote it): the format, depth, compression, palettes, interlace, restart markers,
as a set of words that make_seeds.py compares with the claims of each seed's name."""

import struct


def describe(data):
    for magic, reader in ((b"BM", bmp), (b"GIF8", gif), (b"\x89PNG", png), (b"\xFF\xD8", jpeg)):
        if data.startswith(magic):
            return reader(data)
    if data[:1] == b"P" and data[1:2] in b"123456":
        return pnm(data)
    return set()


# ---- BMP --------------------------------------------------------------------------------


def bmp(d):
    found = {"bmp"}
    offset, size = struct.unpack_from("<I", d, 10)[0], struct.unpack_from("<I", d, 14)[0]
    found.add("header=%d" % size)
    if size == 12:
        bits = struct.unpack_from("<H", d, 24)[0]
        found.add("bits=%d" % bits)
        return found
    _, height, _, bits, compression = struct.unpack_from("<iiHHI", d, 18)
    found.add("bits=%d" % bits)
    if height < 0:
        found.add("top-down")
    found.add({0: "rgb", 1: "rle8", 2: "rle4", 3: "bitfields"}.get(compression, "other"))
    if compression == 3:
        masks = struct.unpack_from("<3I", d, 14 + size) if size == 40 else \
            struct.unpack_from("<4I", d, 54)
        if all(masks[:3]):
            found.add("masks")
        if len(masks) == 4 and masks[3]:
            found.add("alpha")
    if compression in (1, 2):
        found |= rle_escapes(d[offset:], 8 if compression == 1 else 4)
    return found


def rle_escapes(stream, bits):
    """The kinds of escape that a run-length stream uses, when it is sound to its end."""
    found, at = set(), 0
    while at + 2 <= len(stream):
        count, value = stream[at], stream[at + 1]
        at += 2
        if count:
            continue
        if value == 0:
            found.add("rle:eol")
        elif value == 1:
            found.add("rle:eob")
            return found
        elif value == 2:
            found.add("rle:delta")
            at += 2
        else:
            body = value if bits == 8 else (value + 1) // 2
            found.add("rle:abs-odd" if body % 2 else "rle:abs-even")
            at += body + body % 2
    return set()  # no end of bitmap: the stream is cut short


# ---- GIF --------------------------------------------------------------------------------


def gif(d):
    found = {"gif"}
    w, h, flags = struct.unpack_from("<HHB", d, 6)
    at = 13
    if flags & 0x80:
        found.add("global-palette")
        at += 3 << ((flags & 7) + 1)
    else:
        found.add("no-global-palette")
    while at < len(d):
        kind = d[at]
        if kind == 0x21:
            if d[at + 1] == 0xF9 and d[at + 3] & 1:
                found.add("transparent")
            at += 2
            while d[at]:
                at += 1 + d[at]
            at += 1
        elif kind == 0x2C:
            fw, fh, fflags = struct.unpack_from("<HHB", d, at + 5)
            at += 10
            if fflags & 0x80:
                found.add("local-palette")
                at += 3 << ((fflags & 7) + 1)
            if fflags & 0x40:
                found.add("interlaced")
            pixels, cleared = lzw_count(d, at)
            if pixels == fw * fh:
                found.add("lzw:sound")
            if cleared:
                found.add("lzw:cleared-at-12-bits")
            return found  # the first frame is the picture
        else:
            break
    return found


def lzw_count(d, at):
    """Decodes the LZW data at `at` as far as its end code: the number of pixels it holds,
    and whether a clear code came once the codes had grown to 12 bits (the table full)."""
    min_size = d[at]
    at += 1
    data = bytearray()
    while d[at]:
        data += d[at + 1:at + 1 + d[at]]
        at += 1 + d[at]
    clear, end = 1 << min_size, (1 << min_size) + 1
    size, next_code, lengths, prev = min_size + 1, end + 1, {}, None
    pixels, pos, cleared = 0, 0, False

    def length_of(c):
        return 1 if c < clear else lengths[c]

    while pos + size <= len(data) * 8:
        code = sum(((data[(pos + i) >> 3] >> ((pos + i) & 7)) & 1) << i for i in range(size))
        pos += size
        if code == clear:
            cleared = cleared or size == 12
            size, next_code, lengths, prev = min_size + 1, end + 1, {}, None
            continue
        if code == end:
            return pixels, cleared
        if code < clear or code in lengths:
            length = length_of(code)
        elif prev is not None and code == next_code:  # the entry this very code adds
            length = length_of(prev) + 1
        else:
            break
        if prev is not None and next_code < 4096:
            lengths[next_code] = length_of(prev) + 1
            next_code += 1
            if next_code == 1 << size and size < 12:
                size += 1
        pixels += length
        prev = code
    return -1, cleared  # no end code, or a code the table does not hold


# ---- PNM --------------------------------------------------------------------------------


def pnm(d):
    magic = int(chr(d[1]))
    found = {"pnm", "P%d" % magic}
    fields, at = [], 2
    while len(fields) < (2 if magic in (1, 4) else 3):
        while d[at:at + 1].isspace():
            at += 1
        if d[at:at + 1] == b"#":
            at = d.index(b"\n", at)
            continue
        start = at
        while d[at:at + 1].isdigit():
            at += 1
        fields.append(int(d[start:at]))
    if len(fields) == 3:
        found.add("maxval=%d" % fields[2])
    return found


# ---- PNG --------------------------------------------------------------------------------


def png(d):
    found = {"png"}
    _, _, depth, colour, _, _, interlace = struct.unpack_from(">IIBBBBB", d, 16)
    found |= {"depth=%d" % depth, "colour=%d" % colour,
              "interlaced" if interlace else "not-interlaced"}
    at = 8
    while at + 8 <= len(d):
        length, kind = struct.unpack_from(">I4s", d, at)
        if kind == b"tRNS":
            found.add("tRNS")
        at += 12 + length
    return found


# ---- JPEG -------------------------------------------------------------------------------


def jpeg(d):
    found, at, restarts = {"jpeg"}, 2, []
    while at + 4 <= len(d):
        if d[at] != 0xFF:
            at += 1
            continue
        marker = d[at + 1]
        if marker in (0x00, 0xFF) or 0xD0 <= marker <= 0xD7:
            if 0xD0 <= marker <= 0xD7:
                restarts.append(marker - 0xD0)
            at += 1 if marker == 0xFF else 2
            continue
        if marker == 0xD9:
            break
        length = struct.unpack_from(">H", d, at + 2)[0]
        if marker in (0xC0, 0xC1, 0xC2):
            found.add({0xC0: "baseline", 0xC1: "extended", 0xC2: "progressive"}[marker])
            found.add("components=%d" % d[at + 9])
        if marker == 0xDD and struct.unpack_from(">H", d, at + 4)[0] > 0:
            found.add("restart-interval")
        at += 2 + length
    if restarts and "restart-interval" in found:
        found.add("restart")
        if any(b < a for a, b in zip(restarts, restarts[1:])):
            found.add("rst-wraps")
    return found
