#!/usr/bin/env python3
"""Tessaly's benchmark runner.

Runs every workload in bench/ as a Logo program (fed to build/bin/tessaly-cli on
standard input), as a Python 3 program and as a Lua 5.4 program, alternately
(A B C A B C ...), checks that the three print the same text, and prints for
each workload the median wall time, the peak resident memory of the child and
the ratios Tessaly/Python and Tessaly/Lua, then how the numbers compare with
the project's targets.

A benchmark never fails anything: a missing program, a crash or a mismatch is
reported and the runner still exits 0.  Only misuse (bad options, unknown
workload names) gives a non-zero status.

Peak memory is the ru_maxrss that os.wait4 reports for the child.  Linux keeps
the larger of a process's peak and the peak of the address space it had before
exec, so a child spawned straight from this script would report at least this
script's own size.  Each child is therefore started by a small shell, which
forks it and exits at once; this script is the children's subreaper and waits
for the child itself.  The shell's own cost, measured on /bin/true, is taken off
the wall times.
"""

import argparse
import ctypes
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
LOGO_DIR = os.path.join(HERE, "logo")
PYTHON_DIR = os.path.join(HERE, "python")
LUA_DIR = os.path.join(HERE, "lua")

# name: (what it measures, languages).  "logo-pair" means Logo only: the program
# NAME.lg against NAME_penup.lg.
WORKLOADS = [
    ("fib", "naive doubly recursive fib 32", "all"),
    ("tak", "tak 26 16 8", "all"),
    ("loop", "repeat 3,000,000 with make of a global", "all"),
    ("tailcall", "tail-recursive countdown, 5,000,000 calls", "all"),
    ("tailcall_mem", "tail-recursive countdown, 10,000,000 calls (memory)", "all"),
    ("deeprec", "non-tail recursion 100,000 deep, ten times", "all"),
    ("deeprec_mem", "non-tail recursion 1,000,000 deep, once (memory)", "all"),
    ("lists", "fput 100,000, reverse, checksum; ten times", "all"),
    ("words", "1,000,000 steps of word, first, butfirst, count", "all"),
    ("sort", "merge sort of 2,000 generated numbers, 50 rounds", "all"),
    ("arrays", "2,000,000 rounds of setitem and item", "all"),
    ("turtle", "200,000 fd/rt steps, pen down against pen up", "logo-pair"),
    ("turtle300", "200,000 fd 300 rt 7 steps, pen down against pen up", "logo-pair"),
    ("startup", "bye alone; python3 -c pass; lua5.4 -e \"\"", "all"),
]
NAMES = [w[0] for w in WORKLOADS]

# Levels of the deepest recursion, for the bytes-per-level figure.
DEEPREC_MEM_LEVELS = 1_000_000

# (workload, limit on Tessaly/Python time).
TIME_TARGETS = [
    ("fib", 0.5), ("tak", 0.5), ("tailcall", 0.5),
    ("loop", 0.7), ("lists", 0.7), ("arrays", 0.7), ("sort", 0.7),
    ("words", 1.0),
    ("startup", 1.0),
]
# (logo-pair workload, limit on pen-down time / pen-up time).
PAIR_TARGETS = [("turtle300", 2.2)]
TAILCALL_MEM_SLACK_KB = 16 * 1024
DEEPREC_BYTES_PER_LEVEL = 100

PR_SET_CHILD_SUBREAPER = 36
# Started as: sh -c LAUNCH sh INPUT PROGRAM ARGS...  It starts the program in
# the background with INPUT on its standard input, tells its process id on
# descriptor 3 and exits, leaving the program to this script (the subreaper).
LAUNCH = 'in=$1; shift; "$@" <"$in" 3>&- & echo $! >&3'


class Impl:
    """One way of running a workload: a label, an argument vector, an input file."""

    def __init__(self, key, label, argv, stdin_path, strip_defined=()):
        self.key = key
        self.label = label
        self.argv = argv
        self.stdin_path = stdin_path
        # Procedure names whose "NAME defined" lines the terminal program prints
        # while reading definitions from standard input; not part of the output.
        self.strip_defined = {n.lower() for n in strip_defined}
        self.times = []
        self.peak_kb = 0
        self.outputs = []
        self.failures = []

    def normalise(self, text):
        if not self.strip_defined:
            return text
        kept = []
        for line in text.splitlines(keepends=True):
            words = line.split()
            if len(words) == 2 and words[1] == "defined" and words[0].lower() in self.strip_defined:
                continue
            kept.append(line)
        return "".join(kept)


