#!/usr/bin/env python3
"""Seed corpora and a dictionary for the fuzz targets.

Usage: make_corpus.py SOURCE_ROOT OUT_DIR
Writes OUT_DIR/{reader,eval,load}/ (the Logo input of every behaviour case in
tests/scripts/*.txt, and the inputs in fuzz/seeds/: ones that once hung), OUT_DIR/bmp/ (small well-formed bitmaps of 1, 4, 8 and 24 bits)
and OUT_DIR/logo.dict (the primitive names and the reader's special characters).
"""
import hashlib
import os
import re
import struct
import sys


def script_inputs(root):
    folder = os.path.join(root, "tests", "scripts")
    for name in sorted(os.listdir(folder)):
        if not name.endswith(".txt"):
            continue
        case, in_expected = None, False
        with open(os.path.join(folder, name), encoding="utf-8", errors="surrogateescape") as f:
            for line in f:
                if line.startswith("=== "):
                    if case is not None:
                        yield case
                    case, in_expected = "", False
                elif case is None:
                    continue
                elif line.rstrip("\n") == "---" and not in_expected:
                    in_expected = True
                elif not in_expected:
                    case += line
        if case is not None:
            yield case


def bmp(width, height, bits, seed):
    colours = 0 if bits == 24 else 1 << bits
    row = (width * bits + 31) // 32 * 4
    table = b"".join(struct.pack("<BBBB", (i * 37 + seed) % 256, (i * 91) % 256, i % 256, 0)
                     for i in range(colours))
    pixels = bytes((x * 7 + y * 13 + seed) % 256 for y in range(height) for x in range(row))
    offset = 14 + 40 + len(table)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, 0, len(pixels), 0, 0, 0, 0)
    head = struct.pack("<2sIHHI", b"BM", offset + len(pixels), 0, 0, offset)
    return head + info + table + pixels


def write(folder, data):
    os.makedirs(folder, exist_ok=True)
    name = hashlib.sha1(data).hexdigest()
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def main():
    root, out = sys.argv[1], sys.argv[2]
    inputs = [text.encode("utf-8", errors="surrogateescape") for text in script_inputs(root)]
    seeds = os.path.join(root, "fuzz", "seeds")
    for name in sorted(os.listdir(seeds)):
        with open(os.path.join(seeds, name), "rb") as f:
            inputs.append(f.read())
    for data in inputs:
        for target in ("reader", "eval", "load"):
            write(os.path.join(out, target), data)
    for i, (w, h, bits) in enumerate([(1, 1, 1), (9, 3, 1), (5, 4, 4), (3, 7, 8),
                                      (2, 2, 24), (17, 1, 24), (4, -3, 8)]):
        write(os.path.join(out, "bmp"), bmp(w, h, bits, i))
    names = re.findall(r'^\s*\{"([^"]+)"', open(os.path.join(root, "src", "core", "primtab.cpp"),
                                                encoding="utf-8").read(), re.M)
    tokens = sorted(set(names)) + ["[", "]", "{", "}", "(", ")", "|", "\\", "~\n", ";",
                                   '"', ":", "@", "\n", "end\n", "to ", "1e308", "-0"]
    with open(os.path.join(out, "logo.dict"), "w", encoding="ascii") as f:
        for t in tokens:
            f.write('"' + "".join(c if c.isalnum() or c in " .?*+-/<=>@:[](){}|;~" else
                                  "\\x%02X" % b for c in t for b in c.encode("utf-8")) + '"\n')

if __name__ == "__main__":
    main()
