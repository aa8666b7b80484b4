#include <gtest/gtest.h>

#include "base/text.h"
#include "exam_report_fixture.h"
#include "routes/exam/report_routes.h"

using namespace mervane;

class ReportEnd : public ReportFixture {
 protected:
  std::vector<std::string> Commands() {
    std::vector<std::string> out;
    Query q(server->Db.Prepare(
        "SELECT FFromUser || '>' || FTargetUser || ':' || FOrderType || ':' || FOrderContent FROM Order_List "
        "ORDER BY rowid"));
    while (q.Next()) out.push_back(WideToUtf8(q->Text(0)));
    return out;
  }
};

TEST_F(ReportEnd, EmptyRecordIdDeletesNothing) {
  AddRecord("", "t1", "2017-05-02 10:00:00", "2017-05-02 10:45:00", 1, 0);
  AddPaper("sp1", "", "s1", 10, 0);
  AddAnswer("a1", "sp1", "", "q1", 2, "A", "", 0);
  for (const char* body : {"recordid=", "", "recordid", "=="}) EXPECT_EQ(Call(HandleEndExamByRecordId, body), kNullSuccess);
  EXPECT_EQ(Count("Exam_Record") + Count("Exam_StudentPaper") + Count("Exam_StudentAnswer"), 3);
}

TEST_F(ReportEnd, DecodedRecordIdWhenTheClientEncodes) {
  AddRecord("rec 1", "t1", "2017-05-02 10:00:00", "2017-05-02 10:45:00", 1, 0);
  AddPaper("sp1", "rec 1", "s1", 10, 0);
  EXPECT_EQ(Call(HandleEndExamByRecordId, "recordid=rec%201", true), kNullSuccess);
  EXPECT_EQ(Count("Exam_Record") + Count("Exam_StudentPaper"), 0);
}

TEST_F(ReportEnd, TakeUpChecksInOrder) {
  struct Case {
    const char* body;
    std::string answer;
  } cases[] = {
      {"paperid=&stuidlst=", Failure("operation failure,unable to find the exam paper")},
      {"", Failure("operation failure,unable to find the exam paper")},
      {"paperid=p1", Failure("operation failure,unable to find the student")},
      {"paperid=p1&stuidlst=", Failure("operation failure,unable to find the student")},
      {"paperid=p1&stuidlst=,", Failure("operation failure,unable to find the student")},
      {"paperid=p1&stuidlst=,,,", Failure("operation failure,unable to find the student")},
  };
  for (const Case& c : cases) EXPECT_EQ(Call(HandleTakeUpStudentPaper, c.body), c.answer) << c.body;
  EXPECT_EQ(Count("Order_List"), 0);
}

TEST_F(ReportEnd, TakeUpQueuesOneCommandPerListedStudent) {
  server->Db.Exec("INSERT INTO User_Pad (FID, FUserId, FRole) VALUES ('1', 's1', 'student'), ('2', 's%202', 'student')");
  // Ids without an account get nothing.
  EXPECT_EQ(Call(HandleTakeUpStudentPaper, "paperid=sp%2B1&stuidlst=,s1,,ghost,s%202,", true, "t1"), kNullSuccess);
  // The paper reference is decoded for an encoding client; the list never is.
  EXPECT_EQ(Commands(), (std::vector<std::string>{"t1>s1:take_up_student_paper:sp+1",
                                                  "t1>s%202:take_up_student_paper:sp+1"}));
  Query q(server->Db.Prepare("SELECT COUNT(DISTINCT FID), MIN(length(FID)), MIN(FPostDate) FROM Order_List"));
  ASSERT_TRUE(q.Next());
  EXPECT_EQ(q->Int(0), 2);
  EXPECT_EQ(q->Int(1), 36);
  EXPECT_EQ(DbDate::Parse(WideToUtf8(q->Text(2))).Status, DateStatus::Valid);
}
