# tailcall: a countdown of 5,000,000 steps, written as a tail call in Logo and Lua.
# Python has no tail calls; the loop below is what such a call amounts to.
def countdown(n, acc):
    while True:
        if n == 0:
            return acc
        n, acc = n - 1, acc + 1


print(countdown(5000000, 0))
