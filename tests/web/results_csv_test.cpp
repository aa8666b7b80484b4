// CSV records as RFC 4180 writes them, and the export's query.
#include "web/results_csv.h"

#include <gtest/gtest.h>

#include <string>

#include "../db_fixture.h"
#include "base/text.h"
#include "routes/exam/report_statistics.h"

using namespace mervane;

TEST(ResultsCsv, FieldsAreQuotedOnlyWhenTheyHoldASeparatorAQuoteOrALineBreak) {
  EXPECT_EQ(CsvRecord({"s1", "Ann", "10"}), "s1,Ann,10\r\n");
  EXPECT_EQ(CsvRecord({"Doe, Jo", "say \"hi\"", "a\nb", "c\rd", ""}),
            "\"Doe, Jo\",\"say \"\"hi\"\"\",\"a\nb\",\"c\rd\",\r\n");
  EXPECT_EQ(CsvRecord({"Zoë 张"}), "Zoë 张\r\n");
  EXPECT_EQ(CsvRecord({}), "\r\n");
}

// A cell a spreadsheet would read as a formula is written as text.
TEST(ResultsCsv, CellsThatASpreadsheetWouldRunAsAFormulaStartWithAQuote) {
  struct Case {
    const char* cell;
    const char* written;
  } cases[] = {
      {"=HYPERLINK(\"http://x\")", "\"'=HYPERLINK(\"\"http://x\"\")\""},
      {"+1+1", "'+1+1"},
      {"-2+3", "'-2+3"},
      {"@SUM(A1)", "'@SUM(A1)"},
      {"\tx", "'\tx"},
      {"\rx", "\"'\rx\""},
      {"a=b", "a=b"},
      {" =x", " =x"},
      {"'", "'"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cell);
    EXPECT_EQ(CsvRecord({c.cell}), std::string(c.written) + "\r\n");
  }
  EXPECT_EQ(CsvRecord({"s1", "=1", "10"}), "s1,'=1,10\r\n");
}

using ResultsCsvQuery = DbFixture;

// A school's exam has 200,000 answer rows under one record id: counting a
// paper's answers through the record's index reads all of them for every
// student (close to an hour for 2,000 students). The export counts each
// paper's answers with the statistics' rule; its own query reads no answers.
TEST_F(ResultsCsvQuery, CountsEachPapersAnswersThroughThePapersIndex) {
  int answerSearches = 0;
  for (const char* sql : {kResultsCsvSql, AnswerCountsSql(AnswerRowsOf::Paper)}) {
    Statement& s = db.Prepare((std::string("EXPLAIN QUERY PLAN ") + sql).c_str());
    if (sql == kResultsCsvSql) s.BindAll(u"rec-1");
    else s.BindAll(u"rec-1", u"sp-1");
    Query q(s);
    std::string plan;
    while (q.Next()) {
      const std::string step = WideToUtf8(q->Text(3));
      plan += step + "\n";
      if (step.find("Exam_StudentAnswer") != std::string::npos) {
        ++answerSearches;
        EXPECT_NE(step.find("IX_Exam_StudentAnswer_Paper"), std::string::npos) << step;
      }
    }
    SCOPED_TRACE(plan);
  }
  EXPECT_EQ(answerSearches, 1);
}
