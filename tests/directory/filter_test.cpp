// What a user types reaches the directory as a value, never as filter syntax.
#include <gtest/gtest.h>

#include <string>

#include "directory/filter.h"

using namespace mervane;
using namespace std::string_literals;

TEST(DirectoryFilter, EscapesTheFilterSyntaxOfAnId) {
  const struct {
    std::string Id, Escaped;
  } cases[] = {
      {"anna", "anna"},
      {"*", "\\2a"},
      {"*)(uid=*", "\\2a\\29\\28uid=\\2a"},
      {"a\\b", "a\\5cb"},
      {"nul\0here"s, "nul\\00here"},
      {"Thérèse", "Thérèse"},  // UTF-8 stays as it is
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(EscapeFilterValue(c.Id), c.Escaped) << c.Id;
}

TEST(DirectoryFilter, PutsTheEscapedIdInPlaceOfThePatternsPercentS) {
  EXPECT_EQ(UserFilter("(uid=%s)", "*)(uid=*"), "(uid=\\2a\\29\\28uid=\\2a)");
  EXPECT_EQ(UserFilter("(&(objectClass=user)(sAMAccountName=%s))", "jo(e)"),
            "(&(objectClass=user)(sAMAccountName=jo\\28e\\29))");
  // An id holding %s is not expanded again.
  EXPECT_EQ(UserFilter("(uid=%s)", "%s"), "(uid=%s)");
}

TEST(DirectoryFilter, FindsTheAttributeTheIdIsComparedWith) {
  EXPECT_EQ(IdAttribute("(uid=%s)"), "uid");
  EXPECT_EQ(IdAttribute("(&(objectClass=user)(sAMAccountName=%s))"), "sAMAccountName");
  EXPECT_EQ(IdAttribute("(&(objectClass=person)(mail=%s))"), "mail");
  EXPECT_EQ(IdAttribute("(uid=x%s)"), "");  // the id is only part of the value
  EXPECT_EQ(IdAttribute("uid=%s)"), "");
}
