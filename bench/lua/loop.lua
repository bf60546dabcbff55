-- loop: a counted loop that updates a global variable.
x = 0
for _ = 1, 3000000 do
  x = x + 1
end
print(x)
