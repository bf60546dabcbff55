#!/usr/bin/env python3
"""Leaves the terminal program on a terminal by two Ctrl-C at the idle prompt.

Usage: idle_ctrl_c.py CLI DIR
Runs CLI on a pseudo-terminal in DIR (editor folder under DIR/tmp, the picture to
DIR/pic.png), leaves a file open with text in its buffer, runs "edit" once, then
presses Ctrl-C twice. Prints "editor folder made" once "edit" has made it, then the
exit status.
"""
import os
import pty
import select
import sys
import time

cli, folder = os.path.abspath(sys.argv[1]), sys.argv[2]
pid, fd = pty.fork()
if pid == 0:
    os.chdir(folder)
    os.environ.update(TMPDIR=os.path.join(folder, "tmp"), VISUAL="true", TERM="dumb")
    os.execv(cli, [cli, "-w", "40", "-h", "30", "--save-png", os.path.join(folder, "pic.png")])


seen = b""


def read_for(seconds, until=None):
    """Collects the terminal's output for `seconds`, or until `until` shows up in it."""
    global seen
    end = time.time() + seconds
    while time.time() < end and not (until and until in seen):
        ready, _, _ = select.select([fd], [], [], 0.05)
        if ready:
            try:
                seen += os.read(fd, 4096)
            except OSError:
                return


# Each line is typed once the prompt shows.
for line in ['edit "sq', 'openwrite "data.txt', 'setwrite "data.txt', 'print "kept']:
    read_for(5, b"? ")
    seen = b""
    os.write(fd, (line + "\r").encode())
read_for(5, b"? ")
if os.listdir(os.path.join(folder, "tmp")):
    print("editor folder made")
for _ in range(2):
    os.write(fd, b"\x03")
    read_for(0.3)
# Ten seconds by the clock: once the program closes the terminal, reads return at once.
deadline = time.time() + 10
while time.time() < deadline:
    done, status = os.waitpid(pid, os.WNOHANG)
    if done:
        print(os.waitstatus_to_exitcode(status))
        sys.exit(0)
    read_for(0.1)
    time.sleep(0.02)
os.kill(pid, 9)
os.waitpid(pid, 0)
print("still running")