class Launcher:
    def __init__(self, timeout, workdir):
        self.timeout = timeout
        self.workdir = workdir
        self.sh = shutil.which("sh") or "/bin/sh"
        self.overhead = 0.0
        libc = ctypes.CDLL(None, use_errno=True)
        if libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0:
            raise OSError(ctypes.get_errno(), "prctl(PR_SET_CHILD_SUBREAPER) failed")

    def run(self, argv, stdin_path):
        """Runs argv with stdin_path as its input.

        Returns (wall seconds, peak RSS in KiB, exit code or -signal, stdout, stderr)."""
        out = tempfile.TemporaryFile(dir=self.workdir)
        err = tempfile.TemporaryFile(dir=self.workdir)
        null = os.open(os.devnull, os.O_RDONLY)
        r, w = os.pipe()
        actions = [
            (os.POSIX_SPAWN_DUP2, null, 0),
            (os.POSIX_SPAWN_DUP2, out.fileno(), 1),
            (os.POSIX_SPAWN_DUP2, err.fileno(), 2),
            (os.POSIX_SPAWN_DUP2, w, 3),
            (os.POSIX_SPAWN_CLOSE, r),
        ]
        start = time.perf_counter()
        sh = os.posix_spawn(self.sh, [self.sh, "-c", LAUNCH, "sh", stdin_path] + argv,
                            os.environ, file_actions=actions)
        os.close(w)
        os.close(null)
        with os.fdopen(r, "rb") as pipe:
            said = pipe.read().strip()
        os.waitpid(sh, 0)
        pid = int(said)
        killed = []
        lock = threading.Lock()
        done = [False]

        def kill():
            with lock:
                if not done[0]:
                    killed.append(True)
                    os.kill(pid, signal.SIGKILL)

        timer = threading.Timer(self.timeout, kill)
        timer.start()
        try:
            while True:
                try:
                    _, status, usage = os.wait4(pid, 0)
                    break
                except InterruptedError:
                    continue
                except KeyboardInterrupt:
                    with lock:
                        done[0] = True
                        os.kill(pid, signal.SIGKILL)
                        os.wait4(pid, 0)
                    raise
            wall = time.perf_counter() - start
            with lock:
                done[0] = True
        finally:
            timer.cancel()
        code = os.waitstatus_to_exitcode(status)
        out.seek(0)
        err.seek(0)
        stdout = out.read().decode("utf-8", "replace")
        stderr = err.read().decode("utf-8", "replace")
        out.close()
        err.close()
        if killed:
            stderr += "\n(killed after %g s)" % self.timeout
        return max(0.0, wall - self.overhead), usage.ru_maxrss, code, stdout, stderr

    def calibrate(self):
        """Measures what the shell adds to a run, on /bin/true."""
        true = shutil.which("true") or "/bin/true"
        via_shell, direct = [], []
        for _ in range(15):
            via_shell.append(self.run([true], os.devnull)[0])
            start = time.perf_counter()
            pid = os.posix_spawn(true, [true], os.environ)
            os.waitpid(pid, 0)
            direct.append(time.perf_counter() - start)
        self.overhead = max(0.0, statistics.median(via_shell) - statistics.median(direct))


def defined_names(path):
    names = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            words = line.split()
            if len(words) >= 2 and words[0].lower() in ("to", ".macro"):
                names.append(words[1])
    return names


def impls_for(name, kind, tessaly, python, lua):
    impls = []
    if kind == "logo-pair":
        for suffix, label in (("", "pen down"), ("_penup", "pen up")):
            lg = os.path.join(LOGO_DIR, name + suffix + ".lg")
            if tessaly:
                impls.append(Impl("tessaly" + suffix, "Tessaly " + label, [tessaly], lg,
                                  defined_names(lg)))
        return impls
    lg = os.path.join(LOGO_DIR, name + ".lg")
    if tessaly:
        impls.append(Impl("tessaly", "Tessaly", [tessaly], lg, defined_names(lg)))
    if name == "startup":
        impls.append(Impl("python", "Python", [python, "-c", "pass"], os.devnull))
        if lua:
            impls.append(Impl("lua", "Lua", [lua, "-e", ""], os.devnull))
        return impls
    impls.append(Impl("python", "Python", [python, os.path.join(PYTHON_DIR, name + ".py")],
                      os.devnull))
    if lua:
        impls.append(Impl("lua", "Lua", [lua, os.path.join(LUA_DIR, name + ".lua")], os.devnull))
    return impls


