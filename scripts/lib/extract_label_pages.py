#!/usr/bin/env python3
"""Saves every page image stored by an XLabel stream as its own PNG file.

Usage: extract_label_pages.py STREAM OUTPUT_PREFIX
Writes OUTPUT_PREFIX-1.png, OUTPUT_PREFIX-2.png, ... and prints their names.
"""
import struct
import sys

SIGNATURE = b"\x89PNG\r\n\x1a\n"


def png_images(data):
    """Yields each PNG embedded in data, walking chunks up to IEND."""
    start = data.find(SIGNATURE)
    while start >= 0:
        offset = start + len(SIGNATURE)
        while offset + 8 <= len(data):
            (length,) = struct.unpack(">I", data[offset:offset + 4])
            kind = data[offset + 4:offset + 8]
            offset += 12 + length  # length, type, data, CRC
            if kind == b"IEND":
                yield data[start:offset]
                break
        else:
            return
        start = data.find(SIGNATURE, offset)


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    with open(sys.argv[1], "rb") as stream:
        data = stream.read()
    count = 0
    for count, image in enumerate(png_images(data), start=1):
        name = f"{sys.argv[2]}-{count}.png"
        with open(name, "wb") as out:
            out.write(image)
        print(name)
    if count == 0:
        sys.exit("no page image in the stream")


if __name__ == "__main__":
    main()
