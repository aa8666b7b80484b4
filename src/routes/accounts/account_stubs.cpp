// Placeholder handlers until this area is built: they answer nothing.
#include "routes/accounts/routes.h"

namespace mervane {
void HandleLogin(CMyServer&, ParsedRequest&) {}
void HandleLoginOut(CMyServer&, ParsedRequest&) {}
void HandleGetOnlineUserCount(CMyServer&, ParsedRequest&) {}
void HandleGetOnlineUser(CMyServer&, ParsedRequest&) {}
void HandleChangePassword(CMyServer&, ParsedRequest&) {}
void HandleResetPassword(CMyServer&, ParsedRequest&) {}
}  // namespace mervane
