#include <gtest/gtest.h>

#include <algorithm>

#include "db/passwords.h"
#include "db/values.h"
#include "e2e/admin_support.h"

using namespace e2e;

TEST(AdminUser, AddStoresAHashedAccountWithTheNextNumber) {
  AdminDb db;
  RunResult r = db.Run({"user", "add", "s31", "--name", "Student 31", "--role", "Student"}, "pw 31 \xc3\xa9\n");
  ASSERT_EQ(r.Status, 0) << r.Output;
  auto row = QueryRows(db.Path(),
                       "SELECT FID, FUserName, FRole, FIsOnline, FRemark, FIsLocked, FIsExam, FIsBlackScreen, FIsSync, "
                       "FPostDate FROM User_Pad WHERE FUserId='s31'");
  ASSERT_EQ(row.size(), 1u);
  EXPECT_EQ(row[0][0], "33");  // after t1, s1..s30 and PC01
  EXPECT_EQ(row[0][1], "Student 31");
  EXPECT_EQ(row[0][2], "student");  // lower case: the staff check is exact
  for (int i = 3; i <= 8; ++i) EXPECT_EQ(row[0][i], i == 4 ? "" : "0") << i;
  EXPECT_EQ(mervane::DbDate::Parse(row[0][9]).Status, mervane::DateStatus::Valid) << row[0][9];
  std::string hash = Stored(db, "s31", "FPassword");
  EXPECT_TRUE(mervane::IsPasswordHash(hash)) << hash;
  EXPECT_TRUE(mervane::VerifyPassword(hash, "pw 31 \xc3\xa9"));  // only the line end is stripped
  EXPECT_FALSE(mervane::VerifyPassword(hash, "pw 31 \xc3\xa9\n"));

  // --password instead of standard input; a gap left by a removed account stays a gap.
  ASSERT_EQ(db.Run({"user", "remove", "s5"}).Status, 0);
  r = db.Run({"user", "add", "t2", "--name", "Teacher Two", "--role", "teacher", "--password", "x"});
  ASSERT_EQ(r.Status, 0) << r.Output;
  EXPECT_EQ(Stored(db, "t2", "FID"), "34");
  EXPECT_TRUE(mervane::VerifyPassword(Stored(db, "t2", "FPassword"), "x"));
}

TEST(AdminUser, RefusalsChangeNothing) {
  AdminDb db;
  struct Case {
    std::vector<std::string> args;
    std::string input;
    std::string says;
  } cases[] = {
      {{"user", "add", "s1", "--name", "Again", "--role", "student", "--password", "p"}, "", "\"s1\" already exists"},
      {{"user", "add", "S1", "--name", "Again", "--role", "student", "--password", "p"}, "", "ignore letter case"},
      {{"user", "add", "pc01", "--name", "Again", "--role", "pc"}, "p\n", "\"PC01\" already exists"},
      {{"user", "add", "s40", "--name", "X", "--role", "admin", "--password", "p"}, "", "--role must be"},
      {{"user", "add", "s 40", "--name", "X", "--role", "student", "--password", "p"}, "", "account id"},
      {{"user", "add", "s40", "--name", "X", "--role", "student"}, "", "no password"},
      {{"user", "add", "s40", "--name", "X", "--role", "student"}, "\n", "no password"},
      {{"user", "add", "s40", "--name", "X", "--role", "student", "--password", ""}, "", "must not be empty"},
      {{"user", "passwd", "nobody", "--password", "p"}, "", "no account \"nobody\""},
      {{"user", "passwd", "s1"}, "", "no password"},
      {{"user", "remove", "nobody"}, "", "no account \"nobody\""},
  };
  std::string before = Stored(db, "s1", "FPassword");
  for (const Case& c : cases) {
    RunResult r = db.Run(c.args, c.input);
    EXPECT_NE(r.Status, 0) << c.args[2];
    EXPECT_NE(r.Output.find("mervane: "), std::string::npos) << r.Output;
    EXPECT_NE(r.Output.find(c.says), std::string::npos) << r.Output;
    EXPECT_EQ(db.Count("User_Pad"), 32) << r.Output;
  }
  EXPECT_EQ(Stored(db, "s1", "FPassword"), before);
  EXPECT_EQ(Stored(db, "S1", "FUserName"), "Student 1");
}

