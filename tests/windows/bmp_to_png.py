#!/usr/bin/env python3
"""Writes a 24-bit uncompressed BMP (as window_probe.exe saves a window) as a PNG, with nothing but the standard
library. Usage: bmp_to_png.py IN.bmp OUT.png"""
import struct
import sys
import zlib


def main():
    data = open(sys.argv[1], "rb").read()
    offset = struct.unpack_from("<I", data, 10)[0]
    width, height, _, bits = struct.unpack_from("<iiHH", data, 18)
    if bits != 24:
        sys.exit("bmp_to_png: only 24-bit BMP files")
    row_size = (width * 3 + 3) & ~3
    rows = []
    for y in range(abs(height)):
        # Bottom row first unless the height is negative; blue, green, red in each pixel.
        source = height - 1 - y if height > 0 else y
        row = data[offset + source * row_size: offset + source * row_size + width * 3]
        pixels = bytearray(row)
        pixels[0::3], pixels[2::3] = row[2::3], row[0::3]
        rows.append(b"\0" + bytes(pixels))

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    with open(sys.argv[2], "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n")
        out.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, abs(height), 8, 2, 0, 0, 0)))
        out.write(chunk(b"IDAT", zlib.compress(b"".join(rows), 9)))
        out.write(chunk(b"IEND", b""))


main()
