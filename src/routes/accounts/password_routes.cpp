// Changing one's own password and resetting others'.
#include "db/passwords.h"
#include "front/json.h"
#include "front/my_server.h"
#include "front/text.h"
#include "routes/accounts/routes.h"

namespace mervane {

void HandleChangePassword(CMyServer& server, ParsedRequest& req) {
  auto fields = SplitTokens(req.Body, '&');
  std::string oldPassword = WideToUtf8(Utf8ToWide(FieldAfter(fields, 0, 6)));
  std::string newPassword = WideToUtf8(Utf8ToWide(FieldAfter(fields, 1, 6)));
  std::u16string caller = req.UserId();
  std::lock_guard<std::recursive_mutex> lock(server.Db.DbLock);

  bool found = false;
  std::string stored;
  {
    Query q(server.Db.Prepare("SELECT FPassword FROM User_Pad WHERE FUserId=?"));
    q->BindAll(caller);
    if (q.Next()) {
      found = true;
      q->Read("FPassword", stored);
    }
  }
  // The old password must match exactly; a hash cannot be matched any other way.
  if (!found || !VerifyPassword(stored, oldPassword)) {
    SendResponse(req, FailureEnvelope(u"amendment failure,original password is wrong"));
    return;
  }
  if (newPassword.empty()) {
    SendResponse(req, FailureEnvelope(u"amendment failure,new passwork can not be blank"));
    return;
  }
  server.Db.Prepare("UPDATE User_Pad SET FPassword=? WHERE FUserId=?").BindAll(HashPassword(newPassword), caller).Run();
  SendResponse(req, NullSuccess());
}

void HandleResetPassword(CMyServer& server, ParsedRequest& req) {
  std::string_view value = ValueAfterEquals(req.Body);
  if (Utf8ToWide(value).empty()) {
    SendResponse(req, FailureEnvelope(kInvalidParameterMsg));
    return;
  }
  std::lock_guard<std::recursive_mutex> lock(server.Db.DbLock);
  {
    Query q(server.Db.Prepare("SELECT 1 FROM User_Pad WHERE FUserId=?"));
    q->BindAll(req.UserId());
    if (!q.Next()) {
      SendResponse(req, FailureEnvelope(u"operation failure,no authority for this function"));
      return;
    }
  }
  // One hash for the whole list: every listed account gets the same, known
  // password anyway, and hashing is the slow part.
  std::string hash;
  for (const std::u16string& id : SplitIdList(value)) {
    if (id.empty()) continue;
    if (hash.empty()) hash = HashPassword(server.Config.ResetPassword);
    server.Db.Prepare("UPDATE User_Pad SET FPassword=? WHERE FUserId=?").BindAll(hash, id).Run();
  }
  SendResponse(req, NullSuccess());
}

}  // namespace mervane
