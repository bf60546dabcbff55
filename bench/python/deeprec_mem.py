# deeprec_mem: a recursion 1,000,000 deep that is not a tail call, run once.
# The recursion limit is raised and the work runs in a thread with a large stack.
import sys
import threading

DEPTH = 1000000
TIMES = 1


def down(n):
    if n == 0:
        return 0
    return 1 + down(n - 1)


def main():
    t = 0
    for _ in range(TIMES):
        t = t + down(DEPTH)
    print(t)


sys.setrecursionlimit(DEPTH * 2 + 1000)
threading.stack_size(512 * 1024 * 1024)
worker = threading.Thread(target=main)
worker.start()
worker.join()
