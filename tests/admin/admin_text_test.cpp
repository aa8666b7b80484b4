#include <gtest/gtest.h>

#include "db/text_checks.h"

using namespace mervane;

TEST(AdminText, IdsRefuseWhatBreaksHeadersAndIdLists) {
  struct Case {
    std::string text;
    bool ok;
  } cases[] = {
      {"s1", true},       {"arith-1-q1", true}, {"\xc3\xa9l\xc3\xa8ve", true},  // "élève"
      {"", false},        {"s 1", false},       {"s1,s2", false},
      {"s1\n", false},    {"a\tb", false},      {std::string("a\0b", 3), false},
      {"\xff\xfe", false},
  };
  for (const Case& c : cases) EXPECT_EQ(CheckId(c.text) == nullptr, c.ok) << '"' << c.text << '"';
}

TEST(AdminText, LinesAndTexts) {
  EXPECT_EQ(CheckLine("Student 31", false), nullptr);
  EXPECT_NE(CheckLine("", false), nullptr);
  EXPECT_EQ(CheckLine("", true), nullptr);
  EXPECT_NE(CheckLine("two\nlines", true), nullptr);
  // Question texts may span lines; only NUL and broken UTF-8 are refused.
  EXPECT_EQ(CheckText("line one\nline two\tand a tab"), nullptr);
  EXPECT_NE(CheckText(std::string("a\0b", 3)), nullptr);
  EXPECT_NE(CheckText("caf\xc3"), nullptr);
}

TEST(AdminText, Utf8MustBeWellFormed) {
  EXPECT_TRUE(IsUtf8("plain"));
  EXPECT_TRUE(IsUtf8("\xe2\x82\xac \xf0\x9f\x98\x80"));  // euro sign, an emoji
  EXPECT_FALSE(IsUtf8("\xc0\xaf"));                       // overlong "/"
  EXPECT_FALSE(IsUtf8("\xed\xa0\x80"));                   // a surrogate
  EXPECT_FALSE(IsUtf8("\xe2\x82"));                       // cut short
}

TEST(AdminText, RolesAreTheThreeKnownOnesInLowerCase) {
  EXPECT_EQ(NormalizeRole("student"), "student");
  EXPECT_EQ(NormalizeRole("Student"), "student");  // would otherwise pass the staff check
  EXPECT_EQ(NormalizeRole("TEACHER"), "teacher");
  EXPECT_EQ(NormalizeRole("pc"), "pc");
  for (const char* bad : {"", "admin", "studnet", "student ", "teachers"})
    EXPECT_EQ(NormalizeRole(bad), std::nullopt) << bad;
}
