// The browsers' own session route and the headers of their JSON answers;
// the session cookie itself is the front's (front/session_cookie.h).
#pragma once
#include <string_view>

#include "front/session_cookie.h"

namespace mervane {

class RouteContext;
struct CConnection;
struct ParsedRequest;

// The headers of a JSON answer to a browser.
inline constexpr std::string_view kWebJsonHeaders =
    "Content-Type: application/json; charset=utf-8\r\nCache-Control: no-store\r\n";

// POST /api/Session/Me, web only: the account of the request's session
// cookie, its name, role and screen states, so that a page needs to keep
// nothing of its own. Refused as "not logged in" without a live session.
void HandleSessionMe(RouteContext& server, ParsedRequest& req);

}  // namespace mervane
