#include "directory/filter.h"

#include <cctype>

namespace mervane {

std::string EscapeFilterValue(std::string_view value) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(value.size());
  for (char c : value) {
    if (c == '*' || c == '(' || c == ')' || c == '\\' || c == '\0') {
      const auto b = static_cast<unsigned char>(c);
      out += '\\';
      out += kHex[b >> 4];
      out += kHex[b & 15];
    } else {
      out += c;
    }
  }
  return out;
}

std::string UserFilter(std::string_view pattern, std::string_view id) {
  std::string out(pattern);
  size_t at = out.find("%s");
  if (at != std::string::npos) out.replace(at, 2, EscapeFilterValue(id));
  return out;
}

std::string IdAttribute(std::string_view pattern) {
  size_t at = pattern.find("=%s)");
  if (at == std::string_view::npos) return {};
  size_t start = at;
  while (start > 0 && (std::isalnum(static_cast<unsigned char>(pattern[start - 1])) || pattern[start - 1] == '-'))
    --start;
  if (start == at || start == 0 || pattern[start - 1] != '(') return {};
  return std::string(pattern.substr(start, at - start));
}

}  // namespace mervane
