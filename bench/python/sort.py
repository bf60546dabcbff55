# sort: merge sort of 2,000 numbers from a small linear congruential generator,
# repeated with fresh numbers each round.  Lists are (first, rest) pairs ending in
# None, split by taking alternate elements and merged recursively, as in Logo.
import sys

N = 2000
ROUNDS = 50
P = 30011
seed = 12345


def randlist(n, lst):
    global seed
    while n != 0:
        seed = seed * 171 % 30269
        n, lst = n - 1, (seed, lst)
    return lst


def evens(lst):
    if lst is None:
        return None
    if lst[1] is None:
        return lst
    return (lst[0], evens(lst[1][1]))


def odds(lst):
    if lst is None:
        return None
    return evens(lst[1])


def merge(a, b):
    if a is None:
        return b
    if b is None:
        return a
    if a[0] < b[0]:
        return (a[0], merge(a[1], b))
    return (b[0], merge(a, b[1]))


def msort(lst):
    if lst is None or lst[1] is None:
        return lst
    return merge(msort(evens(lst)), msort(odds(lst)))


def checksum(lst, s):
    while lst is not None:
        lst, s = lst[1], (s * 31 + lst[0]) % P
    return s


sys.setrecursionlimit(10000)
c = 0
for _ in range(ROUNDS):
    c = (c + checksum(msort(randlist(N, None)), 0)) % P
print(c)
