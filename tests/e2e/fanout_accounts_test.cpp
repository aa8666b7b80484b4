// Routes that queue one command per listed id: only ids of accounts get one,
// each once per request, so a request cannot store more than a small multiple
// of itself in rows nobody will ever collect.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "e2e/harness.h"

using namespace e2e;

namespace {

using V = std::vector<std::string>;

// 1,000 ids that are no account, with real ones (in other letter cases and
// repeated) among them.
std::string MixedList() {
  std::string list = "s2";
  for (int i = 0; i < 1000; ++i) {
    list += ",ghost" + std::to_string(i);
    if (i == 500) list += ",S2,s3,T1";
  }
  return list + ",s2,s3";
}

class FanOut : public ::testing::Test {
 protected:
  Client& LogIn(const std::string& id) {
    auto c = std::make_unique<Client>(server.Port());
    EXPECT_EQ(JsonMember(c->Login(id), "resultCode"), "1") << id;
    return *(tablets[id] = std::move(c));
  }
  // "target:kind" of the queued commands, login notices left out.
  V Queued() {
    V out;
    for (auto& r : QueryRows(server.DbPath(), "SELECT FTargetUser || ':' || FOrderType FROM Order_List "
                                              "WHERE FOrderType <> 'student_online' ORDER BY rowid"))
      out.push_back(r[0]);
    return out;
  }
  ServerProcess server;
  std::map<std::string, std::unique_ptr<Client>> tablets;
};

TEST_F(FanOut, ListedIdsThatAreNoAccountGetNothingAndRealOnesOneEach) {
  LogIn("t1");
  LogIn("s1");  // s2 and s3 stay offline: they collect when they come
  const std::string list = MixedList();
  struct Case {
    const char* who;
    const char* path;
    std::string body;
    const char* kind;
  } cases[] = {
      {"s1", "/Pad/SyncDrawingBoardLocus", "userlist=" + list + "&locus=board", "tongbuhuabanlocus"},
      {"s1", "/Pad/StopSyncDrawingBoard", "userlist=" + list, "tingzhitongbuhuaban"},
      {"s1", "/Pad/HandupStu", "userlist=" + list, "handup_stu"},
      {"t1", "/Pad/SetIsLocked", "userlist=" + list + "&isLock=true", "lock_stu"},
      {"t1", "/Pad/SetIsSynced", "userlist=" + list + "&isSync=true", "sync_stu"},
      {"t1", "/Pad/SetIsBlackScreen", "userlist=" + list + "&isBlackScreen=true", "blackscreen_stu"},
      {"t1", "/Pad/LookStuDBLocus", "userlist=" + list, "look_stu_db_locus"},
      {"t1", "/Pad/TakeUpStudentPaper", "paperid=p-1&userlist=" + list, "take_up_student_paper"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    Exec(server.DbPath(), "DELETE FROM Order_List");
    EXPECT_EQ(tablets.at(c.who)->Post(c.path, c.who, c.body), kNullSuccess);
    const std::string k = std::string(":") + c.kind;
    EXPECT_EQ(Queued(), (V{"s2" + k, "s3" + k, "T1" + k}));
  }
  EXPECT_EQ(QueryInt(server.DbPath(), "SELECT COUNT(*) FROM User_Pad WHERE FIsLocked<>0"), 3);
}

TEST_F(FanOut, AListOfNoAccountsQueuesNothing) {
  LogIn("t1");
  LogIn("s1");
  EXPECT_EQ(JsonMember(tablets["s1"]->Post("/Pad/SyncDrawingBoardLocus", "s1", "userlist=x1,x2&locus=b"), "resultMsg"),
            "operation failure,no person!");
  EXPECT_EQ(tablets["t1"]->Post("/Pad/SetIsLocked", "t1", "userlist=x1,x2&isLock=true"), kNullSuccess);
  EXPECT_EQ(Queued(), V{});
}

TEST_F(FanOut, TheRealAccountsCollectWhatWasQueuedForThem) {
  LogIn("s1");
  ASSERT_EQ(tablets["s1"]->Post("/Pad/SyncDrawingBoardLocus", "s1", "userlist=" + MixedList() + "&locus=board"),
            kNullSuccess);
  // s2 was offline when the board was sent and logs in afterwards.
  Client& s2 = LogIn("s2");
  ParsedJson poll = ParseJson(s2.Post("/Pad/GetOrderList", "s2", ""));
  ASSERT_TRUE(poll.Ok);
  ASSERT_EQ(poll.Root["resultTotal"].asInt(), 1);
  EXPECT_EQ(poll.Root["resultData"][0]["FOrderContent"].asString(), "board");
  ASSERT_EQ(s2.Post("/Pad/OrderComplete", "s2", "fid=" + poll.Root["resultData"][0]["FID"].asString()), kNullSuccess);
  EXPECT_EQ(s2.Post("/Pad/GetOrderList", "s2", ""), kEmptyPoll);
}

TEST_F(FanOut, ALargeBoardCannotBeMultipliedPastASmallMultipleOfTheRequest) {
  // 200 more accounts, every one real.
  Exec(server.DbPath(),
       "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<200) "
       "INSERT INTO User_Pad (FID, FUserId, FPassword, FUserName, FRole, FPostDate, FIsOnline, FRemark, "
       "FLastLoginDate, FIsLocked, FIsExam, FIsBlackScreen, FIsSync) "
       "SELECT 1000+i, 'x'||i, 'pw', 'X', 'student', '2026-01-01 00:00:00', 0, '', '2026-01-01 00:00:00', 0,0,0,0 FROM n");
  LogIn("s1");
  std::string all;
  for (int i = 1; i <= 200; ++i) all += (i > 1 ? ",x" : "x") + std::to_string(i);
  const std::string board(400000, 'b');
  EXPECT_EQ(JsonMember(tablets["s1"]->Post("/Pad/SyncDrawingBoardLocus", "s1", "userlist=" + all + "&locus=" + board),
                       "resultMsg"),
            "operation failure,invalid parameter");
  EXPECT_EQ(Queued(), V{});
  // A class-sized list of the same board goes through.
  std::string class60;
  for (int i = 1; i <= 60; ++i) class60 += (i > 1 ? ",x" : "x") + std::to_string(i);
  EXPECT_EQ(tablets["s1"]->Post("/Pad/SyncDrawingBoardLocus", "s1", "userlist=" + class60 + "&locus=" + board),
            kNullSuccess);
  EXPECT_EQ(Queued().size(), 60u);
  // So does a small board to all of them.
  EXPECT_EQ(tablets["s1"]->Post("/Pad/SyncDrawingBoardLocus", "s1", "userlist=" + all + "&locus=small"), kNullSuccess);
  EXPECT_EQ(Queued().size(), 260u);
}

TEST_F(FanOut, AnUploadNotifiesOnlyRecipientsThatAreAccounts) {
  Client& s1 = LogIn("s1");
  s1.Send(Request("/Upload/PostFile", "s1", "t1,ghost1,S2,ghost2,s2,t1&notes.txt&5"));
  s1.Send("hello");
  Response r = s1.Read();
  ASSERT_TRUE(r.Ok);
  EXPECT_EQ(r.Body, kNullSuccess);
  EXPECT_EQ(Queued(), (V{"t1:sync_file_tea", "S2:sync_file_tea"}));
}

// Everyone online is a list too: 73 tablets online and a 300 KB board sent to
// all of them stored 21.9 MB from one request.
TEST_F(FanOut, ABoardSentToEveryoneOnlineIsBoundLikeAList) {
  Exec(server.DbPath(),
       "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<73) "
       "INSERT INTO User_Pad (FID, FUserId, FPassword, FUserName, FRole, FPostDate, FIsOnline, FRemark, "
       "FLastLoginDate, FIsLocked, FIsExam, FIsBlackScreen, FIsSync) "
       "SELECT 1000+i, 'x'||i, 'pw', 'X', 'student', '2026-01-01 00:00:00', 1, '', '2026-01-01 00:00:00', 0,0,0,0 FROM n");
  LogIn("s1");
  const std::string body = "userlist=&locus=" + std::string(300000, 'b');
  EXPECT_EQ(JsonMember(tablets["s1"]->Post("/Pad/SyncDrawingBoardLocus", "s1", body), "resultMsg"),
            "operation failure,invalid parameter");
  EXPECT_LE(QueryInt(server.DbPath(), "SELECT ifnull(SUM(length(FOrderContent)),0) FROM Order_List"),
            static_cast<int64_t>(64 * body.size()));
  EXPECT_EQ(Queued(), V{});
  // A board of a few KB still reaches everyone.
  EXPECT_EQ(tablets["s1"]->Post("/Pad/SyncDrawingBoardLocus", "s1", "userlist=&locus=" + std::string(8000, 'b')),
            kNullSuccess);
  EXPECT_EQ(Queued().size(), 73u);
}

// One addressee named by the sender: an id that is no account gets nothing,
// and the request still succeeds; letter case does not make another account.
TEST_F(FanOut, ASingleAddresseeThatIsNoAccountIsSkipped) {
  LogIn("t1");
  LogIn("s1");
  Client& s1 = *tablets["s1"];
  EXPECT_EQ(s1.Post("/Pad/QA", "s1",
                    "qa=[{\"userid\":\"ghost\",\"msg\":\"a\",\"type\":\"Question_QA\"},"
                    "{\"userid\":\"S2\",\"msg\":\"b\",\"type\":\"Question_QA\"},"
                    "{\"userid\":\"\",\"msg\":\"c\",\"type\":\"Question_QA\"},"
                    "{\"userid\":\"s2\",\"msg\":\"d\",\"type\":\"Question_QA\"}]"),
            kNullSuccess);
  // Each item is its own message.
  EXPECT_EQ(Queued(), (V{"S2:Question_QA", "s2:Question_QA"}));
  Exec(server.DbPath(), "DELETE FROM Order_List");
  EXPECT_EQ(s1.Post("/Pad/DrawingBoardUploadCpLocus", "s1", "username=ghost&locus=x"), kNullSuccess);
  EXPECT_EQ(s1.Post("/Pad/DrawingBoardUploadCpLocus", "s1", "username=t1,t2&locus=x"), kNullSuccess);
  EXPECT_EQ(Queued(), V{});
  EXPECT_EQ(s1.Post("/Pad/DrawingBoardUploadCpLocus", "s1", "username=T1&locus=x"), kNullSuccess);
  EXPECT_EQ(Queued(), V{"T1:stu_hb_upload_ok_locus"});
}

}  // namespace
