#include "db/roles.h"

namespace mervane {

namespace {
bool Blank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }
}  // namespace

std::u16string RoleKey(std::u16string_view role) {
  while (!role.empty() && Blank(role.front())) role.remove_prefix(1);
  while (!role.empty() && Blank(role.back())) role.remove_suffix(1);
  std::u16string key(role);
  for (char16_t& c : key)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  return key;
}

bool RoleIs(std::u16string_view role, std::u16string_view name) { return RoleKey(role) == name; }

}  // namespace mervane
