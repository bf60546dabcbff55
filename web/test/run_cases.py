#!/usr/bin/env python3
"""Runs the behaviour cases (tests/scripts/*.txt) against the WebAssembly build under Node.

Each case's input goes to a fresh `node build-web/tessaly-node.js` process whose current
directory is a fresh temporary directory (removed afterwards). Standard output and standard
error share one pipe, so the text comes out in the order it was written, as it does in the
in-process runner's console; message boxes go to a file of their own, as that runner keeps
them apart from the console. "<tmp>" in the expected output stands for the directory. The
output must be exactly what the case expects; output that does not end in a line feed is
compared as if it did.

usage: run_cases.py [--node-js FILE] [--cases DIR] [-j N] [-k SUBSTRING]
"""
import argparse
import concurrent.futures
import difflib
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.normpath(os.path.join(HERE, "..", ".."))

# Cases that cannot hold in the Node build, as {(file, title): reason}; a case named here is
# not run. None so far: every case gives the native output. A case whose input or expected
# output changes so that it names no case any more is reported.
SKIP = {
}

# A case gets this long; the in-process runner gives 20 s, and the WebAssembly build also
# compiles itself at every start.
TIMEOUT = 60


def load_cases(folder):
    """The cases of every *.txt file in `folder`, in file order: (file, title, input, expected)."""
    cases = []
    for name in sorted(n for n in os.listdir(folder) if n.endswith(".txt") and len(n) > 4):
        with open(os.path.join(folder, name), "rb") as f:
            data = f.read()
        lines = data.split(b"\n")
        if lines and lines[-1] == b"":
            lines.pop()
        cur = None
        for line in lines:
            if line.startswith(b"=== "):
                cur = [name[:-4], line[4:].decode("utf-8", "replace"), b"", b"", False]
                cases.append(cur)
            elif cur is None:
                continue
            elif line == b"---" and not cur[4]:
                cur[4] = True
            elif cur[4]:
                cur[3] += line + b"\n"
            else:
                cur[2] += line + b"\n"
    return [tuple(c[:4]) for c in cases]


def run_case(node_js, case):
    """Runs one case; outputs (case, output as bytes)."""
    tmp = tempfile.mkdtemp(prefix="tessaly-case-")
    try:
        where = os.path.join(os.path.realpath(tmp), "case")
        os.mkdir(where)
        # Message boxes stay out of the console, as in the in-process runner.
        boxes = os.path.join(os.path.realpath(tmp), "boxes.txt")
        try:
            done = subprocess.run(["node", "--no-experimental-fetch", node_js, "--boxes", boxes],
                                  input=case[2],
                                  stdout=subprocess.PIPE, stderr=subprocess.STDOUT, cwd=where,
                                  timeout=TIMEOUT)
            out = done.stdout
        except subprocess.TimeoutExpired as e:
            out = (e.stdout or b"") + b"\n<timed out after %d s>\n" % TIMEOUT
        if out and not out.endswith(b"\n"):
            out += b"\n"
        return case, out.replace(where.encode(), b"<tmp>")
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--node-js", default=os.path.join(TOP, "build-web", "tessaly-node.js"))
    ap.add_argument("--cases", default=os.path.join(TOP, "tests", "scripts"))
    ap.add_argument("-j", type=int, default=os.cpu_count() or 2)
    ap.add_argument("-k", default="", help="run only the cases whose file or title has this")
    args = ap.parse_args()
    node_js = os.path.abspath(args.node_js)
    if not os.path.isfile(node_js):
        sys.exit(f"run_cases.py: no {node_js} (make web builds it)")

    cases = load_cases(args.cases)
    unknown = [k for k in SKIP if not any(c[:2] == k for c in cases)]
    if unknown:
        sys.exit("run_cases.py: the skip list names cases that do not exist: %s" % unknown)
    chosen = [c for c in cases if (c[0], c[1]) not in SKIP and
              (args.k in c[0] or args.k in c[1])]
    failed = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.j)) as pool:
        for case, out in pool.map(lambda c: run_case(node_js, c), chosen):
            if out == case[3]:
                continue
            failed += 1
            print(f"FAILED {case[0]}: {case[1]}")
            print("  input:")
            for line in case[2].decode("utf-8", "replace").splitlines():
                print("    " + line)
            print("  difference (- expected, + Node build):")
            for line in difflib.unified_diff(case[3].decode("utf-8", "replace").splitlines(),
                                             out.decode("utf-8", "replace").splitlines(),
                                             lineterm="", n=2):
                if not line.startswith(("---", "+++")):
                    print("    " + line)
    skipped = len(cases) - len(chosen) if not args.k else len([c for c in cases if (c[0], c[1]) in SKIP])
    print(f"{len(chosen) - failed} of {len(chosen)} cases give the same output under Node"
          f" ({skipped} skipped)")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
