// One account at a time: list, add, change, remove, new password.
#include "routes/accounts/class_list.h"

#include <sodium.h>

#include <memory>
#include <mutex>

#include "base/json.h"
#include "base/text.h"
#include "db/account_ids.h"
#include "db/accounts.h"
#include "db/password_helper.h"
#include "db/roles.h"
#include "db/sessions.h"
#include "db/text_checks.h"
#include "db/user_csv.h"
#include "db/values.h"
#include "front/route_context.h"
#include "routes/accounts/class_list_rules.h"
#include "routes/accounts/session_end.h"
#include "routes/json_body.h"
#include "front/session_cookie.h"

namespace mervane {

namespace {

constexpr std::u16string_view kNoAccountMsg = u"operation failure,no such account";
constexpr std::u16string_view kExistsMsg = u"operation failure,the account exists already";

// Eight letters and digits that are not mistaken for each other when read
// out or copied from a board (no 0/O, 1/l/I).
std::string MadeUpPassword() {
  static const int kSodium = sodium_init();
  (void)kSodium;
  static constexpr char kAlphabet[] = "abcdefghijkmnpqrstuvwxyz23456789";
  std::string out;
  for (int i = 0; i < 8; ++i) out += kAlphabet[randombytes_uniform(sizeof kAlphabet - 1)];
  return out;
}

std::u16string PasswordData(std::string_view password) {
  std::u16string data;
  JsonObject(data).Str(u"password", Utf8ToWide(password)).Close();
  return data;
}

// The caller keeps the session it asked from; every other one of the account ends.
void EndOthersSessions(RouteContext& server, ParsedRequest& req, const std::u16string& id) {
  const bool self = NoCaseKey(id) == NoCaseKey(req.CallerId);
  EndSessionsBut(server, id, self && req.Connection ? std::optional(SessionKindOf(req.Connection)) : std::nullopt);
}

}  // namespace

void HandleClassList(RouteContext& server, ParsedRequest& req) {
  CDbAccess& db = server.Db;
  std::lock_guard<std::recursive_mutex> lock(db.DbLock);
  static const std::string sql =
      std::string("SELECT FUserId, FUserName, FRole, FIsOnline FROM User_Pad ") + kAccountOrderSql;
  Query q(db.Prepare(sql.c_str()));
  std::u16string data = u"[";
  int64_t n = 0;
  while (q.Next()) {
    if (n++) data += u',';
    JsonObject(data)
        .Str(u"FUserId", q->Text(0))
        .Str(u"FUserName", q->Text(1))
        .Str(u"FRole", q->Text(2))
        .Flag01(u"FIsOnline", q->IsNull("FIsOnline") ? 0 : q->Int(3))
        .Close();
  }
  data += u']';
  SendResponse(req, SuccessEnvelope(n, data));
}

void HandleClassListSave(RouteContext& server, ParsedRequest& req) {
  std::optional<Json::Value> body = ReadJsonBody(req.Body);
  if (!body) return SendResponse(req, FailureEnvelope(kInvalidParameterMsg));
  struct Save {
    std::string Id, Name, Role, Password, Hash;
    bool Add = false, MadeUp = false;
  };
  auto save = std::make_shared<Save>();
  save->Id = WideToUtf8(JsonText(*body, "id"));
  save->Name = WideToUtf8(JsonText(*body, "name"));
  save->Password = WideToUtf8(JsonText(*body, "password"));
  save->Add = JsonFlag(*body, "add");
  std::optional<std::string> role = NormalizeRole(WideToUtf8(JsonText(*body, "role")));
  if (!role) return SendResponse(req, FailureEnvelope(u"operation failure,the role must be teacher, student or pc"));
  save->Role = *role;
  if (const char* why = CheckLine(save->Name, false))
    return SendResponse(req, FailureEnvelope(u"operation failure,name: " + Utf8ToWide(why)));

  CDbAccess& db = server.Db;
  std::lock_guard<std::recursive_mutex> lock(db.DbLock);
  if (!save->Add) {
    std::optional<AccountRow> row = FindAccount(db, Utf8ToWide(save->Id));
    if (!row) return SendResponse(req, FailureEnvelope(kNoAccountMsg));
    if (std::u16string why = RoleChangeProblem(db, req.CallerId, row->FUserId, Utf8ToWide(save->Role)); !why.empty())
      return SendResponse(req, FailureEnvelope(why));
    db.Prepare("UPDATE User_Pad SET FUserName=?, FRole=? WHERE FUserId=? COLLATE BINARY")
        .BindAll(save->Name, save->Role, row->FUserId)
        .Run();
    // Rights follow the role at once, not at the session's next reread.
    if (RoleKey(row->FRole) != RoleKey(Utf8ToWide(save->Role))) EndOthersSessions(server, req, row->FUserId);
    return SendResponse(req, NullSuccess());
  }

  if (FindAccount(db, Utf8ToWide(save->Id))) return SendResponse(req, FailureEnvelope(kExistsMsg));
  if (std::string why = CheckNewAccountId(db, save->Id); !why.empty())
    return SendResponse(req, FailureEnvelope(u"operation failure,id: " + Utf8ToWide(why)));
  if (save->Password.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
    return SendResponse(req, FailureEnvelope(u"operation failure,password: must be one line"));
  if (save->Password.empty()) {
    save->Password = MadeUpPassword();
    save->MadeUp = true;
  }
  server.Defer(
      req, [save] { save->Hash = HashPasswordIsolated(save->Password); },
      [save](RouteContext& s, ParsedRequest& r) {
        CDbAccess& db = s.Db;
        std::lock_guard<std::recursive_mutex> lock(db.DbLock);
        // Checked again: someone may have added it while the password was hashed.
        if (FindAccount(db, Utf8ToWide(save->Id))) return SendResponse(r, FailureEnvelope(kExistsMsg));
        if (std::string why = CheckNewAccountId(db, save->Id); !why.empty())
          return SendResponse(r, FailureEnvelope(u"operation failure,id: " + Utf8ToWide(why)));
        const std::string now = StoredDate(Now());
        db.Prepare(kInsertAccountSql)
            .BindAll(NextAccountNumber(db), save->Id, save->Hash, save->Name, save->Role, now, now)
            .Run();
        SendResponse(r, SuccessEnvelope(0, PasswordData(save->MadeUp ? save->Password : "")));
      });
}

void HandleClassListRemove(RouteContext& server, ParsedRequest& req) {
  std::optional<Json::Value> body = ReadJsonBody(req.Body);
  if (!body) return SendResponse(req, FailureEnvelope(kInvalidParameterMsg));
  CDbAccess& db = server.Db;
  std::lock_guard<std::recursive_mutex> lock(db.DbLock);
  std::optional<AccountRow> row = FindAccount(db, JsonText(*body, "id"));
  if (!row) return SendResponse(req, FailureEnvelope(kNoAccountMsg));
  if (std::u16string why = RemovalProblem(db, req.CallerId, row->FUserId); !why.empty())
    return SendResponse(req, FailureEnvelope(why));
  EndSessionsBut(server, row->FUserId, std::nullopt);
  db.Prepare("DELETE FROM User_Pad WHERE FUserId=? COLLATE BINARY").BindAll(row->FUserId).Run();
  DeleteStoredSessions(db, row->FUserId);
  SendResponse(req, NullSuccess());
}

void HandleClassListNewPassword(RouteContext& server, ParsedRequest& req) {
  std::optional<Json::Value> body = ReadJsonBody(req.Body);
  if (!body) return SendResponse(req, FailureEnvelope(kInvalidParameterMsg));
  std::optional<AccountRow> row = FindAccount(server.Db, JsonText(*body, "id"));
  if (!row) return SendResponse(req, FailureEnvelope(kNoAccountMsg));
  auto password = std::make_shared<std::string>(MadeUpPassword());
  auto hash = std::make_shared<std::string>();
  const std::u16string id = row->FUserId;
  server.Defer(
      req, [password, hash] { *hash = HashPasswordIsolated(*password); },
      [password, hash, id](RouteContext& s, ParsedRequest& r) {
        if (StorePassword(s.Db, id, *hash) == 0) return SendResponse(r, FailureEnvelope(kNoAccountMsg));
        // Whoever knew the old password is logged out.
        EndOthersSessions(s, r, id);
        SendResponse(r, SuccessEnvelope(0, PasswordData(*password)));
      });
}

void HandleClassListExport(RouteContext& server, ParsedRequest& req) {
  server.AnswerFromSnapshot(req, [](CDbAccess& db, SnapshotAnswer& answer) {
    std::lock_guard<std::recursive_mutex> lock(db.DbLock);
    std::string out = "\xEF\xBB\xBF" + CsvRow({"id", "name", "role", "password"});
    static const std::string sql = std::string("SELECT FUserId, FUserName, FRole FROM User_Pad ") + kAccountOrderSql;
    Query q(db.Prepare(sql.c_str()));
    // Passwords and their hashes never leave the database.
    while (q.Next()) out += CsvRow({WideToUtf8(q->Text(0)), WideToUtf8(q->Text(1)), WideToUtf8(q->Text(2)), ""});
    answer.WebHeaders = "Content-Type: text/csv; charset=utf-8\r\nCache-Control: no-store\r\n"
                        "Content-Disposition: attachment; filename=\"class-list.csv\"\r\n";
    answer.Bytes = std::move(out);
  });
}

}  // namespace mervane
