// The command queue over real sockets: the poll, completion, questions, the
// PC's commands and presence.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "e2e/harness.h"

using namespace e2e;

namespace {

// The one command of a poll answer.
struct Polled {
  std::string Body;
  Json::Value Command;
};
Polled Poll(Client& c, const std::string& id) {
  Polled p;
  p.Body = c.Post("/Pad/GetOrderList", id, "");
  ParsedJson j = ParseJson(p.Body);
  EXPECT_TRUE(j.Ok) << p.Body;
  if (j.Ok && j.Root["resultData"].isArray() && j.Root["resultData"].size() == 1) p.Command = j.Root["resultData"][0];
  return p;
}

class Queue : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(JsonMember(t1.Login("t1"), "resultCode"), "1");
    ASSERT_EQ(JsonMember(s1.Login("s1"), "resultCode"), "1");
    Exec(server.DbPath(), "DELETE FROM Order_List");
  }
  std::string Qa(Client& c, const std::string& from, const std::string& json) {
    return c.Post("/Pad/QA", from, "data=" + json);
  }
  ServerProcess server;
  Client t1{server.Port()}, s1{server.Port()};
};

}  // namespace

TEST_F(Queue, OldestCommandFirstUntilCompleted) {
  EXPECT_EQ(s1.Post("/Pad/GetOrderList", "s1", ""), kEmptyPoll);
  ASSERT_EQ(Qa(t1, "t1", R"([{"userid":"s1","type":"lock_stu","msg":""}])"), kNullSuccess);
  ASSERT_EQ(Qa(t1, "t1", R"([{"userid":"s1","type":"unlock_stu","msg":""}])"), kNullSuccess);

  Polled a = Poll(s1, "s1"), again = Poll(s1, "s1");
  EXPECT_EQ(a.Command["FOrderType"].asString(), "lock_stu");
  EXPECT_EQ(again.Body, a.Body);
  EXPECT_EQ(JsonMember(a.Body, "resultTotal"), "1");
  // Members in their order; the date in the slash pattern.
  EXPECT_EQ(a.Command.getMemberNames().size(), 7u);
  EXPECT_NE(a.Body.find(R"(","FFromUser":"t1","FTargetUser":"s1","FOrderType":"lock_stu","FOrderContent":"","FPostDate":")"),
            std::string::npos)
      << a.Body;
  EXPECT_EQ(a.Command["FPostDate"].asString().substr(4, 1), "/");

  EXPECT_EQ(s1.Post("/Pad/OrderComplete", "s1", "fid=" + a.Command["FID"].asString()), kNullSuccess);
  EXPECT_EQ(Poll(s1, "s1").Command["FOrderType"].asString(), "unlock_stu");
  EXPECT_EQ(s1.Post("/Pad/OrderComplete", "s1", "fid=" + Poll(s1, "s1").Command["FID"].asString()), kNullSuccess);
  EXPECT_EQ(s1.Post("/Pad/GetOrderList", "s1", ""), kEmptyPoll);
}

TEST_F(Queue, StudentCompletesOnlyItsOwnCommands) {
  ASSERT_EQ(Qa(t1, "t1", R"([{"fid":"c-s1","userid":"s1","type":"x"},{"fid":"c-t1","userid":"t1","type":"y"},)"
                         R"({"fid":"c-s2","userid":"s2","type":"z"}])"),
            kNullSuccess);
  EXPECT_EQ(s1.Post("/Pad/OrderComplete", "s1", "fid=c-s1,c-t1,c-s2,nothing"), kNullSuccess);
  EXPECT_EQ(QueryInt(server.DbPath(), "SELECT COUNT(*) FROM Order_List WHERE FID='c-s1'"), 0);
  EXPECT_EQ(QueryInt(server.DbPath(), "SELECT COUNT(*) FROM Order_List"), 2);
  // Staff may clear anyone's; an empty list deletes nothing.
  EXPECT_EQ(t1.Post("/Pad/OrderComplete", "t1", "fid="), kNullSuccess);
  EXPECT_EQ(QueryInt(server.DbPath(), "SELECT COUNT(*) FROM Order_List"), 2);
  EXPECT_EQ(t1.Post("/Pad/OrderComplete", "t1", "fid=c-t1,c-s2"), kNullSuccess);
  EXPECT_EQ(QueryInt(server.DbPath(), "SELECT COUNT(*) FROM Order_List"), 0);
}

TEST_F(Queue, ContentIsEscapedSoTheAnswerStaysJson) {
  Client pc(server.Port());
  ASSERT_EQ(JsonMember(pc.Login("PC01"), "resultCode"), "1");
  ASSERT_EQ(t1.Post("/Pad/PostPcCommand", "t1", "pctype=run&pccontents=a\"b\\c\td"), kNullSuccess);
  Polled p = Poll(pc, "PC01");
  EXPECT_NE(p.Body.find(R"("FOrderContent":"a\"b\\c\td")"), std::string::npos) << p.Body;
  EXPECT_EQ(p.Command["FOrderContent"].asString(), "a\"b\\c\td");
}

TEST_F(Queue, QuestionsAreCarriedUrlEncoded) {
  ASSERT_EQ(Qa(s1, "s1", R"([{"userid":"t1","type":"question","msg":"hi there"}])"), kNullSuccess);
  // A message holding "=" is carried whole.
  ASSERT_EQ(Qa(s1, "s1", R"([{"pid":"q0","userid":"t1","type":"question","msg":"1+1=2"}])"), kNullSuccess);
  auto rows = QueryRows(server.DbPath(),
                        "SELECT FID, FPID, FFromUser, FTargetUser, FOrderType, FOrderContent FROM Order_List ORDER BY rowid");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0][0].size(), 36u);
  EXPECT_EQ((std::vector<std::string>(rows[0].begin() + 1, rows[0].end())),
            (std::vector<std::string>{"", "s1", "t1", "question", "hi+there"}));
  EXPECT_EQ((std::vector<std::string>(rows[1].begin() + 1, rows[1].end())),
            (std::vector<std::string>{"q0", "s1", "t1", "question", "1%2B1%3D2"}));
  // A URL-encoded request is decoded before it is read.
  ASSERT_EQ(s1.Post("/Pad/QA", "s1", "data=%5B%7B%22userid%22%3A%22t1%22%2C%22type%22%3A%22q%22%7D%5D", "NET: AND"),
            kNullSuccess);
  EXPECT_EQ(QueryInt(server.DbPath(), "SELECT COUNT(*) FROM Order_List WHERE FOrderType='q'"), 1);
}

