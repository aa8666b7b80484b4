// A start too long for one turn of the worker is written in slices: the
// tablets' polls are answered meanwhile and see no part of the exam, while a
// request that writes waits for the start's commit and is answered after it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <utility>

#include "db/schema.h"
#include "e2e/harness.h"
#include "e2e/in_process_settings.h"
#include "e2e/on_worker.h"
#include "front/my_server.h"

namespace {

using namespace mervane;

constexpr int kStudents = 300;
constexpr int kQuestions = 100;

void Seed(CDbAccess& db) {
  DbTransaction txn(db);
  Statement& account = db.Prepare(
      "INSERT INTO User_Pad (FID, FUserId, FPassword, FUserName, FRole, FIsOnline) VALUES (?, ?, '', ?, ?, 1)");
  Statement& session =
      db.Prepare("INSERT INTO User_Session (FUserId, FAddress, FLoginDate) VALUES (?, '127.0.0.1', datetime('now', 'localtime'))");
  account.BindAll("t0", "teach", "Teacher", "teacher").Run();
  session.BindAll("teach").Run();
  for (int i = 0; i < kStudents; ++i) {
    const std::string id = "st" + std::to_string(i);
    account.BindAll("a" + id, id, "Student " + id, "student").Run();
    session.BindAll(id).Run();
  }
  db.Exec("INSERT INTO Exam_Papers VALUES ('long', 'Long paper', 'test', 45, '2017-05-01 08:00:00')");
  Statement& q = db.Prepare(
      "INSERT INTO Exam_Questions (FID, FPaperID, FSubject, FOptionA, FOptionB, FScore, FAnswer, FType, FOrderBy) "
      "VALUES (?, 'long', ?, 'first', 'second', 1, 'A', 'single', ?)");
  for (int i = 0; i < kQuestions; ++i)
    q.BindAll("lq" + std::to_string(i), "Question " + std::to_string(i), static_cast<int32_t>(i)).Run();
  txn.Commit();
}

TEST(ExamStartSlices, PollsAreAnsweredDuringALongStartAndWritesWaitForItsCommit) {
  Settings settings = InProcessSettings("slices");
  const std::string dir = std::filesystem::path(settings.Db).parent_path();
  {
    CDbAccess db;
    std::string error;
    ASSERT_TRUE(db.Open(settings.Db, true, &error)) << error;
    db.Configure();
    CreateSchema(db);
    Seed(db);
  }
  {
    CMyServer server(settings);
    std::string error;
    ASSERT_TRUE(server.OpenDatabase(&error)) << error;
    ASSERT_TRUE(server.StartListening()) << server.LastError();
    e2e::Client teacher(server.BoundPort()), student(server.BoundPort());

    teacher.Send(e2e::Request("/Exam/StartDoTest", "teach", "paperid=long&name=Long"));
    // The poll goes out once the start is under way; then a write on the same connection.
    bool running = false;
    for (int i = 0; i < 5000 && !running; ++i) {
      running = OnWorker(server, [&] { return server.WritesHeld(); });
      if (!running) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(running) << "the start never ran in slices";
    student.Send(e2e::Request("/Pad/GetOrderList", "st7", "") + e2e::Request("/Pad/OrderComplete", "st7", "fid=x"));
    e2e::Response poll = student.Read();
    ASSERT_TRUE(poll.Ok);
    EXPECT_EQ(poll.Body, e2e::kEmptyPoll);
    // Checked on the worker, so that the start cannot end in between: while it
    // runs, the write's answer has not come.
    auto [stillRunning, writeUnanswered] =
        OnWorker(server, [&] { return std::make_pair(server.WritesHeld(), student.Silent(std::chrono::milliseconds(0))); });
    if (stillRunning) {
      EXPECT_TRUE(writeUnanswered);
    }
    e2e::Response start = teacher.Read(std::chrono::seconds(60));
    ASSERT_TRUE(start.Ok);
    EXPECT_EQ(start.Body, e2e::kNullSuccess);
    e2e::Response complete = student.Read();
    ASSERT_TRUE(complete.Ok);
    EXPECT_NE(complete.Body.find(R"("resultCode":"1")"), std::string::npos);
    // Committed whole: every paper, row and command, and now the poll sees its command.
    EXPECT_EQ(e2e::QueryInt(settings.Db, "SELECT COUNT(*) FROM Exam_StudentAnswer"), kStudents * kQuestions);
    EXPECT_EQ(e2e::QueryInt(settings.Db, "SELECT COUNT(*) FROM Order_List WHERE FOrderType='startdotest'"), kStudents);
    EXPECT_NE(student.Post("/Pad/GetOrderList", "st7", "").find("startdotest"), std::string::npos);
    server.Stop();
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
