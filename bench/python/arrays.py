# arrays: 2,000,000 rounds of reading one element of a 1,000-element array and
# writing another, then a checksum of the array.
ROUNDS = 2000000
SIZE = 1000
P = 30011


def churn(rounds):
    a = [0] * (SIZE + 1)  # indexes 1 .. SIZE, as in Logo
    for k in range(1, rounds + 1):
        i = 1 + k % SIZE
        v = a[1 + i * 7 % SIZE]
        a[i] = (v + k) % P
    s = 0
    for i in range(1, SIZE + 1):
        s = (s + a[i]) % P
    print(s)


churn(ROUNDS)
