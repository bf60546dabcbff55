-- sort: merge sort of 2,000 numbers from a small linear congruential generator,
-- repeated with fresh numbers each round.  Lists are {first, rest} pairs ending in
-- false, split by taking alternate elements and merged recursively, as in Logo.
local N, ROUNDS, P = 2000, 50, 30011
local seed = 12345

local function randlist(n, lst)
  if n == 0 then return lst end
  seed = seed * 171 % 30269
  return randlist(n - 1, {seed, lst})
end

local function evens(lst)
  if not lst then return false end
  if not lst[2] then return lst end
  return {lst[1], evens(lst[2][2])}
end

local function odds(lst)
  if not lst then return false end
  return evens(lst[2])
end

local function merge(a, b)
  if not a then return b end
  if not b then return a end
  if a[1] < b[1] then return {a[1], merge(a[2], b)} end
  return {b[1], merge(a, b[2])}
end

local function msort(lst)
  if not lst or not lst[2] then return lst end
  return merge(msort(evens(lst)), msort(odds(lst)))
end

local function checksum(lst, s)
  if not lst then return s end
  return checksum(lst[2], (s * 31 + lst[1]) % P)
end

local c = 0
for _ = 1, ROUNDS do
  c = (c + checksum(msort(randlist(N, false)), 0)) % P
end
print(c)
