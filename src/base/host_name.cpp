#include "base/host_name.h"

namespace mervane {

bool IsHostName(std::string_view name) {
  if (name.ends_with('.')) name.remove_suffix(1);
  if (name.empty() || name.size() > kMaxHostName) return false;
  // Labels of letters, digits, '-' and '_', none of them empty.
  char previous = '.';
  for (char ch : name) {
    bool label = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '-' ||
                 ch == '_';
    if (!label && (ch != '.' || previous == '.')) return false;
    previous = ch;
  }
  return previous != '.';
}

}  // namespace mervane
