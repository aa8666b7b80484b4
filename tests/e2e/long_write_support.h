// A school for the long-write tests: a server built inside the test process on
// a scratch database with a teacher, many logged-in students and a long paper,
// and ways to look at the server from its own worker.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "db/schema.h"
#include "e2e/harness.h"
#include "e2e/in_process_settings.h"
#include "e2e/on_worker.h"
#include "front/my_server.h"

namespace long_write {

using namespace mervane;
using namespace std::chrono_literals;

// Accounts "teach" and st0..st<students-1>, all online with a session from
// 127.0.0.1; paper "long" with that many questions. With exam set, also an
// exam "big" of that paper with every student's paper and answer rows.
inline void SeedSchool(const std::string& dbPath, int students, int questions, bool exam = false) {
  CDbAccess db;
  std::string error;
  ASSERT_TRUE(db.Open(dbPath, true, &error)) << error;
  db.Configure();
  CreateSchema(db);
  DbTransaction txn(db);
  db.Prepare("INSERT INTO User_Pad (FID, FUserId, FPassword, FUserName, FRole, FIsOnline) "
             "VALUES ('t0', 'teach', '', 'Teacher', 'teacher', 1)")
      .Run();
  db.Prepare("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i+1 FROM n WHERE i+1<?) "
             "INSERT INTO User_Pad (FID, FUserId, FPassword, FUserName, FRole, FIsOnline) "
             "SELECT 'a'||i, 'st'||i, '', 'Student '||i, 'student', 1 FROM n")
      .BindAll(static_cast<int32_t>(students))
      .Run();
  db.Exec("INSERT INTO User_Session (FUserId, FAddress, FLoginDate) "
          "SELECT FUserId, '127.0.0.1', datetime('now', 'localtime') FROM User_Pad");
  db.Exec("INSERT INTO Exam_Papers VALUES ('long', 'Long paper', 'test', 45, '2017-05-01 08:00:00')");
  db.Prepare("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i+1 FROM n WHERE i+1<?) "
             "INSERT INTO Exam_Questions (FID, FPaperID, FSubject, FOptionA, FOptionB, FScore, FAnswer, FType, "
             "FOrderBy) SELECT 'lq'||i, 'long', 'Question '||i, 'first', 'second', 1, 'A', 'single', i FROM n")
      .BindAll(static_cast<int32_t>(questions))
      .Run();
  if (exam) {
    db.Exec("INSERT INTO Exam_Record (FID, FPaperID, FPaperName, FStartTime, FEndTime, FManCount, FName, "
            "FPostCount, FUserID) VALUES ('big', 'long', 'Long paper', '2017-05-01 08:00:00', "
            "'2017-05-01 08:45:00', 0, 'Big', 0, 'teach')");
    db.Exec("INSERT INTO Exam_StudentPaper (FID, FPaperID, FPaperName, FStudentID, FRecordID, FTime, FTotalScore, "
            "FStudentScore, FIsPost) SELECT 'p-'||FUserId, 'long', 'Long paper', FUserId, 'big', 45, 0, 0, 0 "
            "FROM User_Pad WHERE FRole='student'");
    db.Exec("INSERT INTO Exam_StudentAnswer (FID, FStudentPaperID, FQuestionID, FRecordID, FSubject, FOptionA, "
            "FOptionB, FScore, FAnswer, FType, FStudentAnswer, FStudentScore) "
            "SELECT p.FID||'-'||q.FID, p.FID, q.FID, 'big', q.FSubject, q.FOptionA, q.FOptionB, q.FScore, "
            "q.FAnswer, q.FType, '', 0 FROM Exam_StudentPaper p, Exam_Questions q");
  }
  txn.Commit();
}

// True once the server is in a long write (within about five seconds).
inline bool AwaitLongWrite(CMyServer& server) {
  for (int i = 0; i < 5000; ++i) {
    if (OnWorker(server, [&] { return server.WritesHeld(); })) return true;
    std::this_thread::sleep_for(1ms);
  }
  return false;
}

// A listening server on a seeded school; the folder goes with it.
struct School {
  School(const std::string& name, int students, int questions, bool exam = false)
      : settings(InProcessSettings(name)), dir(std::filesystem::path(settings.Db).parent_path()) {
    settings.WebPort = 0;
    SeedSchool(settings.Db, students, questions, exam);
  }
  ~School() {
    if (server) server->Stop();
    server.reset();
    std::filesystem::remove_all(dir);
  }
  // Builds the server from settings (which a test may change first) and listens.
  void Start(const std::function<void(CMyServer&)>& prepare = {}) {
    server = std::make_unique<CMyServer>(settings);
    if (prepare) prepare(*server);
    std::string error;
    ASSERT_TRUE(server->OpenDatabase(&error)) << error;
    ASSERT_TRUE(server->StartListening()) << server->LastError();
  }
  uint16_t Port() const { return server->BoundPort(); }

  Settings settings;
  std::string dir;
  std::unique_ptr<CMyServer> server;
};

}  // namespace long_write
