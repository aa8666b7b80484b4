// The console's exam routes: a start that asks before it ends another exam,
// an end that keeps the results, a delete of an ended exam, and latecomers.
#include "db/exam_rows.h"
#include "db/values.h"
#include "routes/accounts/authenticate.h"
#include "routes/exam/console_routes.h"
#include "routes/exam_route_fixture.h"

using namespace mervane;

namespace {

// A member's value in a flat answer: the string's text or the bare number.
std::string JsonField(const std::string& json, const std::string& key) {
  const std::string k = "\"" + key + "\":";
  size_t at = json.find(k);
  if (at == std::string::npos) return "";
  at += k.size();
  if (json[at] == '"') return json.substr(at + 1, json.find('"', at + 1) - at - 1);
  return json.substr(at, json.find_first_of(",}", at) - at);
}

class ConsoleExam : public ExamRouteFixture {
 protected:
  void SetUp() override {
    ExamRouteFixture::SetUp();
    Exec("INSERT INTO Exam_Papers (FID, FName, FType, FTime) VALUES ('p1', 'Fractions', 'test', 45)");
    Exec("INSERT INTO Exam_Questions (FID, FPaperID, FSubject, FScore, FAnswer, FType, FOrderBy) VALUES "
         "('q1', 'p1', 'first', 2, 'A', 'single', 1), ('q2', 'p1', 'second', 3, 'B', 'single', 2)");
    Exec("UPDATE User_Pad SET FIsOnline=1 WHERE FUserId IN ('s1','s2')");
  }
  std::string As(RouteHandler h, const std::string& body) { return Call(h, "t1", "teacher", body); }
  std::string Start(const std::string& body) { return As(HandleStartExam, body); }
  // The id of the newest record.
  std::string Newest() {
    auto r = Rows("SELECT FID FROM Exam_Record ORDER BY rowid DESC LIMIT 1", 1);
    return r.empty() ? "" : r[0][0];
  }
  // Started ten minutes ago, so that a login's resend can see it running.
  void Backdate() {
    for (const char* table : {"Exam_Record", "Exam_StudentPaper"})
      Exec(std::string("UPDATE ") + table + " SET FStartTime=datetime(FStartTime, '-10 minutes')");
  }
  int64_t Commands(const std::string& kind) {
    return Int(("SELECT count(*) FROM Order_List WHERE FOrderType='" + kind + "'").c_str());
  }
};

}  // namespace

TEST_F(ConsoleExam, StartTakesNameMinutesAndStudentsAsEncodedFields) {
  const std::string answer = Start("name=Fl%C3%BCsse%20%26%20St%C3%A4dte%20%3D%25%2B%0Ateil%202&paperid=p1&minutes=20"
                                   "&students=S2,s3");
  const std::string id = Newest();
  EXPECT_EQ(answer, R"({"resultCode":"1","resultMsg":"2.0.1","resultTotal":1,"resultData":{"FID":")" + id +
                        R"(","FName":"Flüsse & Städte =%+\nteil 2","FManCount":1}})");
  auto rec = Rows("SELECT FName, FStartTime, FEndTime, FManCount FROM Exam_Record", 4);
  ASSERT_EQ(rec.size(), 1u);
  EXPECT_EQ(rec[0][0], "Flüsse & Städte =%+\nteil 2");
  EXPECT_EQ(DbDate::Parse(rec[0][2]), DbDate::Parse(rec[0][1]).PlusMinutes(20));
  // s3 is offline: only s2 of the listed students gets a paper.
  EXPECT_EQ(Rows("SELECT FStudentID, FTime, FTotalScore FROM Exam_StudentPaper", 3),
            (std::vector<std::vector<std::string>>{{"s2", "20", "5"}}));
  EXPECT_EQ(Int("SELECT count(*) FROM Exam_StudentAnswer"), 2);
  EXPECT_EQ(Commands("startdotest"), 1);
}

TEST_F(ConsoleExam, StartRefusesWhatItCannotDo) {
  struct Case {
    const char* body;
    const char* msg;
  } cases[] = {
      {"paperid=nope&name=x", "operation failure,invalid parameter"},
      {"paperid=p1&name=x&minutes=0", "operation failure,invalid parameter"},
      {"paperid=p1&name=x&minutes=1441", "operation failure,invalid parameter"},
      {"paperid=p1&name=x&minutes=-5", "operation failure,invalid parameter"},
      {"paperid=p1&name=x&minutes=1e3", "operation failure,invalid parameter"},
      {"paperid=p1&name=x&students=s3", "operation failure.There is no online students. Unable to start exam."},
      {"paperid=p1&name=x&students=", "operation failure.There is no online students. Unable to start exam."},
  };
  for (const Case& c : cases) EXPECT_EQ(Start(c.body), Failure(c.msg)) << c.body;
  EXPECT_EQ(Int("SELECT (SELECT count(*) FROM Exam_Record) + (SELECT count(*) FROM Exam_StudentPaper)"), 0);
  // Absent minutes: the paper's.
  ASSERT_EQ(JsonField(Start("paperid=p1&name=x"), "resultCode"), "1");
  auto rec = Rows("SELECT FStartTime, FEndTime FROM Exam_Record", 2);
  EXPECT_EQ(DbDate::Parse(rec[0][1]), DbDate::Parse(rec[0][0]).PlusMinutes(45));
}

