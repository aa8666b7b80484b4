// What a new account's id may be. Ids travel in the "USERID:" header, in the
// login body (split at "&" and "=") and in comma-separated lists, and people
// tell accounts apart by how their ids look. So a new id is 1 to 64 bytes of
// UTF-8 without control characters, blanks or invisible format characters
// (Unicode categories Cc, Z and Cf; the byte-order mark anywhere) and without
// & = ? % + , or ". Ids stored before these rules keep working: they are
// checked only where an account is made (maintenance commands, the console).
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "db/db_access.h"

namespace mervane {

inline constexpr size_t kMaxAccountIdBytes = 64;

// "" when id may be a new account's id, else what is wrong with it (naming the
// character as U+XXXX).
std::string AccountIdProblem(std::string_view id);

// How the id looks to people: every character the rules forbid taken out and
// ASCII letter case folded (as the database compares ids). Two ids that look
// the same are one account too many.
std::string AccountIdLook(std::string_view id);

// The id with each forbidden character shown as <U+XXXX>, for messages.
std::string VisibleAccountId(std::string_view id);

// The stored id of an account that looks like id without being it (ids equal
// with letter case ignored are the same account), if any.
std::optional<std::string> FindLookAlikeAccount(CDbAccess& db, std::string_view id);

// The whole rule for an id about to be added beside the accounts in db: "" when
// it may be, else why not (its own problem, or the account it looks like). An
// account with this very id is the caller's to report ("already exists").
std::string CheckNewAccountId(CDbAccess& db, std::string_view id);

}  // namespace mervane
