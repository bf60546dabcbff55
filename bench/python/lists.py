# lists: build a 100,000-element list by putting each number in front, reverse it
# with an accumulator, and fold it into an order-sensitive checksum; ten times.
# A list is a chain of (first, rest) pairs ending in None, as in Logo.
N = 100000
TIMES = 10
P = 30011


def build(n, lst):
    while n != 0:
        n, lst = n - 1, (n, lst)
    return lst


def rev(lst, acc):
    while lst is not None:
        lst, acc = lst[1], (lst[0], acc)
    return acc


def listsum(lst, s):
    while lst is not None:
        lst, s = lst[1], (s * 31 + lst[0]) % P
    return s


c = 0
for _ in range(TIMES):
    c = (c + listsum(rev(build(N, None), None), 0)) % P
print(c)
