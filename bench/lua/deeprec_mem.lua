-- deeprec_mem: a recursion 1,000,000 deep that is not a tail call, run once.
-- One Lua stack holds at most a million slots, fewer than this depth needs, so
-- every 100,000 levels the recursion goes on inside a fresh coroutine (each has a
-- stack of its own).  All the levels are still live at once.
local DEPTH, TIMES, SEGMENT = 1000000, 1, 100000

local down

local function deeper(n)
  if n % SEGMENT == 0 then return coroutine.wrap(down)(n) end
  return down(n)
end

down = function(n)
  if n == 0 then return 0 end
  return 1 + deeper(n - 1)
end

local t = 0
for _ = 1, TIMES do
  t = t + down(DEPTH)
end
print(t)
