// Ending a large exam is a long write like the start: the tablets' polls are
// answered while its rows go, and it is stored whole.
#include <gtest/gtest.h>

#include <utility>

#include "e2e/long_write_support.h"

namespace {

using namespace long_write;

constexpr int kStudents = 1000;
constexpr int kQuestions = 100;

TEST(ExamEndSlices, PollsAreAnsweredWhileALargeExamEndsAndTheEndIsWhole) {
  School school("endslices", kStudents, kQuestions, /*exam=*/true);
  // A second exam that the end must leave alone.
  e2e::Exec(school.settings.Db,
            "INSERT INTO Exam_Record (FID, FPaperID, FName, FUserID) VALUES ('keep', 'long', 'Keep', 'teach');"
            "INSERT INTO Exam_StudentPaper (FID, FStudentID, FRecordID) VALUES ('kp', 'st1', 'keep');"
            "INSERT INTO Exam_StudentAnswer (FID, FStudentPaperID, FQuestionID, FRecordID) "
            "VALUES ('ka1', 'kp', 'lq0', 'keep'), ('ka2', 'kp', 'lq1', 'keep')");
  school.Start();
  CMyServer& server = *school.server;
  e2e::Client teacher(school.Port()), student(school.Port());

  teacher.Send(e2e::Request("/Pad/EndExamByRecordId", "teach", "recordid=big"));
  ASSERT_TRUE(AwaitLongWrite(server)) << "the end held the worker in one piece";
  student.Send(e2e::Request("/Pad/GetOrderList", "st7", "") + e2e::Request("/Pad/OrderComplete", "st7", "fid=x"));
  e2e::Response poll = student.Read();
  ASSERT_TRUE(poll.Ok);
  EXPECT_EQ(poll.Body, e2e::kEmptyPoll);
  // Checked on the worker, so that the end cannot finish in between: while it
  // runs, the write's answer has not come.
  auto [stillRunning, writeUnanswered] =
      OnWorker(server, [&] { return std::make_pair(server.WritesHeld(), student.Silent(0ms)); });
  if (stillRunning) {
    EXPECT_TRUE(writeUnanswered);
  }

  e2e::Response end = teacher.Read(60s);
  ASSERT_TRUE(end.Ok);
  EXPECT_EQ(end.Body, e2e::kNullSuccess);
  EXPECT_TRUE(student.Read().Ok);

  struct Left {
    const char* Sql;
    int64_t Rows;
  } const kLeft[] = {
      {"SELECT COUNT(*) FROM Exam_Record WHERE FID='big'", 0},
      {"SELECT COUNT(*) FROM Exam_StudentPaper WHERE FRecordID='big'", 0},
      {"SELECT COUNT(*) FROM Exam_StudentAnswer WHERE FRecordID='big'", 0},
      {"SELECT COUNT(*) FROM Exam_Record WHERE FID='keep'", 1},
      {"SELECT COUNT(*) FROM Exam_StudentPaper WHERE FRecordID='keep'", 1},
      {"SELECT COUNT(*) FROM Exam_StudentAnswer WHERE FRecordID='keep'", 2},
  };
  for (const Left& l : kLeft) EXPECT_EQ(e2e::QueryInt(school.settings.Db, l.Sql), l.Rows) << l.Sql;
}

TEST(ExamEndSlices, AnEndCutOffByAStopLeavesTheExamWhole) {
  School school("endstop", kStudents, kQuestions, /*exam=*/true);
  school.Start();
  e2e::Client teacher(school.Port());
  teacher.Send(e2e::Request("/Pad/EndExamByRecordId", "teach", "recordid=big"));
  ASSERT_TRUE(AwaitLongWrite(*school.server));
  // Stopped while it runs (or just after): all of the exam is there, or none of it.
  school.server.reset();
  const int64_t answers =
      e2e::QueryInt(school.settings.Db, "SELECT COUNT(*) FROM Exam_StudentAnswer WHERE FRecordID='big'");
  const bool kept = answers != 0;
  EXPECT_EQ(answers, kept ? kStudents * kQuestions : 0);
  EXPECT_EQ(e2e::QueryInt(school.settings.Db, "SELECT COUNT(*) FROM Exam_StudentPaper WHERE FRecordID='big'"),
            kept ? kStudents : 0);
  EXPECT_EQ(e2e::QueryInt(school.settings.Db, "SELECT COUNT(*) FROM Exam_Record WHERE FID='big'"), kept ? 1 : 0);
}

}  // namespace
