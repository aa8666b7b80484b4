// Login, logout and the online roster.
#include <memory>

#include "base/json.h"
#include "base/log.h"
#include "base/text.h"
#include "db/accounts.h"
#include "front/connection_state.h"
#include "front/route_context.h"
#include "routes/accounts/authenticate.h"
#include "routes/accounts/directory_login.h"
#include "routes/accounts/routes.h"
#include "routes/accounts/session_end.h"
#include "routes/classroom/queue_presence.h"
#include "front/session_cookie.h"

namespace mervane {

namespace {

// The role filter: the text from five bytes after the first "role" to the end.
std::u16string RoleFilter(std::string_view body) {
  size_t at = body.find("role");
  if (at == std::string_view::npos || at + 5 >= body.size()) return {};
  return Utf8ToWide(body.substr(at + 5));
}

// "Already online" counts within the login's kind: the account's tablet does
// not keep its browser from signing in, nor the other way round.
bool AlreadyOnline(RouteContext& server, const AccountRow& row, SessionKind kind, std::string_view address) {
  if (row.FIsOnline == 0) return false;
  const int64_t nowMs = CIOCPServer::MonotonicMs();
  auto active = [&](SessionKind k) -> const SessionEntry* {
    const SessionEntry* e = server.Sessions.Find(server.Db, row.FUserId, nowMs, k);
    return e && nowMs - e->LastRequestMs() <= PresenceTimeoutMs(server) ? e : nullptr;
  };
  if (kind == SessionKind::Browser) {
    // The same browser again (a tab closed and opened): its new sign-in
    // replaces the session; a browser elsewhere still in use keeps it.
    const SessionEntry* browser = active(SessionKind::Browser);
    return browser && browser->Address != address;
  }
  // Online only by its browser's polls: the tablet itself is not.
  return !(active(SessionKind::Browser) && !active(SessionKind::Tablet));
}

void AnswerLogin(RouteContext& server, ParsedRequest& req, const AccountRow& row) {
  if (!row.FID.empty()) server.Polls.Forget(row.FUserId);  // the login stamped the account itself
  if (row.FID.empty()) {
    SendResponse(req, FailureEnvelope(u"Wrong accout or password."));
    return;
  }
  const SessionKind kind = SessionKindOf(req.Connection);
  const std::string address = req.Connection ? req.Connection->RemoteText : std::string();
  if (AlreadyOnline(server, row, kind, address)) {
    SendResponse(req, FailureEnvelope(u"You are already online,can't login again."));
    return;
  }
  server.Peers.RegisterPeer(req.Connection, row.FUserId, row.FRole);
  std::string token;
  if (req.Connection) {
    if (kind == SessionKind::Browser) token = NewSessionToken();
    server.Sessions.Start(server.Db, row.FUserId, address, row.FRole, CIOCPServer::MonotonicMs(), kind,
                          token.empty() ? std::string() : SessionTokenHash(token));
    server.SessionEnded(row.FUserId);  // the one it replaces, wherever it was
    FrontOf(req.Connection).SessionUser = SessionKey(row.FUserId);
  }

  std::u16string data;
  JsonObject(data)
      .NumberOrString(u"FID", row.FID)
      .Str(u"FUserId", row.FUserId)
      .Str(u"FPassword", row.FPassword)
      .Str(u"FUserName", row.FUserName)
      .Str(u"FRole", row.FRole)
      .Str(u"FLastLoginDate", FormatDateW(row.FLastLoginDate, kSlashPattern))
      .Str(u"FPostDate", FormatDateW(row.FPostDate, kSlashPattern))
      .Str(u"FRemark", u"")
      .Flag01(u"FIsOnline", row.FIsOnline)
      .Flag01(u"FIsLocked", row.FIsLocked)
      .Flag01(u"FIsExam", row.FIsExam)
      .Flag01(u"FIsBlackScreen", row.FIsBlackScreen)
      .Flag01(u"FIsSync", row.FIsSync)
      .Close();
  SendResponse(req, SuccessEnvelope(1, data));
  if (!token.empty()) AddWebHeaderLines(req, SessionCookieLine(SessionCookieName(server.Config.WebPort), token));
}

// The directory checks the password, off the worker and within ldap-timeout;
// the throttle counts its refusals as it counts wrong local passwords.
void LoginByDirectory(RouteContext& server, ParsedRequest& req, const std::shared_ptr<LoginAttempt>& attempt,
                      DirectoryLogin& dir) {
  auto failed = [&] { SendResponse(req, FailureEnvelope(kDbErrorMsg)); };
  if (!dir.Config) return failed();
  // While it is down, one sign-in at a time asks it; the others are answered
  // at once instead of each waiting out the timeout.
  if (dir.Down && dir.Probing) return failed();
  auto result = std::make_shared<SignInResult>();
  auto config = dir.Config;
  DirectoryLogin* d = &dir;
  // address is empty without a connection (no throttle then).
  auto finish = [attempt, result, d](RouteContext& s, ParsedRequest& r, const std::string& address) {
    d->Probing = false;
    bool unavailable = false;
    AccountRow row = FinishDirectoryLogin(s.Db, *d, *attempt, *result, &unavailable);
    if (!address.empty()) {
      if (unavailable)
        s.Logins.Abandoned(attempt->Id, address);  // not the user's failure
      else if (row.FID.empty())
        s.Logins.Failed(attempt->Id, address, CIOCPServer::MonotonicMs());
      else
        s.Logins.Succeeded(attempt->Id, address);
    }
    if (unavailable) return SendResponse(r, FailureEnvelope(kDbErrorMsg));
    AnswerLogin(s, r, row);
  };
  if (!req.Connection) {
    *result = DirectorySignIn(*config, WideToUtf8(attempt->Id), WideToUtf8(attempt->Password));
    return finish(server, req, {});
  }
  const std::string address = req.Connection->RemoteText;
  const int64_t wait = server.Logins.Admit(attempt->Id, address, CIOCPServer::MonotonicMs());
  // The whole sign-in, its wait for a helper thread included, ends in time.
  const int64_t deadline = SteadyMs() + wait + config->TimeoutMs;
  d->Probing = d->Down;
  server.Defer(
      req,
      [attempt, result, config, deadline] {
        *result = DirectorySignIn(*config, WideToUtf8(attempt->Id), WideToUtf8(attempt->Password), deadline);
      },
      [finish, address](RouteContext& s, ParsedRequest& r) { finish(s, r, address); }, std::chrono::milliseconds(wait),
      [attempt, address, d](RouteContext& s) {
        d->Probing = false;
        s.Logins.Abandoned(attempt->Id, address);
      });
}

}  // namespace

void HandleLogin(RouteContext& server, ParsedRequest& req) {
  auto fields = SplitTokens(req.Body, '&');
  const std::string_view id = FieldAfter(fields, 0, 7);
  // No account has such an id: refused before it costs a lookup, a hash or
  // the throttle's memory.
  if (id.size() > kMaxLoginIdBytes) return AnswerLogin(server, req, AccountRow{});
  auto attempt = std::make_shared<LoginAttempt>(LookUpLogin(server.Db, id, FieldAfter(fields, 1, 9)));
  DirectoryLogin* directory = DirectoryOf(server.Config);
  if (directory && GoesToDirectory(*attempt)) return LoginByDirectory(server, req, attempt, *directory);
  if (!req.Connection) {
    AnswerLogin(server, req, CompleteLogin(server.Db, *attempt, CheckLoginPassword(*attempt)));
    return;
  }
  // Guesses at one account from one address wait their turn once they keep
  // failing; known and unknown ids alike, so the wait tells nothing either.
  const std::string address = req.Connection->RemoteText;
  const int64_t wait = server.Logins.Admit(attempt->Id, address, CIOCPServer::MonotonicMs());
  if (wait > 0) LogDebug("a login from %s waits %lld ms for its turn", address.c_str(), static_cast<long long>(wait));
  // The hash takes milliseconds: compare it on a helper thread so that a class
  // logging in at once does not hold up everyone's polls.
  auto check = std::make_shared<PasswordCheck>();
  server.Defer(
      req, [attempt, check] { *check = CheckLoginPassword(*attempt); },
      [attempt, check, address](RouteContext& s, ParsedRequest& r) {
        AccountRow row = CompleteLogin(s.Db, *attempt, *check);
        if (row.FID.empty()) {
          s.Logins.Failed(attempt->Id, address, CIOCPServer::MonotonicMs());
        } else {
          s.Logins.Succeeded(attempt->Id, address);
        }
        AnswerLogin(s, r, row);
      },
      std::chrono::milliseconds(wait),
      // Gone unanswered: the next attempts do not wait for this one.
      [attempt, address](RouteContext& s) { s.Logins.Abandoned(attempt->Id, address); });
}

void HandleLoginOut(RouteContext& server, ParsedRequest& req) {
  // Ends the session the request came on; the account's other kind goes on.
  const SessionKind kind = SessionKindOf(req.Connection);
  EndAccountSession(server, req.UserId(), kind);
  SendResponse(req, NullSuccess());
  if (kind == SessionKind::Browser) AddWebHeaderLines(req, ClearedCookieLine(SessionCookieName(server.Config.WebPort)));
}

void HandleGetOnlineUserCount(RouteContext& server, ParsedRequest& req) {
  auto accounts = ListOnlineAccounts(server.Db, req.UserId(), RoleFilter(req.Body));
  std::u16string n;
  AppendInt(n, static_cast<int64_t>(accounts.size()));
  SendResponse(req, SuccessEnvelope(static_cast<int64_t>(accounts.size()), n));
}

void HandleGetOnlineUser(RouteContext& server, ParsedRequest& req) {
  auto accounts = ListOnlineAccounts(server.Db, req.UserId(), RoleFilter(req.Body));
  std::u16string data = JsonArray(accounts, [](std::u16string& out, const AccountRow& a) {
    // The roster never carries passwords.
    JsonObject(out)
        .Str(u"FUserId", a.FUserId)
        .Str(u"FPassword", u"")
        .Str(u"FUserName", a.FUserName)
        .Str(u"FRole", a.FRole)
        .Str(u"FRemark", a.FRemark)
        .Flag01(u"FIsLocked", a.FIsLocked)
        .Flag01(u"FIsExam", a.FIsExam)
        .Flag01(u"FIsBlackScreen", a.FIsBlackScreen)
        .Flag01(u"FIsSync", a.FIsSync)
        .Close();
  });
  SendResponse(req, SuccessEnvelope(static_cast<int64_t>(accounts.size()), data));
}

}  // namespace mervane
