// Filters built from what a user typed: the id is a value, never filter syntax.
#pragma once
#include <string>
#include <string_view>

namespace mervane {

// The value escaped as a filter's assertion value requires (RFC 4515):
// '*', '(', ')', '\' and NUL become \2a, \28, \29, \5c and \00.
std::string EscapeFilterValue(std::string_view value);
// The pattern (such as "(uid=%s)") with its %s replaced by the escaped id.
std::string UserFilter(std::string_view pattern, std::string_view id);
// The attribute the pattern compares the id with ("uid" in "(uid=%s)",
// "sAMAccountName" in "(&(objectClass=user)(sAMAccountName=%s))"); "" when
// the %s does not stand alone after an attribute and "=".
std::string IdAttribute(std::string_view pattern);

}  // namespace mervane
