// mervane user add|list|passwd|remove
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "admin/admin_io.h"
#include "db/text_checks.h"
#include "admin/commands.h"
#include "base/text.h"
#include "db/account_ids.h"
#include "db/accounts.h"
#include "db/passwords.h"
#include "db/sessions.h"
#include "db/values.h"

namespace mervane {

namespace {

// The stored id of the account that "=" finds (letter case ignored), if any.
std::optional<std::string> FindAccount(CDbAccess& db, const std::string& id, std::string* name = nullptr) {
  Query q(db.Prepare("SELECT FUserId, FUserName FROM User_Pad WHERE FUserId=? ORDER BY rowid LIMIT 1"));
  q->BindAll(id);
  if (!q.Next()) return std::nullopt;
  if (name) *name = WideToUtf8(q->Text(1));
  return WideToUtf8(q->Text(0));
}

// A directory's account: its password column holds the marker.
bool IsDirectoryAccount(CDbAccess& db, const std::string& storedId) {
  ReadSnapshot snapshot(db);
  Query q(db.Prepare("SELECT FPassword FROM User_Pad WHERE FUserId=? COLLATE BINARY"));
  q->BindAll(storedId);
  return q.Next() && IsPasswordMarker(WideToUtf8(q->Text(0)));
}

bool CheckAccountId(const std::string& id) {
  std::string why = AccountIdProblem(id);
  if (!why.empty()) {
    Complain(kExitUsage, "account id \"" + VisibleAccountId(id) + "\" " + why);
    return false;
  }
  return true;
}

// Why id may not be added beside the stored accounts, or "".
std::string Refusal(CDbAccess& db, const std::string& id) {
  if (auto existing = FindAccount(db, id))
    return "account \"" + VisibleAccountId(*existing) + "\" already exists" +
           (*existing == id ? "" : " (ids ignore letter case)") + "; nothing changed";
  if (auto other = FindLookAlikeAccount(db, id))
    return "account id \"" + id + "\" looks like the account \"" + VisibleAccountId(*other) +
           "\" (ids may not differ only by blanks, invisible characters or & = ? % + , \"); nothing changed";
  return {};
}

}  // namespace

int RunUserAdd(const Settings& s, const UserAddArgs& a) {
  if (!CheckAccountId(a.Id)) return kExitUsage;
  if (const char* why = CheckLine(a.Name, false)) return Complain(kExitUsage, std::string("--name ") + why);
  std::optional<std::string> role = NormalizeRole(a.Role);
  if (!role) return Complain(kExitUsage, "--role must be teacher, student or pc, not \"" + a.Role + "\"");
  CDbAccess db;
  if (!OpenAdminDatabase(s, db)) return kExitFailure;
  try {
    {
      // Refuse before asking for a password that would be thrown away.
      ReadSnapshot snapshot(db);
      std::string refusal = Refusal(db, a.Id);
      if (!refusal.empty()) return Complain(kExitFailure, refusal);
    }
    std::string password, error;
    if (!ObtainPassword(a.Password, a.Id, &password, &error)) return Complain(kExitUsage, error);
    std::string hash = HashPassword(password);
    DbTransaction txn(db);
    std::string refusal = Refusal(db, a.Id);  // made meanwhile by someone else
    if (!refusal.empty()) return Complain(kExitFailure, refusal);
    std::string number = NextAccountNumber(db);
    std::string now = StoredDate(Now());
    db.Prepare(kInsertAccountSql).BindAll(number, a.Id, hash, a.Name, *role, now, now).Run();
    txn.Commit();
    std::printf("added %s account %s (%s), number %s\n", role->c_str(), a.Id.c_str(), a.Name.c_str(),
                number.c_str());
  } catch (const std::exception& e) {
    return Complain(kExitFailure, std::string("cannot add the account: ") + DbReason(e));
  }
  return kExitOk;
}

int RunUserList(const Settings& s) {
  CDbAccess db;
  if (!OpenAdminDatabase(s, db)) return kExitFailure;
  std::string out;
  try {
    {
      ReadSnapshot snapshot(db);
      // Passwords and their hashes are never printed.
      static const std::string sql =
          std::string("SELECT FUserId, FUserName, FRole, FIsOnline FROM User_Pad ") + kAccountOrderSql;
      Query q(db.Prepare(sql.c_str()));
      while (q.Next())
        out += WideToUtf8(q->Text(0)) + "\t" + WideToUtf8(q->Text(1)) + "\t" + WideToUtf8(q->Text(2)) + "\t" +
               (q->Int(3) != 0 ? "online" : "offline") + "\n";
    }
  } catch (const std::exception& e) {
    return Complain(kExitFailure, std::string("cannot list the accounts: ") + DbReason(e));
  }
  if (!WriteStdout(out)) return Complain(kExitFailure, std::string("cannot write: ") + std::strerror(errno));
  return kExitOk;
}

int RunUserPasswd(const Settings& s, const std::string& id, const std::optional<std::string>& given) {
  CDbAccess db;
  if (!OpenAdminDatabase(s, db)) return kExitFailure;
  try {
    std::optional<std::string> stored;
    {
      ReadSnapshot snapshot(db);
      stored = FindAccount(db, id);
    }
    if (!stored) return Complain(kExitFailure, "no account \"" + id + "\"; nothing changed");
    if (IsDirectoryAccount(db, *stored))
      return Complain(kExitFailure, "the password of " + *stored +
                                        " lives in the school's directory: change it there; nothing changed");
    std::string password, error;
    if (!ObtainPassword(given, *stored, &password, &error)) return Complain(kExitUsage, error);
    std::string hash = HashPassword(password);
    DbTransaction txn(db);
    int changed = StorePasswordExact(db, *stored, hash);
    if (changed == 0) return Complain(kExitFailure, "account \"" + *stored + "\" has just gone; nothing changed");
    // Whoever knew the old password is logged out; a running server notices within seconds.
    DeleteStoredSessions(db, *stored);
    txn.Commit();
    std::printf("password of %s changed\n", stored->c_str());
  } catch (const std::exception& e) {
    return Complain(kExitFailure, std::string("cannot change the password: ") + DbReason(e));
  }
  return kExitOk;
}

int RunUserRemove(const Settings& s, const std::string& id) {
  CDbAccess db;
  if (!OpenAdminDatabase(s, db)) return kExitFailure;
  try {
    DbTransaction txn(db);
    std::string name;
    std::optional<std::string> stored = FindAccount(db, id, &name);
    if (!stored) return Complain(kExitFailure, "no account \"" + id + "\"; nothing changed");
    // The account and its session go; its queued commands and exam papers stay
    // as the classroom's history.
    db.Prepare("DELETE FROM User_Pad WHERE FUserId=? COLLATE BINARY").BindAll(*stored).Run();
    DeleteStoredSessions(db, *stored);
    txn.Commit();
    std::printf("removed account %s (%s)\n", stored->c_str(), name.c_str());
  } catch (const std::exception& e) {
    return Complain(kExitFailure, std::string("cannot remove the account: ") + DbReason(e));
  }
  return kExitOk;
}

}  // namespace mervane
