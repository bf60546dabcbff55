# words: 1,000,000 steps of word, first, butfirst and count.  Each step rotates
# one word by a character and appends that character to a second word, which is
# kept at 40 characters by dropping its first one.
STEPS = 1000000


def churn(steps):
    w = "abcdefghijklm"
    v = ""
    t = 0
    for _ in range(steps):
        w = w[1:] + w[0]
        v = v + w[0]
        if len(v) > 40:
            v = v[1:]
        t = t + len(v)
    print(w)
    print(v)
    print(t % 30011)


churn(STEPS)
