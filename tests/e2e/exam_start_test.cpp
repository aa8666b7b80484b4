// Starting a test over real sockets with logged-in tablets.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/values.h"
#include "e2e/harness.h"

using namespace e2e;

namespace {

int64_t Count(const ServerProcess& server, const std::string& table) {
  return QueryInt(server.DbPath(), "SELECT count(*) FROM " + table);
}

int64_t ExamRows(const ServerProcess& server) {
  return Count(server, "Exam_Record") + Count(server, "Exam_StudentPaper") + Count(server, "Exam_StudentAnswer") +
         QueryInt(server.DbPath(), "SELECT count(*) FROM Order_List WHERE FOrderType='startdotest'");
}

}  // namespace

TEST(ExamStartE2E, TwoOnlineStudentsAndThreeQuestions) {
  ServerProcess server;
  Client teacher(server.Port()), s1(server.Port()), s2(server.Port());
  ASSERT_EQ(JsonMember(teacher.Login("t1"), "resultCode"), "1");
  ASSERT_EQ(JsonMember(s1.Login("s1"), "resultCode"), "1");
  ASSERT_EQ(JsonMember(s2.Login("s2"), "resultCode"), "1");

  ASSERT_EQ(teacher.Post("/Exam/StartDoTest", "t1", "paperid=read-1&name=Monday"), kNullSuccess);

  auto records = QueryRows(server.DbPath(), "SELECT FID, FManCount, FPostCount, FName, FUserID, FPaperName FROM Exam_Record");
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0][1], "2");
  EXPECT_EQ(records[0][2], "0");
  EXPECT_EQ(records[0][3], "Monday");
  EXPECT_EQ(records[0][4], "t1");
  EXPECT_EQ(records[0][5], "Reading 1");
  EXPECT_EQ(Count(server, "Exam_StudentPaper"), 2);
  EXPECT_EQ(Count(server, "Exam_StudentAnswer"), 6);

  // Each command names the paper made for its own addressee.
  auto commands = QueryRows(server.DbPath(),
                            "SELECT o.FFromUser, o.FTargetUser, p.FStudentID, p.FRecordID FROM Order_List o "
                            "LEFT JOIN Exam_StudentPaper p ON p.FID = o.FOrderContent "
                            "WHERE o.FOrderType='startdotest' ORDER BY o.rowid");
  ASSERT_EQ(commands.size(), 2u);
  for (const auto& c : commands) {
    EXPECT_EQ(c[0], "t1");
    EXPECT_EQ(c[1], c[2]);
    EXPECT_EQ(c[3], records[0][0]);
  }
  EXPECT_NE(commands[0][1], commands[1][1]);

  // The tablet collects its command with the poll.
  std::string poll = s1.Post("/Pad/GetOrderList", "s1", "");
  EXPECT_NE(poll.find("startdotest"), std::string::npos) << poll;
}

TEST(ExamStartE2E, RefusedStartsWriteNothing) {
  ServerProcess server;
  Client teacher(server.Port());
  ASSERT_EQ(JsonMember(teacher.Login("t1"), "resultCode"), "1");
  EXPECT_EQ(teacher.Post("/Exam/StartDoTest", "t1", "paperid=read-1&name=x"),
            Failure("operation failure.There is no online students. Unable to start exam."));
  EXPECT_EQ(ExamRows(server), 0);

  Client s1(server.Port());
  ASSERT_EQ(JsonMember(s1.Login("s1"), "resultCode"), "1");
  EXPECT_EQ(teacher.Post("/Exam/StartDoTest", "t1", "paperid=no-such&name=x"),
            Failure("operation failure,invalid parameter"));
  EXPECT_EQ(teacher.Post("/Exam/StartDoTest", "t1", ""), Failure("operation failure,invalid parameter"));
  // Students may not start tests.
  EXPECT_EQ(s1.Post("/Exam/StartDoTest", "s1", "paperid=read-1&name=x"),
            Failure("operation failure,no authority for this function"));
  EXPECT_EQ(ExamRows(server), 0);
}

TEST(ExamStartE2E, EndIsTheStartPlusThePapersMinutes) {
  ServerProcess server;
  Client teacher(server.Port()), s1(server.Port());
  ASSERT_EQ(JsonMember(teacher.Login("t1"), "resultCode"), "1");
  ASSERT_EQ(JsonMember(s1.Login("s1"), "resultCode"), "1");
  ASSERT_EQ(teacher.Post("/Exam/StartDoTest", "t1", "paperid=arith-1&name=x"), kNullSuccess);
  auto rows = QueryRows(server.DbPath(),
                        "SELECT FStartTime, FEndTime FROM Exam_Record UNION ALL "
                        "SELECT FStartTime, FEndTime FROM Exam_StudentPaper");
  ASSERT_EQ(rows.size(), 2u);
  for (const auto& r : rows) {
    mervane::DbDate start = mervane::DbDate::Parse(r[0]);
    ASSERT_EQ(start.Status, mervane::DateStatus::Valid) << r[0];
    EXPECT_EQ(r[1], mervane::StoredDate(start.PlusMinutes(45)));
  }
}

TEST(ExamStartE2E, StudentLoggingInDuringTheExamGetsTheStartAgain) {
  ServerProcess server;
  Client teacher(server.Port()), s1(server.Port());
  ASSERT_EQ(JsonMember(teacher.Login("t1"), "resultCode"), "1");
  ASSERT_EQ(JsonMember(s1.Login("s1"), "resultCode"), "1");
  ASSERT_EQ(teacher.Post("/Exam/StartDoTest", "t1", "paperid=read-1&name=x"), kNullSuccess);
  std::string paper = QueryRows(server.DbPath(), "SELECT FID FROM Exam_StudentPaper")[0][0];
  // The exam is running: it started before the login's second.
  Exec(server.DbPath(), "UPDATE Exam_StudentPaper SET FStartTime='2000-01-01 00:00:00'");

  ASSERT_EQ(s1.Post("/Account/LoginOut", "s1", ""), kNullSuccess);
  Exec(server.DbPath(), "DELETE FROM Order_List");
  Client again(server.Port());
  ASSERT_EQ(JsonMember(again.Login("s1"), "resultCode"), "1");
  auto commands = QueryRows(server.DbPath(),
                            "SELECT FFromUser, FTargetUser, FOrderContent FROM Order_List WHERE FOrderType='startdotest'");
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0], (std::vector<std::string>{"s1", "s1", paper}));
}
