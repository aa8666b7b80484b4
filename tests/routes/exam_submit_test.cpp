// Submitting a paper: what is stored, when it is refused, and that a
// submission lands whole.
#include "db/values.h"
#include "routes/exam/start_routes.h"
#include "routes/exam_route_fixture.h"

using namespace mervane;

namespace {

class ExamSubmit : public ExamRouteFixture {
 protected:
  void SetUp() override {
    ExamRouteFixture::SetUp();
    Exec("INSERT INTO Exam_Record (FID, FManCount, FPostCount) VALUES ('r1', 3, 0)");
    Exec("INSERT INTO Exam_Questions (FID, FPaperID, FOrderBy) VALUES ('q1', 'p1', 1), ('q2', 'p1', 2), "
         "('q3', 'p1', 3)");
    for (const char* s : {"s1", "s2", "s3"}) {
      std::string sp = std::string("sp-") + s;
      Exec("INSERT INTO Exam_StudentPaper (FID, FPaperID, FStudentID, FRecordID, FStartTime, FEndTime, FTotalScore, "
           "FStudentScore, FPostTime, FIsPost) VALUES ('" + sp + "', 'p1', '" + s +
           "', 'r1', '2017-05-02 10:00:00', '2017-05-02 10:45:00', 10, 0, '1899-12-30 00:00:00', 0)");
      Exec("INSERT INTO Exam_StudentAnswer (FID, FStudentPaperID, FQuestionID, FRecordID, FScore, FAnswer, "
           "FStudentAnswer, FStudentScore) VALUES "
           "('" + sp + "-1', '" + sp + "', 'q1', 'r1', 2, 'A', '', 0), "
           "('" + sp + "-2', '" + sp + "', 'q2', 'r1', 3, 'AB', '', 0), "
           "('" + sp + "-3', '" + sp + "', 'q3', 'r1', 5, 'x=2', '', 0)");
    }
  }
  std::string Submit(const std::string& json, const std::string& caller = "s1", const std::string& role = "student") {
    return Call(HandlePostAnswer, caller, role, "resultdata=" + json);
  }
  static std::string Sheet(const std::string& paper, const std::vector<std::pair<std::string, std::string>>& pairs) {
    std::string s = R"({"FID":")" + paper + R"(","resultdata":[)";
    for (size_t i = 0; i < pairs.size(); ++i) {
      if (i) s += ",";
      s += R"({"FQuestionID":")" + pairs[i].first + R"(","FAnswer":")" + pairs[i].second + R"("})";
    }
    return s + "]}";
  }
  // FStudentAnswer:FStudentScore of each answer row of a paper, in row order.
  std::vector<std::string> Answers(const std::string& paper) {
    std::vector<std::string> out;
    Query q(server.Db.Prepare(
        "SELECT FStudentAnswer, FStudentScore FROM Exam_StudentAnswer WHERE FStudentPaperID=? ORDER BY rowid"));
    q->BindAll(paper);
    while (q.Next()) out.push_back(WideToUtf8(q->Text(0)) + ":" + std::to_string(q->Int(1)));
    return out;
  }
  // FStudentScore, FIsPost and FPostTime of a paper.
  std::vector<std::string> Paper(const std::string& paper) {
    Query q(server.Db.Prepare("SELECT FStudentScore, FIsPost, FPostTime FROM Exam_StudentPaper WHERE FID=?"));
    q->BindAll(paper);
    if (!q.Next()) return {};
    return {std::to_string(q->Int(0)), std::to_string(q->Int(1)), WideToUtf8(q->Text(2))};
  }
  int64_t PostCount() { return Int("SELECT FPostCount FROM Exam_Record WHERE FID='r1'"); }
  using V = std::vector<std::string>;
};

}  // namespace

