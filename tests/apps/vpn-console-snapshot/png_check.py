#!/usr/bin/env python3
"""Reads a PNG written by the renderer with Python's own zlib and struct, independently of
the writer under test, and prints what it found as name=value lines.

    png_check.py picture.png [source.raw width height stride]

With a source (4 bytes per pixel: blue, green, red, unused) every decoded pixel is
compared with it. The first line is ok=1, or ok=0 and error=<why> on the second."""
import struct
import sys
import zlib


def fail(why):
    print("ok=0")
    print("error=" + why)
    sys.exit(0)


def main():
    data = open(sys.argv[1], "rb").read()
    facts = {"fileSize": len(data)}
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        fail("bad signature")
    at = 8
    chunks = []
    while at < len(data):
        if at + 12 > len(data):
            fail("cut chunk at %d" % at)
        (length,) = struct.unpack(">I", data[at:at + 4])
        ctype = data[at + 4:at + 8]
        body = data[at + 8:at + 8 + length]
        if len(body) != length or at + 12 + length > len(data):
            fail("chunk %r runs past the end" % ctype)
        (crc,) = struct.unpack(">I", data[at + 8 + length:at + 12 + length])
        if crc != zlib.crc32(ctype + body) & 0xFFFFFFFF:
            fail("CRC of %r disagrees with zlib's" % ctype)
        chunks.append((ctype, body, data[at + 8 + length:at + 12 + length], data[at:at + 12 + length]))
        at += 12 + length
    if [c[0] for c in chunks] != [b"IHDR", b"IDAT", b"IEND"]:
        fail("chunks are %r" % [c[0] for c in chunks])
    ihdr, idat, iend = chunks
    width, height, depth, colour, compression, filt, interlace = struct.unpack(">IIBBBBB", ihdr[1])
    if len(ihdr[1]) != 13 or (depth, colour, compression, filt, interlace) != (8, 2, 0, 0, 0):
        fail("IHDR is %r" % (ihdr[1],))
    facts["width"] = width
    facts["height"] = height
    facts["ihdrCrc"] = ihdr[2].hex()
    facts["iend"] = iend[3].hex()
    stream = idat[1]
    if len(stream) <= 64:
        facts["idat"] = stream.hex()
    if stream[:2] != b"\x78\x01":
        fail("zlib header is %s" % stream[:2].hex())

    # Stored blocks by hand: header byte, LEN, NLEN, the bytes.
    pos = 2
    lengths = []
    raw = bytearray()
    while True:
        if pos + 5 > len(stream):
            fail("cut block header")
        head = stream[pos]
        if head not in (0, 1):
            fail("block header byte %d is not a stored block" % head)
        length, nlength = struct.unpack("<HH", stream[pos + 1:pos + 5])
        if nlength != length ^ 0xFFFF:
            fail("NLEN %04x is not the complement of LEN %04x" % (nlength, length))
        raw += stream[pos + 5:pos + 5 + length]
        lengths.append(length)
        pos += 5 + length
        if head == 1:
            break
    if pos + 4 != len(stream):
        fail("%d bytes after the final block" % (len(stream) - pos))
    (adler,) = struct.unpack(">I", stream[pos:pos + 4])
    if adler != zlib.adler32(bytes(raw)) & 0xFFFFFFFF:
        fail("Adler-32 disagrees with zlib's")
    if zlib.decompress(stream) != bytes(raw):
        fail("zlib decodes other bytes")
    if any(n != 65535 for n in lengths[:-1]):
        fail("a block but the last is not full: %r" % lengths)
    facts["blockCount"] = len(lengths)
    facts["lastBlock"] = lengths[-1]
    row = width * 3 + 1
    if len(raw) != row * height:
        fail("raw size %d, not %d" % (len(raw), row * height))
    for y in range(height):
        if raw[y * row] != 0:
            fail("row %d has filter %d" % (y, raw[y * row]))

    if len(sys.argv) > 2:
        source = open(sys.argv[2], "rb").read()
        w, h, stride = int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])
        if (w, h) != (width, height):
            fail("size %dx%d, source %dx%d" % (width, height, w, h))
        for y in range(h):
            got = raw[y * row + 1:(y + 1) * row]
            line = source[y * stride:y * stride + 4 * w]
            want = bytearray(3 * w)
            want[0::3] = line[2::4]
            want[1::3] = line[1::4]
            want[2::3] = line[0::4]
            if got != want:
                fail("row %d differs from the source" % y)
        facts["pixels"] = "same"

    print("ok=1")
    for name, value in facts.items():
        print("%s=%s" % (name, value))


main()
