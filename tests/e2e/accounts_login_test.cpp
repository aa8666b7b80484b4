// Login, sessions and roles over real sockets.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/harness.h"

using namespace e2e;

namespace {

const std::string kWrong = R"({"resultCode":"2","resultMsg":"Wrong accout or password.","resultTotal":0,"resultData":null})";
const std::string kAlready =
    R"({"resultCode":"2","resultMsg":"You are already online,can't login again.","resultTotal":0,"resultData":null})";

// A second teacher whose password was written in plain text by an older tool.
void AddPlainTeacher(const ServerProcess& server, const std::string& id, const std::string& password) {
  Exec(server.DbPath(),
       "INSERT INTO User_Pad (FID, FUserId, FPassword, FUserName, FRole, FPostDate, FIsOnline, FRemark, "
       "FLastLoginDate, FIsLocked, FIsExam, FIsBlackScreen, FIsSync) VALUES ('100','" +
           id + "','" + password + "','Teacher Two','teacher','2020-01-02 03:04:05',0,'remark','2020-01-02 03:04:05',0,0,0,0)");
}

// "from>target:kind:content" of the queued commands, oldest first.
std::vector<std::string> Commands(const ServerProcess& server) {
  std::vector<std::string> out;
  for (auto& r : QueryRows(server.DbPath(),
                           "SELECT FFromUser, FTargetUser, FOrderType, FOrderContent FROM Order_List ORDER BY rowid"))
    out.push_back(r[0] + ">" + r[1] + ":" + r[2] + ":" + r[3]);
  return out;
}

std::string ResultCode(const std::string& body) { return JsonMember(body, "resultCode"); }

}  // namespace

TEST(AccountsLogin, AnswerCarriesTheAccountAndIsValidJson) {
  ServerProcess server;
  AddPlainTeacher(server, "t2", "pw\"1");
  Client c(server.Port());
  std::string body = c.Login("t2", "pw\"1");
  ParsedJson j = ParseJson(body);
  ASSERT_TRUE(j.Ok) << body;
  EXPECT_EQ(ResultCode(body), "1");
  EXPECT_EQ(JsonMember(body, "resultTotal"), "1");
  // Member order, the echoed password (escaped) and the bare numeric id.
  EXPECT_EQ(body.rfind(R"({"resultCode":"1","resultMsg":"2.0.1","resultTotal":1,"resultData":{"FID":100,"FUserId":"t2",)"
                       R"("FPassword":"pw\"1","FUserName":"Teacher Two","FRole":"teacher","FLastLoginDate":")",
                       0),
            0u)
      << body;
  EXPECT_NE(body.find(R"("FPostDate":"2020/01/02 03:04:05","FRemark":"","FIsOnline":0,"FIsLocked":0,"FIsExam":0,)"
                      R"("FIsBlackScreen":0,"FIsSync":0}})"),
            std::string::npos)
      << body;
  EXPECT_EQ(QueryInt(server.DbPath(), "SELECT FIsOnline FROM User_Pad WHERE FUserId='t2'"), 1);
  // The plain-text password is now stored hashed.
  EXPECT_EQ(QueryRows(server.DbPath(), "SELECT FPassword FROM User_Pad WHERE FUserId='t2'")[0][0].rfind("$argon2id$", 0), 0u);

  // A non-numeric row id is written as a string.
  Exec(server.DbPath(), "UPDATE User_Pad SET FID='a-1' WHERE FUserId='s1'");
  Client s(server.Port());
  std::string sb = s.Login("s1");
  EXPECT_TRUE(ParseJson(sb).Ok) << sb;
  EXPECT_NE(sb.find(R"("resultData":{"FID":"a-1",)"), std::string::npos) << sb;
}

TEST(AccountsLogin, StudentLoginNotifiesEveryOnlineTeacher) {
  ServerProcess server;
  AddPlainTeacher(server, "t2", "123456");
  Client t1(server.Port()), t2(server.Port()), s1(server.Port());
  ASSERT_EQ(ResultCode(t1.Login("t1")), "1");
  Exec(server.DbPath(), "DELETE FROM Order_List");
  ASSERT_EQ(ResultCode(t2.Login("t2")), "1");
  // A teacher's login reaches only the other teachers.
  EXPECT_EQ(Commands(server), std::vector<std::string>{"t2>t1:student_online:t2"});
  Exec(server.DbPath(), "DELETE FROM Order_List");

  ASSERT_EQ(ResultCode(s1.Login("s1")), "1");
  EXPECT_EQ(Commands(server), (std::vector<std::string>{"s1>t1:student_online:s1", "s1>t2:student_online:s1"}));
}

