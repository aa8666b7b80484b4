// A school server keeps its database across an upgrade of mervane: a file of
// an older schema is upgraded by whichever opens it first, the server or a
// command, and a file of a newer one is refused with a clear line.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <string>

#include "e2e/admin_support.h"
#include "e2e/harness.h"
#include "schema_v1_fixture.h"

using namespace e2e;

namespace {

// The version-1 classroom in place of the file at path.
void WriteVersionOne(const std::string& path) {
  for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path + suffix);
  Exec(path, schema_v1::kSchema);
  Exec(path, schema_v1::kRows);
}

int64_t Version(const std::string& path) { return QueryInt(path, "PRAGMA user_version"); }

}  // namespace

TEST(DbUpgrade, AServerOnAVersionOneFileServesItsAccountsAndSessions) {
  ServerProcess server(ServerOptions{false, {}});
  ASSERT_EQ(server.Stop(SIGTERM), 0);
  WriteVersionOne(server.DbPath());
  server.Restart();
  EXPECT_EQ(Version(server.DbPath()), 2);
  for (const auto& t : schema_v1::kTables)
    EXPECT_EQ(QueryInt(server.DbPath(), std::string("SELECT count(*) FROM ") + t.Name), t.Rows) << t.Name;
  // t1's tablet session of before the upgrade goes on without a new login.
  Client tablet(server.Port());
  std::string records = tablet.Post("/Exam/GetExamRecord", "t1", "kind=0");
  EXPECT_EQ(JsonMember(records, "resultCode"), "1") << records;
  EXPECT_NE(records.find("rec-1"), std::string::npos) << records;
  // And the accounts log in with the passwords they had.
  Client student(server.Port());
  EXPECT_EQ(JsonMember(student.Login("s1"), "resultCode"), "1");
}

TEST(DbUpgrade, DbInitAndOtherCommandsUpgradeAnOlderFileAndSaySo) {
  struct Case {
    std::vector<std::string> Args;
    const char* Says;
  } cases[] = {
      {{"db", "init"}, " upgraded from schema version 1 to 2\n"},
      {{"user", "list"}, "t1\tTeacher One\tteacher"},
      {{"paper", "list"}, "read-1"},
  };
  for (const Case& c : cases) {
    AdminDb db(false);
    WriteVersionOne(db.Path());
    RunResult r = db.Run(c.Args);
    EXPECT_EQ(r.Status, 0) << r.Output;
    EXPECT_NE(r.Output.find(c.Says), std::string::npos) << r.Output;
    EXPECT_EQ(Version(db.Path()), 2) << c.Args[0];
    EXPECT_EQ(QueryInt(db.Path(), "SELECT count(*) FROM Exam_StudentAnswer"), 1);
  }
  AdminDb db(false);
  WriteVersionOne(db.Path());
  ASSERT_EQ(db.Run({"db", "init"}).Status, 0);
  RunResult second = db.Run({"db", "init"});
  EXPECT_EQ(second.Status, 0);
  EXPECT_NE(second.Output.find("already has the classroom schema; nothing changed"), std::string::npos)
      << second.Output;
}

TEST(DbUpgrade, ACheckOfAnOlderFileSaysWhatItIsAndWritesNothing) {
  AdminDb db(false);
  WriteVersionOne(db.Path());
  RunResult r = db.Run({"db", "check", db.Path()});
  EXPECT_EQ(r.Status, 0) << r.Output;
  EXPECT_EQ(r.Output, db.Path() + ": ok (schema version 1 (older: upgraded when a server or command opens it), "
                                  "2 accounts, 1 papers, 1 exam records)\n");
  EXPECT_EQ(Version(db.Path()), 1);
}

TEST(DbUpgrade, AFileOfANewerSchemaIsRefusedAndLeftAlone) {
  AdminDb db(false);
  WriteVersionOne(db.Path());
  Exec(db.Path(), "PRAGMA user_version=3");
  for (const std::vector<std::string>& args : {std::vector<std::string>{"user", "list"}, {"db", "init"}}) {
    RunResult r = db.Run(args);
    EXPECT_EQ(r.Status, 1) << r.Output;
    EXPECT_NE(r.Output.find("schema version 3, expected 2 (written by a newer mervane)"), std::string::npos)
        << r.Output;
  }
  EXPECT_EQ(Version(db.Path()), 3);
}
