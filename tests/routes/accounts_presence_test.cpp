// Presence: the poll keeps an account online, the sweep takes the silent ones
// offline.
#include "routes/accounts_fixture.h"
#include "routes/classroom/queue_presence.h"

using namespace mervane;

namespace {

class Presence : public AccountsFixture {
 protected:
  std::string Online() {
    return Text("SELECT group_concat(FUserId, ',') FROM (SELECT FUserId FROM User_Pad WHERE FIsOnline<>0 ORDER BY rowid)");
  }
};

}  // namespace

TEST_F(Presence, SweepTakesOfflineTheSilentAndTheUnregistered) {
  server.Db.Exec("UPDATE User_Pad SET FIsOnline=1, FLastLoginDate='2001-01-01 00:00:00'");
  const uint32_t now = TickCount();
  server.Peers.RegisterPeer(&conn, u"s1", u"student")->LastSeen = now - 10500;  // silent too long
  server.Peers.RegisterPeer(&conn, u"s2", u"student")->LastSeen = now - 2000;
  server.Peers.RegisterPeer(&conn, u"s3", u"student")->LastSeen = now - 9000;
  // t1 is online in the database but holds no slot (a refused second login).
  SweepPresence(server);
  EXPECT_EQ(Online(), "s2,s3");
  EXPECT_EQ(server.Peers.FindPeerByUser(u"s1"), nullptr);
  EXPECT_NE(server.Peers.FindPeerByUser(u"s2"), nullptr);
  EXPECT_EQ(Text("SELECT COUNT(*) FROM User_Pad WHERE FLastLoginDate='2001-01-01 00:00:00'"), "2");
}

TEST_F(Presence, SweepRunsOnlyWhenTheLastOneIsTenSecondsOld) {
  server.Db.Exec("UPDATE User_Pad SET FIsOnline=1 WHERE FUserId='s1'");
  const uint32_t tick = 500000;
  server.LastSweepTick = tick - 10000;
  SweepPresenceIfDue(server, tick);
  EXPECT_EQ(Online(), "s1");
  EXPECT_EQ(server.LastSweepTick, tick - 10000);
  SweepPresenceIfDue(server, tick + 1);
  EXPECT_EQ(Online(), "");
  EXPECT_EQ(server.LastSweepTick, tick + 1);
  // The tick count wraps; the distance still counts.
  server.LastSweepTick = 0xFFFFF000u;
  server.Db.Exec("UPDATE User_Pad SET FIsOnline=1 WHERE FUserId='s1'");
  SweepPresenceIfDue(server, 0x1000u);
  EXPECT_EQ(Online(), "s1");
}

TEST_F(Presence, PollRegistersTheCallerAndStampsItOnline) {
  LogIn("s1", "student");
  server.LastSweepTick = TickCount();  // no sweep in this poll
  server.Db.Exec("UPDATE User_Pad SET FIsExam=1 WHERE FUserId='s1'");
  // A row without an id can never be completed; it must not hold up the queue.
  server.Db.Exec(
      "INSERT INTO Order_List (FID, FTargetUser, FOrderType, FPostDate) VALUES (NULL,'s1','a',NULL), "
      "('','s1','b',NULL), ('c3','S1','c',NULL), ('c4','s1','d','2020-05-06 07:08:09')");
  EXPECT_EQ(Call("/Pad/GetOrderList", "s1", ""),
            R"({"resultCode":"1","resultMsg":"2.0.1","resultTotal":1,"resultData":[{"FID":"c3","FPID":"",)"
            R"("FFromUser":"","FTargetUser":"S1","FOrderType":"c","FOrderContent":"","FPostDate":"1000/01/01 00:00:00"}]})");
  EXPECT_NE(server.Peers.FindPeerByUser(u"s1"), nullptr);
  EXPECT_EQ(Online(), "s1");
  EXPECT_EQ(Text("SELECT FIsExam FROM User_Pad WHERE FUserId='s1'"), "0");
}
