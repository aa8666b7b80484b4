// Starting a test on a paper of the bank for every online student.
#include "db/exam_rows.h"
#include "db/values.h"
#include "routes/exam/start_routes.h"
#include "routes/exam_route_fixture.h"

using namespace mervane;

namespace {

class ExamStart : public ExamRouteFixture {
 protected:
  void SetUp() override {
    ExamRouteFixture::SetUp();
    Exec("INSERT INTO Exam_Papers (FID, FName, FType, FTime) VALUES ('p1', 'Fractions', 'test', 45), "
         "('empty', 'No questions', 'test', 0)");
    // Stored out of order: the copies follow FOrderBy.
    Exec(
        "INSERT INTO Exam_Questions (FID, FPaperID, FSubject, FOptionA, FOptionB, FOptionC, FOptionJ, FScore, "
        "FAnswer, FType, FOrderBy) VALUES "
        "('q2', 'p1', 'second', 'a2', NULL, 'c2', 'j2', 3, 'C', 'single', 2), "
        "('q1', 'p1', 'first \"quoted\"', 'a1', 'b1', '', NULL, 2, 'A', 'single', 1), "
        "('q3', 'p1', 'third', 'a3', 'b3', NULL, NULL, 5, 'B', 'multi', 3)");
  }
  std::string Start(const std::string& body, bool urlEncoded = false) {
    return Call(HandleStartDoTest, "t1", "teacher", body, urlEncoded);
  }
  int64_t Written() {
    return Int("SELECT (SELECT count(*) FROM Exam_Record) + (SELECT count(*) FROM Exam_StudentPaper) + "
               "(SELECT count(*) FROM Exam_StudentAnswer) + (SELECT count(*) FROM Order_List)");
  }
};

}  // namespace

TEST_F(ExamStart, TwoStudentsThreeQuestions) {
  Exec("UPDATE User_Pad SET FIsOnline=1 WHERE FUserId IN ('s1','s2','t1')");
  ASSERT_EQ(Start("paperid=p1&name=Week 3"), kNullSuccess);

  auto records = Rows("SELECT FID, FPaperID, FPaperName, FManCount, FPostCount, FName, FUserID, FStartTime, "
                      "FEndTime FROM Exam_Record", 9);
  ASSERT_EQ(records.size(), 1u);
  const auto& rec = records[0];
  EXPECT_EQ(rec[1], "p1");
  EXPECT_EQ(rec[2], "Fractions");
  EXPECT_EQ(rec[3], "2");
  EXPECT_EQ(rec[4], "0");
  EXPECT_EQ(rec[5], "Week 3");
  EXPECT_EQ(rec[6], "t1");
  DbDate start = DbDate::Parse(rec[7]);
  ASSERT_EQ(start.Status, DateStatus::Valid);
  EXPECT_EQ(DbDate::Parse(rec[8]), start.PlusMinutes(45));

  auto papers = Rows("SELECT FID, FStudentID, FRecordID, FPaperID, FPaperName, FStartTime, FEndTime, FTime, "
                     "FTotalScore, FStudentScore, FPostTime, FIsPost FROM Exam_StudentPaper ORDER BY rowid", 12);
  ASSERT_EQ(papers.size(), 2u);
  EXPECT_EQ(papers[0][1], "s1");
  EXPECT_EQ(papers[1][1], "s2");
  for (const auto& p : papers) {
    EXPECT_EQ(p[2], rec[0]);
    EXPECT_EQ(p[3], "p1");
    EXPECT_EQ(p[4], "Fractions");
    EXPECT_EQ(p[5], rec[7]);
    EXPECT_EQ(p[6], rec[8]);
    EXPECT_EQ(p[7], "45");
    EXPECT_EQ(p[8], "10");
    EXPECT_EQ(p[9], "0");
    EXPECT_EQ(p[10], "1899-12-30 00:00:00");
    EXPECT_EQ(p[11], "0");
  }
  EXPECT_NE(papers[0][0], papers[1][0]);

  // Each command carries its own student's paper.
  auto commands = Rows("SELECT FFromUser, FTargetUser, FOrderType, FOrderContent FROM Order_List ORDER BY rowid", 4);
  ASSERT_EQ(commands.size(), 2u);
  EXPECT_EQ(commands[0], (std::vector<std::string>{"t1", "s1", "startdotest", papers[0][0]}));
  EXPECT_EQ(commands[1], (std::vector<std::string>{"t1", "s2", "startdotest", papers[1][0]}));

  auto answers = Rows(
      "SELECT FStudentPaperID, FQuestionID, FRecordID, FSubject, FOptionA, FOptionB, FOptionC, FOptionJ, FScore, "
      "FAnswer, FType, FStudentAnswer, FStudentScore FROM Exam_StudentAnswer ORDER BY rowid",
      13);
  ASSERT_EQ(answers.size(), 6u);
  using R = std::vector<std::string>;
  for (int s = 0; s < 2; ++s) {
    const std::string& sp = papers[s][0];
    EXPECT_EQ(answers[s * 3 + 0], (R{sp, "q1", rec[0], "first \"quoted\"", "a1", "b1", "", "", "2", "A", "single", "", "0"}));
    EXPECT_EQ(answers[s * 3 + 1], (R{sp, "q2", rec[0], "second", "a2", "", "c2", "j2", "3", "C", "single", "", "0"}));
    EXPECT_EQ(answers[s * 3 + 2], (R{sp, "q3", rec[0], "third", "a3", "b3", "", "", "5", "B", "multi", "", "0"}));
  }
  EXPECT_EQ(Int("SELECT count(DISTINCT FID) FROM Exam_StudentAnswer"), 6);
}