def first_difference(a, b):
    la, lb = a.splitlines(), b.splitlines()
    for i in range(max(len(la), len(lb))):
        x = la[i] if i < len(la) else "(nothing)"
        y = lb[i] if i < len(lb) else "(nothing)"
        if x != y:
            return i + 1, x, y
    return None


def run_workload(launcher, impls, runs):
    for _ in range(runs):
        for impl in impls:
            wall, peak, code, stdout, stderr = launcher.run(impl.argv, impl.stdin_path)
            impl.peak_kb = max(impl.peak_kb, peak)
            if code != 0:
                last = stderr.strip().splitlines()[-1:] or ["(no message)"]
                impl.failures.append("exit status %d: %s" % (code, last[0][:200]))
                continue
            impl.times.append(wall)
            impl.outputs.append(impl.normalise(stdout))


def agreement(impls):
    """Returns (short verdict, list of detail lines)."""
    notes = []
    for impl in impls:
        if impl.failures:
            notes.append("%s failed %d of %d runs: %s" % (
                impl.label, len(impl.failures), len(impl.failures) + len(impl.times),
                impl.failures[0]))
        if len(set(impl.outputs)) > 1:
            notes.append("%s printed different text in different runs" % impl.label)
    finished = [i for i in impls if i.outputs]
    if len(finished) >= 2:
        reference = finished[0]
        for other in finished[1:]:
            diff = first_difference(reference.outputs[0], other.outputs[0])
            if diff:
                line, x, y = diff
                notes.append("MISMATCH: %s and %s differ at line %d: %r against %r" % (
                    reference.label, other.label, line, x, y))
    if any(n.startswith("MISMATCH") for n in notes):
        verdict = "MISMATCH"
    elif any(i.failures for i in impls):
        verdict = "FAILED"
    elif len(finished) >= 2:
        verdict = "same"
    else:
        verdict = "-"
    return verdict, notes


def median(impl):
    return statistics.median(impl.times) if impl and impl.times else None


def fmt_time(t):
    if t is None:
        return "-"
    return "%.3f s" % t if t >= 0.1 else "%.1f ms" % (t * 1000)


def fmt_mem(kb):
    return "%.1f MB" % (kb / 1024) if kb else "-"


def fmt_ratio(a, b):
    return "%.2fx" % (a / b) if a is not None and b else "-"


COLUMNS = [("workload", 13), ("Tessaly", 9), ("Python", 9), ("Lua", 9), ("T/Py", 6),
           ("T/Lua", 6), ("mem T", 9), ("mem Py", 9), ("mem Lua", 9), ("output", 0)]


def row(cells):
    parts = []
    for (title, width), cell in zip(COLUMNS, cells):
        if title == "workload" or width == 0:
            parts.append(cell.ljust(width))
        else:
            parts.append(cell.rjust(width))
    return "  ".join(parts).rstrip()


def version_of(argv):
    try:
        done = subprocess.run(argv, capture_output=True, text=True, timeout=10)
        return (done.stdout + done.stderr).strip().splitlines()[0]
    except (OSError, subprocess.SubprocessError, IndexError):
        return "?"


def pick_python(requested):
    if requested:
        return requested
    # The system interpreter, not a version-manager wrapper script in PATH, whose
    # own start-up would swamp the start-up benchmark.
    if os.access("/usr/bin/python3", os.X_OK):
        return "/usr/bin/python3"
    return sys.executable


