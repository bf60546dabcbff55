-- tailcall_mem: a tail-recursive countdown of 10,000,000 calls.
local function countdown(n, acc)
  if n == 0 then return acc end
  return countdown(n - 1, acc + 1)
end

print(countdown(10000000, 0))