TEST(AdminUser, ListShowsAccountsButNeverPasswords) {
  AdminDb db;
  Exec(db.Path(), "UPDATE User_Pad SET FIsOnline=1, FPassword='plain-secret' WHERE FUserId='s2'");
  RunResult r = db.Run({"user", "list"});
  ASSERT_EQ(r.Status, 0) << r.Output;
  EXPECT_EQ(r.Output.rfind("t1\tTeacher One\tteacher\toffline\ns1\tStudent 1\tstudent\toffline\n"
                           "s2\tStudent 2\tstudent\tonline\n",
                           0),
            0u)
      << r.Output;
  EXPECT_NE(r.Output.find("\nPC01\tTeacher PC\tpc\toffline\n"), std::string::npos) << r.Output;
  EXPECT_EQ(std::count(r.Output.begin(), r.Output.end(), '\n'), 32);
  EXPECT_EQ(r.Output.find("argon2"), std::string::npos);
  EXPECT_EQ(r.Output.find("plain-secret"), std::string::npos);
}

TEST(AdminUser, PasswdReplacesTheStoredValueWithAHash) {
  AdminDb db;
  Exec(db.Path(), "UPDATE User_Pad SET FPassword='old-plain' WHERE FUserId='s3'");
  RunResult r = db.Run({"user", "passwd", "S3"}, "n\xc3\xa9w pass\r\n");
  ASSERT_EQ(r.Status, 0) << r.Output;
  std::string hash = Stored(db, "s3", "FPassword");
  EXPECT_TRUE(mervane::IsPasswordHash(hash)) << hash;
  EXPECT_TRUE(mervane::VerifyPassword(hash, "n\xc3\xa9w pass"));
  EXPECT_FALSE(mervane::VerifyPassword(hash, "old-plain"));
  EXPECT_TRUE(mervane::VerifyPassword(Stored(db, "s4", "FPassword"), "123456"));  // others untouched

  ASSERT_EQ(db.Run({"user", "passwd", "s3", "--password", "second"}).Status, 0);
  EXPECT_TRUE(mervane::VerifyPassword(Stored(db, "s3", "FPassword"), "second"));
}

TEST(AdminUser, RemoveTakesTheAccountAndItsSessionOnly) {
  AdminDb db;
  Exec(db.Path(),
                "INSERT INTO User_Session (FUserId, FAddress, FLoginDate) VALUES ('s5', '10.0.0.5', '2024-09-02 08:00:00'), "
                "('s6', '10.0.0.6', '2024-09-02 08:00:00');"
                "INSERT INTO Order_List VALUES ('c1', '', 't1', 's5', 'Lock', '1', '2024-09-02 08:00:00')");
  RunResult r = db.Run({"user", "remove", "S5"});
  ASSERT_EQ(r.Status, 0) << r.Output;
  EXPECT_NE(r.Output.find("removed account s5 (Student 5)"), std::string::npos) << r.Output;
  EXPECT_EQ(Stored(db, "s5", "FID"), "<no row>");
  EXPECT_EQ(db.Count("User_Pad"), 31);
  EXPECT_EQ(QueryInt(db.Path(), "SELECT count(*) FROM User_Session WHERE FUserId='s5'"), 0);
  EXPECT_EQ(QueryInt(db.Path(), "SELECT count(*) FROM User_Session WHERE FUserId='s6'"), 1);
  EXPECT_EQ(db.Count("Order_List"), 1);  // the queue is history, left alone
}

TEST(AdminUser, AnAddedAccountLogsInToTheRunningServer) {
  ServerProcess server;
  std::string out;
  ASSERT_EQ(RunMervane({"user", "add", "t9", "--name", "Teacher Nine", "--role", "teacher", "--db", server.DbPath()},
                       &out, "classroom-9\n"),
            0)
      << out;
  Client c(server.Port());
  EXPECT_EQ(JsonMember(c.Login("t9", "classroom-9"), "resultCode"), "1");
  Client wrong(server.Port());
  EXPECT_EQ(JsonMember(wrong.Login("t9", "123456"), "resultCode"), "2");
}
