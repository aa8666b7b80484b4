// Whole-server tests of ending an exam, taking up papers and who may do either.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/exam_report_support.h"

using namespace e2e;

TEST_F(ExamReport, EndingAnExamRemovesItsRecordPapersAndAnswersOnly) {
  for (const char* rec : {"rec", "keep"}) {
    std::string r = rec;
    AddRecord(r, "t1", "'2017-05-02 10:00:00'", "'2017-05-02 10:45:00'", 3, 0);
    for (int p = 1; p <= 3; ++p) {
      std::string paper = r + "-sp" + std::to_string(p);
      AddPaper(paper, r, "s" + std::to_string(p), 10, 0, false);
      // 7 + 7 + 6 answer rows: twenty in all.
      for (int q = 1; q <= (p == 3 ? 6 : 7); ++q)
        AddAnswer(paper + "-a" + std::to_string(q), paper, r, "q" + std::to_string(q), 2, "A", "", 0);
    }
  }
  ASSERT_EQ(Rows("Exam_StudentAnswer", "FRecordID='rec'"), 20);
  int64_t commands = Rows("Order_List");

  EXPECT_EQ(Post("/Pad/EndExamByRecordId", "recordid=rec"), kNullSuccess);
  EXPECT_EQ(Rows("Exam_Record", "FID='rec'") + Rows("Exam_StudentPaper", "FRecordID='rec'") +
                Rows("Exam_StudentAnswer", "FRecordID='rec'"),
            0);
  EXPECT_EQ(Rows("Exam_Record") + Rows("Exam_StudentPaper") + Rows("Exam_StudentAnswer"), 24);
  EXPECT_EQ(Rows("Order_List"), commands);
  // The results routes find nothing of it any more.
  EXPECT_EQ(Post("/Exam/GetExamUserByRecordId", "recordid=rec"),
            Failure("operation failure,unable to find the exam paper"));
}

TEST_F(ExamReport, EndingWithoutARecordStillRemovesItsPapersAndAnswers) {
  AddPaper("sp1", "gone", "s1", 10, 0, false);
  AddAnswer("a1", "sp1", "gone", "q1", 2, "A", "", 0);
  AddAnswer("a2", "sp1", "gone", "q2", 2, "A", "", 0);
  AddPaper("sp2", "other", "s1", 10, 0, false);
  EXPECT_EQ(Post("/Pad/EndExamByRecordId", "recordid=gone"), kNullSuccess);
  EXPECT_EQ(Rows("Exam_StudentPaper"), 1);
  EXPECT_EQ(Rows("Exam_StudentAnswer"), 0);
  // An empty id changes nothing and is still a success.
  EXPECT_EQ(Post("/Pad/EndExamByRecordId", "recordid="), kNullSuccess);
  EXPECT_EQ(Rows("Exam_StudentPaper"), 1);
}

TEST_F(ExamReport, TakingUpPapersQueuesOneCommandPerStudent) {
  EXPECT_EQ(Post("/Pad/TakeUpStudentPaper", "paperid=&stuidlst="),
            Failure("operation failure,unable to find the exam paper"));
  EXPECT_EQ(Post("/Pad/TakeUpStudentPaper", "paperid=sp1&stuidlst=,"),
            Failure("operation failure,unable to find the student"));
  EXPECT_EQ(Rows("Order_List", "FOrderType='take_up_student_paper'"), 0);

  EXPECT_EQ(Post("/Pad/TakeUpStudentPaper", "paperid=sp1&stuidlst=,s1,,s2,"), kNullSuccess);
  std::vector<std::string> queued;
  for (auto& r : QueryRows(server.DbPath(),
                           "SELECT FFromUser, FTargetUser, FOrderContent FROM Order_List "
                           "WHERE FOrderType='take_up_student_paper' ORDER BY rowid"))
    queued.push_back(r[0] + ">" + r[1] + ":" + r[2]);
  EXPECT_EQ(queued, (std::vector<std::string>{"t1>s1:sp1", "t1>s2:sp1"}));

  // The tablet collects it with its poll.
  Client s1(server.Port());
  ASSERT_EQ(JsonMember(s1.Login("s1"), "resultCode"), "1");
  std::string poll = s1.Post("/Pad/GetOrderList", "s1", "");
  EXPECT_NE(poll.find("take_up_student_paper"), std::string::npos) << poll;
}

TEST_F(ExamReport, StudentsMayUseNoneOfTheReportRoutes) {
  AddRecord("rec", "t1", "'2017-05-02 10:00:00'", "'2017-05-02 10:45:00'", 1, 0);
  AddPaper("sp1", "rec", "s1", 10, 0, false);
  Client s1(server.Port());
  ASSERT_EQ(JsonMember(s1.Login("s1"), "resultCode"), "1");
  for (const char* path : {"/Pad/EndExamByRecordId", "/Pad/TakeUpStudentPaper", "/Exam/GetTeacherPaper",
                           "/Exam/GetPaperDetail", "/Exam/GetExamRecord", "/Exam/GetExamPaperResult",
                           "/Exam/GetExamUserByRecordId", "/Exam/StatisticsExamRecord",
                           "/Exam/StatisticsExamQuestion", "/Exam/StatisticsExamStudent"})
    EXPECT_EQ(s1.Post(path, "s1", "recordid=rec&stuidlst=s2"),
              Failure("operation failure,no authority for this function"))
        << path;
  EXPECT_EQ(Rows("Exam_Record") + Rows("Exam_StudentPaper"), 2);
}
