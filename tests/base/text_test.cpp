#include <gtest/gtest.h>

#include "base/text.h"

using namespace mervane;

TEST(TextHelpers, UrlDecodeKeepsEscapesOfUnreservedBytes) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"%41", "%41"},          // letter: the escape stays
      {"%2F", "/"},            // slash: decoded
      {"%2f", "/"},            // either case of digits
      {"a+b", "a b"},          // plus is a blank
      {"%2A%2D%2E%5F%39", "%2A%2D%2E%5F%39"},
      {"%C3%A9", "\xC3\xA9"},  // é as two bytes
      {"%", "%"},
      {"%4", "%4"},
      {"%zz", "%zz"},
      {"100%", "100%"},
  };
  for (const Case& c : cases) EXPECT_EQ(UrlDecode(c.in), c.out) << c.in;
}

TEST(TextHelpers, UrlEncodeUsesUpperCaseEscapes) {
  EXPECT_EQ(UrlEncode(u"a b"), "a+b");
  EXPECT_EQ(UrlEncode(u"/"), "%2F");
  EXPECT_EQ(UrlEncode(u"\u00e9"), "%C3%A9");
  EXPECT_EQ(UrlEncode(u"A*-._9"), "A*-._9");
  EXPECT_EQ(UrlEncode(u"{\"k\":1}"), "%7B%22k%22%3A1%7D");
}

TEST(TextHelpers, Utf8RoundTripAndReplacement) {
  std::u16string wide = Utf8ToWide("caf\xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x98\x80");
  EXPECT_EQ(wide, u"caf\u00e9 \u4e2d \U0001F600");
  EXPECT_EQ(WideToUtf8(wide), "caf\xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x98\x80");
  EXPECT_EQ(WideToAnsi(u"\u00e9"), "\xC3\xA9");
  // Invalid input: stray continuation, truncated sequence, overlong form, surrogate.
  EXPECT_EQ(Utf8ToWide("a\x80z"), u"a\uFFFDz");
  EXPECT_EQ(Utf8ToWide("a\xE4\xB8"), u"a\uFFFD");
  EXPECT_EQ(Utf8ToWide("\xC0\xAF"), u"\uFFFD\uFFFD");
  EXPECT_EQ(Utf8ToWide("\xED\xA0\x80"), u"\uFFFD");
}

TEST(TextHelpers, Utf8ToWideDecodesUrlFirstWhenAsked) {
  EXPECT_EQ(Utf8ToWide("a+%C3%A9", true), u"a \u00e9");
  EXPECT_EQ(Utf8ToWide("a+%C3%A9", false), u"a+%C3%A9");
}

// An ASCII run is copied as is; whatever follows it is converted as before.
TEST(TextHelpers, WideToUtf8AroundAsciiRuns) {
  struct Case {
    std::u16string in;
    std::string out;
  } cases[] = {
      {u"", ""},
      {u"plain ascii {\"k\":1}", "plain ascii {\"k\":1}"},
      {std::u16string(1, u'\x7f'), "\x7f"},
      {u"\u0080", "\xC2\x80"},
      {u"abc\u00e9def", "abc\xC3\xA9" "def"},
      {u"\u4e2dabc", "\xE4\xB8\xAD" "abc"},
      {u"ab\U0001F600", "ab\xF0\x9F\x98\x80"},
      {u"ab" + std::u16string(1, char16_t{0xD800}) + u"cd", "ab\xEF\xBF\xBD" "cd"},
      {u"ab" + std::u16string(1, char16_t{0xDC00}), "ab\xEF\xBF\xBD"},
      {std::u16string(100, u'a') + std::u16string(1, char16_t{0xD83D}), std::string(100, 'a') + "\xEF\xBF\xBD"},
  };
  for (const Case& c : cases) EXPECT_EQ(WideToUtf8(c.in), c.out);
}

TEST(TextHelpers, EqualsNoCaseComparesLengthAndAsciiLetters) {
  struct Case {
    std::string_view a, b;
    bool equal;
  } cases[] = {{"", "", true},          {"Host", "host", true},   {"HOST", "hosT", true}, {"Host", "Hos", false},
               {"Hos", "Host", false},  {"Host", "Hosu", false},  {"a-b", "A-B", true},   {"[", "{", false},
               {"\xC3\xA9", "\xC3\x89", false}};
  for (const Case& c : cases) EXPECT_EQ(EqualsNoCase(c.a, c.b), c.equal) << c.a << " " << c.b;
}
