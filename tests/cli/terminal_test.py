#!/usr/bin/env python3
"""Runs the terminal program on a real pseudo-terminal, as a user at a terminal would meet
it: line editing, Ctrl-C, history across sessions, Tab completion, UTF-8 editing.
Usage: terminal_test.py PATH/TO/tessaly-cli"""
import fcntl
import os
import pty
import select
import shutil
import struct
import sys
import tempfile
import termios
import time

CLI = sys.argv[1]
failures = []
passed = 0


class Session:
    """One run of the program on a pseudo-terminal of 24 by 200 characters."""

    def __init__(self, env):
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            os.execve(CLI, [CLI], env)
        fcntl.ioctl(self.fd, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 200, 0, 0))
        self.out = b""
        self.seen = 0  # expect() looks only at output after what it matched before

    def read(self, timeout):
        ready, _, _ = select.select([self.fd], [], [], timeout)
        if not ready:
            return False
        try:
            data = os.read(self.fd, 4096)
        except OSError:  # the program has ended
            return False
        self.out += data
        return bool(data)

    def expect(self, text, timeout=10):
        want = text.encode()
        end = time.monotonic() + timeout
        while True:
            at = self.out.find(want, self.seen)
            if at >= 0:
                self.seen = at + len(want)
                return True
            left = end - time.monotonic()
            if left <= 0 or not self.read(left):
                if self.out.find(want, self.seen) >= 0:
                    continue
                raise AssertionError("expected %r; got %r" % (text, self.out[self.seen:]))

    def send(self, data):
        os.write(self.fd, data.encode() if isinstance(data, str) else data)

    def type_line(self, line):
        self.expect("? ")
        self.send(line + "\r")

    def still_answers(self, n):
        """Checks that the session runs lines again: "print n" prints n on a line of its own."""
        self.type_line("print %d" % n)
        self.expect("\r\n%d\r\n" % n)

    def leave_by_two_idle_ctrl_c(self):
        """At the idle prompt: the first Ctrl-C says how to leave, the second leaves."""
        self.expect("? ")
        self.send("\x03")
        self.expect("Ctrl-C again")
        self.expect("? ")
        self.send("\x03")

    def leave_after_halt(self):
        """Leaves with Ctrl-D at the prompt; the status must say that a halt was reported."""
        # Wait for the prompt: a Ctrl-D typed while the line still runs meets the terminal in
        # its ordinary mode, which turns it into an empty read that the editor never sees.
        self.expect("? ")
        self.send("\x04")
        status, _ = self.finish()
        assert status == 1, status

    def finish(self, timeout=10):
        """Waits for the end; returns the exit status and all the output."""
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid:
                while self.read(0.1):
                    pass
                os.close(self.fd)
                return os.waitstatus_to_exitcode(status), self.out.decode("utf-8", "replace")
            self.read(0.1)
        os.kill(self.pid, 9)
        os.waitpid(self.pid, 0)
        raise AssertionError("the program did not end; output %r" % self.out)


def case(name):
    def run(fn):
        global passed
        home = tempfile.mkdtemp()
        env = {"PATH": "/usr/bin:/bin", "HOME": home, "TERM": "dumb", "LANG": "C.UTF-8",
               "XDG_STATE_HOME": os.path.join(home, "state")}
        try:
            fn(env)
            passed += 1
        except AssertionError as e:
            failures.append(name)
            print("FAIL %s: %s" % (name, e))
        finally:
            shutil.rmtree(home)
        return fn
    return run


@case("Ctrl-C at the prompt discards the half-typed line")
def _(env):
    s = Session(env)
    s.expect("? ")
    s.send("12")
    time.sleep(0.3)
    s.send("\x03")
    s.still_answers(5)
    # The discard was no idle Ctrl-C: the next one gives the hint, the one after leaves.
    s.leave_by_two_idle_ctrl_c()
    status, out = s.finish()
    assert "12print" not in out and "know how" not in out, out
    assert out.count("Ctrl-C again") == 1, out
    assert status == 0, status


