// The classroom state and drawing-board handlers on a small classroom, run the
// way the front runs them: inside one transaction, answer read from a reply sink.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/text.h"
#include "db/schema.h"
#include "db_fixture.h"
#include "front/my_server.h"
#include "routes/classroom/state_routes.h"
#include "routes/reply_sink.h"

using namespace mervane;

namespace {

const std::string kNullSuccess = R"({"resultCode":"1","resultMsg":"2.0.1","resultTotal":0,"resultData":null})";
std::string Failure(const std::string& msg) {
  return R"({"resultCode":"2","resultMsg":")" + msg + R"(","resultTotal":0,"resultData":null})";
}

class ClassroomRoutes : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = NewScratchFolder("classroom");
    ASSERT_NO_FATAL_FAILURE(OpenScratchDb(server.Db, dir + "/test.db"));
    // t1 and t2 teach; s1..s3 learn; nobody is online until a test says so.
    server.Db.Exec(
        "INSERT INTO User_Pad (FID, FUserId, FPassword, FUserName, FRole, FIsOnline, FIsLocked, FIsExam, "
        "FIsBlackScreen, FIsSync) VALUES "
        "('1','t1','','T1','teacher',0,0,0,0,0), ('2','s1','','S1','student',0,0,0,0,0), "
        "('3','s2','','S2','student',0,0,0,0,0), ('4','t2','','T2','teacher',0,0,0,0,0), "
        "('5','s3','','S3','student',0,0,0,0,0)");
  }
  void TearDown() override {
    server.Db.Close();
    std::filesystem::remove_all(dir);
  }

  void Online(const std::string& ids) {
    server.Db.Exec("UPDATE User_Pad SET FIsOnline=1 WHERE FUserId IN (" + ids + ")");
  }

  // The answer's JSON body.
  std::string Call(RouteHandler handler, const std::string& caller, const std::string& body) {
    ParsedRequest req;
    req.UserIdBytes = caller;
    req.Body = body;
    req.ContentLength = static_cast<int64_t>(body.size());
    std::vector<TypedAnswer> sent = sink.Run(server, handler, req);
    if (sent.empty()) return "<no answer>";
    EXPECT_EQ(sent.size(), 1u) << "one request, one answer";
    return sent.back().Bytes;
  }

  // "from>target:kind" of every queued command, in queue order.
  std::vector<std::string> Commands() {
    std::vector<std::string> out;
    Query q(server.Db.Prepare("SELECT FFromUser, FTargetUser, FOrderType FROM Order_List ORDER BY rowid"));
    while (q.Next()) out.push_back(WideToUtf8(q->Text(0)) + ">" + WideToUtf8(q->Text(1)) + ":" + WideToUtf8(q->Text(2)));
    return out;
  }
  std::vector<std::string> Contents() {
    std::vector<std::string> out;
    Query q(server.Db.Prepare("SELECT FOrderContent FROM Order_List ORDER BY rowid"));
    while (q.Next()) out.push_back(WideToUtf8(q->Text(0)));
    return out;
  }
  // FIsLocked, FIsSync, FIsBlackScreen of one account as "LSB" digits.
  std::string Flags(const char* id) {
    Query q(server.Db.Prepare("SELECT FIsLocked, FIsSync, FIsBlackScreen FROM User_Pad WHERE FUserId=?"));
    q->BindAll(id);
    if (!q.Next()) return "none";
    return std::to_string(q->Int(0)) + std::to_string(q->Int(1)) + std::to_string(q->Int(2));
  }

  std::string dir;
  CMyServer server{Settings{}};
  CConnection conn;
  ReplySink sink{conn};
};

using V = std::vector<std::string>;

