#include "routes/classroom/command_kinds.h"

#include "db/roles.h"
#include "front/route_context.h"

namespace mervane {

bool IsBrowserOnlyKind(std::u16string_view kind) {
  // Read as loosely as the kinds students may not send.
  return RoleKey(kind) == kHanddownKind;
}

bool MayQueueKindFor(RouteContext& server, std::u16string_view kind, std::u16string_view userId) {
  if (!IsBrowserOnlyKind(kind)) return true;
  return server.Sessions.Find(server.Db, userId, CIOCPServer::MonotonicMs(), SessionKind::Browser) != nullptr;
}

}  // namespace mervane
