// Account and command rows: the shared readers and writers the routes build on.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/db_access.h"
#include "db/rows.h"

namespace mervane {

// Full reader of a User_Pad row (NULL columns keep the defaults).
AccountRow ReadAccountRow(const Statement& s);
CommandRow ReadCommandRow(const Statement& s);

// Clears FIsOnline, FIsLocked, FIsExam, FIsBlackScreen and FIsSync of every account.
void ResetAccountFlags(CDbAccess& db);

// The account of that id (letter case ignored, as the column compares; the
// first by rowid should the file hold two), if there is one.
std::optional<AccountRow> FindAccount(CDbAccess& db, std::u16string_view userId);
// Role not empty: the online accounts of that role (except is not used).
// Role empty: every online account but except. In table order.
std::vector<AccountRow> ListOnlineAccounts(CDbAccess& db, std::u16string_view except, std::u16string_view role);

// Stamps FLastLoginDate = now, FIsOnline and FIsExam (written back) of the
// account; returns now.
DbDate MarkPresence(CDbAccess& db, const AccountRow& row, bool online);

// The ids that name accounts (letter case ignored, as the database compares
// ids), each once, in list order and spelt as listed. One statement per call.
std::vector<std::u16string> ListedAccounts(CDbAccess& db, const std::vector<std::u16string>& ids);

// The one write of an account's password (a crypto_pwhash_str string, or
// plain text from older tools). The id is compared as the column compares
// ids, letter case aside; ...Exact compares it byte for byte, as the
// maintenance commands name an account by its stored id. Returns the rows
// changed: 0 when there is no such account.
int StorePassword(CDbAccess& db, std::u16string_view userId, std::string_view password);
int StorePasswordExact(CDbAccess& db, std::string_view storedId, std::string_view password);

// Accounts are numbered 1, 2, 3...; a new one takes the number after the
// highest in use (ids that are not numbers are skipped), so gaps stay gaps.
std::string NextAccountNumber(CDbAccess& db);

// Adds an account: binds number, id, password hash, name, role, and the time
// twice (added, last login); every flag starts off.
extern const char* const kInsertAccountSql;
// The order accounts are shown and exported in: by number, then the rest.
extern const char* const kAccountOrderSql;

// The command-queue insert; stores the row as given.
void QueueCommand(CDbAccess& db, const CommandRow& row);

// A command from `from` to `to` with a new id, the current time and empty FPID.
CommandRow MakeCommand(std::u16string_view from, std::u16string_view to, std::u16string_view kind,
                       std::u16string_view content);

}  // namespace mervane
