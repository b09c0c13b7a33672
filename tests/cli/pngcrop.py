"""The top-left corner of an 8-bit RGB or RGBA PNG, as Chromium's screenshots
are: headless Chromium will not make a window narrower than 500 pixels, nor
draw all of a short one, so a picture is shot in a larger window and cut out.
  crop(data, width, height) -> (PNG bytes, pixel(x, y) -> (r, g, b))"""
import struct
import zlib


def chunks(data):
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG")
    at = 8
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        yield kind, data[at + 8:at + 8 + length]
        at += 12 + length


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    return a if pa <= pb and pa <= pc else b if pb <= pc else c


def rows(data, width, height):
    """The first `height` rows' first `width` pixels, unfiltered (a filter
    looks only left and up), and the bytes of a pixel."""
    header, packed = None, b""
    for kind, body in chunks(data):
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            packed += body
    full_width, full_height, depth, colour, _, _, interlace = header
    if depth != 8 or colour not in (2, 6) or interlace:
        raise ValueError(f"a PNG of depth {depth}, colour type {colour}, interlace {interlace}")
    if width > full_width or height > full_height:
        raise ValueError(f"{width}x{height} is larger than the shot, {full_width}x{full_height}")
    bpp = 3 if colour == 2 else 4
    raw = zlib.decompress(packed)
    stride, kept = full_width * bpp, width * bpp
    out, previous = [], bytearray(kept)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:y * (stride + 1) + 1 + kept])
        if kind == 1:
            for x in range(bpp, kept):
                line[x] = (line[x] + line[x - bpp]) & 0xFF
        elif kind == 2:
            line = bytearray((u + v) & 0xFF for u, v in zip(line, previous))
        elif kind == 3:
            for x in range(kept):
                line[x] = (line[x] + ((line[x - bpp] if x >= bpp else 0) + previous[x]) // 2) & 0xFF
        elif kind == 4:
            for x in range(kept):
                a, c = (line[x - bpp], previous[x - bpp]) if x >= bpp else (0, 0)
                line[x] = (line[x] + paeth(a, previous[x], c)) & 0xFF
        out.append(line)
        previous = line
    return bpp, out


def crop(data, width, height):
    bpp, lines = rows(data, width, height)
    raw = b"".join(b"\0" + bytes(line) for line in lines)

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    png = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6 if bpp == 4 else 2, 0, 0, 0)) +
           chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))
    return png, lambda x, y: tuple(lines[y][x * bpp:x * bpp + 3])
