// Commands that only read never hold the writers of a serving server, not even
// while their output waits for a reader that does not read.
#include <gtest/gtest.h>

#include "e2e/admin_support.h"

using namespace e2e;

namespace {

// Enough accounts, papers and questions that each listing overflows a pipe.
void FillClassroom(const std::string& db) {
  Exec(db,
       "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<1500) "
       "INSERT INTO User_Pad (FID, FUserId, FPassword, FUserName, FRole, FPostDate, FIsOnline, FRemark, "
       "FLastLoginDate, FIsLocked, FIsExam, FIsBlackScreen, FIsSync) "
       "SELECT 1000+i, 'bulk'||i, 'pw', 'A rather long display name for account '||i, 'student', "
       "'2024-09-01 08:00:00', 0, '', '2024-09-01 08:00:00', 0, 0, 0, 0 FROM n");
  Exec(db,
       "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<400) "
       "INSERT INTO Exam_Papers (FID, FName, FType, FTime, FCreateDate) "
       "SELECT 'bulk-'||i, 'A paper with a long enough name '||i, 'test', 30, '2024-09-01 08:00:00' FROM n");
  Exec(db,
       "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<400) "
       "INSERT INTO Exam_Questions (FID, FPaperID, FSubject, FOptionA, FOptionB, FScore, FAnswer, FType, "
       "FCreateDate, FOrderBy) "
       "SELECT 'bulk-1-q'||i, 'bulk-1', 'Question '||i||' with a subject long enough to fill a pipe soon', "
       "'yes', 'no', 1, 'A', 'single', '2024-09-01 08:00:00', i FROM n");
}

bool Succeeded(const std::string& body) { return body.find("\"resultCode\":\"1\"") != std::string::npos; }

}  // namespace

TEST(AdminReaders, AStalledReaderOfAListingHoldsNoTabletUp) {
  ServerProcess server;
  FillClassroom(server.DbPath());
  const std::vector<std::vector<std::string>> commands = {
      {"paper", "export", "bulk-1"}, {"user", "export"}, {"paper", "list"}, {"user", "list"}};
  int student = 0;
  for (const auto& command : commands) {
    std::vector<std::string> args = command;
    args.insert(args.end(), {"--db", server.DbPath()});
    const std::string what = command[0] + " " + command[1];
    StalledReader reader(args, server.Dir() + "/reader.log");
    ASSERT_TRUE(reader.WaitStalled()) << what;
    // Logins and polls write (sessions, presence): each is answered normally.
    for (int k = 0; k < 2; ++k) {
      const std::string id = "s" + std::to_string(++student);
      Client c(server.Port());
      std::string login = c.Login(id);
      EXPECT_TRUE(Succeeded(login)) << what << ": " << login;
      std::string poll = c.Post("/Pad/GetOrderList", id, "");
      EXPECT_TRUE(Succeeded(poll)) << what << ": " << poll;
    }
  }
  EXPECT_EQ(server.Log().find("database error"), std::string::npos);
}
