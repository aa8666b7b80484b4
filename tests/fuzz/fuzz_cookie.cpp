// The Cookie field of a browser's request, as the web port reads it for the
// session cookie. Input: one byte giving the length of the cookie name, the
// name, then the field value. Every value found must lie inside the field,
// hold no separator and no blank at either end, and come from a pair whose
// name is exactly the one asked for.
#include <cstdint>
#include <string>
#include <string_view>

#include "web/web_session.h"

#include "fuzz_check.h"

using namespace mervane;

namespace {

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t nameLength = std::min<size_t>(data[0], size - 1);
  const std::string name(reinterpret_cast<const char*>(data + 1), nameLength);
  const std::string header(reinterpret_cast<const char*>(data + 1 + nameLength), size - 1 - nameLength);
  const std::string_view field(header);

  const auto values = CookieValues(field, name);
  FUZZ_CHECK(values.size() <= kMaxSameNameCookies);
  size_t from = 0;
  for (std::string_view v : values) {
    FUZZ_CHECK(v.empty() || (v.data() >= field.data() && v.data() + v.size() <= field.data() + field.size()));
    FUZZ_CHECK(v.find(';') == std::string_view::npos);
    if (v.empty()) continue;
    const size_t at = static_cast<size_t>(v.data() - field.data());
    FUZZ_CHECK(at >= from);  // in the order sent
    from = at + v.size();
    // The pair it came from: back to the separator before it.
    const size_t start = field.rfind(';', at) == std::string_view::npos ? 0 : field.rfind(';', at) + 1;
    std::string_view pair = field.substr(start, at - start);
    const size_t eq = pair.find('=');
    FUZZ_CHECK(eq != std::string_view::npos);
    FUZZ_CHECK(Trim(pair.substr(0, eq)) == name);
    const bool quoted = at > 0 && field[at - 1] == '"';
    if (!quoted) {
      FUZZ_CHECK(Trim(v) == v);
    }
  }
  // What a value is compared by: a fixed-size hex hash, whatever the bytes.
  for (std::string_view v : values) {
    const std::string hash = SessionTokenHash(v);
    FUZZ_CHECK(hash.size() == 64);
    FUZZ_CHECK(hash.find_first_not_of("0123456789abcdef") == std::string::npos);
  }
  return 0;
}
