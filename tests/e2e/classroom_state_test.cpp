// Whole-server tests of the tablet state switches and the drawing-board relay:
// what staff and tablets send, what is stored, and what the tablets collect.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "e2e/harness.h"

using namespace e2e;

namespace {

using V = std::vector<std::string>;

class Classroom : public ::testing::Test {
 protected:
  // Logs the account in on a connection of its own, which it keeps.
  void LogIn(const std::string& id) {
    auto c = std::make_unique<Client>(server.Port());
    std::string answer = c->Login(id);
    ASSERT_EQ(JsonMember(answer, "resultCode"), "1") << id << ": " << answer;
    tablets[id] = std::move(c);
  }
  std::string Post(const std::string& id, const std::string& path, const std::string& body) {
    return tablets.at(id)->Post(path, id, body);
  }
  // "from>target:kind" of the queued commands, login announcements left out.
  V Queued() {
    V out;
    for (auto& row : QueryRows(server.DbPath(),
                               "SELECT FFromUser || '>' || FTargetUser || ':' || FOrderType FROM Order_List "
                               "WHERE FOrderType <> 'student_online' ORDER BY rowid"))
      out.push_back(row.at(0));
    return out;
  }
  V Contents() {
    V out;
    for (auto& row : QueryRows(server.DbPath(),
                               "SELECT FOrderContent FROM Order_List WHERE FOrderType <> 'student_online' "
                               "ORDER BY rowid"))
      out.push_back(row.at(0));
    return out;
  }
  int64_t Flag(const std::string& column, const std::string& id) {
    return QueryInt(server.DbPath(), "SELECT " + column + " FROM User_Pad WHERE FUserId = '" + id + "'");
  }