// A double click: the second start finds the first running and ends nothing.
TEST_F(ConsoleExam, ASecondStartNamesTheRunningExamAndEndsItOnlyWhenAsked) {
  ASSERT_EQ(JsonField(Start("paperid=p1&name=First"), "resultCode"), "1");
  const std::string first = Newest();
  Exec("UPDATE Exam_StudentPaper SET FIsPost=1, FPostTime='2017-05-02 10:30:05' WHERE FStudentID='s1'");
  Exec("UPDATE Exam_Record SET FPostCount=1");

  EXPECT_EQ(Start("paperid=p1&name=Second"),
            R"({"resultCode":"2","resultMsg":"operation failure,another exam is running","resultTotal":1,)"
            R"("resultData":[{"FID":")" + first + R"(","FName":"First","FOpenCount":1}]})");
  EXPECT_EQ(Int("SELECT count(*) FROM Exam_Record"), 1);
  EXPECT_EQ(Commands("take_up_student_paper"), 0);
  // Students without an open paper there: no question to ask.
  Exec("UPDATE User_Pad SET FIsOnline=1 WHERE FUserId='s3'");
  ASSERT_EQ(JsonField(Start("paperid=p1&name=Other&students=s1,s3"), "resultCode"), "1");
  const std::string other = Newest();

  // Both running exams hold open papers of the class: naming one is not enough.
  EXPECT_EQ(JsonField(Start("paperid=p1&name=Second&replace=" + first), "resultTotal"), "2");
  ASSERT_EQ(JsonField(Start("paperid=p1&name=Second&replace=" + other + "," + first), "resultCode"), "1");
  EXPECT_EQ(Int("SELECT count(*) FROM Exam_Record"), 3);
  // The open papers are taken up; the exams are closed with their papers kept.
  EXPECT_EQ(Rows("SELECT FTargetUser FROM Order_List WHERE FOrderType='take_up_student_paper' ORDER BY FTargetUser", 1),
            (std::vector<std::vector<std::string>>{{"s1"}, {"s2"}, {"s3"}}));
  EXPECT_EQ(Int(("SELECT count(*) FROM Exam_StudentPaper WHERE FRecordID='" + first + "'").c_str()), 2);
  Backdate();
  ResumeRunningExam(server.Db, u"s2");
  // s2's resent start is the newest exam's paper, not the first one's.
  auto resent = Rows("SELECT p.FRecordID FROM Order_List o JOIN Exam_StudentPaper p ON p.FID=o.FOrderContent "
                     "WHERE o.FFromUser='s2' AND o.FOrderType='startdotest'", 1);
  ASSERT_EQ(resent.size(), 1u);
  EXPECT_NE(resent[0][0], first);
}

TEST_F(ConsoleExam, EndTakesUpOpenPapersAndKeepsEverything) {
  ASSERT_EQ(JsonField(Start("paperid=p1&name=Quiz"), "resultCode"), "1");
  const std::string id = Newest();
  Backdate();
  Exec("UPDATE Exam_StudentPaper SET FIsPost=1, FPostTime='2017-05-02 10:30:05', FEndTime='2017-05-02 10:45:00' "
       "WHERE FStudentID='s1'");
  // Before the end, a login resends the open paper's start.
  int64_t starts = Commands("startdotest");
  ResumeRunningExam(server.Db, u"s2");
  ASSERT_EQ(Commands("startdotest"), starts + 1);
  const std::string before = Rows("SELECT FEndTime FROM Exam_StudentPaper WHERE FStudentID='s1'", 1)[0][0];

  EXPECT_EQ(As(HandleEndExam, "recordid=" + id),
            R"({"resultCode":"1","resultMsg":"2.0.1","resultTotal":1,"resultData":null})");
  EXPECT_EQ(Rows("SELECT FTargetUser, FOrderContent FROM Order_List WHERE FOrderType='take_up_student_paper'", 2),
            (std::vector<std::vector<std::string>>{{"s2", "p1"}}));
  EXPECT_EQ(Int("SELECT count(*) FROM Exam_Record"), 1);
  EXPECT_EQ(Int("SELECT count(*) FROM Exam_StudentPaper"), 2);
  EXPECT_EQ(Int("SELECT count(*) FROM Exam_StudentAnswer"), 4);
  // The record and the open paper end now; the handed-in paper keeps its times.
  const DbDate now = Now();
  for (const char* sql : {"SELECT FEndTime FROM Exam_Record", "SELECT FEndTime FROM Exam_StudentPaper WHERE FStudentID='s2'"}) {
    const DbDate end = DbDate::Parse(Rows(sql, 1)[0][0]);
    EXPECT_LE(end.Seconds, now.Seconds) << sql;
    EXPECT_GE(end.Seconds, now.Seconds - 2) << sql;
  }
  EXPECT_EQ(Rows("SELECT FEndTime FROM Exam_StudentPaper WHERE FStudentID='s1'", 1)[0][0], before);
  // A login no longer resends the start.
  starts = Commands("startdotest");
  ResumeRunningExam(server.Db, u"s2");
  EXPECT_EQ(Commands("startdotest"), starts);
  // Twice: what is still open is taken up again, and the times stay.
  const auto ends = Rows("SELECT FEndTime FROM Exam_StudentPaper UNION ALL SELECT FEndTime FROM Exam_Record", 1);
  EXPECT_EQ(JsonField(As(HandleEndExam, "recordid=" + id), "resultTotal"), "1");
  EXPECT_EQ(Rows("SELECT FEndTime FROM Exam_StudentPaper UNION ALL SELECT FEndTime FROM Exam_Record", 1), ends);
  for (const char* body : {"recordid=", "recordid=nope", ""})
    EXPECT_EQ(As(HandleEndExam, body), Failure("operation failure,unable to find the exam")) << body;
}