TEST_F(ExamSubmit, ScoresStoresAndCountsTheSubmission) {
  const DbDate before = Now();
  // Right, wrong by case, right with "=" in the answer; the end time has passed.
  ASSERT_EQ(Submit(Sheet("sp-s1", {{"sp-s1-1", "A"}, {"sp-s1-2", "ab"}, {"sp-s1-3", "x=2"}})), kNullSuccess);
  EXPECT_EQ(Answers("sp-s1"), (V{"A:2", "ab:0", "x=2:5"}));
  V paper = Paper("sp-s1");
  EXPECT_EQ(paper[0], "7");
  EXPECT_EQ(paper[1], "1");
  DbDate posted = DbDate::Parse(paper[2]);
  EXPECT_GE(posted.Seconds, before.Seconds);
  EXPECT_LE(posted.Seconds, Now().Seconds);
  EXPECT_EQ(PostCount(), 1);

  // Staff may submit for a student; the count is redone, not bumped.
  Exec("UPDATE Exam_Record SET FPostCount=99");
  ASSERT_EQ(Submit(Sheet("sp-s2", {}), "t1", "teacher"), kNullSuccess);
  EXPECT_EQ(Paper("sp-s2")[0], "0");
  EXPECT_EQ(Paper("sp-s2")[1], "1");
  EXPECT_EQ(Answers("sp-s2"), (V{":0", ":0", ":0"}));
  EXPECT_EQ(PostCount(), 2);
}

TEST_F(ExamSubmit, OddPairsAreStoredAsTheyCome) {
  ASSERT_EQ(Submit(Sheet("sp-s1", {{"q1", "A"},             // a question id names no row
                                   {"sp-s2-1", "A"},        // another paper's row is not found
                                   {"sp-s1-2", "AB"},
                                   {"sp-s1-2", "BA"}})),    // the later answer stays and is the one that counts
            kNullSuccess);
  EXPECT_EQ(Answers("sp-s1"), (V{":0", "BA:0", ":0"}));
  EXPECT_EQ(Answers("sp-s2"), (V{":0", ":0", ":0"}));
  EXPECT_EQ(Paper("sp-s1")[0], "0");
}

TEST_F(ExamSubmit, RefusalsStoreNothing) {
  ASSERT_EQ(Submit(Sheet("sp-s3", {}), "s3"), kNullSuccess);
  const std::string invalid = Failure("operation failure,invalid parameter");
  const std::string notFound = Failure("operation failure,unable to find the exam paper");
  struct Case {
    std::string body;
    const char* caller;
    std::string answer;
  } cases[] = {
      {"", "s1", invalid},
      {"resultdata", "s1", invalid},
      {"resultdata=", "s1", invalid},
      {"resultdata=%7B%22FID%22%3A%22sp-s1%22%7D", "s1", invalid},
      {R"(resultdata={"FID":"sp-s1","resultdata":{"FQuestionID":"sp-s1-1","FAnswer":"A"}})", "s1", invalid},
      {R"(resultdata={"FID":"sp-s1","resultdata":[{"FQuestionID":"sp-s1-1","FAnswer":1}]})", "s1", invalid},
      {"resultdata=" + Sheet("nope", {{"sp-s1-1", "A"}}), "s1", notFound},
      {"resultdata=" + Sheet("sp-s2", {{"sp-s2-1", "A"}}), "s1", notFound},  // another student's paper
      {"resultdata=" + Sheet("sp-s3", {{"sp-s3-1", "A"}}), "s3", Failure("operation failure,please do not submit again")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Call(HandlePostAnswer, c.caller, "student", c.body), c.answer) << c.body;
  }
  EXPECT_EQ(Answers("sp-s1"), (V{":0", ":0", ":0"}));
  EXPECT_EQ(Answers("sp-s2"), (V{":0", ":0", ":0"}));
  EXPECT_EQ(Answers("sp-s3"), (V{":0", ":0", ":0"}));
  EXPECT_EQ(Int("SELECT count(*) FROM Exam_StudentPaper WHERE FIsPost<>0"), 1);
  EXPECT_EQ(PostCount(), 1);
}

TEST_F(ExamSubmit, FailureHalfWayStoresNothing) {
  Exec("CREATE TRIGGER locked BEFORE UPDATE ON Exam_Record BEGIN SELECT RAISE(ABORT, 'locked'); END");
  EXPECT_EQ(Submit(Sheet("sp-s1", {{"sp-s1-1", "A"}})), DbFailure());
  EXPECT_EQ(Answers("sp-s1"), (V{":0", ":0", ":0"}));
  EXPECT_EQ(Paper("sp-s1")[1], "0");
  Exec("DROP TRIGGER locked");
  EXPECT_EQ(Submit(Sheet("sp-s1", {{"sp-s1-1", "A"}})), kNullSuccess);
  EXPECT_EQ(Paper("sp-s1")[0], "2");
}