  ServerProcess server;
  std::map<std::string, std::unique_ptr<Client>> tablets;
};

TEST_F(Classroom, LockingListedTabletsStoresTheFlagAndQueuesInListOrder) {
  LogIn("t1");
  LogIn("s1");
  EXPECT_EQ(Post("t1", "/Pad/SetIsLocked", "userlist=s1,s2&isLock=true"), kNullSuccess);
  EXPECT_EQ(Flag("FIsLocked", "s1"), 1);
  EXPECT_EQ(Flag("FIsLocked", "s2"), 1);
  EXPECT_EQ(Flag("FIsLocked", "s3"), 0);
  EXPECT_EQ(Queued(), (V{"t1>s1:lock_stu", "t1>s2:lock_stu"}));
  EXPECT_EQ(Contents(), (V{"", ""}));

  // The locked tablet collects its command with its next poll.
  ParsedJson poll = ParseJson(Post("s1", "/Pad/GetOrderList", ""));
  ASSERT_TRUE(poll.Ok) << poll.Error;
  ASSERT_EQ(poll.Root["resultTotal"].asInt(), 1);
  const Json::Value& cmd = poll.Root["resultData"][0];
  EXPECT_EQ(cmd["FOrderType"].asString(), "lock_stu");
  EXPECT_EQ(cmd["FFromUser"].asString(), "t1");
  EXPECT_EQ(cmd["FOrderContent"].asString(), "");

  // Only the exact text "true" switches on.
  EXPECT_EQ(Post("t1", "/Pad/SetIsLocked", "userlist=s1,s2&isLock=True"), kNullSuccess);
  EXPECT_EQ(Flag("FIsLocked", "s1"), 0);
  EXPECT_EQ(Flag("FIsLocked", "s2"), 0);
  EXPECT_EQ(Queued(), (V{"t1>s1:lock_stu", "t1>s2:lock_stu", "t1>s1:unlock_stu", "t1>s2:unlock_stu"}));
}

TEST_F(Classroom, StateRoutesReadTheirValueAfterTheirOwnKeyLength) {
  LogIn("t1");
  struct Case {
    std::string path, body, column;
    int64_t flag;
    V queued;
  } cases[] = {
      {"/Pad/SetIsBlackScreen", "userlist=s1&isLock=true", "FIsBlackScreen", 0, {"t1>s1:unblackscreen_stu"}},
      {"/Pad/SetIsBlackScreen", "userlist=s1&isBlackScreen=true", "FIsBlackScreen", 1, {"t1>s1:blackscreen_stu"}},
      {"/Pad/SetIsSynced", "userlist=s1&isSync=true", "FIsSync", 1, {"t1>s1:sync_stu"}},
      {"/Pad/SetIsSynced", "userlist=s1", "FIsSync", 0, {"t1>s1:unsync_stu"}},
      // An id without an account could never collect a command: it gets none.
      {"/Pad/SetIsLocked", "userlist=nobody,s1&isLock=true", "FIsLocked", 1, {"t1>s1:lock_stu"}},
      {"/Pad/SetIsLocked", "userlist=&isLock=true", "FIsLocked", 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + " " + c.body);
    Exec(server.DbPath(), "DELETE FROM Order_List; UPDATE User_Pad SET FIsLocked=0, FIsSync=0, FIsBlackScreen=0");
    EXPECT_EQ(Post("t1", c.path, c.body), kNullSuccess);
    EXPECT_EQ(Flag(c.column, "s1"), c.flag);
    EXPECT_EQ(Queued(), c.queued);
  }
  EXPECT_EQ(QueryInt(server.DbPath(), "SELECT COUNT(*) FROM User_Pad WHERE FUserId='nobody'"), 0);
}

TEST_F(Classroom, StudentsMayNotUseTheStaffRoutes) {
  LogIn("s1");
  for (const char* path : {"/Pad/SetIsLocked", "/Pad/SetIsSynced", "/Pad/SetIsBlackScreen", "/Pad/LookStuDBLocus"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(Post("s1", path, "userlist=s2&isLock=true"), Failure("operation failure,no authority for this function"));
  }
  EXPECT_EQ(Flag("FIsLocked", "s2"), 0);
  EXPECT_EQ(Queued(), V{});
}

TEST_F(Classroom, HandUpAndLeavingTheForegroundNeedAnOnlineTeacher) {
  LogIn("s1");
  EXPECT_EQ(Post("s1", "/Pad/HandupStu", "userlist="), Failure("operation failure,no teacher online"));
  EXPECT_EQ(Post("s1", "/Pad/ExitForeground", ""), Failure("operation failure,no teacher online"));
  EXPECT_EQ(Queued(), V{});

  LogIn("t1");
  EXPECT_EQ(Post("s1", "/Pad/HandupStu", "userlist="), kNullSuccess);
  EXPECT_EQ(Post("s1", "/Pad/ExitForeground", "userlist=s2"), kNullSuccess);
  // A list is taken as it is, online or not.
  EXPECT_EQ(Post("s1", "/Pad/HandupStu", "userlist=s7"), kNullSuccess);
  EXPECT_EQ(Queued(), (V{"s1>t1:handup_stu", "s1>t1:exitforeground", "s1>s7:handup_stu"}));
}

TEST_F(Classroom, SyncWithoutAListReachesEveryOtherOnlineAccount) {
  LogIn("t1");
  EXPECT_EQ(Post("t1", "/Pad/SyncDrawingBoardLocus", "userlist=&locus=abc"), Failure("operation failure,no person!"));
  EXPECT_EQ(Post("t1", "/Pad/StopSyncDrawingBoard", "userlist="), Failure("operation failure,no person!"));
  EXPECT_EQ(Queued(), V{});

  for (const char* id : {"s1", "s2", "s3"}) LogIn(id);
  EXPECT_EQ(Post("t1", "/Pad/SyncDrawingBoardLocus", "userlist=&locus=abc"), kNullSuccess);
  EXPECT_EQ(Post("t1", "/Pad/StopSyncDrawingBoard", "userlist="), kNullSuccess);
  EXPECT_EQ(Queued(), (V{"t1>s1:tongbuhuabanlocus", "t1>s2:tongbuhuabanlocus", "t1>s3:tongbuhuabanlocus",
                         "t1>s1:tingzhitongbuhuaban", "t1>s2:tingzhitongbuhuaban", "t1>s3:tingzhitongbuhuaban"}));
  EXPECT_EQ(Contents(), (V{"abc", "abc", "abc", "t1", "t1", "t1"}));
}

TEST_F(Classroom, LookingAtBoardsNeedsAList) {
  for (const char* id : {"t1", "s1", "s2"}) LogIn(id);
  EXPECT_EQ(Post("t1", "/Pad/LookStuDBLocus", "userlist="), Failure("operation failure,invalid parameter"));
  EXPECT_EQ(Queued(), V{});
  EXPECT_EQ(Post("t1", "/Pad/LookStuDBLocus", "userlist=s2,s9"), kNullSuccess);
  EXPECT_EQ(Queued(), (V{"t1>s2:look_stu_db_locus", "t1>s9:look_stu_db_locus"}));
}

TEST_F(Classroom, BoardUploadKeepsItsAddresseeWholeAndRefusesEmptyData) {
  LogIn("s1");
  // "t1,t2" is one id (of an account of its own here; an id that is no
  // account gets nothing).
  Exec(server.DbPath(),
       "INSERT INTO User_Pad (FID, FUserId, FPassword, FUserName, FRole, FPostDate, FIsOnline, FRemark, "
       "FLastLoginDate, FIsLocked, FIsExam, FIsBlackScreen, FIsSync) VALUES "
       "(900, 't1,t2', 'pw', 'T12', 'teacher', '2026-01-01 00:00:00', 0, '', '2026-01-01 00:00:00', 0,0,0,0)");
  EXPECT_EQ(Post("s1", "/Pad/DrawingBoardUploadCpLocus", "username=t1,t2&locus=xy"), kNullSuccess);
  EXPECT_EQ(Post("s1", "/Pad/DrawingBoardUploadCpLocus", "username=t1&locus="),
            Failure("operation failure,data can not be blank"));
  EXPECT_EQ(Post("s1", "/Pad/DrawingBoardUploadCpLocus", "username=&locus=xy"),
            Failure("operation failure,no teacher online"));
  EXPECT_EQ(Queued(), (V{"s1>t1,t2:stu_hb_upload_ok_locus"}));

  LogIn("t1");
  EXPECT_EQ(Post("s1", "/Pad/DrawingBoardUploadCpLocus", "username=&locus=zz"), kNullSuccess);
  EXPECT_EQ(Queued(), (V{"s1>t1,t2:stu_hb_upload_ok_locus", "s1>t1:stu_hb_upload_ok_locus"}));
  EXPECT_EQ(Contents(), (V{"xy", "zz"}));
}

TEST_F(Classroom, LargeDrawingReachesThreeStudentsIntact) {
  for (const char* id : {"t1", "s1", "s2", "s3"}) LogIn(id);
  // Everything JSON must escape, plus text that must not be decoded.
  const std::string piece = "{\"x\":12,\"y\":[3,4],\"c\":\"#f00\"}\\\"\\n\t\r\n\x01\x1f%41+=\xC3\xA9\xE2\x82\xAC;";
  std::string drawing;
  while (drawing.size() + piece.size() <= 500000) drawing += piece;
  ASSERT_GT(drawing.size(), 499000u);

  EXPECT_EQ(Post("t1", "/Pad/SyncDrawingBoardLocus", "userlist=&locus=" + drawing), kNullSuccess);
  for (const char* id : {"s1", "s2", "s3"}) {
    SCOPED_TRACE(id);
    std::string answer = Post(id, "/Pad/GetOrderList", "");
    ParsedJson poll = ParseJson(answer);
    ASSERT_TRUE(poll.Ok) << poll.Error << " in " << answer.substr(0, 200);
    ASSERT_EQ(poll.Root["resultTotal"].asInt(), 1);
    const Json::Value& cmd = poll.Root["resultData"][0];
    EXPECT_EQ(cmd["FOrderType"].asString(), "tongbuhuabanlocus");
    EXPECT_EQ(cmd["FTargetUser"].asString(), id);
    EXPECT_TRUE(cmd["FOrderContent"].asString() == drawing) << "the drawing changed on its way";
  }
  EXPECT_EQ(Contents(), (V{drawing, drawing, drawing}));
}

}  // namespace
