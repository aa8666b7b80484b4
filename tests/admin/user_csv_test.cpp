#include "db/user_csv.h"

#include <gtest/gtest.h>

using namespace mervane;

namespace {
std::vector<CsvAccount> Parse(const std::string& text, std::vector<CsvError>& errors) {
  errors.clear();
  return ParseClassList(text, errors);
}
}  // namespace

TEST(UserCsv, QuotedFieldsMayHoldSeparatorsQuotesAndLineBreaksAndLinesAreCountedThrough) {
  std::vector<CsvError> errors;
  auto rows = Parse(" Password ,ID,Name,ROLE\r\n"
                    "p1,s1,\"Line one\nline two\",student\r\n"
                    "\"a \"\"quoted\"\", pw\",s2,\"B, b\",pc\r\n"
                    "p3,s3,C,boss\r\n",
                    errors);
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[0].Line, 2);  // the row starts on line 2 ...
  EXPECT_EQ(errors[0].Column, 3);
  EXPECT_EQ(errors[0].Text, "name: must be one line without control characters");
  EXPECT_EQ(errors[1].Line, 5);  // ... and spans line 3, so the last row is on line 5
  EXPECT_EQ(errors[1].Column, 4);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[1].Password, "a \"quoted\", pw");
  EXPECT_EQ(rows[1].Name, "B, b");
  EXPECT_EQ(rows[1].Role, "pc");
  EXPECT_EQ(rows[1].Line, 4);
}

TEST(UserCsv, ExportRowsReadBackAsTheyWere) {
  std::vector<std::string> odd = {"s1", "Zo\xC3\xAB, \"Z\"; the 2nd", "student", " padded "};
  std::string text = CsvRow({"id", "name", "role", "password"}) + CsvRow(odd);
  EXPECT_EQ(CsvRow(odd), "s1,\"Zo\xC3\xAB, \"\"Z\"\"; the 2nd\",student,\" padded \"\n");
  std::vector<CsvError> errors;
  auto rows = ParseClassList(text, errors);
  ASSERT_TRUE(errors.empty()) << errors[0].Text;
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].Name, odd[1]);
  EXPECT_EQ(rows[0].Password, odd[3]);
}

TEST(UserCsv, RowsOfEmptyCellsAreNoAccounts) {
  std::vector<CsvError> errors;
  auto rows = ParseClassList("id;name;role;password\ns1;A;student;p\n;;;\n\n;;;\n", errors);
  EXPECT_TRUE(errors.empty());
  EXPECT_EQ(rows.size(), 1u);
}

// New ids follow the rules of new ids; a row naming an account stored before
// those rules (to update it) only needs an id that can be found again.
TEST(UserCsv, StoredIdsAreExemptFromTheRulesOfNewIds) {
  const std::string text = "id,name,role,password\na&b,A,student,p\ns2\xC2\xA0,B,student,p\ns 3,C,student,p\n";
  std::vector<CsvError> errors;
  ParseClassList(text, errors);
  ASSERT_EQ(errors.size(), 3u);
  EXPECT_EQ(errors[0].Text, "id: must not contain & (nor any of & = ? % + , \")");
  EXPECT_EQ(errors[1].Text, "id: must not contain blanks or invisible characters (U+00A0)");
  errors.clear();
  auto rows = ParseClassList(text, errors, [](const std::string& id) { return id != "s 3"; });
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].Line, 4);
  EXPECT_EQ(rows.size(), 3u);
  errors.clear();
  ParseClassList(text, errors, [](const std::string&) { return true; });  // blanks stay refused
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].Text, "id: must not contain blanks, control characters or commas");
}
