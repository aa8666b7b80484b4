// What class lists may hold besides the ground floor's id and text checks: the roles.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "base/text_checks.h"

namespace mervane {

// "teacher", "student" or "pc" in any letter case, given back in lower case.
// The server grants staff rights to every role but exactly "student", so a
// misspelt or capitalised role must never reach the table.
std::optional<std::string> NormalizeRole(std::string_view text);

}  // namespace mervane
