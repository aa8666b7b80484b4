// A submission that names a question more than once: each question counts once,
// with the last answer given for it, so no paper scores above its total.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/exam_report_support.h"

using namespace e2e;

namespace {

struct Pair {
  size_t Row;
  std::string Answer;
};

class RepeatedAnswers : public ExamReport {
 protected:
  void SetUp() override {
    ExamReport::SetUp();
    student = std::make_unique<Client>(server.Port());
    ASSERT_EQ(JsonMember(student->Login("s1"), "resultCode"), "1");
    // arith-1: scores 2, 2, 3, 3, 5 (15 in all); answers B, A, C, B, C.
    ASSERT_EQ(Post("/Exam/StartDoTest", "paperid=arith-1&name=Quiz"), kNullSuccess);
    paper = QueryRows(server.DbPath(), "SELECT FID FROM Exam_StudentPaper WHERE FStudentID='s1'").at(0).at(0);
    ParsedJson j = ParseJson(student->Post("/Exam/GetStudentPaper", "s1", "paperid=" + paper));
    for (const Json::Value& q : j.Root["resultData"]["QuestionData"]) rows.push_back(q["FQuestionID"].asString());
    ASSERT_EQ(rows.size(), 5u);
  }
  std::string Submit(const std::vector<Pair>& pairs) {
    std::string body = "resultdata={\"FID\":\"" + paper + "\",\"resultdata\":[";
    for (size_t i = 0; i < pairs.size(); ++i)
      body += std::string(i ? "," : "") + "{\"FQuestionID\":\"" + rows.at(pairs[i].Row) + "\",\"FAnswer\":\"" +
              pairs[i].Answer + "\"}";
    return student->Post("/Exam/PostAnswer", "s1", body + "]}");
  }
  int64_t PaperScore() {
    return QueryInt(server.DbPath(), "SELECT FStudentScore FROM Exam_StudentPaper WHERE FID='" + paper + "'");
  }
  // "answer/score" of each answer row, in paper order.
  std::vector<std::string> RowsStored() {
    std::vector<std::string> out;
    for (const std::string& r : rows)
      out.push_back(QueryRows(server.DbPath(), "SELECT FStudentAnswer || '/' || FStudentScore FROM Exam_StudentAnswer "
                                               "WHERE FID='" + r + "'")
                        .at(0)
                        .at(0));
    return out;
  }

  std::unique_ptr<Client> student;
  std::string paper;
  std::vector<std::string> rows;
};

TEST_F(RepeatedAnswers, EveryOptionOfEveryQuestionManyTimesScoresAtMostThePapersTotal) {
  std::vector<Pair> pairs;
  for (int round = 0; round < 100; ++round)
    for (size_t r = 0; r < rows.size(); ++r)
      for (const char* option : {"A", "B", "C", "D"}) pairs.push_back({r, option});
  // The last round ends on D everywhere: no question is right.
  ASSERT_EQ(Submit(pairs), kNullSuccess);
  EXPECT_EQ(PaperScore(), 0);
  EXPECT_EQ(RowsStored(), (std::vector<std::string>{"D/0", "D/0", "D/0", "D/0", "D/0"}));
}

TEST_F(RepeatedAnswers, TheLastAnswerToAQuestionIsTheOneThatCounts) {
  ASSERT_EQ(Submit({{0, "B"}, {1, "B"}, {0, "A"}, {1, "A"}, {2, "C"}, {2, "C"}, {4, "C"}}), kNullSuccess);
  // Row 0 right then wrong, row 1 wrong then right, row 2 right twice.
  EXPECT_EQ(RowsStored(), (std::vector<std::string>{"A/0", "A/2", "C/3", "/0", "C/5"}));
  EXPECT_EQ(PaperScore(), 10);
}

TEST_F(RepeatedAnswers, RightAnswersRepeatedCountOnce) {
  std::vector<Pair> pairs;
  for (int round = 0; round < 100; ++round)
    for (auto [r, a] : std::vector<std::pair<size_t, const char*>>{{0, "B"}, {1, "A"}, {2, "C"}, {3, "B"}, {4, "C"}})
      pairs.push_back({r, a});
  ASSERT_EQ(Submit(pairs), kNullSuccess);
  EXPECT_EQ(PaperScore(), 15);
}

}  // namespace
