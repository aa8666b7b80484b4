#include "db/directory_accounts.h"

#include <mutex>

#include "base/text.h"
#include "db/account_ids.h"
#include "db/accounts.h"
#include "db/passwords.h"
#include "db/values.h"

namespace mervane {

DirectoryRowChange StoreDirectoryAccount(CDbAccess& db, std::u16string_view id, std::u16string_view name,
                                         std::u16string_view role, std::string* why) {
  std::lock_guard<std::recursive_mutex> lock(db.DbLock);
  std::optional<AccountRow> existing = FindAccount(db, id);
  if (!existing) {
    if (std::string problem = CheckNewAccountId(db, WideToUtf8(id)); !problem.empty()) {
      if (why) *why = problem;
      return DirectoryRowChange::BadId;
    }
    const std::string now = StoredDate(Now());
    db.Prepare(kInsertAccountSql)
        .BindAll(NextAccountNumber(db), WideToUtf8(id), std::string(kDirectoryPasswordMarker), WideToUtf8(name),
                 WideToUtf8(role), now, now)
        .Run();
    return DirectoryRowChange::Added;
  }
  // A local account keeps its own password: the directory does not take it over.
  if (!IsPasswordMarker(WideToUtf8(existing->FPassword))) return DirectoryRowChange::LocalAccount;
  if (existing->FUserName == name && existing->FRole == role && existing->FUserId == id)
    return DirectoryRowChange::Unchanged;
  db.Prepare("UPDATE User_Pad SET FUserId=?2, FUserName=?3, FRole=?4 WHERE FUserId=?1 COLLATE BINARY")
      .BindAll(existing->FUserId, std::u16string(id), std::u16string(name), std::u16string(role))
      .Run();
  return DirectoryRowChange::Updated;
}

std::vector<std::u16string> ListDirectoryAccountIds(CDbAccess& db) {
  std::lock_guard<std::recursive_mutex> lock(db.DbLock);
  std::vector<std::u16string> out;
  Query q(db.Prepare("SELECT FUserId FROM User_Pad WHERE FPassword GLOB '!*' ORDER BY rowid"));
  while (q.Next()) out.push_back(q->Text(0));
  return out;
}

}  // namespace mervane