TEST_F(ConsoleExam, DeleteRefusesARunningExamAndRemovesAnEndedOne) {
  ASSERT_EQ(JsonField(Start("paperid=p1&name=Quiz"), "resultCode"), "1");
  const std::string id = Newest();
  EXPECT_EQ(As(HandleDeleteExam, "recordid=" + id), Failure("operation failure,the exam is still running"));
  EXPECT_EQ(Int("SELECT count(*) FROM Exam_StudentAnswer"), 4);
  ASSERT_EQ(JsonField(As(HandleEndExam, "recordid=" + id), "resultCode"), "1");
  EXPECT_EQ(As(HandleDeleteExam, "recordid=" + id), kNullSuccess);
  EXPECT_EQ(Int("SELECT (SELECT count(*) FROM Exam_Record) + (SELECT count(*) FROM Exam_StudentPaper) + "
                "(SELECT count(*) FROM Exam_StudentAnswer)"),
            0);
  EXPECT_EQ(As(HandleDeleteExam, "recordid="), Failure("operation failure,unable to find the exam"));
}

TEST_F(ConsoleExam, ALatecomerGetsAPaperOfTheRunningExamWithItsEndTime) {
  ASSERT_EQ(JsonField(Start("paperid=p1&name=Quiz&minutes=30"), "resultCode"), "1");
  const std::string id = Newest();
  Exec("UPDATE User_Pad SET FIsOnline=1 WHERE FUserId='s3'");
  // s1 has a paper already; t1 is no student; s3 signed in late.
  EXPECT_EQ(As(HandleAddToExam, "recordid=" + id + "&students=s1,S3,t1"),
            R"({"resultCode":"1","resultMsg":"2.0.1","resultTotal":1,"resultData":["s3"]})");
  auto papers = Rows("SELECT p.FStudentID, p.FStartTime, p.FEndTime, p.FTime, p.FTotalScore, r.FStartTime, "
                     "r.FEndTime, p.FID FROM Exam_StudentPaper p JOIN Exam_Record r ON r.FID=p.FRecordID "
                     "WHERE p.FStudentID='s3'", 8);
  ASSERT_EQ(papers.size(), 1u);
  EXPECT_EQ(papers[0][1], papers[0][5]);
  EXPECT_EQ(papers[0][2], papers[0][6]);
  EXPECT_EQ(papers[0][3], "30");
  EXPECT_EQ(papers[0][4], "5");
  EXPECT_EQ(Int(("SELECT count(*) FROM Exam_StudentAnswer WHERE FStudentPaperID='" + papers[0][7] + "'").c_str()), 2);
  EXPECT_EQ(Int(("SELECT count(*) FROM Order_List WHERE FOrderType='startdotest' AND FTargetUser='s3' AND "
                 "FOrderContent='" + papers[0][7] + "'").c_str()),
            1);
  EXPECT_EQ(Int("SELECT FManCount FROM Exam_Record"), 3);
  // Again: nobody left to add. After the end: refused.
  EXPECT_EQ(As(HandleAddToExam, "recordid=" + id + "&students=s3"),
            Failure("operation failure,unable to find the student"));
  ASSERT_EQ(JsonField(As(HandleEndExam, "recordid=" + id), "resultCode"), "1");
  Exec("UPDATE User_Pad SET FIsOnline=1 WHERE FUserId='t1'");
  EXPECT_EQ(As(HandleAddToExam, "recordid=" + id + "&students=s2"), Failure("operation failure,the exam is not running"));
  EXPECT_EQ(As(HandleAddToExam, "recordid=nope&students=s2"), Failure("operation failure,unable to find the exam"));
}
