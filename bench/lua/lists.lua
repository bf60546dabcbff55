-- lists: build a 100,000-element list by putting each number in front, reverse it
-- with an accumulator, and fold it into an order-sensitive checksum; ten times.
-- A list is a chain of {first, rest} pairs ending in false, as in Logo.
local N, TIMES, P = 100000, 10, 30011

local function build(n, lst)
  if n == 0 then return lst end
  return build(n - 1, {n, lst})
end

local function rev(lst, acc)
  if not lst then return acc end
  return rev(lst[2], {lst[1], acc})
end

local function listsum(lst, s)
  if not lst then return s end
  return listsum(lst[2], (s * 31 + lst[1]) % P)
end

local c = 0
for _ = 1, TIMES do
  c = (c + listsum(rev(build(N, false), false), 0)) % P
end
print(c)
