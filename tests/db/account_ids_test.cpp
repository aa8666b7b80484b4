#include "db/account_ids.h"

#include <gtest/gtest.h>

#include "db_fixture.h"

using namespace mervane;

// Every character class the rule refuses, at the edges of its ranges, and the
// ids that must stay possible.
TEST(AccountIds, NewIdsRefuseInvisibleSeparatingAndOverlongText) {
  struct Case {
    std::string id, problem;  // problem "" when accepted
  } cases[] = {
      {"s1", ""},
      {"PC01", ""},
      {"Ana.P\xC3\xA9rez_1-#~!*", ""},
      {"\xE5\xAD\xA6\xE7\x94\x9F" "7", ""},           // CJK letters
      {"s\xF0\x9F\x98\x80", ""},                        // an emoji is visible
      {"s\xE2\x80\x90" "1", ""},                        // U+2010 hyphen, next to the blanks
      {"s\xE2\x81\xB0", ""},                            // U+2070 superscript zero, after the format range
      {std::string(64, 'x'), ""},
      {"", "must not be empty"},
      {std::string(65, 'x'), "must be at most 64 bytes (it has 65)"},
      {"s\x01", "must not contain control characters (U+0001)"},
      {"s\x7F", "must not contain control characters (U+007F)"},
      {"s\xC2\x9F", "must not contain control characters (U+009F)"},
      {"s 1", "must not contain blanks or invisible characters (U+0020)"},
      {"s\xE1\x9A\x80", "must not contain blanks or invisible characters (U+1680)"},
      {"s\xE2\x80\x80", "must not contain blanks or invisible characters (U+2000)"},
      {"s\xE2\x80\x8F", "must not contain blanks or invisible characters (U+200F)"},
      {"s\xE2\x80\xAF", "must not contain blanks or invisible characters (U+202F)"},
      {"s\xE2\x81\x9F", "must not contain blanks or invisible characters (U+205F)"},
      {"s\xE2\x81\xA4", "must not contain blanks or invisible characters (U+2064)"},
      {"s\xE2\x81\xAF", "must not contain blanks or invisible characters (U+206F)"},
      {"s\xD8\x80", "must not contain blanks or invisible characters (U+0600)"},
      {"\xEF\xBB\xBF" "s1", "must not contain blanks or invisible characters (U+FEFF)"},
      {"s\xEF\xBF\xB9", "must not contain blanks or invisible characters (U+FFF9)"},
      {"s\xF0\x9D\x85\xB3", "must not contain blanks or invisible characters (U+1D173)"},
      {"s\xF3\xA0\x81\xBF", "must not contain blanks or invisible characters (U+E007F)"},
      {"a&b", "must not contain & (nor any of & = ? % + , \")"},
      {"a\"b", "must not contain \" (nor any of & = ? % + , \")"},
      {"s\xC3", "must be UTF-8 text"},                  // cut short
      {"s\xC0\xAF", "must be UTF-8 text"},              // overlong "/"
      {"s\xED\xA0\x80", "must be UTF-8 text"},          // a surrogate
      {"s\xF4\x90\x80\x80", "must be UTF-8 text"},      // past U+10FFFF
  };
  for (const Case& c : cases) EXPECT_EQ(AccountIdProblem(c.id), c.problem) << c.id;
  for (char c : std::string("=?%+,")) EXPECT_NE(AccountIdProblem(std::string("a") + c), "") << c;
}

TEST(AccountIds, LookAndVisibleFormShowWhatPeopleWouldNotSee) {
  struct Case {
    std::string id, look, visible;
  } cases[] = {
      {"S2", "s2", "S2"},
      {"\xEF\xBB\xBFS2", "s2", "<U+FEFF>S2"},
      {"s3\xC2\xA0", "s3", "s3<U+00A0>"},
      {"s\xE2\x80\x8B" "4", "s4", "s<U+200B>4"},
      {"a&b", "ab", "a&b"},
      {"s 5\t", "s5", "s 5<U+0009>"},
      {"\xC3\x89l\xC3\xA8ve", "\xC3\x89l\xC3\xA8ve", "\xC3\x89l\xC3\xA8ve"},  // only ASCII letters fold
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AccountIdLook(c.id), c.look) << c.id;
    EXPECT_EQ(VisibleAccountId(c.id), c.visible) << c.id;
  }
}

class AccountIdsDb : public DbFixture {};

TEST_F(AccountIdsDb, AStoredLookAlikeIsNamedButTheSameAccountIsNot) {
  for (const char* id : {"\xEF\xBB\xBFs2", "s3", "a&b"})
    db.Prepare("INSERT INTO User_Pad (FID, FUserId) VALUES (?, ?)").BindAll(std::string(id) + "#", id).Run();
  EXPECT_EQ(FindLookAlikeAccount(db, "S2"), std::optional<std::string>("\xEF\xBB\xBFs2"));
  EXPECT_EQ(FindLookAlikeAccount(db, "ab"), std::optional<std::string>("a&b"));
  EXPECT_EQ(FindLookAlikeAccount(db, "S3"), std::nullopt);  // that is s3 itself
  EXPECT_EQ(FindLookAlikeAccount(db, "s4"), std::nullopt);
  EXPECT_EQ(CheckNewAccountId(db, "s2"), "looks like the account \"<U+FEFF>s2\"");
  EXPECT_EQ(CheckNewAccountId(db, "s2\xC2\xA0"), "must not contain blanks or invisible characters (U+00A0)");
  EXPECT_EQ(CheckNewAccountId(db, "s9"), "");
}
