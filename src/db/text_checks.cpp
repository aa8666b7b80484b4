#include "db/text_checks.h"

#include "base/text.h"

namespace mervane {

std::string FoldCase(std::string_view text) { return FoldAsciiCase(text); }

std::optional<std::string> NormalizeRole(std::string_view text) {
  std::string role = FoldCase(text);
  if (role == "teacher" || role == "student" || role == "pc") return role;
  return std::nullopt;
}

}  // namespace mervane
