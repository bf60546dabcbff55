-- tailcall: a tail-recursive countdown of 5,000,000 calls.
local function countdown(n, acc)
  if n == 0 then return acc end
  return countdown(n - 1, acc + 1)
end

print(countdown(5000000, 0))
