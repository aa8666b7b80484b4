// A tablet fetching its paper: the document, the end of the exam, and who may
// fetch which paper.
#include "db/values.h"
#include "routes/exam/start_routes.h"
#include "routes/exam_route_fixture.h"

using namespace mervane;

namespace {

std::string Stored(const DbDate& d) { return StoredDate(d); }

class ExamPaper : public ExamRouteFixture {
 protected:
  void SetUp() override {
    ExamRouteFixture::SetUp();
    Exec("INSERT INTO Exam_Questions (FID, FPaperID, FOrderBy) VALUES ('q2', 'p1', 2), ('q1', 'p1', 1)");
    AddPaper("sp1", "s1", Stored(Now().PlusMinutes(-5)), Stored(Now().PlusMinutes(40)));
    // Answer rows stored against the paper's order; one of a removed question.
    Exec(
        "INSERT INTO Exam_StudentAnswer (FID, FStudentPaperID, FQuestionID, FRecordID, FSubject, FOptionA, FOptionB, "
        "FOptionC, FOptionD, FScore, FAnswer, FType, FStudentAnswer, FStudentScore) VALUES "
        "('a2', 'sp1', 'q2', 'r1', 'Two \"2\"', 'x', 'y', NULL, NULL, 3, 'B', 'single', 'B', 3), "
        "('gone', 'sp1', 'q9', 'r1', 'removed', 'x', NULL, NULL, NULL, 1, 'A', 'single', '', 0), "
        "('a1', 'sp1', 'q1', 'r1', 'One\\1', 'a', '', 'c', 'd', 2, 'A', 'multi', '', 0)");
  }
  void AddPaper(const std::string& id, const std::string& student, const std::string& start, const std::string& end) {
    Exec("INSERT INTO Exam_StudentPaper (FID, FPaperID, FPaperName, FStudentID, FRecordID, FStartTime, FEndTime, "
         "FTime, FTotalScore, FStudentScore, FPostTime, FIsPost) VALUES ('" + id + "', 'p1', 'Say \"A\"', '" + student +
         "', 'r1', '" + start + "', '" + end + "', 45, 5, 3, '2017-05-02 10:20:00', 1)");
  }
  std::string Fetch(const std::string& body, const std::string& caller = "s1", const std::string& role = "student") {
    return Call(HandleGetStudentPaper, caller, role, body);
  }
};

}  // namespace

TEST_F(ExamPaper, DocumentInPaperOrderWithoutAnswers) {
  Exec("UPDATE Exam_StudentPaper SET FStartTime='2017-05-02 10:00:00'");
  std::string end = Rows("SELECT FEndTime FROM Exam_StudentPaper", 1)[0][0];
  EXPECT_EQ(Fetch("paperid=sp1"),
            R"({"resultCode":"1","resultMsg":"2.0.1","resultTotal":0,"resultData":{"FID":"sp1","FPaperID":"p1",)"
            R"("FPaperName":"Say \"A\"","FStudentID":"s1","FRecordID":"r1","FStartTimeExt":"2017-05-02 10:00:00",)"
            R"("FEndTimeExt":")" + end + R"(","FPostTimeExt":"","FTime":45,"FTotalScore":5,"FStudentScore":3,)"
            R"("FIsPost":false,"QuestionData":[)"
            R"({"FQsID":"q1","FQuestionID":"a1","FSubject":"One\\1","FType":"multi","FScore":2,"FAnswer":"",)"
            R"("FStudentAnswer":"","FStudentScore":0,"OptionsData":[{"FOption":"a","FTag":"A"},)"
            R"({"FOption":"c","FTag":"C"},{"FOption":"d","FTag":"D"}]},)"
            R"({"FQsID":"q2","FQuestionID":"a2","FSubject":"Two \"2\"","FType":"single","FScore":3,"FAnswer":"",)"
            R"("FStudentAnswer":"","FStudentScore":3,"OptionsData":[{"FOption":"x","FTag":"A"},)"
            R"({"FOption":"y","FTag":"B"}]}]}})");
}

TEST_F(ExamPaper, NoQuestionsLeftAndMissingTimes) {
  Exec("DELETE FROM Exam_Questions");
  Exec("UPDATE Exam_StudentPaper SET FStartTime=NULL");
  std::string body = Fetch("paperid=sp1");
  EXPECT_NE(body.find(R"("FStartTimeExt":"","FEndTimeExt":"2)"), std::string::npos) << body;
  Exec("UPDATE Exam_StudentPaper SET FStartTime='1000-01-01 00:00:00'");
  body = Fetch("paperid=sp1");
  EXPECT_NE(body.find(R"("FStartTimeExt":"","FEndTimeExt":"2)"), std::string::npos) << body;
  EXPECT_EQ(body.substr(body.size() - 19), R"("QuestionData":[]}})");
}

TEST_F(ExamPaper, OnlyTheEndOfTheExamCounts) {
  struct Case {
    const char* what;
    std::string start, end;
    bool delivered;
  } cases[] = {
      {"ended a minute ago", Stored(Now().PlusMinutes(-50)), Stored(Now().PlusMinutes(-1)), false},
      {"not yet started", Stored(Now().PlusMinutes(10)), Stored(Now().PlusMinutes(55)), true},
      {"end that is no date", Stored(Now().PlusMinutes(-50)), "yesterday", true},
      // A missing end reads as the missing date, long past.
      {"no end", Stored(Now().PlusMinutes(-50)), "", false},
  };
  for (const Case& c : cases) {
    Exec("UPDATE Exam_StudentPaper SET FStartTime='" + c.start + "', FEndTime=" +
         (c.end.empty() ? std::string("NULL") : "'" + c.end + "'"));
    std::string body = Fetch("paperid=sp1");
    if (c.delivered) {
      EXPECT_NE(body.find(R"("resultCode":"1")"), std::string::npos) << c.what << ": " << body;
    } else {
      EXPECT_EQ(body, Failure("The exam finished")) << c.what;
    }
  }
}

TEST_F(ExamPaper, WhoMayFetchWhichPaper) {
  AddPaper("sp2", "s2", Stored(Now()), Stored(Now().PlusMinutes(40)));
  const std::string notFound = Failure("operation failure,unable to find the exam paper");
  struct Case {
    const char* body;
    const char* caller;
    const char* role;
    const char* fid;  // nullptr: refused
  } cases[] = {
      {"paperid=sp1", "s1", "student", "sp1"},
      {"paperid=sp2", "s1", "student", nullptr},   // another student's paper
      {"paperid=sp2", "s1", "Student", nullptr},   // roles compare as the database does
      {"paperid=sp2", "S2", "student", "sp2"},     // account ids too
      {"paperid=sp2", "t1", "teacher", "sp2"},     // staff see every paper
      {"paperid=sp1=junk", "s1", "student", "sp1"},
      {"paperid=", "t1", "teacher", nullptr},
      {"paperid", "t1", "teacher", nullptr},
      {"", "t1", "teacher", nullptr},
      {"paperid=nope", "t1", "teacher", nullptr},
      {"paperid=sp%31", "s1", "student", nullptr},  // never URL-decoded
  };
  for (const Case& c : cases) {
    std::string body = Fetch(c.body, c.caller, c.role);
    if (c.fid)
      EXPECT_NE(body.find(std::string("\"resultData\":{\"FID\":\"") + c.fid + "\""), std::string::npos)
          << c.body << " by " << c.caller << ": " << body;
    else
      EXPECT_EQ(body, notFound) << c.body << " by " << c.caller;
  }
  EXPECT_EQ(Int("SELECT count(*) FROM Order_List"), 0);
}
