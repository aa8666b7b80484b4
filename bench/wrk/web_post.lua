-- One API route through the browsers' listener for every request, under a
-- Host the listener admits:
-- wrk ... -s web_post.lua -- /Exam/GetNowTime
local path
function init(args)
  path = args[1] or "/Exam/GetNowTime"
end
function request()
  return "POST /api" .. path .. " HTTP/1.1\r\nHost: localhost\r\nNET: web\r\nUSERID: b0001\r\nContent-Length: 0\r\n\r\n"
end
