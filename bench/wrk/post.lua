-- One POST route for every request; USERID cycles through the accounts given
-- as arguments: wrk ... -s post.lua -- /Pad/GetOrderList prefix count
local path, prefix, count
local n = 0
function init(args)
  path = args[1] or "/Exam/GetNowTime"
  prefix = args[2] or "s"
  count = tonumber(args[3] or "1")
end
function request()
  n = n + 1
  local id = prefix .. string.format("%04d", (n % count) + 1)
  return "POST " .. path .. " HTTP/1.1\r\nHost: bench\r\nNET: wifi\r\nUSERID: " .. id .. "\r\nContent-Length: 0\r\n\r\n"
end