TEST(AccountsLogin, SecondLoginIsRefusedButRenewsPresence) {
  ServerProcess server;
  Client t1(server.Port()), s1(server.Port());
  ASSERT_EQ(ResultCode(t1.Login("t1")), "1");
  ASSERT_EQ(ResultCode(s1.Login("s1")), "1");
  Exec(server.DbPath(), "UPDATE User_Pad SET FLastLoginDate='2001-01-01 00:00:00' WHERE FUserId='s1'");
  EXPECT_EQ(s1.Login("s1"), kAlready);
  EXPECT_NE(QueryRows(server.DbPath(), "SELECT FLastLoginDate FROM User_Pad WHERE FUserId='s1'")[0][0],
            "2001-01-01 00:00:00");
  EXPECT_EQ(QueryInt(server.DbPath(), "SELECT COUNT(*) FROM Order_List WHERE FFromUser='s1' AND FTargetUser='t1' "
                                      "AND FOrderType='student_online'"),
            2);
  // The session from the first login still serves.
  EXPECT_EQ(ResultCode(s1.Post("/Pad/GetOrderList", "s1", "")), "1");
}

TEST(AccountsLogin, WrongPasswordsAndLetterCaseAreRefused) {
  ServerProcess server;
  AddPlainTeacher(server, "t2", "Secret");
  struct Case {
    const char* id;
    const char* password;
  } cases[] = {{"s1", "654321"}, {"S1", "123456"}, {"s1", "1234567"}, {"s1", ""}, {"nobody", "123456"},
               {"", ""},         {"t2", "secret"}, {"T2", "Secret"},  {"t2", "Secret "}};
  Client c(server.Port());
  for (const Case& k : cases) {
    EXPECT_EQ(c.Login(k.id, k.password), kWrong) << k.id << "/" << k.password;
  }
  EXPECT_EQ(c.Post("/Account/Login", "x", "userid=s1"), kWrong);
  EXPECT_EQ(QueryInt(server.DbPath(), "SELECT COUNT(*) FROM User_Pad WHERE FIsOnline<>0"), 0);
  EXPECT_EQ(QueryInt(server.DbPath(), "SELECT COUNT(*) FROM User_Session"), 0);
  EXPECT_EQ(QueryRows(server.DbPath(), "SELECT FPassword FROM User_Pad WHERE FUserId='t2'")[0][0], "Secret");
}

TEST(AccountsLogin, RequestsNeedASessionFromTheSameAddress) {
  ServerProcess server;
  Client s1(server.Port());
  EXPECT_EQ(s1.Post("/Pad/GetOrderList", "s1", ""), kNotLoggedIn);
  EXPECT_EQ(s1.Post("/Pad/GetOnlineUserCount", "", ""), kNotLoggedIn);
  ASSERT_EQ(ResultCode(s1.Login("s1")), "1");
  EXPECT_EQ(ResultCode(s1.Post("/Pad/GetOrderList", "s1", "")), "1");

  // Naming the account from another address does not borrow its session.
  Client other(server.Port(), "127.0.0.2");
  ASSERT_TRUE(other.Connected());
  EXPECT_EQ(other.Post("/Pad/GetOrderList", "s1", ""), kNotLoggedIn);
  EXPECT_EQ(other.Post("/Pad/OrderComplete", "s1", "fid=x"), kNotLoggedIn);
  // Nor does naming another account from the logged-in address.
  EXPECT_EQ(s1.Post("/Pad/GetOrderList", "s2", ""), kNotLoggedIn);
  // A refused download is the 60-byte block with a zero length.
  other.Send(Request("/Download/PostFile", "s1", "filepath=x"));
  std::string block = other.ReadExact(60);
  EXPECT_EQ(block.substr(0, 10), std::string("filelen=0\0", 10));

  // A new connection from the same address shares the session.
  Client again(server.Port());
  EXPECT_EQ(ResultCode(again.Post("/Pad/GetOrderList", "s1", "")), "1");
}

