#!/usr/bin/env python3
"""The help pages' and the example programs' code, run through the terminal program.

  helpdoc.py pictures --cli CLI --help-dir DIR --out DIR
      Draws each help page's examples on a small canvas and keeps the picture of every
      page whose examples draw something, as OUT/<key>.png (named as the help reader
      expects: see picture_file_name in src/prims/help.h).
  helpdoc.py check --cli CLI --help-dir DIR --examples DIR [--pictures DIR]
      Runs every help page's examples and every example program; fails on an error (any
      text on standard error, or a non-zero exit status), on a line printed other than the
      page or the program says, on an empty picture, and on a picture whose drawing reaches
      the edge of the small canvas (where it wraps, as it would not in the program's own).

The page format is the help reader's: "@page", "@topic" and "@lesson" start a page, "@setup"
lines run first, "@norun" marks indented lines that are not Logo; a line indented by two
spaces is Logo, by four what the lines above it print.
"""
import argparse
import os
import re
import struct
import subprocess
import sys
import tempfile
import zlib

MARK = "@@tessaly-mark@@"
CANVAS = ["-w", "300", "-h", "300"]


class Page:
    def __init__(self, key, where):
        self.key, self.where = key, where
        self.setup, self.lines, self.runnable = [], [], True

    def blocks(self):
        """The example lines as (Logo line, the lines it is said to print)."""
        out = []
        for line in self.lines:
            if line.startswith("    "):
                if out:
                    out[-1][1].append(line[4:])
            elif line.startswith("  ") and line.strip():
                out.append((line[2:], []))
        return out


def read_pages(help_dir):
    pages = []
    for name in sorted(f for f in os.listdir(help_dir) if f.endswith(".txt")):
        with open(os.path.join(help_dir, name), encoding="utf-8") as f:
            cur = None
            for n, line in enumerate(f, 1):
                line = line.rstrip("\r\n")
                words = line.split()
                if line.startswith("@"):
                    d = words[0]
                    if d in ("@page", "@topic", "@lesson") and len(words) > 1:
                        cur = Page(words[1].lower(), f"{name}:{n}")
                        pages.append(cur)
                    elif cur and d == "@setup":
                        cur.setup.append(line[len("@setup"):].strip())
                    elif cur and d == "@norun":
                        cur.runnable = False
                elif cur:
                    cur.lines.append(line)
    return [p for p in pages if p.runnable and p.blocks()]


def picture_file_name(key):
    out = ""
    for b in key.encode("utf-8"):
        c = chr(b)
        out += c if (c.isascii() and c.isalnum()) or c in ".-" else "_%02x" % b
    return out + ".png"


def run_cli(cli, lines, extra=(), timeout=20):
    """Runs the lines in a fresh terminal program in a scratch folder."""
    # Under the sanitizers the leak checker lists the suppressions it used on standard
    # error, which is no error of the code; a real leak is still reported there.
    env = dict(os.environ)
    env["LSAN_OPTIONS"] = ":".join(filter(None, [env.get("LSAN_OPTIONS"), "print_suppressions=0"]))
    with tempfile.TemporaryDirectory(prefix="tessaly-doc-") as scratch:
        try:
            r = subprocess.run([os.path.abspath(cli), *extra], input="\n".join(lines) + "\n", text=True,
                               capture_output=True, timeout=timeout, cwd=scratch, env=env)
            return r.returncode, r.stdout, r.stderr
        except subprocess.TimeoutExpired:
            return None, "", f"did not finish within {timeout} s\n"


def with_marks(blocks):
    """The lines with a marker printed after each one that is not inside a definition, and
    the blocks that end with a marker (a definition's output belongs to its last line)."""
    out, marked, inside = [], [], False
    for line, expected in blocks:
        out.append(line)
        first = line.split()[0].lower() if line.split() else ""
        if first in ("to", ".macro"):
            inside = True
        elif inside and first == "end":
            inside = False
        if not inside:
            out.append('print "' + MARK)
            marked.append((line, expected))
    return out, marked


def said(text):
    """Printed lines, without the notes the terminal program gives for each definition."""
    return [l for l in text.split("\n") if not re.fullmatch(r"\S+ defined", l)]


def check_run(what, code, expected_per_line, failures):
    status, out, err = code
    if status != 0 or err:
        failures.append(f"{what}: exit status {status}, errors:\n{err}")
        return
    parts = out.split(MARK + "\n")
    for (line, expected), got in zip(expected_per_line, parts):
        got = said(got.rstrip("\n")) if got.strip() else []
        if expected and got != expected:
            failures.append(f"{what}: {line!r} printed {got!r}, the text says {expected!r}")


