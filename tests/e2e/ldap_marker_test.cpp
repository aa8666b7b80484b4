// Accounts of the school's directory hold a marker in place of a password:
// no password matches it, and the password routes and command send people
// to the directory instead.
#include <gtest/gtest.h>

#include <string>

#include "e2e/admin_support.h"
#include "e2e/harness.h"

using namespace e2e;

namespace {

const std::string kWrong = Failure("Wrong accout or password.");

// A directory's account as a sign-in or user sync leaves it.
void AddDirectoryAccount(const std::string& db, const std::string& id, const std::string& role) {
  Exec(db,
       "INSERT INTO User_Pad (FID, FUserId, FPassword, FUserName, FRole, FPostDate, FIsOnline, FRemark, "
       "FLastLoginDate, FIsLocked, FIsExam, FIsBlackScreen, FIsSync) VALUES ('200','" +
           id + "','!directory','Anna Müller','" + role + "','2020-01-02 03:04:05',0,'','2020-01-02 03:04:05',0,0,0,0)");
}

}  // namespace

TEST(DirectoryMarker, MatchesNoPasswordNotEvenItselfWithoutADirectory) {
  ServerProcess server;
  AddDirectoryAccount(server.DbPath(), "anna", "student");
  Client c(server.Port());
  EXPECT_EQ(c.Login("anna", "!directory"), kWrong);
  EXPECT_EQ(c.Login("anna", ""), kWrong);
  EXPECT_EQ(QueryInt(server.DbPath(), "SELECT FIsOnline FROM User_Pad WHERE FUserId='anna'"), 0);
  EXPECT_EQ(QueryRows(server.DbPath(), "SELECT FPassword FROM User_Pad WHERE FUserId='anna'")[0][0], "!directory");
}

TEST(DirectoryMarker, PasswordRoutesRefuseADirectorysAccountAndChangeNothing) {
  ServerProcess server;
  AddDirectoryAccount(server.DbPath(), "tdir", "teacher");
  Client teacher(server.Port());
  ASSERT_EQ(JsonMember(teacher.Login("t1"), "resultCode"), "1");
  EXPECT_EQ(teacher.Post("/Sys/ResetPassword", "t1", "userid=s1,tdir"),
            Failure("operation failure,the password of tdir lives in the school's directory"));
  EXPECT_EQ(QueryRows(server.DbPath(), "SELECT FPassword FROM User_Pad WHERE FUserId='tdir'")[0][0], "!directory");
  // s1 was listed too: all or nothing.
  EXPECT_EQ(QueryRows(server.DbPath(), "SELECT FPassword FROM User_Pad WHERE FUserId='s1'")[0][0].rfind("$argon2", 0),
            0u);
  Client s1(server.Port());
  EXPECT_EQ(JsonMember(s1.Login("s1"), "resultCode"), "1");
}

TEST(DirectoryMarker, ChangePasswordSaysThePasswordLivesInTheDirectory) {
  ServerProcess server;
  AddDirectoryAccount(server.DbPath(), "anna", "student");
  Client c(server.Port());
  // The route needs a session: the row has a local password for the login,
  // then the marker as a directory's sign-in leaves it.
  Exec(server.DbPath(), "UPDATE User_Pad SET FPassword='pw' WHERE FUserId='anna'");
  ASSERT_EQ(JsonMember(c.Login("anna", "pw"), "resultCode"), "1");
  Exec(server.DbPath(), "UPDATE User_Pad SET FPassword='!directory' WHERE FUserId='anna'");
  EXPECT_EQ(c.Post("/Sys/ChangePassword", "anna", "oldpw=!directory&newpw=guess"),
            Failure("amendment failure,the password of anna lives in the school's directory"));
  EXPECT_EQ(QueryRows(server.DbPath(), "SELECT FPassword FROM User_Pad WHERE FUserId='anna'")[0][0], "!directory");
}

TEST(DirectoryMarker, UserPasswdRefusesADirectorysAccount) {
  AdminDb db;
  AddDirectoryAccount(db.Path(), "anna", "student");
  RunResult r = db.Run({"user", "passwd", "anna", "--password", "new-one"});
  EXPECT_EQ(r.Status, 1) << r.Output;
  EXPECT_NE(r.Output.find("the password of anna lives in the school's directory"), std::string::npos) << r.Output;
  EXPECT_EQ(QueryRows(db.Path(), "SELECT FPassword FROM User_Pad WHERE FUserId='anna'")[0][0], "!directory");
}