def parse_args(argv):
    p = argparse.ArgumentParser(
        description="Run Tessaly's benchmarks against Python 3 and Lua 5.4.",
        epilog="Workloads: " + ", ".join(NAMES))
    p.add_argument("--build", default="build",
                   help="build directory holding bin/tessaly-cli (default: build)")
    p.add_argument("--runs", type=int, default=5,
                   help="runs of each implementation per workload (default: 5)")
    p.add_argument("--only", default="",
                   help="comma-separated workload names to run (default: all)")
    p.add_argument("--timeout", type=float, default=300.0,
                   help="seconds after which one run is killed (default: 300)")
    p.add_argument("--python", default="", help="Python 3 interpreter (default: /usr/bin/python3)")
    p.add_argument("--lua", default="", help="Lua 5.4 interpreter (default: lua5.4 in PATH)")
    p.add_argument("--window", choices=["yes", "no", "only"], default="yes",
                   help="run the window benchmark (build/bin/window_bench) too, or only it")
    args = p.parse_args(argv)
    if args.runs < 1:
        p.error("--runs must be at least 1")
    if args.timeout <= 0:
        p.error("--timeout must be positive")
    selected = [n.strip() for n in args.only.split(",") if n.strip()]
    unknown = [n for n in selected if n not in NAMES]
    if unknown:
        p.error("unknown workload(s): %s (known: %s)" % (", ".join(unknown), ", ".join(NAMES)))
    args.selected = [w for w in WORKLOADS if not selected or w[0] in selected]
    return args


def main(argv):
    args = parse_args(argv)
    if not sys.platform.startswith("linux"):
        print("bench/run.py needs Linux (it uses the child subreaper and wait4).")
        return 0

    cli = os.path.join(os.path.abspath(args.build), "bin", "tessaly-cli")
    tessaly = cli if os.path.isfile(cli) and os.access(cli, os.X_OK) else None
    if args.window != "no":
        run_window_bench(os.path.abspath(args.build), tessaly, args.runs)
        if args.window == "only":
            return 0
    python = pick_python(args.python)
    lua = args.lua or shutil.which("lua5.4")

    print("Tessaly benchmarks: median wall time of %d run%s, peak resident memory of the child"
          % (args.runs, "" if args.runs == 1 else "s"))
    if tessaly:
        print("  Tessaly: %s" % tessaly)
    else:
        print("  Tessaly: MISSING, the Logo program %s does not exist (build it with `make build`);"
              % cli)
        print("           running the Python and Lua programs only")
    print("  Python:  %s (%s)" % (python, version_of([python, "--version"])))
    if lua:
        print("  Lua:     %s (%s)" % (lua, version_of([lua, "-v"])))
    else:
        print("  Lua:     MISSING, lua5.4 is not in PATH (scripts/install-deps.sh installs it)")

    with tempfile.TemporaryDirectory(prefix="tessaly-bench-") as workdir:
        # Children run in an empty directory, so that nothing they look for on
        # their own (a Logo procedure file, say) is found by accident.
        os.chdir(workdir)
        launcher = Launcher(args.timeout, workdir)
        launcher.calibrate()
        print("  launcher cost %.2f ms, taken off every time" % (launcher.overhead * 1000))
        print()
        print(row([c[0] for c in COLUMNS]))
        print(row(["-" * c[1] if c[1] else "------" for c in COLUMNS]))
        sys.stdout.flush()

        results = {}
        verdicts = {}
        details = []
        for name, _what, kind in args.selected:
            impls = impls_for(name, kind, tessaly, python, lua)
            if not impls:
                print(row([name] + ["-"] * 8 + ["skipped: needs Tessaly"]))
                sys.stdout.flush()
                continue
            run_workload(launcher, impls, args.runs)
            by_key = {i.key: i for i in impls}
            verdict, notes = agreement(impls)
            results[name] = by_key
            verdicts[name] = verdict
            if kind == "logo-pair":
                down, up = by_key.get("tessaly"), by_key.get("tessaly_penup")
                ratio = fmt_ratio(median(down), median(up))
                cells = [name, fmt_time(median(down)), "-", "-", "-", "-",
                         fmt_mem(down.peak_kb), "-", "-",
                         "%s; pen up %s, down/up %s" % (verdict, fmt_time(median(up)), ratio)]
            else:
                t, p, l = by_key.get("tessaly"), by_key.get("python"), by_key.get("lua")
                cells = [name, fmt_time(median(t)), fmt_time(median(p)), fmt_time(median(l)),
                         fmt_ratio(median(t), median(p)), fmt_ratio(median(t), median(l)),
                         fmt_mem(t.peak_kb if t else 0), fmt_mem(p.peak_kb if p else 0),
                         fmt_mem(l.peak_kb if l else 0), verdict]
            print(row(cells))
            for note in notes:
                print("    " + note)
                details.append("%s: %s" % (name, note))
            sys.stdout.flush()

        if tessaly:
            print_targets(results, verdicts, launcher, tessaly, args)
        else:
            print()
            print("Targets: not checked, Tessaly was not run.")
        if details:
            print()
            print("Problems (reported, not fatal):")
            for d in details:
                print("  " + d)
    return 0


