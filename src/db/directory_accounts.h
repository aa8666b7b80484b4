// Rows of accounts that sign in against the school's directory: their
// FPassword holds the directory's marker (db/passwords.h), never a password.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "db/db_access.h"

namespace mervane {

enum class DirectoryRowChange { Added, Updated, Unchanged, LocalAccount, BadId };

// Makes or updates the row of a directory's account (id as the directory
// spells it, name, role "teacher" or "student"). An account of that id with a
// password of its own (letter case aside) is left as it is: LocalAccount. A
// new id is held to the rules of every new account's (db/account_ids.h):
// BadId, with why set, when it breaks them.
// The caller holds a transaction (or DbLock, on the server's worker).
DirectoryRowChange StoreDirectoryAccount(CDbAccess& db, std::u16string_view id, std::u16string_view name,
                                         std::u16string_view role, std::string* why = nullptr);

// The stored ids of every directory's account, in table order.
std::vector<std::u16string> ListDirectoryAccountIds(CDbAccess& db);

}  // namespace mervane
