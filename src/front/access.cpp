#include "front/access.h"

#include "db/roles.h"
#include "front/route_context.h"
#include "net/iocp_server.h"
#include "front/session_cookie.h"

namespace mervane {

AccessVerdict CheckAccess(RouteContext& server, ParsedRequest& req, RouteAccess access) {
  if (access == RouteAccess::Open) return AccessVerdict::Allowed;
  std::u16string caller = req.UserId();
  if (caller.empty() || !req.Connection) return AccessVerdict::NotLoggedIn;
  int64_t nowMs = CIOCPServer::MonotonicMs();
  // Only a session made where the request came in: a tablet's is never good
  // on the web port, nor a browser's on port 8060.
  const SessionKind kind = SessionKindOf(req.Connection);
  SessionEntry* session = server.Sessions.Find(server.Db, caller, nowMs, kind);
  // The address is the proof: a session is only good from where it logged in.
  if (!session || session->Address != req.Connection->RemoteText) return AccessVerdict::NotLoggedIn;
  // Behind a proxy or a NAT everyone shares the address: a browser's session
  // needs its own cookie too.
  if (kind == SessionKind::Browser && !CarriesSessionCookie(server, req, *session)) return AccessVerdict::NotLoggedIn;
  if (!server.Sessions.Touch(server.Db, *session, nowMs)) return AccessVerdict::NotLoggedIn;
  std::u16string role = RoleKey(session->Role);
  if (access == RouteAccess::Staff && role == u"student") return AccessVerdict::NoAuthority;
  req.CallerRole = std::move(role);
  req.CallerId = session->UserId;
  return AccessVerdict::Allowed;
}

}  // namespace mervane