def run_window_bench(build, tessaly, runs):
    """The desktop program's windows on the offscreen platform (see window/)."""
    bench = os.path.join(build, "bin", "window_bench")
    if not os.access(bench, os.X_OK):
        print("Window benchmark: MISSING, %s does not exist (a build with the desktop program)" % bench)
        print()
        return
    env = dict(os.environ, QT_QPA_PLATFORM=os.environ.get("QT_QPA_PLATFORM", "offscreen"))
    with tempfile.TemporaryDirectory(prefix="tessaly-window-bench-") as workdir:
        done = subprocess.run([bench, tessaly or "", str(runs)], cwd=workdir, env=env,
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    print(done.stdout.rstrip())
    if done.returncode != 0:
        print("  (window benchmark failed with status %d)" % done.returncode)
    print()
    sys.stdout.flush()


def print_targets(results, verdicts, launcher, tessaly, args):
    print()
    print("Targets (informational: a missed target fails nothing)")

    def verdict(ok):
        return "met" if ok else "MISSED"

    for name, limit in TIME_TARGETS:
        r = results.get(name)
        if not r:
            continue
        t, p = median(r.get("tessaly")), median(r.get("python"))
        label = "%s time <= %.1f x Python%s" % (
            name, limit, " (python3 -c pass)" if name == "startup" else "")
        if t is None or p is None:
            print("  %-46s not measured" % label)
        elif verdicts[name] != "same":
            print("  %-46s %5.2fx  not counted: output %s" % (label, t / p, verdicts[name]))
        else:
            print("  %-46s %5.2fx  %s" % (label, t / p, verdict(t / p <= limit)))

    for name, limit in PAIR_TARGETS:
        r = results.get(name)
        if not r:
            continue
        down, up = median(r.get("tessaly")), median(r.get("tessaly_penup"))
        label = "%s pen down <= %.1f x pen up" % (name, limit)
        if down is None or not up:
            print("  %-46s not measured" % label)
        elif verdicts[name] != "same":
            print("  %-46s %5.2fx  not counted: output %s" % (label, down / up, verdicts[name]))
        else:
            print("  %-46s %5.2fx  %s" % (label, down / up, verdict(down / up <= limit)))

    wants_memory = any(n in results for n in ("tailcall", "tailcall_mem", "deeprec_mem"))
    if not wants_memory:
        return
    base = results.get("startup", {}).get("tessaly")
    if base is None or not base.times:
        # A baseline of our own when the startup workload was not selected.
        base = Impl("tessaly", "Tessaly", [tessaly], os.path.join(LOGO_DIR, "startup.lg"))
        run_workload(launcher, [base], max(3, args.runs))
    base_kb = base.peak_kb
    print("  (Tessaly at startup: %s)" % fmt_mem(base_kb))

    for name in ("tailcall_mem", "tailcall"):
        r = results.get(name)
        if r and r.get("tessaly"):
            t = r["tessaly"]
            label = "%s peak <= startup + 16 MB" % name
            if not t.times:
                print("  %-46s did not complete" % label)
            elif verdicts[name] != "same":
                print("  %-46s %s  not counted: output %s" % (label, fmt_mem(t.peak_kb), verdicts[name]))
            else:
                print("  %-46s %s  %s" % (label, fmt_mem(t.peak_kb),
                                          verdict(t.peak_kb <= base_kb + TAILCALL_MEM_SLACK_KB)))
            break

    r = results.get("deeprec_mem")
    if r and r.get("tessaly"):
        t = r["tessaly"]
        label = "deeprec_mem completes, <= %d bytes per level" % DEEPREC_BYTES_PER_LEVEL
        correct = verdicts["deeprec_mem"] == "same"
        if not t.times:
            print("  %-46s did not complete  MISSED" % label)
        else:
            per_level = max(0, t.peak_kb - base_kb) * 1024 / DEEPREC_MEM_LEVELS
            print("  %-46s %.0f B/level  %s" % (
                label, per_level, verdict(per_level <= DEEPREC_BYTES_PER_LEVEL) if correct
                else "not counted: output " + verdicts["deeprec_mem"]))


if __name__ == "__main__":
    try:
        sys.exit(main(sys.argv[1:]))
    except KeyboardInterrupt:
        print("\ninterrupted")
        sys.exit(130)
