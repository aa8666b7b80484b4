// Roles as stored by hand or by older tools: "Student", " TEACHER ". A role is
// compared with ASCII letter case folded and surrounding blanks dropped, in
// memory and in SQL alike, so that the access check and the lookups agree.
#pragma once
#include <string>
#include <string_view>

namespace mervane {

// The role as compared: blanks (space, tab, CR, LF) trimmed, ASCII letters lower-cased.
std::u16string RoleKey(std::u16string_view role);
// name is given in its compared form ("student", "teacher").
bool RoleIs(std::u16string_view role, std::u16string_view name);

}  // namespace mervane
