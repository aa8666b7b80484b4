// Login, logout, the online roster and passwords.
#pragma once

namespace mervane {
class RouteContext;
struct ParsedRequest;

void HandleLogin(RouteContext& server, ParsedRequest& req);
void HandleLoginOut(RouteContext& server, ParsedRequest& req);
void HandleGetOnlineUserCount(RouteContext& server, ParsedRequest& req);
void HandleGetOnlineUser(RouteContext& server, ParsedRequest& req);
void HandleChangePassword(RouteContext& server, ParsedRequest& req);
void HandleResetPassword(RouteContext& server, ParsedRequest& req);
}  // namespace mervane