def png_rows(path):
    """The rows of pixels of an 8-bit, non-interlaced PNG file, each as bytes, and the bytes
    a pixel takes."""
    data = open(path, "rb").read()
    pos, idat, width, height, bpp = 8, b"", 0, 0, 0
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            if depth != 8 or body[12] != 0:
                raise ValueError(f"{path}: only 8-bit, non-interlaced pictures are read")
            bpp = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[colour]
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    raw, stride, rows, prev = zlib.decompress(idat), width * bpp, [], bytearray(width * bpp)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b, c = prev[i], prev[i - bpp] if i >= bpp else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(line))
        prev = line
    return rows, bpp


def reaches_edge(rows, bpp):
    """Whether the drawing touches an edge of the picture: an edge not all of one colour
    (a screen colour or a fill may cover the whole of it)."""
    edges = (rows[0], rows[-1], b"".join(r[:bpp] for r in rows), b"".join(r[-bpp:] for r in rows))
    return any(e != e[:bpp] * (len(e) // bpp) for e in edges)


def cmd_pictures(args):
    os.makedirs(args.out, exist_ok=True)
    blank = os.path.join(args.out, ".blank.png")
    run_cli(args.cli, [], [*CANVAS, "--save-png", blank])
    blank_bytes = open(blank, "rb").read()
    made = 0
    for page in read_pages(args.help_dir):
        target = os.path.join(args.out, picture_file_name(page.key))
        lines = page.setup + [l for l, _ in page.blocks()]
        status, _, _ = run_cli(args.cli, lines, [*CANVAS, "--save-png", target], timeout=10)
        if status is None or not os.path.exists(target) or open(target, "rb").read() == blank_bytes:
            if os.path.exists(target):
                os.remove(target)
            continue
        made += 1
    os.remove(blank)
    print(f"{made} help pictures")


def cmd_check(args):
    failures = []
    pages = read_pages(args.help_dir)
    for page in pages:
        blocks = page.blocks()
        # What the setup lines print goes with the first line's; they are meant to be quiet.
        lines, marked = with_marks(blocks)
        check_run(f"help page {page.key} ({page.where})", run_cli(args.cli, page.setup + lines),
                  marked, failures)
    examples = sorted(f for f in os.listdir(args.examples) if f.endswith(".lg"))
    for name in examples:
        path = os.path.join(args.examples, name)
        head = {"Run": [], "Input": [], "Output": []}
        with open(path, encoding="utf-8") as f:
            for line in f:
                m = re.match(r"; (Run|Input|Output): (.*)", line.rstrip("\n"))
                if m:
                    head[m.group(1)].append(m.group(2))
                elif not line.startswith(";"):
                    break
        if not head["Run"]:
            failures.append(f"example {name}: no Run line")
        lines = [f'load "{path}'] + head["Run"] + head["Input"]
        status, out, err = run_cli(args.cli, lines, CANVAS)
        if status != 0 or err:
            failures.append(f"example {name}: exit status {status}, errors:\n{err}")
        elif head["Output"] and said(out.rstrip("\n")) != head["Output"]:
            failures.append(f"example {name}: printed {said(out.rstrip(chr(10)))!r}, "
                            f"its header says {head['Output']!r}")
    pictures = 0
    if args.pictures:
        for f in sorted(os.listdir(args.pictures)):
            if f.endswith(".png"):
                pictures += 1
                if os.path.getsize(os.path.join(args.pictures, f)) == 0:
                    failures.append(f"picture {f} is empty")
        for f in sorted(os.listdir(args.pictures)):
            if f.endswith(".png") and reaches_edge(*png_rows(os.path.join(args.pictures, f))):
                failures.append(f"picture {f} reaches the edge of the canvas: its drawing wraps "
                                f"there, so keep the page's example within 150 steps of the centre")
        # Pages whose examples plainly draw must have their picture.
        for key in ("forward", "arc", "repeat"):
            if not os.path.exists(os.path.join(args.pictures, picture_file_name(key))):
                failures.append(f"no picture for the page {key}")
    for f in failures:
        print(f)
    print(f"{len(pages)} help pages, {len(examples)} examples, {pictures} pictures: "
          f"{len(failures)} failed")
    return 1 if failures else 0


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    sub = ap.add_subparsers(dest="command", required=True)
    p = sub.add_parser("pictures")
    p.add_argument("--cli", required=True)
    p.add_argument("--help-dir", required=True)
    p.add_argument("--out", required=True)
    c = sub.add_parser("check")
    c.add_argument("--cli", required=True)
    c.add_argument("--help-dir", required=True)
    c.add_argument("--examples", required=True)
    c.add_argument("--pictures")
    args = ap.parse_args()
    return cmd_pictures(args) if args.command == "pictures" else cmd_check(args)


if __name__ == "__main__":
    sys.exit(main() or 0)
