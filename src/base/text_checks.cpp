#include "base/text_checks.h"

#include "base/text.h"

namespace mervane {

namespace {
bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7f; }
}  // namespace

bool IsUtf8(std::string_view text) {
  // The converter turns every malformed sequence into U+FFFD, so only
  // well-formed text survives the round trip unchanged.
  return WideToUtf8(Utf8ToWide(text)) == text;
}

const char* CheckId(std::string_view text) {
  if (text.empty()) return "must not be empty";
  for (unsigned char c : text)
    if (c == ' ' || c == ',' || IsControl(c)) return "must not contain blanks, control characters or commas";
  if (!IsUtf8(text)) return "must be UTF-8 text";
  return nullptr;
}

const char* CheckLine(std::string_view text, bool allowEmpty) {
  if (text.empty() && !allowEmpty) return "must not be empty";
  for (unsigned char c : text)
    if (IsControl(c)) return "must be one line without control characters";
  if (!IsUtf8(text)) return "must be UTF-8 text";
  return nullptr;
}

const char* CheckText(std::string_view text) {
  if (text.find('\0') != std::string_view::npos) return "must not contain NUL characters";
  if (!IsUtf8(text)) return "must be UTF-8 text";
  return nullptr;
}

}  // namespace mervane
