// What the console may not do to the staff: a teacher keeps their own account
// and its rights, and the school keeps at least one staff account, or nobody
// could sign in to the console again.
#pragma once
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/db_access.h"

namespace mervane {

// "" when account may take newRole (compared form: "student", "teacher", "pc").
std::u16string RoleChangeProblem(CDbAccess& db, std::u16string_view caller, std::u16string_view account,
                                 std::u16string_view newRole);
// "" when account may be removed.
std::u16string RemovalProblem(CDbAccess& db, std::u16string_view caller, std::u16string_view account);
// For a whole list of (account, new role) changes at once; the index of the
// first change at fault (or changes.size()) and why.
std::pair<size_t, std::u16string> RoleChangesProblem(
    CDbAccess& db, std::u16string_view caller, const std::vector<std::pair<std::u16string, std::u16string>>& changes);

}  // namespace mervane
