// A results answer larger than what a connection may hold in memory reaches a
// tablet that reads slowly whole and unchanged: it is sent from its file as
// the tablet reads, not cut by the output cap.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>

#include "db/schema.h"
#include "e2e/harness.h"
#include "e2e/in_process_settings.h"
#include "front/my_server.h"
#include "routes/exam/report_results.h"

namespace {

using namespace mervane;

void Seed(CDbAccess& db, int papers, int questions) {
  DbTransaction txn(db);
  db.Exec("INSERT INTO User_Session (FUserId, FAddress, FLoginDate) VALUES ('t1', '127.0.0.1', datetime('now', 'localtime'))");
  db.Exec("INSERT INTO Exam_Papers VALUES ('big', 'Big \"paper\"', 'test', 45, '2017-05-01 08:00:00')");
  Statement& q = db.Prepare(
      "INSERT INTO Exam_Questions (FID, FPaperID, FSubject, FOptionA, FOptionB, FScore, FAnswer, FType, FOrderBy) "
      "VALUES (?, 'big', ?, 'first option', 'second option', 2, 'B', 'single', ?)");
  for (int i = 0; i < questions; ++i)
    q.BindAll("bq" + std::to_string(i), "Question " + std::to_string(i) + " of the big paper?",
              static_cast<int32_t>(questions - i))
        .Run();
  Statement& p = db.Prepare(
      "INSERT INTO Exam_StudentPaper VALUES (?, 'big', 'Big \"paper\"', ?, 'big-rec', '2017-05-02 10:00:00', "
      "'2017-05-02 10:45:00', 45, ?, 0, '1899-12-30 00:00:00', 0)");
  Statement& a = db.Prepare(
      "INSERT INTO Exam_StudentAnswer (FID, FStudentPaperID, FQuestionID, FRecordID, FSubject, FOptionA, FOptionB, "
      "FScore, FAnswer, FType, FStudentAnswer, FStudentScore) VALUES (?, ?, ?, 'big-rec', ?, 'first option', "
      "'second option', 2, 'B', 'single', ?, 0)");
  for (int s = 0; s < papers; ++s) {
    const std::string sp = "big-sp" + std::to_string(s);
    p.BindAll(sp, "st" + std::to_string(papers - s), static_cast<int32_t>(2 * questions)).Run();
    for (int i = 0; i < questions; ++i)
      a.BindAll(sp + "-" + std::to_string(i), sp, "bq" + std::to_string(i),
                "Question " + std::to_string(i) + " of the big paper?", (s + i) % 3 ? "A" : "")
          .Run();
  }
  txn.Commit();
}

TEST(ExamReportStream, ResultsLargerThanTheOutputCapReachASlowReaderWhole) {
  Settings settings = InProcessSettings("stream");
  const std::string dir = std::filesystem::path(settings.Db).parent_path();
  std::string expected;
  {
    CDbAccess db;
    std::string error;
    ASSERT_TRUE(db.Open(settings.Db, true, &error)) << error;
    db.Configure();
    CreateSchema(db);
    AddDemoData(db);
    Seed(db, 40, 30);
    SnapshotAnswer whole;  // no spool folder: the answer in memory, as it always was
    BuildRecordResultsAnswer(db, u"big-rec", whole);
    expected = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(whole.Bytes.size()) + "\r\n\r\n" + whole.Bytes;
  }
  ASSERT_GT(expected.size(), 256u * 1024);
  {
    CMyServer server(settings);
    server.MaxPendingOutput = 64 * 1024;
    std::string error;
    ASSERT_TRUE(server.OpenDatabase(&error)) << error;
    ASSERT_TRUE(server.StartListening()) << server.LastError();

    e2e::Client teacher(server.BoundPort());
    int small = 16 * 1024;
    setsockopt(teacher.Fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    teacher.Send(e2e::Request("/Exam/GetExamPaperResult", "t1", "recordid=big-rec") +
                 e2e::Request("/Exam/GetNowTime", "t1", ""));
    // A tablet busy elsewhere: nothing is read for a while, then a little at a time.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::string got;
    while (got.size() < expected.size()) {
      std::string piece = teacher.ReadExact(std::min<size_t>(8192, expected.size() - got.size()));
      if (piece.empty()) break;
      got += piece;
    }
    EXPECT_EQ(got.size(), expected.size());
    EXPECT_TRUE(got == expected);
    // And the next answer follows, in order.
    e2e::Response next = teacher.Read();
    ASSERT_TRUE(next.Ok);
    EXPECT_NE(next.Body.find("\"resultCode\":\"1\""), std::string::npos);
    server.Stop();
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