TEST_F(ExamStart, RefusalsWriteNothing) {
  Exec("INSERT INTO Exam_Papers (FID, FName, FTime) VALUES ('', 'nameless', 10)");
  struct Case {
    const char* body;
    const char* online;  // accounts put online first
    std::string answer;
  } cases[] = {
      {"paperid=nope&name=x", "'s1'", Failure("operation failure,invalid parameter")},
      {"", "'s1'", Failure("operation failure,invalid parameter")},
      {"paperid=&name=x", "'s1'", Failure("operation failure,invalid parameter")},  // finds the nameless paper
      {"paperid=p1&name=x", "'t1'", Failure("operation failure.There is no online students. Unable to start exam.")},
  };
  for (const Case& c : cases) {
    Exec("UPDATE User_Pad SET FIsOnline=0");
    Exec(std::string("UPDATE User_Pad SET FIsOnline=1 WHERE FUserId IN (") + c.online + ")");
    EXPECT_EQ(Start(c.body), c.answer) << c.body;
    EXPECT_EQ(Written(), 0) << c.body;
  }
}

TEST_F(ExamStart, FieldsAreTakenByPosition) {
  Exec("UPDATE User_Pad SET FIsOnline=1 WHERE FUserId='s1'");
  struct Case {
    const char* body;
    bool urlEncoded;
    const char* name;
  } cases[] = {
      {"paperid=p1", false, ""},
      {"xxxxxxxxp1&yyyyyWeek%203", false, "Week%203"},
      {"paperid=p1&name=Week%203", true, "Week 3"},
      {"paperid=p1&&name=", false, ""},
  };
  for (const Case& c : cases) {
    Exec("DELETE FROM Exam_Record");
    ASSERT_EQ(Start(c.body, c.urlEncoded), kNullSuccess) << c.body;
    auto names = Rows("SELECT FName FROM Exam_Record", 1);
    ASSERT_EQ(names.size(), 1u) << c.body;
    EXPECT_EQ(names[0][0], c.name) << c.body;
  }
}

TEST_F(ExamStart, PaperWithoutQuestionsStillStarts) {
  Exec("UPDATE User_Pad SET FIsOnline=1 WHERE FUserId IN ('s1','s3')");
  ASSERT_EQ(Start("paperid=empty&name=x"), kNullSuccess);
  EXPECT_EQ(Int("SELECT count(*) FROM Exam_StudentPaper WHERE FTotalScore=0"), 2);
  EXPECT_EQ(Int("SELECT count(*) FROM Exam_StudentAnswer"), 0);
  EXPECT_EQ(Int("SELECT count(*) FROM Order_List WHERE FOrderType='startdotest'"), 2);
  // A duration of 0 ends when it starts.
  EXPECT_EQ(Int("SELECT count(*) FROM Exam_Record WHERE FStartTime=FEndTime AND FManCount=2"), 1);
}

TEST_F(ExamStart, TotalIsThePlainSumOfScores) {
  Exec("UPDATE User_Pad SET FIsOnline=1 WHERE FUserId='s1'");
  Exec("UPDATE Exam_Questions SET FScore=-4 WHERE FID='q3'");
  Exec("UPDATE Exam_Questions SET FScore=NULL WHERE FID='q2'");
  ASSERT_EQ(Start("paperid=p1&name=x"), kNullSuccess);
  EXPECT_EQ(Int("SELECT FTotalScore FROM Exam_StudentPaper"), -2);
}

TEST_F(ExamStart, FailureHalfWayLeavesNoHalfMadeExam) {
  Exec("UPDATE User_Pad SET FIsOnline=1 WHERE FUserId IN ('s1','s2','s3')");
  // The third paper cannot be stored.
  Exec("CREATE TRIGGER full AFTER INSERT ON Exam_StudentPaper WHEN (SELECT count(*) FROM Exam_StudentPaper) >= 3 "
       "BEGIN SELECT RAISE(ABORT, 'disk full'); END");
  EXPECT_EQ(Start("paperid=p1&name=x"), DbFailure());
  EXPECT_EQ(Written(), 0);
  Exec("DROP TRIGGER full");
  EXPECT_EQ(Start("paperid=p1&name=x"), kNullSuccess);
  EXPECT_EQ(Int("SELECT count(*) FROM Exam_StudentAnswer"), 9);
}
