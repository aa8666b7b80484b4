#include "web/web_session.h"

#include <sodium.h>

#include "base/json.h"
#include "base/text.h"
#include "db/accounts.h"
#include "db/db_access.h"
#include "front/dialect.h"
#include "front/route_context.h"
#include "front/parsed_request.h"
#include "front/access.h"

namespace mervane {

void HandleSessionMe(RouteContext& server, ParsedRequest& req) {
  // The page does not know its account: the cookie names it, and then the
  // access check holds it to the session's address and cookie like any route.
  std::u16string id;
  for (std::string_view value : CookieValues(req.CookieHeader, SessionCookieName(server.Config.WebPort))) {
    id = server.Sessions.BrowserAccount(server.Db, SessionTokenHash(value));
    if (!id.empty()) break;
  }
  const std::string idBytes = WideToUtf8(id);
  const std::string_view sent = req.UserIdBytes;
  req.UserIdBytes = idBytes;
  const bool allowed = !id.empty() && CheckAccess(server, req, RouteAccess::Account) == AccessVerdict::Allowed;
  req.UserIdBytes = sent;
  if (!allowed) return SendResponse(req, FailureEnvelope(kNotLoggedInMsg));

  std::optional<AccountRow> account = FindAccount(server.Db, req.CallerId);
  if (!account) return SendResponse(req, FailureEnvelope(kNotLoggedInMsg));
  std::u16string data;
  JsonObject(data)
      .Str(u"FUserId", account->FUserId)
      .Str(u"FUserName", account->FUserName)
      .Str(u"FRole", account->FRole)
      .Flag01(u"FIsLocked", account->FIsLocked)
      .Flag01(u"FIsBlackScreen", account->FIsBlackScreen)
      .Flag01(u"FIsSync", account->FIsSync)
      .Close();
  SendResponse(req, SuccessEnvelope(1, data));
}

}  // namespace mervane
