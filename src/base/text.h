// Text conversions between the wire (UTF-8, form encoding) and the server's
// UTF-16 strings.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace mervane {

// UTF-8 to UTF-16; invalid sequences become U+FFFD. With urlDecode set the bytes
// go through UrlDecode first.
std::u16string Utf8ToWide(std::string_view bytes, bool urlDecode = false);
std::string WideToUtf8(std::u16string_view text);
// The system code page is UTF-8 on Linux.
std::string WideToAnsi(std::u16string_view text);

// Form decoding as the tablets expect it: an escape of a letter, digit, "*",
// "-", "." or "_" stays literally in the output.
std::string UrlDecode(std::string_view bytes);
std::string UrlEncode(std::u16string_view text);

namespace detail {
struct AsciiLowerTable {
  unsigned char Of[256] = {};
  constexpr AsciiLowerTable() {
    for (int i = 0; i < 256; ++i) Of[i] = static_cast<unsigned char>(i >= 'A' && i <= 'Z' ? i | 0x20 : i);
  }
};
inline constexpr AsciiLowerTable kAsciiLower;
}  // namespace detail

// An ASCII letter in lower case, every other byte as it is, by a table:
// the no-case comparisons of ids and header names fold every byte.
inline unsigned char AsciiLower(unsigned char c) { return detail::kAsciiLower.Of[c]; }

// ASCII letters in lower case, every other byte as it is: how the database's
// NOCASE columns compare ids.
std::string FoldAsciiCase(std::string_view text);
// EqualsNoCase for a and b of the same length.
bool SameLengthEqualsNoCase(std::string_view a, std::string_view b);
// Equality with ASCII letter case ignored. The length is compared inline:
// most callers look for one name among many.
inline bool EqualsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && SameLengthEqualsNoCase(a, b);
}
// s without the blanks, tabs and line ends around it.
std::string TrimBlanks(std::string_view s);

// The decimal digits of value, written backwards so that they end at end (20
// bytes before it are enough for any value); returns where they begin.
char* PutDecimal(char* end, uint64_t value);

// Shorthand for literals in handlers.
inline std::u16string W(std::string_view utf8) { return Utf8ToWide(utf8); }

}  // namespace mervane
