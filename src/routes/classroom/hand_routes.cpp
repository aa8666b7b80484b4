#include "routes/classroom/hand_routes.h"

#include <optional>

#include "base/json.h"
#include "base/text.h"
#include "db/accounts.h"
#include "front/route_context.h"
#include "routes/classroom/teacher_message.h"
#include "front/raised_hands.h"

namespace mervane {

void HandleRaisedHands(RouteContext& server, ParsedRequest& req) {
  const std::u16string data = JsonArray(server.Hands.Up, [&](std::u16string& out, const RaisedHand& h) {
    std::optional<AccountRow> account = FindAccount(server.Db, h.UserId);
    JsonObject(out)
        .Str(u"FUserId", account ? account->FUserId : h.UserId)
        .Str(u"FUserName", account ? account->FUserName : u"")
        .Str(u"FRaisedAt", FormatDateW(h.Since, kSlashPattern))
        .Close();
  });
  SendResponse(req, SuccessEnvelope(static_cast<int64_t>(server.Hands.Up.size()), data));
}

void HandleHandDown(RouteContext& server, ParsedRequest& req) {
  const std::u16string sent = Utf8ToWide(ValueAfterEquals(req.Body), req.UrlEncoded);
  if (sent.empty()) return SendResponse(req, FailureEnvelope(kInvalidParameterMsg));
  // Lowered twice (two consoles at once) is lowered: the page hears it once.
  const std::u16string id = LowerHand(server.Hands, sent);
  if (!id.empty() && BrowserOnlyAccount(server, id))
    QueueCommand(server.Db, MakeCommand(req.UserId(), id, kHanddownKind, u""));
  SendResponse(req, NullSuccess());
}

}  // namespace mervane
