#include "db/accounts.h"

#include <algorithm>
#include <mutex>
#include <unordered_set>

#include "base/json.h"
#include "base/text.h"
#include "db/roles.h"
#include "db/sessions.h"

namespace mervane {

AccountRow ReadAccountRow(const Statement& s) {
  AccountRow r;
  s.Read("FID", r.FID);
  s.Read("FUserId", r.FUserId);
  s.Read("FPassword", r.FPassword);
  s.Read("FUserName", r.FUserName);
  s.Read("FRole", r.FRole);
  s.Read("FPostDate", r.FPostDate);
  s.Read("FIsOnline", r.FIsOnline);
  s.Read("FRemark", r.FRemark);
  s.Read("FLastLoginDate", r.FLastLoginDate);
  s.Read("FIsLocked", r.FIsLocked);
  s.Read("FIsExam", r.FIsExam);
  s.Read("FIsBlackScreen", r.FIsBlackScreen);
  s.Read("FIsSync", r.FIsSync);
  return r;
}

CommandRow ReadCommandRow(const Statement& s) {
  CommandRow r;
  s.Read("FID", r.FID);
  s.Read("FFromUser", r.FFromUser);
  s.Read("FTargetUser", r.FTargetUser);
  s.Read("FOrderType", r.FOrderType);
  s.Read("FOrderContent", r.FOrderContent);
  s.Read("FPostDate", r.FPostDate);
  s.Read("FPID", r.FPID);
  return r;
}

void ResetAccountFlags(CDbAccess& db) {
  DbTransaction txn(db);
  db.Prepare("UPDATE User_Pad SET FIsOnline=0, FIsLocked=0, FIsExam=0, FIsBlackScreen=0, FIsSync=0").Run();
  txn.Commit();
}

std::optional<AccountRow> FindAccount(CDbAccess& db, std::u16string_view userId) {
  std::lock_guard<std::recursive_mutex> lock(db.DbLock);
  Query q(db.Prepare("SELECT * FROM User_Pad WHERE FUserId=? ORDER BY rowid LIMIT 1"));
  q->BindAll(userId);
  if (!q.Next()) return std::nullopt;
  return ReadAccountRow(*q);
}

std::vector<AccountRow> ListOnlineAccounts(CDbAccess& db, std::u16string_view except, std::u16string_view role) {
  std::lock_guard<std::recursive_mutex> lock(db.DbLock);
  std::vector<AccountRow> out;
  if (!role.empty()) {
    // The stored role as RoleKey compares it: blanks around it trimmed, case ignored.
    Query q(db.Prepare(
        "SELECT * FROM User_Pad WHERE trim(FRole, ' ' || char(9, 10, 13)) = ? COLLATE NOCASE AND FIsOnline<>0 "
        "ORDER BY rowid"));
    q->BindAll(RoleKey(role));
    while (q.Next()) out.push_back(ReadAccountRow(*q));
  } else {
    Query q(db.Prepare("SELECT * FROM User_Pad WHERE FUserId<>? AND FIsOnline<>0 ORDER BY rowid"));
    q->BindAll(except);
    while (q.Next()) out.push_back(ReadAccountRow(*q));
  }
  return out;
}

DbDate MarkPresence(CDbAccess& db, const AccountRow& row, bool online) {
  DbDate now = Now();
  std::lock_guard<std::recursive_mutex> lock(db.DbLock);
  // A stamp that changes nothing writes nothing: polls come many times a second
  // and the stored time has whole seconds.
  db.Prepare(
        "UPDATE User_Pad SET FLastLoginDate=?1, FIsOnline=?2, FIsExam=?3 WHERE FUserId=?4 AND "
        "(FLastLoginDate IS NOT ?1 OR FIsOnline IS NOT ?2 OR FIsExam IS NOT ?3)")
      .BindAll(now, static_cast<int32_t>(online ? 1 : 0), row.FIsExam, row.FUserId)
      .Run();
  return now;
}

std::vector<std::u16string> ListedAccounts(CDbAccess& db, const std::vector<std::u16string>& ids) {
  std::vector<std::u16string> unique;
  {
    std::unordered_set<std::u16string> seen;
    for (const std::u16string& id : ids)
      if (seen.insert(SessionKey(id)).second) unique.push_back(id);
  }
  if (unique.empty()) return unique;
  std::vector<size_t> found;
  {
    std::lock_guard<std::recursive_mutex> lock(db.DbLock);
    // The whole list in one statement; each id is one look-up in the index.
    Query q(db.Prepare(
        "SELECT j.key FROM json_each(?1) AS j "
        "WHERE EXISTS (SELECT 1 FROM User_Pad WHERE FUserId = j.value COLLATE NOCASE)"));
    // The ids as a JSON array for json_each, escaped as the answers are.
    q->BindAll(JsonArray(unique, [](std::u16string& out, const std::u16string& id) { AppendJsonString(out, id); }));
    while (q.Next()) found.push_back(static_cast<size_t>(q->Int64(0)));
  }
  std::sort(found.begin(), found.end());
  std::vector<std::u16string> out;
  out.reserve(found.size());
  for (size_t i : found)
    if (i < unique.size()) out.push_back(std::move(unique[i]));
  return out;
}

int StorePassword(CDbAccess& db, std::u16string_view userId, std::string_view password) {
  return db.Prepare("UPDATE User_Pad SET FPassword=? WHERE FUserId=?").BindAll(password, userId).Run();
}

int StorePasswordExact(CDbAccess& db, std::string_view storedId, std::string_view password) {
  return db.Prepare("UPDATE User_Pad SET FPassword=? WHERE FUserId=? COLLATE BINARY").BindAll(password, storedId).Run();
}

std::string NextAccountNumber(CDbAccess& db) {
  unsigned long long highest = 0;
  Query q(db.Prepare("SELECT FID FROM User_Pad"));
  while (q.Next()) {
    std::string fid = WideToUtf8(q->Text(0));
    if (fid.empty() || fid.size() > 18 || fid.find_first_not_of("0123456789") != std::string::npos) continue;
    highest = std::max(highest, std::stoull(fid));
  }
  return std::to_string(highest + 1);
}

const char* const kInsertAccountSql =
    "INSERT INTO User_Pad (FID, FUserId, FPassword, FUserName, FRole, FPostDate, FIsOnline, FRemark, "
    "FLastLoginDate, FIsLocked, FIsExam, FIsBlackScreen, FIsSync) VALUES (?,?,?,?,?,?,0,'',?,0,0,0,0)";

const char* const kAccountOrderSql =
    "ORDER BY CASE WHEN FID GLOB '[0-9]*' AND FID NOT GLOB '*[^0-9]*' THEN CAST(FID AS INTEGER) END, FID, rowid";

void QueueCommand(CDbAccess& db, const CommandRow& row) {
  std::lock_guard<std::recursive_mutex> lock(db.DbLock);
  db.Prepare(
        "INSERT INTO Order_List (FID, FPID, FFromUser, FTargetUser, FOrderType, FOrderContent, FPostDate) "
        "VALUES (?,?,?,?,?,?,?)")
      .BindAll(row.FID, row.FPID, row.FFromUser, row.FTargetUser, row.FOrderType, row.FOrderContent, row.FPostDate)
      .Run();
  if (db.CommandQueued) db.CommandQueued(row.FTargetUser);
}

CommandRow MakeCommand(std::u16string_view from, std::u16string_view to, std::u16string_view kind,
                       std::u16string_view content) {
  CommandRow c;
  c.FID = NewIdW();
  c.FFromUser = from;
  c.FTargetUser = to;
  c.FOrderType = kind;
  c.FOrderContent = content;
  c.FPostDate = Now();
  return c;
}

}  // namespace mervane