TEST_F(ClassroomRoutes, StateSwitchesReadTheirFieldsByPosition) {
  struct Case {
    const char* name;
    RouteHandler handler;
    std::string body;
    std::string s1, s2;  // flags afterwards (locked, synced, black screen)
    V commands;
  } cases[] = {
      {"lock two in list order", HandleSetIsLocked, "userlist=s1,s2&isLock=true", "100", "100",
       {"t1>s1:lock_stu", "t1>s2:lock_stu"}},
      {"capital True is off", HandleSetIsLocked, "userlist=s1,s2&isLock=True", "000", "000",
       {"t1>s1:unlock_stu", "t1>s2:unlock_stu"}},
      {"anything after true is off", HandleSetIsLocked, "userlist=s1&isLock=true1", "000", "000", {"t1>s1:unlock_stu"}},
      {"keys are not read", HandleSetIsLocked, "xxxxxxxxxs2&yyyyyyytrue", "000", "100", {"t1>s2:lock_stu"}},
      {"missing value is off", HandleSetIsLocked, "userlist=s1", "000", "000", {"t1>s1:unlock_stu"}},
      {"ids keep their case, the write ignores it", HandleSetIsLocked, "userlist=S1&isLock=true", "100", "000",
       {"t1>S1:lock_stu"}},
      {"runs of commas and ampersands", HandleSetIsLocked, "userlist=,s1,,s2,&&isLock=true", "100", "100",
       {"t1>s1:lock_stu", "t1>s2:lock_stu"}},
      {"empty list", HandleSetIsLocked, "userlist=&isLock=true", "000", "000", {}},
      {"unknown id gets no command", HandleSetIsLocked, "userlist=nobody,s2&isLock=true", "000", "100",
       {"t1>s2:lock_stu"}},
      {"sync", HandleSetIsSynced, "userlist=s2&isSync=true", "000", "010", {"t1>s2:sync_stu"}},
      {"black screen skips fourteen", HandleSetIsBlackScreen, "userlist=s1&isBlackScreen=true", "001", "000",
       {"t1>s1:blackscreen_stu"}},
      {"a lock body is off for black screen", HandleSetIsBlackScreen, "userlist=s1&isLock=true", "000", "000",
       {"t1>s1:unblackscreen_stu"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server.Db.Exec("UPDATE User_Pad SET FIsLocked=0, FIsSync=0, FIsBlackScreen=0; DELETE FROM Order_List");
    EXPECT_EQ(Call(c.handler, "t1", c.body), kNullSuccess);
    EXPECT_EQ(Flags("s1"), c.s1);
    EXPECT_EQ(Flags("s2"), c.s2);
    EXPECT_EQ(Commands(), c.commands);
    for (const std::string& content : Contents()) EXPECT_EQ(content, "");
  }
}

TEST_F(ClassroomRoutes, SwitchingOffClearsOnlyItsOwnFlag) {
  server.Db.Exec("UPDATE User_Pad SET FIsLocked=1, FIsSync=1, FIsBlackScreen=1");
  Call(HandleSetIsSynced, "t1", "userlist=s1&isSync=false");
  EXPECT_EQ(Flags("s1"), "101");
  EXPECT_EQ(Flags("s2"), "111");
}

TEST_F(ClassroomRoutes, HandUpGoesToTheListOrToOnlineTeachers) {
  const std::string noTeacher = Failure("operation failure,no teacher online");
  EXPECT_EQ(Call(HandleHandupStu, "s1", "userlist="), noTeacher);
  EXPECT_EQ(Call(HandleHandupStu, "s1", ""), noTeacher);
  EXPECT_EQ(Call(HandleExitForeground, "s1", ""), noTeacher);
  EXPECT_EQ(Commands(), V{});

  Online("'s1','s2','t1','t2'");
  EXPECT_EQ(Call(HandleHandupStu, "s1", "userlist="), kNullSuccess);
  EXPECT_EQ(Commands(), (V{"s1>t1:handup_stu", "s1>t2:handup_stu"}));

  // A list is taken literally: offline, unknown and student ids alike.
  server.Db.Exec("DELETE FROM Order_List");
  EXPECT_EQ(Call(HandleHandupStu, "s1", "userlist=s3,nobody=t1"), kNullSuccess);
  EXPECT_EQ(Commands(), (V{"s1>s3:handup_stu"}));  // nobody is no account

  // The body of leaving the foreground means nothing.
  server.Db.Exec("DELETE FROM Order_List");
  EXPECT_EQ(Call(HandleExitForeground, "s2", "userlist=s3"), kNullSuccess);
  EXPECT_EQ(Commands(), (V{"s2>t1:exitforeground", "s2>t2:exitforeground"}));
  for (const std::string& content : Contents()) EXPECT_EQ(content, "");
}

TEST_F(ClassroomRoutes, SyncAndStopGoToTheListOrEveryoneElseOnline) {
  const std::string noPerson = Failure("operation failure,no person!");
  Online("'t1'");
  EXPECT_EQ(Call(HandleSyncDrawingBoardLocus, "t1", "userlist=&locus=abc"), noPerson);
  EXPECT_EQ(Call(HandleStopSyncDrawingBoard, "t1", "userlist="), noPerson);
  EXPECT_EQ(Commands(), V{});

  Online("'s1','s3','t2'");
  EXPECT_EQ(Call(HandleSyncDrawingBoardLocus, "t1", "userlist=&locus=abc"), kNullSuccess);
  EXPECT_EQ(Commands(), (V{"t1>s1:tongbuhuabanlocus", "t1>t2:tongbuhuabanlocus", "t1>s3:tongbuhuabanlocus"}));
  EXPECT_EQ(Contents(), (V{"abc", "abc", "abc"}));

  server.Db.Exec("DELETE FROM Order_List");
  // An empty board is a board; s9 has no account.
  EXPECT_EQ(Call(HandleSyncDrawingBoardLocus, "t1", "userlist=s2,s9"), kNullSuccess);
  EXPECT_EQ(Call(HandleStopSyncDrawingBoard, "T1", "userlist=s2"), kNullSuccess);
  EXPECT_EQ(Call(HandleStopSyncDrawingBoard, "s1", ""), kNullSuccess);
  EXPECT_EQ(Commands(), (V{"t1>s2:tongbuhuabanlocus", "T1>s2:tingzhitongbuhuaban", "s1>t1:tingzhitongbuhuaban",
                           "s1>t2:tingzhitongbuhuaban", "s1>s3:tingzhitongbuhuaban"}));
  EXPECT_EQ(Contents(), (V{"", "T1", "s1", "s1", "s1"}));
}

TEST_F(ClassroomRoutes, LookNeedsAListAndNeverFallsBack) {
  Online("'s1','s2'");
  EXPECT_EQ(Call(HandleLookStuDBLocus, "t1", "userlist="), Failure("operation failure,invalid parameter"));
  EXPECT_EQ(Call(HandleLookStuDBLocus, "t1", ""), Failure("operation failure,invalid parameter"));
  EXPECT_EQ(Commands(), V{});
  EXPECT_EQ(Call(HandleLookStuDBLocus, "t1", "userlist=s2,s3"), kNullSuccess);
  EXPECT_EQ(Commands(), (V{"t1>s2:look_stu_db_locus", "t1>s3:look_stu_db_locus"}));
  EXPECT_EQ(Contents(), (V{"", ""}));
}

TEST_F(ClassroomRoutes, UploadGoesToOneAddresseeOrOnlineTeachers) {
  EXPECT_EQ(Call(HandleDrawingBoardUploadCpLocus, "s1", "username=t1&locus="),
            Failure("operation failure,data can not be blank"));
  EXPECT_EQ(Call(HandleDrawingBoardUploadCpLocus, "s1", "username=t1"), Failure("operation failure,data can not be blank"));
  EXPECT_EQ(Call(HandleDrawingBoardUploadCpLocus, "s1", "username=&locus=xy"),
            Failure("operation failure,no teacher online"));
  EXPECT_EQ(Commands(), V{});

  // The addressee is taken whole: "t1,t2" is one id (of an account of its
  // own here; an id that is no account gets nothing).
  server.Db.Exec("INSERT INTO User_Pad (FID, FUserId, FPassword, FUserName, FRole, FIsOnline, FIsLocked, FIsExam, "
                 "FIsBlackScreen, FIsSync) VALUES ('6','t1,t2','','T12','teacher',0,0,0,0,0)");
  EXPECT_EQ(Call(HandleDrawingBoardUploadCpLocus, "s1", "username=t1,t2&locus=xy"), kNullSuccess);
  Online("'t1','t2','s2'");
  EXPECT_EQ(Call(HandleDrawingBoardUploadCpLocus, "s2", "username=&locus=zz"), kNullSuccess);
  EXPECT_EQ(Commands(),
            (V{"s1>t1,t2:stu_hb_upload_ok_locus", "s2>t1:stu_hb_upload_ok_locus", "s2>t2:stu_hb_upload_ok_locus"}));
  EXPECT_EQ(Contents(), (V{"xy", "zz", "zz"}));
}

TEST_F(ClassroomRoutes, DrawingDataIsStoredAsSent) {
  // Quotes, backslashes, control characters, percent escapes and non-ASCII
  // text all stay as they are: the board is the tablets' business.
  const std::string data = "{\"pts\":[1,2]}\\n\\\"\t\r\n\x01%41+\xC3\xA9\xE2\x82\xAC";
  Call(HandleSyncDrawingBoardLocus, "t1", "userlist=s1&locus=" + data);
  Call(HandleDrawingBoardUploadCpLocus, "s1", "username=t1&locus=" + data);
  EXPECT_EQ(Contents(), (V{data, data}));
}

}  // namespace
