-- arrays: 2,000,000 rounds of reading one element of a 1,000-element array and
-- writing another, then a checksum of the array.
local ROUNDS, SIZE, P = 2000000, 1000, 30011

local function churn(rounds)
  local a = {}
  for i = 1, SIZE do a[i] = 0 end
  for k = 1, rounds do
    local i = 1 + k % SIZE
    local v = a[1 + i * 7 % SIZE]
    a[i] = (v + k) % P
  end
  local s = 0
  for i = 1, SIZE do s = (s + a[i]) % P end
  print(s)
end

churn(ROUNDS)
