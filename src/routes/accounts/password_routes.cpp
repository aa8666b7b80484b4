// Changing one's own password and resetting others'. The hashing takes
// milliseconds, so it runs off the worker like the login's check.
#include <memory>

#include "base/json.h"
#include "base/text.h"
#include "db/accounts.h"
#include "db/password_helper.h"
#include "db/passwords.h"
#include "front/route_context.h"
#include "routes/accounts/routes.h"
#include "routes/accounts/session_end.h"
#include "front/session_cookie.h"

namespace mervane {

namespace {

constexpr std::u16string_view kWrongOldMsg = u"amendment failure,original password is wrong";

// The stored password of the account, or nothing; hasPassword tells a NULL
// password, which no old password matches, from an empty one.
bool StoredPassword(CDbAccess& db, const std::u16string& id, std::string& stored, bool* hasPassword = nullptr) {
  std::lock_guard<std::recursive_mutex> lock(db.DbLock);
  Query q(db.Prepare("SELECT FPassword FROM User_Pad WHERE FUserId=?"));
  q->BindAll(id);
  if (!q.Next()) return false;
  q->Read("FPassword", stored);
  if (hasPassword) *hasPassword = !q->IsNull("FPassword");
  return true;
}

// The password of a directory's account is changed in the directory only.
std::u16string LivesInDirectory(std::u16string_view id) {
  return u"the password of " + std::u16string(id) + u" lives in the school's directory";
}

bool IsDirectoryAccount(CDbAccess& db, const std::u16string& id) {
  std::string stored;
  return StoredPassword(db, id, stored) && IsPasswordMarker(stored);
}

struct Change {
  std::u16string Caller;
  std::string Stored, Old, New, NewHash;
  bool OldMatches = false;
};

}  // namespace

void HandleChangePassword(RouteContext& server, ParsedRequest& req) {
  auto fields = SplitTokens(req.Body, '&');
  auto change = std::make_shared<Change>();
  change->Old = WideToUtf8(Utf8ToWide(FieldAfter(fields, 0, 6)));
  change->New = WideToUtf8(Utf8ToWide(FieldAfter(fields, 1, 6)));
  change->Caller = req.UserId();
  bool hasPassword = false;
  if (!StoredPassword(server.Db, change->Caller, change->Stored, &hasPassword) || !hasPassword) {
    SendResponse(req, FailureEnvelope(kWrongOldMsg));
    return;
  }
  if (IsPasswordMarker(change->Stored)) {
    SendResponse(req, FailureEnvelope(u"amendment failure," + LivesInDirectory(change->Caller)));
    return;
  }
  server.Defer(
      req,
      [change] {
        // The old password must match exactly; a hash cannot be matched any other way.
        change->OldMatches = VerifyPasswordIsolated(change->Stored, change->Old);
        if (change->OldMatches && !change->New.empty()) change->NewHash = HashPasswordIsolated(change->New);
      },
      [change](RouteContext& s, ParsedRequest& r) {
        std::string now;
        bool stillHas = false;
        // Checked against a password that has changed meanwhile: not good enough.
        if (!change->OldMatches || !StoredPassword(s.Db, change->Caller, now, &stillHas) || !stillHas ||
            now != change->Stored) {
          SendResponse(r, FailureEnvelope(kWrongOldMsg));
          return;
        }
        if (change->New.empty()) {
          SendResponse(r, FailureEnvelope(u"amendment failure,new passwork can not be blank"));
          return;
        }
        StorePassword(s.Db, change->Caller, change->NewHash);
        // Whoever knew the old password is logged out, on either port; the
        // caller's own session goes on.
        if (r.Connection) EndSessionsBut(s, change->Caller, SessionKindOf(r.Connection));
        SendResponse(r, NullSuccess());
      });
}

void HandleResetPassword(RouteContext& server, ParsedRequest& req) {
  std::string_view value = ValueAfterEquals(req.Body);
  if (Utf8ToWide(value).empty()) {
    SendResponse(req, FailureEnvelope(kInvalidParameterMsg));
    return;
  }
  std::string unused;
  if (!StoredPassword(server.Db, req.UserId(), unused)) {
    SendResponse(req, FailureEnvelope(u"operation failure,no authority for this function"));
    return;
  }
  auto ids = std::make_shared<std::vector<std::u16string>>(SplitIdList(value));
  // All or nothing: a list with a directory's account changes no password.
  for (const std::u16string& id : *ids)
    if (!id.empty() && IsDirectoryAccount(server.Db, id)) {
      SendResponse(req, FailureEnvelope(u"operation failure," + LivesInDirectory(id)));
      return;
    }
  auto hash = std::make_shared<std::string>();
  const std::u16string caller = req.UserId();
  const std::string password = server.Config.ResetPassword;
  server.Defer(
      req,
      // One hash for the whole list: every listed account gets the same, known
      // password anyway, and hashing is the slow part.
      [ids, hash, password] {
        if (!ids->empty()) *hash = HashPasswordIsolated(password);
      },
      [ids, hash, caller](RouteContext& s, ParsedRequest& r) {
        const SessionKind own = SessionKindOf(r.Connection);
        for (const std::u16string& id : *ids) {
          // One the directory has brought in meanwhile keeps its marker.
          if (IsDirectoryAccount(s.Db, id) || StorePassword(s.Db, id, *hash) == 0) continue;
          // The listed accounts are logged out; a caller that listed itself
          // keeps only the session it asked from.
          EndSessionsBut(s, id, SessionKey(id) == SessionKey(caller) ? std::optional(own) : std::nullopt);
        }
        SendResponse(r, NullSuccess());
      });
}

}  // namespace mervane
