// A class list from a spreadsheet: read and checked on the worker, hashed on
// helper threads (argon2id is the slow part), written in one short
// transaction that checks the table again, all or nothing.
#include <atomic>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "base/json.h"
#include "base/text.h"
#include "db/accounts.h"
#include "db/roles.h"
#include "db/sessions.h"
#include "db/text_checks.h"
#include "db/user_csv.h"
#include "db/values.h"
#include "front/route_context.h"
#include "routes/accounts/class_list.h"
#include "routes/accounts/class_list_rules.h"
#include "routes/accounts/session_end.h"
#include "routes/json_body.h"
#include "front/session_cookie.h"

namespace mervane {

namespace {

constexpr std::u16string_view kNothingImportedMsg = u"operation failure,nothing imported";
constexpr size_t kShownErrors = 100;

struct Progress {
  std::atomic<size_t> Done{0};
  size_t Total = 0;
};
// By the caller's id as compared; touched on the worker only (the counter
// inside is the hashing threads').
std::unordered_map<std::u16string, std::shared_ptr<Progress>> g_running;

void Refuse(ParsedRequest& req, const std::vector<CsvError>& errors) {
  std::u16string data = u"[";
  for (size_t i = 0; i < errors.size() && i < kShownErrors; ++i) {
    if (i) data += u',';
    JsonObject(data)
        .Int(u"line", errors[i].Line)
        .Int(u"column", errors[i].Column)
        .Str(u"text", Utf8ToWide(errors[i].Text))
        .Close();
  }
  data += u']';
  SendResponse(req, ResponseEnvelope(u"2", kNothingImportedMsg, static_cast<int64_t>(errors.size()), data));
}

// The staff rules for the file's role changes, as a line's error.
std::vector<CsvError> StaffProblems(CDbAccess& db, const std::u16string& caller, const std::vector<CsvAccount>& rows) {
  std::vector<std::pair<std::u16string, std::u16string>> changes;
  for (const CsvAccount& a : rows) changes.emplace_back(Utf8ToWide(a.Id), Utf8ToWide(a.Role));
  auto [at, why] = RoleChangesProblem(db, caller, changes);
  if (why.empty()) return {};
  return {{rows[at].Line, 0, WideToUtf8(why.substr(why.find(u',') + 1))}};
}

struct Import {
  std::vector<CsvAccount> Rows;
  std::vector<std::string> Hashes;
  std::shared_ptr<Progress> Count;
  std::u16string Caller, CallerKey;
  bool Replace = false;
};

void WriteImport(RouteContext& server, ParsedRequest& req, Import& im) {
  CDbAccess& db = server.Db;
  std::lock_guard<std::recursive_mutex> lock(db.DbLock);
  StoredIds existing = ExistingIds(db);
  std::vector<CsvError> errors = ImportConflicts(im.Rows, existing, im.Replace, "tick \"update existing accounts\"");
  if (errors.empty()) errors = StaffProblems(db, im.Caller, im.Rows);
  if (!errors.empty()) return Refuse(req, errors);
  unsigned long long number = std::stoull(NextAccountNumber(db));
  const std::string now = StoredDate(Now());
  int added = 0, updated = 0;
  for (size_t i = 0; i < im.Rows.size(); ++i) {
    const CsvAccount& a = im.Rows[i];
    auto it = existing.ByFold.find(FoldAsciiCase(a.Id));
    if (it == existing.ByFold.end()) {
      db.Prepare(kInsertAccountSql).BindAll(std::to_string(number++), a.Id, im.Hashes[i], a.Name, a.Role, now, now).Run();
      ++added;
      continue;
    }
    const std::u16string id = Utf8ToWide(it->second);
    std::optional<AccountRow> before = FindAccount(db, id);
    db.Prepare("UPDATE User_Pad SET FUserName=?, FRole=? WHERE FUserId=? COLLATE BINARY")
        .BindAll(a.Name, a.Role, it->second)
        .Run();
    const bool roleChanged = before && RoleKey(before->FRole) != RoleKey(Utf8ToWide(a.Role));
    if (!im.Hashes[i].empty()) StorePasswordExact(db, it->second, im.Hashes[i]);
    // A new password or role ends the account's sessions; the caller keeps the one it asked from.
    if (!im.Hashes[i].empty() || roleChanged) {
      const bool self = NoCaseKey(id) == im.CallerKey;
      EndSessionsBut(server, id,
                     self && req.Connection ? std::optional(SessionKindOf(req.Connection)) : std::nullopt);
    }
    ++updated;
  }
  std::u16string data;
  JsonObject(data).Int(u"added", added).Int(u"updated", updated).Close();
  SendResponse(req, SuccessEnvelope(static_cast<int64_t>(im.Rows.size()), data));
}

}  // namespace

void HandleClassListImport(RouteContext& server, ParsedRequest& req) {
  std::optional<Json::Value> body = ReadJsonBody(req.Body);
  if (!body || !(*body)["csv"].isString()) return SendResponse(req, FailureEnvelope(kInvalidParameterMsg));
  auto im = std::make_shared<Import>();
  im->Caller = req.CallerId;
  im->CallerKey = NoCaseKey(req.CallerId);
  im->Replace = JsonFlag(*body, "replace");
  if (g_running.count(im->CallerKey))
    return SendResponse(req, FailureEnvelope(u"operation failure,an import of yours is under way"));

  CDbAccess& db = server.Db;
  std::lock_guard<std::recursive_mutex> lock(db.DbLock);
  // The file is checked whole before any password is hashed.
  StoredIds stored = ExistingIds(db);
  std::vector<CsvError> errors;
  im->Rows = ParseClassList((*body)["csv"].asString(), errors,
                            [&](const std::string& id) { return stored.ByFold.count(FoldAsciiCase(id)) > 0; });
  AddImportConflicts(errors, im->Rows, stored, im->Replace, "tick \"update existing accounts\"");
  if (errors.empty()) errors = StaffProblems(db, im->Caller, im->Rows);
  if (!errors.empty()) return Refuse(req, errors);

  im->Count = std::make_shared<Progress>();
  im->Count->Total = im->Rows.size();
  g_running[im->CallerKey] = im->Count;
  const std::u16string key = im->CallerKey;
  server.Defer(
      req, [im] { im->Hashes = HashClassList(im->Rows, ImportHashThreads(), &im->Count->Done); },
      [im](RouteContext& s, ParsedRequest& r) {
        g_running.erase(im->CallerKey);
        WriteImport(s, r, *im);
      },
      std::chrono::milliseconds(0), [key](RouteContext&) { g_running.erase(key); });
}

void HandleClassListImportProgress(RouteContext&, ParsedRequest& req) {
  auto it = g_running.find(NoCaseKey(req.CallerId));
  std::u16string data;
  JsonObject(data)
      .Int(u"done", it == g_running.end() ? 0 : static_cast<int64_t>(it->second->Done.load()))
      .Int(u"total", it == g_running.end() ? 0 : static_cast<int64_t>(it->second->Total))
      .Close();
  SendResponse(req, SuccessEnvelope(0, data));
}

}  // namespace mervane
