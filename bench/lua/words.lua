-- words: 1,000,000 steps of word, first, butfirst and count.  Each step rotates
-- one word by a character and appends that character to a second word, which is
-- kept at 40 characters by dropping its first one.
local STEPS = 1000000

local function churn(steps)
  local w, v, t = "abcdefghijklm", "", 0
  for _ = 1, steps do
    w = w:sub(2) .. w:sub(1, 1)
    v = v .. w:sub(1, 1)
    if #v > 40 then v = v:sub(2) end
    t = t + #v
  end
  print(w)
  print(v)
  print(t % 30011)
end

churn(STEPS)
