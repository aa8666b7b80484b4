// Roles as people and older tools store them: any letter case, blanks around.
// A role is what it names; "Student" is a student, " TEACHER " a teacher.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/harness.h"

using namespace e2e;

namespace {

void SetRole(const ServerProcess& server, const std::string& id, const std::string& role) {
  Exec(server.DbPath(), "UPDATE User_Pad SET FRole='" + role + "' WHERE FUserId='" + id + "'");
}

// "from>target" of the login notices, oldest first.
std::vector<std::string> Notices(const ServerProcess& server) {
  std::vector<std::string> out;
  for (auto& r : QueryRows(server.DbPath(),
                           "SELECT FFromUser || '>' || FTargetUser FROM Order_List "
                           "WHERE FOrderType='student_online' ORDER BY rowid"))
    out.push_back(r[0]);
  return out;
}

}  // namespace

TEST(RolesCase, StudentInAnyCaseOrWithBlanksIsRefusedTheStaffRoutes) {
  ServerProcess server;
  const std::vector<std::string> roles = {"Student", "STUDENT", " student", "student ", "\tStudent \t"};
  for (size_t i = 0; i < roles.size(); ++i) {
    const std::string id = "s" + std::to_string(i + 1);
    SCOPED_TRACE("role '" + roles[i] + "'");
    SetRole(server, id, roles[i]);
    Client c(server.Port());
    ASSERT_EQ(JsonMember(c.Login(id), "resultCode"), "1");
    EXPECT_EQ(c.Post("/Exam/StartDoTest", id, "paperid=arith-1&name=x"), kNoAuthority);
    EXPECT_EQ(c.Post("/Exam/GetExamRecord", id, "kind=0"), kNoAuthority);
    EXPECT_EQ(c.Post("/Sys/ResetPassword", id, "ids=PC01"), kNoAuthority);
    // A student completes only its own commands.
    Exec(server.DbPath(), "INSERT INTO Order_List VALUES ('other-" + id + "','','t1','s30','lock_stu','','2026-01-01 00:00:00')");
    c.Post("/Pad/OrderComplete", id, "fid=other-" + id);
    EXPECT_EQ(QueryInt(server.DbPath(), "SELECT COUNT(*) FROM Order_List WHERE FID='other-" + id + "'"), 1);
  }
  EXPECT_EQ(QueryInt(server.DbPath(), "SELECT COUNT(*) FROM Exam_Record"), 0);
  EXPECT_EQ(QueryRows(server.DbPath(), "SELECT FPassword FROM User_Pad WHERE FUserId='PC01'")[0][0].rfind("$argon2id$", 0),
            0u);
}

TEST(RolesCase, TeacherInAnyCaseOrWithBlanksIsATeacherAtLogin) {
  ServerProcess server;
  Client t1(server.Port());
  ASSERT_EQ(JsonMember(t1.Login("t1"), "resultCode"), "1");
  Exec(server.DbPath(),
       "INSERT INTO User_Pad (FID, FUserId, FPassword, FUserName, FRole, FPostDate, FIsOnline, FRemark, "
       "FLastLoginDate, FIsLocked, FIsExam, FIsBlackScreen, FIsSync) "
       "SELECT '90', 't2', FPassword, 'Teacher Two', 'TEACHER', FPostDate, 0, '', FLastLoginDate, 0, 0, 0, 0 "
       "FROM User_Pad WHERE FUserId='t1';"
       "INSERT INTO User_Pad (FID, FUserId, FPassword, FUserName, FRole, FPostDate, FIsOnline, FRemark, "
       "FLastLoginDate, FIsLocked, FIsExam, FIsBlackScreen, FIsSync) "
       "SELECT '91', 't3', FPassword, 'Teacher Three', ' Teacher ', FPostDate, 0, '', FLastLoginDate, 0, 0, 0, 0 "
       "FROM User_Pad WHERE FUserId='t1'");
  SetRole(server, "s1", " STUDENT ");
  Exec(server.DbPath(), "DELETE FROM Order_List");

  // A teacher's login tells the teachers already online, itself left out.
  Client t2(server.Port()), t3(server.Port()), s1(server.Port());
  ASSERT_EQ(JsonMember(t2.Login("t2"), "resultCode"), "1");
  EXPECT_EQ(Notices(server), (std::vector<std::string>{"t2>t1"}));
  ASSERT_EQ(JsonMember(t3.Login("t3"), "resultCode"), "1");
  EXPECT_EQ(Notices(server), (std::vector<std::string>{"t2>t1", "t3>t1", "t3>t2"}));
  // A student's login reaches all three.
  ASSERT_EQ(JsonMember(s1.Login("s1"), "resultCode"), "1");
  EXPECT_EQ(Notices(server), (std::vector<std::string>{"t2>t1", "t3>t1", "t3>t2", "s1>t1", "s1>t2", "s1>t3"}));
  // And the roster's role filter finds them as teachers.
  EXPECT_EQ(s1.Post("/Pad/GetOnlineUserCount", "s1", "role=teacher"),
            R"({"resultCode":"1","resultMsg":"2.0.1","resultTotal":3,"resultData":3})");
  // The login answer shows the role as stored.
  Client again(server.Port());
  t3.Post("/Account/LoginOut", "t3", "");
  EXPECT_NE(again.Login("t3").find(R"("FRole":" Teacher ")"), std::string::npos);
}

TEST(RolesCase, StudentWithBlanksAroundItsRoleGetsTheExam) {
  ServerProcess server;
  SetRole(server, "s1", " Student ");
  Client t1(server.Port()), s1(server.Port());
  ASSERT_EQ(JsonMember(t1.Login("t1"), "resultCode"), "1");
  ASSERT_EQ(JsonMember(s1.Login("s1"), "resultCode"), "1");
  ASSERT_EQ(JsonMember(t1.Post("/Exam/StartDoTest", "t1", "paperid=read-1&name=x"), "resultCode"), "1");
  EXPECT_EQ(QueryInt(server.DbPath(), "SELECT COUNT(*) FROM Exam_StudentPaper WHERE FStudentID='s1'"), 1);
  // Its own paper only.
  Exec(server.DbPath(),
       "INSERT INTO Exam_StudentPaper SELECT 'not-mine', FPaperID, FPaperName, 's2', FRecordID, FStartTime, FEndTime, "
       "FTime, FTotalScore, 0, FPostTime, 0 FROM Exam_StudentPaper WHERE FStudentID='s1'");
  EXPECT_EQ(JsonMember(s1.Post("/Exam/GetStudentPaper", "s1", "paperid=not-mine"), "resultMsg"),
            "operation failure,unable to find the exam paper");
}