@case("Ctrl-C inside open brackets gives up the whole entry")
def _(env):
    s = Session(env)
    s.type_line("print [a")
    s.expect("~ ")
    s.send("b")
    time.sleep(0.3)
    s.send("\x03")
    s.still_answers(6)
    s.type_line("bye")
    status, out = s.finish()
    assert "a b" not in out and status == 0, (status, out)


@case("an idle Ctrl-C says how to leave; a second one leaves")
def _(env):
    s = Session(env)
    s.leave_by_two_idle_ctrl_c()
    status, out = s.finish()
    assert status == 0, status
    assert out.count("Ctrl-C again") == 1, out


@case("Ctrl-C while a line runs halts it, and the session goes on")
def _(env):
    s = Session(env)
    s.type_line("forever []")
    time.sleep(0.5)
    s.send("\x03")
    s.expect("Stopping...")
    s.still_answers(7)
    s.leave_after_halt()


@case("a second Ctrl-C within two seconds stops a line that catches the first")
def _(env):
    s = Session(env)
    s.type_line('forever [catch "error [forever []] print "caught]')
    time.sleep(0.5)
    s.send("\x03")
    s.expect("caught")  # the first was an ordinary Halt, and the catch took it
    time.sleep(0.3)
    s.send("\x03")
    s.expect("Stopping...")
    s.still_answers(8)
    s.leave_after_halt()


@case("history is kept across sessions, multi-line entries as one item")
def _(env):
    s = Session(env)
    s.type_line("print 41")
    s.expect("41\r\n")
    s.type_line("print [a")
    s.expect("~ ")
    s.send("b]\r")
    s.expect("a b\r\n")
    s.type_line("bye")
    assert s.finish()[0] == 0
    path = os.path.join(env["XDG_STATE_HOME"], "tessaly", "history")
    assert os.path.exists(path), "no history file"
    assert oct(os.stat(path).st_mode & 0o777) == "0o600", oct(os.stat(path).st_mode)
    s = Session(env)
    s.expect("? ")
    s.send("\x10\x10\r")  # Ctrl-P twice: the entry before "bye", both its lines
    s.expect("a b\r\n")
    s.expect("? ")
    s.send("\x10\x10\x10\x10\r")  # back past it (now twice in the history) and "bye"
    s.expect("41\r\n")
    s.type_line("bye")
    assert s.finish()[0] == 0


@case("the history file stays bounded")
def _(env):
    folder = os.path.join(env["XDG_STATE_HOME"], "tessaly")
    os.makedirs(folder)
    path = os.path.join(folder, "history")
    with open(path, "w") as f:
        for i in range(3000):
            f.write("#%d\nprint %d\n" % (1700000000 + i, i))
    s = Session(env)
    s.expect("? ")
    s.send("\x10\r")
    s.expect("2999\r\n")
    s.type_line("bye")
    assert s.finish()[0] == 0
    entries = [l for l in open(path) if not l.startswith("#")]
    assert 900 <= len(entries) <= 1000 and entries[-1] == "bye\n", (len(entries), entries[-1:])


@case("Tab completes primitives, procedures and variable names")
def _(env):
    s = Session(env)
    s.type_line('make "longvariable 3')
    s.type_line("to squarely")
    s.expect("> ")
    s.send("print \"sq\r")
    s.expect("> ")
    s.send("end\r")
    s.type_line("prin\t:longv\t")
    s.expect("\r\n3\r\n")
    s.type_line('prin\t"longv\t')
    s.expect("\r\nlongvariable\r\n")
    s.type_line("squar\t")
    s.expect("\r\nsq\r\n")
    s.type_line("bye")
    assert s.finish()[0] == 0


@case("with LANG=C, Backspace removes one UTF-8 character")
def _(env):
    env = dict(env, LANG="C")
    s = Session(env)
    s.type_line('print "a\u00e9\u20ac\x7f\x7fz')
    s.expect("\r\naz\r\n")
    s.type_line("bye")
    assert s.finish()[0] == 0


print("%d passed, %d failed" % (passed, len(failures)))
sys.exit(1 if failures else 0)
