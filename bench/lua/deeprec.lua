-- deeprec: a recursion 100,000 deep that is not a tail call, run ten times.
local DEPTH, TIMES = 100000, 10

local function down(n)
  if n == 0 then return 0 end
  return 1 + down(n - 1)
end

local t = 0
for _ = 1, TIMES do
  t = t + down(DEPTH)
end
print(t)
