// Login, logout, the online roster and passwords.
#pragma once

namespace mervane {
class CMyServer;
struct ParsedRequest;

void HandleLogin(CMyServer& server, ParsedRequest& req);
void HandleLoginOut(CMyServer& server, ParsedRequest& req);
void HandleGetOnlineUserCount(CMyServer& server, ParsedRequest& req);
void HandleGetOnlineUser(CMyServer& server, ParsedRequest& req);
void HandleChangePassword(CMyServer& server, ParsedRequest& req);
void HandleResetPassword(CMyServer& server, ParsedRequest& req);
}  // namespace mervane
