// The watchdog against a real network: `mervane serve --network auto` runs in a
// network namespace of its own whose only link (one end of a veth pair) the
// test takes up and down. The host reaches the server through the pair; the
// namespace's loopback (which never counts as network) shows what happens
// inside while the link is down.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <set>
#include <thread>

#include "e2e/service_netns_fixture.h"

using namespace e2e;
using namespace e2e::netns;

namespace {

TEST_F(NetnsTest, ServerFollowsTheLinkUpAndDown) {
  StartServer();
  ASSERT_TRUE(WaitForLog("Service started", 1, 10s)) << Log();

  // Link down: the namespace has only its loopback, which is no network.
  std::this_thread::sleep_for(3 * kWatchdogMs);  // a few watchdog rounds
  EXPECT_EQ(Count(Log(), "listening on"), 0u) << Log();
  EXPECT_EQ(Count(Log(), "waiting for the network"), 1u) << "said once, while it waits\n" << Log();
  {
    auto probe = InsideClient();
    ASSERT_TRUE(probe);
    EXPECT_FALSE(probe->Connected()) << "nothing listens while the link is down";
  }

  // Up: a server within about two seconds (some slack for a busy machine).
  SetLink(true);
  auto host = HostClientWhenServing(5s);
  ASSERT_TRUE(host) << "no server after the link came up\n" << Log();
  auto in1 = InsideClient(), in2 = InsideClient();
  ASSERT_TRUE(in1 && in1->Connected());
  ASSERT_TRUE(in2 && in2->Connected());
  EXPECT_TRUE(Answers(*in1));
  EXPECT_TRUE(Answers(*in2));

  // Down with clients connected: every connection is closed and nothing listens.
  SetLink(false);
  EXPECT_TRUE(in1->WaitClosed(5s));
  EXPECT_TRUE(in2->WaitClosed(5s));
  EXPECT_TRUE(WaitForLog("server stopped and destroyed", 1, 5s)) << Log();
  {
    auto probe = InsideClient();
    ASSERT_TRUE(probe);
    EXPECT_FALSE(probe->Connected());
  }

  // While down: flags raised behind the server's back, files left in the folder.
  Exec(db_, "UPDATE User_Pad SET FIsOnline=1, FIsLocked=1, FIsExam=1, FIsBlackScreen=1, FIsSync=1");
  std::ofstream(work_ + "/left-over.txt") << "x";
  fs::create_directories(work_ + "/sub/deeper");
  std::ofstream(work_ + "/sub/deeper/file.bin") << "x";

  // Up again: a fresh server, with an emptied folder and reset flags.
  SetLink(true);
  auto again = HostClientWhenServing(5s);
  ASSERT_TRUE(again) << "no server after the link came back\n" << Log();
  EXPECT_EQ(Count(Log(), "server built"), 2u) << Log();
  EXPECT_EQ(QueryInt(db_, "SELECT SUM(FIsOnline+FIsLocked+FIsExam+FIsBlackScreen+FIsSync) FROM User_Pad"), 0);
  std::set<std::string> left;
  for (auto& e : fs::directory_iterator(work_)) left.insert(e.path().filename().string());
  EXPECT_EQ(left, std::set<std::string>{".mervane-work"});

  // The host's connection to the first server is gone for good: the next
  // request on it meets a closed or reset connection, not an answer.
  host->Send(Request("/Exam/GetNowTime", "s1", ""));
  EXPECT_TRUE(host->WaitClosed(10s));

  ASSERT_EQ(kill(server_, SIGTERM), 0);
  EXPECT_EQ(WaitExit(server_, 5s), 0);
  server_ = -1;
  EXPECT_NE(Log().find("Service stopped"), std::string::npos);
}

}  // namespace
