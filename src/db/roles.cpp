#include "db/roles.h"

#include "db/sessions.h"

namespace mervane {

namespace {
bool Blank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }
}  // namespace

std::u16string RoleKey(std::u16string_view role) {
  while (!role.empty() && Blank(role.front())) role.remove_prefix(1);
  while (!role.empty() && Blank(role.back())) role.remove_suffix(1);
  return SessionKey(role);  // letter case folded as the NOCASE columns fold it
}

bool RoleIs(std::u16string_view role, std::u16string_view name) { return RoleKey(role) == name; }

}  // namespace mervane
