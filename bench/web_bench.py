#!/usr/bin/env python3
"""The WebAssembly build under Node against the native terminal program: whole-process wall
times (start-up included), the median of a few runs of each, and their ratio.

usage: web_bench.py [--build DIR] [--web-build DIR] [--node-js FILE ...] [--runs N] [--page]

Each program reads the workload from standard input in an empty temporary directory; the
programs of a workload run in turn (native, Node, native, Node, ...) so that a slow phase
of the machine touches both alike. Every run's output must be the native one. A benchmark,
not a test: it always exits 0.

With --page it times the web page instead, in headless Chromium (web/test/page_bench.mjs):
the interpreter in its worker and on the page's thread, against the terminal program.
"""
import argparse
import os
import statistics
import subprocess
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.dirname(HERE)

FIB = "to fib :n\nif :n < 2 [output :n]\noutput (fib :n - 1) + (fib :n - 2)\nend\nprint fib %d\n"
# Start-up first: the other rows also show their time less the start-up's.
WORKLOADS = [
    ("startup", "bye\n"),
    ("fib 25", FIB % 25),
    ("turtle", "repeat 200000 [fd 1 rt 0.5]\nprint pos\n"),
    ("fib 30", FIB % 30),
]


def run(cmd, text, where):
    start = time.perf_counter()
    done = subprocess.run(cmd, input=text.encode(), stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, cwd=where)
    return time.perf_counter() - start, done.stdout


def show(seconds):
    return f"{seconds * 1000:7.1f} ms" if seconds < 1 else f"{seconds:7.3f} s "


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--build", default=os.path.join(TOP, "build"))
    ap.add_argument("--web-build", default=os.path.join(TOP, "build-web"))
    ap.add_argument("--node-js", action="append",
                    help="a Node build to time (again for more; default WEB_BUILD/tessaly-node.js)")
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--page", action="store_true", help="time the web page in headless Chromium")
    args = ap.parse_args()
    native = os.path.abspath(os.path.join(args.build, "bin", "tessaly-cli"))
    if args.page:
        site = os.path.abspath(os.path.join(args.web_build, "site"))
        subprocess.run(["node", "page_bench.mjs", site, native, str(args.runs)],
                       cwd=os.path.join(TOP, "web", "test"))
        return 0
    node_builds = [os.path.abspath(js) for js in
                   args.node_js or [os.path.join(args.web_build, "tessaly-node.js")]]
    # A Node build is named by its folder.
    programs = [("native", [native])] + [
        (os.path.basename(os.path.dirname(js)), ["node", "--no-experimental-fetch", js])
        for js in node_builds]
    for name, cmd in programs:
        if not os.path.isfile(cmd[-1]):
            print(f"missing: {cmd[-1]}")
            return 0

    startup = {}
    with tempfile.TemporaryDirectory() as where:
        bare = statistics.median(run(["node", "--no-experimental-fetch", "-e", ""], "", where)[0]
                                 for _ in range(args.runs))
        print(f"Node itself (node -e '') starts and exits in {show(bare).strip()}.")
        print("Median wall times of the whole process; under them the ratios to native, and in"
              " brackets\nthe same with each program's start-up time taken off.")
        print(f"{'workload':<10}" + "".join(f"{n:>20}" for n, _ in programs) + "  output")
        for title, text in WORKLOADS:
            times = {n: [] for n, _ in programs}
            outputs = {n: set() for n, _ in programs}
            for _ in range(args.runs):
                for name, cmd in programs:
                    t, out = run(cmd, text, where)
                    times[name].append(t)
                    outputs[name].add(out)
            med = {n: statistics.median(ts) for n, ts in times.items()}
            same = all(o == outputs["native"] and len(o) == 1 for o in outputs.values())
            print(f"{title:<10}" + "".join(f"{show(med[n]):>20}" for n, _ in programs) +
                  ("  same" if same else "  DIFFERENT"))
            ratios = []
            for n, _ in programs[1:]:
                r = f"{med[n] / med['native']:.2f}x"
                if startup and med["native"] > startup["native"]:
                    r += f" ({(med[n] - startup[n]) / (med['native'] - startup['native']):.2f}x)"
                ratios.append(r)
            print(f"{'':<10}{'':>20}" + "".join(f"{r:>20}" for r in ratios))
            if not startup:
                startup = med
    return 0


if __name__ == "__main__":
    main()
