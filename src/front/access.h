// Who may use a route: sessions bound to the client's address, and roles.
#pragma once
#include "front/route_table.h"

namespace mervane {
class RouteContext;
struct ParsedRequest;

enum class AccessVerdict { Allowed, NotLoggedIn, NoAuthority };

inline constexpr const char16_t* kNotLoggedInMsg = u"operation failure,not logged in";
inline constexpr const char16_t* kNoAuthorityMsg = u"operation failure,no authority for this function";

// Runs inside the request's transaction; on Allowed, fills req.CallerRole
// (in its compared form, RoleKey).
AccessVerdict CheckAccess(RouteContext& server, ParsedRequest& req, RouteAccess access);
}  // namespace mervane
