#include "db/text_checks.h"

#include "base/text.h"

namespace mervane {

std::optional<std::string> NormalizeRole(std::string_view text) {
  std::string role = FoldAsciiCase(text);
  if (role == "teacher" || role == "student" || role == "pc") return role;
  return std::nullopt;
}

}  // namespace mervane