TEST(AccountsLogin, LogoutEndsTheSessionAndARestartKeepsIt) {
  ServerProcess server;
  {
    Client s1(server.Port());
    ASSERT_EQ(ResultCode(s1.Login("s1")), "1");
  }
  server.Restart();
  Client s1(server.Port());
  EXPECT_EQ(ResultCode(s1.Post("/Pad/GetOrderList", "s1", "")), "1");
  EXPECT_EQ(s1.Post("/Account/LoginOut", "s1", ""), kNullSuccess);
  EXPECT_EQ(QueryInt(server.DbPath(), "SELECT FIsOnline FROM User_Pad WHERE FUserId='s1'"), 0);
  EXPECT_EQ(s1.Post("/Pad/GetOrderList", "s1", ""), kNotLoggedIn);
  // After logout another address may log in, and that replaces the session.
  Client other(server.Port(), "127.0.0.2");
  ASSERT_EQ(ResultCode(other.Login("s1")), "1");
  EXPECT_EQ(QueryRows(server.DbPath(), "SELECT FAddress FROM User_Session WHERE FUserId='s1'")[0][0], "127.0.0.2");
  EXPECT_EQ(s1.Post("/Pad/GetOrderList", "s1", ""), kNotLoggedIn);
}

TEST(AccountsLogin, SessionsLapseTwelveHoursAfterTheLastRequest) {
  ServerProcess server;
  {
    Client s1(server.Port());
    ASSERT_EQ(ResultCode(s1.Login("s1")), "1");
  }
  // The stored time decides once the cache is gone (a restart).
  Exec(server.DbPath(), "UPDATE User_Session SET FLoginDate=datetime('now','localtime','-13 hours')");
  server.Restart();
  Client s1(server.Port());
  EXPECT_EQ(s1.Post("/Pad/GetOrderList", "s1", ""), kNotLoggedIn);
  Exec(server.DbPath(), "UPDATE User_Session SET FLoginDate=datetime('now','localtime','-11 hours')");
  server.Restart();
  Client again(server.Port());
  EXPECT_EQ(ResultCode(again.Post("/Pad/GetOrderList", "s1", "")), "1");
}

TEST(AccountsLogin, StudentsAreRefusedOnStaffRoutes) {
  ServerProcess server;
  Client t1(server.Port()), s1(server.Port());
  ASSERT_EQ(ResultCode(t1.Login("t1")), "1");
  ASSERT_EQ(ResultCode(s1.Login("s1")), "1");
  int64_t before = QueryInt(server.DbPath(), "SELECT COUNT(*) FROM Order_List");
  ASSERT_GT(before, 0);
  for (const char* path : {"/Pad/EndOrderComplete", "/Sys/ResetPassword", "/Pad/PostPcCommand", "/Exam/StartDoTest",
                           "/Pad/SetIsLocked"}) {
    EXPECT_EQ(s1.Post(path, "s1", "ids=s2"), kNoAuthority) << path;
  }
  EXPECT_EQ(QueryInt(server.DbPath(), "SELECT COUNT(*) FROM Order_List"), before);
  EXPECT_EQ(t1.Post("/Pad/EndOrderComplete", "t1", ""), kNullSuccess);
  EXPECT_EQ(QueryInt(server.DbPath(), "SELECT COUNT(*) FROM Order_List"), 0);
}

TEST(AccountsLogin, LoginDuringARunningExamResendsTheStart) {
  ServerProcess server;
  // s1: running and open; s2: handed in; s3: over; s4: not started yet.
  Exec(server.DbPath(),
       "INSERT INTO Exam_StudentPaper (FID, FPaperID, FStudentID, FStartTime, FEndTime, FPostTime, FIsPost) VALUES "
       "('p1','arith-1','s1',datetime('now','localtime','-5 minutes'),datetime('now','localtime','+40 minutes'),"
       "'1899-12-30 00:00:00',0),"
       "('p1b','arith-1','s1',datetime('now','localtime','-5 minutes'),datetime('now','localtime','+40 minutes'),"
       "'1899-12-30 00:00:00',0),"
       "('p2','arith-1','s2',datetime('now','localtime','-5 minutes'),datetime('now','localtime','+40 minutes'),"
       "datetime('now','localtime','-1 minutes'),1),"
       "('p3','arith-1','s3',datetime('now','localtime','-50 minutes'),datetime('now','localtime','-5 minutes'),"
       "'1899-12-30 00:00:00',0),"
       "('p4','arith-1','s4',datetime('now','localtime','+5 minutes'),datetime('now','localtime','+50 minutes'),"
       "'1899-12-30 00:00:00',0)");
  for (const char* id : {"s1", "s2", "s3", "s4"}) {
    Client c(server.Port());
    ASSERT_EQ(ResultCode(c.Login(id)), "1") << id;
  }
  EXPECT_EQ(Commands(server), std::vector<std::string>{"s1>s1:startdotest:p1"});
}