TEST_F(Queue, BadQuestionsAreRefusedAndQueueNothing) {
  const char* bodies[] = {"data=Response_QA",
                          "data=",
                          "nodata",
                          "data=[{\"userid\":\"t1\"",
                          "data={\"userid\":\"t1\"}",
                          "data=[]",
                          "data=[1]",
                          "data=[{\"userid\":\"t1\",\"type\":\"q\"},{\"userid\":5}]",
                          "data=[{\"userid\":\"t1\"}] extra"};
  for (const char* body : bodies) EXPECT_EQ(s1.Post("/Pad/QA", "s1", body), kInvalidParameter) << body;
  EXPECT_EQ(QueryInt(server.DbPath(), "SELECT COUNT(*) FROM Order_List"), 0);
}

TEST_F(Queue, PcCommandsGoToThePc) {
  EXPECT_EQ(t1.Post("/Pad/PostPcCommand", "t1", "pctype=open_file&pccontents=c%3A%5Cx", "NET: AND"), kNullSuccess);
  EXPECT_EQ(t1.Post("/Pad/PostPcCommand", "t1", "pctype=&pccontents=x"), kInvalidParameter);
  EXPECT_EQ(t1.Post("/Pad/PostPcCommand", "t1", ""), kInvalidParameter);
  auto rows = QueryRows(server.DbPath(), "SELECT FFromUser, FTargetUser, FOrderType, FOrderContent FROM Order_List");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0], (std::vector<std::string>{"t1", "PC01", "open_file", "c:\\x"}));
}

TEST_F(Queue, RosterCountsAndListsWithoutPasswords) {
  EXPECT_EQ(t1.Post("/Pad/GetOnlineUserCount", "t1", "role=teacher"),
            R"({"resultCode":"1","resultMsg":"2.0.1","resultTotal":1,"resultData":1})");
  EXPECT_EQ(t1.Post("/Pad/GetOnlineUserCount", "t1", ""),
            R"({"resultCode":"1","resultMsg":"2.0.1","resultTotal":1,"resultData":1})");
  EXPECT_EQ(t1.Post("/Pad/GetOnlineUser", "t1", "role=student"),
            R"({"resultCode":"1","resultMsg":"2.0.1","resultTotal":1,"resultData":[{"FUserId":"s1","FPassword":"",)"
            R"("FUserName":"Student 1","FRole":"student","FRemark":"","FIsLocked":0,"FIsExam":0,"FIsBlackScreen":0,)"
            R"("FIsSync":0}]})");
  EXPECT_EQ(t1.Post("/Pad/GetOnlineUser", "t1", "role=pc"),
            R"({"resultCode":"1","resultMsg":"2.0.1","resultTotal":0,"resultData":[]})");
}

// Presence on short intervals: these wait for a sweep's effect instead of
// sleeping through the real ten seconds.
int Online(const ServerProcess& server, const std::string& id) {
  return QueryInt(server.DbPath(), "SELECT FIsOnline FROM User_Pad WHERE FUserId='" + id + "'");
}
// Waits until id is offline; false when it never goes.
bool WaitOffline(const ServerProcess& server, const std::string& id) {
  for (int i = 0; i < 400; ++i) {
    if (Online(server, id) == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

TEST(PresenceSweep, AccountsThatStopPollingGoOffline) {
  ServerProcess server(ServerOptions{true, {"--test-presence-timeout-ms", "1000"}});
  Client t1(server.Port()), s1(server.Port());
  ASSERT_EQ(JsonMember(t1.Login("t1"), "resultCode"), "1");
  ASSERT_EQ(JsonMember(s1.Login("s1"), "resultCode"), "1");
  // Nobody polls after this: the server's own timer must take both offline.
  Poll(s1, "s1");
  EXPECT_EQ(Online(server, "s1"), 1);
  EXPECT_TRUE(WaitOffline(server, "s1"));
  EXPECT_EQ(Online(server, "t1"), 0);
  // Offline is not logged out: the next poll brings it back.
  Poll(s1, "s1");
  EXPECT_EQ(Online(server, "s1"), 1);
}

// A sweep leaves online an account that polled within the timeout. s2 is
// online in the table only: the first sweep takes it offline, which shows
// that one ran (every 100 ms, well inside the ten seconds of s1's poll).
TEST(PresenceSweep, ASweepKeepsAnAccountThatPolledWithinTheTimeout) {
  ServerProcess server(ServerOptions{true, {"--test-presence-sweep-ms", "100"}});
  Client s1(server.Port());
  ASSERT_EQ(JsonMember(s1.Login("s1"), "resultCode"), "1");
  Poll(s1, "s1");
  Exec(server.DbPath(), "UPDATE User_Pad SET FIsOnline=1 WHERE FUserId='s2'");
  ASSERT_TRUE(WaitOffline(server, "s2")) << "no sweep ran";
  EXPECT_EQ(Online(server, "s1"), 1);
}
