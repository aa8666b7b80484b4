// A changed password ends the sessions that were opened with the old one,
// whether it is changed over the wire or by `mervane user passwd`.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "e2e/harness.h"

using namespace e2e;

namespace {

std::string Poll(Client& c, const std::string& id) { return c.Post("/Pad/GetOrderList", id, ""); }

// Polls until the session is refused; false if it still works after 10 s.
bool WaitNotLoggedIn(Client& c, const std::string& id) {
  for (int i = 0; i < 100; ++i) {
    if (Poll(c, id) == kNotLoggedIn) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

int64_t Online(const ServerProcess& server, const std::string& id) {
  return QueryInt(server.DbPath(), "SELECT FIsOnline FROM User_Pad WHERE FUserId='" + id + "'");
}

}  // namespace

TEST(PasswordSessions, ResetEndsTheListedAccountsSessionsButTheCallers) {
  ServerProcess server(ServerOptions{true, {"--reset-password", "777001"}});
  Client t1(server.Port()), s1(server.Port()), s2(server.Port());
  ASSERT_EQ(JsonMember(t1.Login("t1"), "resultCode"), "1");
  ASSERT_EQ(JsonMember(s1.Login("s1"), "resultCode"), "1");
  ASSERT_EQ(JsonMember(s2.Login("s2"), "resultCode"), "1");
  ASSERT_EQ(Poll(s1, "s1"), kEmptyPoll);

  EXPECT_EQ(t1.Post("/Sys/ResetPassword", "t1", "ids=S1,t1"), kNullSuccess);
  EXPECT_EQ(Poll(s1, "s1"), kNotLoggedIn);
  EXPECT_EQ(Online(server, "s1"), 0);
  EXPECT_EQ(QueryInt(server.DbPath(), "SELECT COUNT(*) FROM User_Session WHERE FUserId='s1'"), 0);
  // The caller reset its own password too, and goes on; s2 was not listed.
  EXPECT_EQ(JsonMember(Poll(t1, "t1"), "resultCode"), "1");
  EXPECT_EQ(Poll(s2, "s2"), kEmptyPoll);

  // The tablet logs in again at once with the new password.
  Client again(server.Port());
  EXPECT_EQ(JsonMember(again.Login("s1", "123456"), "resultMsg"), "Wrong accout or password.");
  EXPECT_EQ(JsonMember(again.Login("s1", "777001"), "resultCode"), "1");
  EXPECT_EQ(Poll(again, "s1"), kEmptyPoll);
}

TEST(PasswordSessions, ChangingOnesOwnPasswordKeepsOnesOwnSession) {
  ServerProcess server;
  Client s1(server.Port());
  ASSERT_EQ(JsonMember(s1.Login("s1"), "resultCode"), "1");
  EXPECT_EQ(s1.Post("/Sys/ChangePassword", "s1", "oldpw=123456&newpw=fresh-1"), kNullSuccess);
  EXPECT_EQ(Poll(s1, "s1"), kEmptyPoll);
  EXPECT_EQ(Online(server, "s1"), 1);
}

TEST(PasswordSessions, ARunningServerNoticesTheCommandWithinSeconds) {
  ServerProcess server;
  Client s1(server.Port()), s2(server.Port());
  ASSERT_EQ(JsonMember(s1.Login("s1"), "resultCode"), "1");
  ASSERT_EQ(JsonMember(s2.Login("s2"), "resultCode"), "1");
  ASSERT_EQ(Poll(s1, "s1"), kEmptyPoll);

  std::string out;
  ASSERT_EQ(RunMervane({"user", "passwd", "S1", "--password", "by-admin", "--db", server.DbPath()}, &out), 0) << out;
  EXPECT_TRUE(WaitNotLoggedIn(s1, "s1"));
  EXPECT_EQ(Poll(s2, "s2"), kEmptyPoll);
  // Taken offline with the session, so the new password logs in at once.
  Client again(server.Port());
  EXPECT_EQ(JsonMember(again.Login("s1", "by-admin"), "resultCode"), "1");
  EXPECT_EQ(Poll(again, "s1"), kEmptyPoll);
}

TEST(PasswordSessions, ARunningServerNoticesARemovedAccountWithinSeconds) {
  ServerProcess server;
  Client s5(server.Port());
  ASSERT_EQ(JsonMember(s5.Login("s5"), "resultCode"), "1");
  ASSERT_EQ(Poll(s5, "s5"), kEmptyPoll);
  std::string out;
  ASSERT_EQ(RunMervane({"user", "remove", "s5", "--db", server.DbPath()}, &out), 0) << out;
  EXPECT_TRUE(WaitNotLoggedIn(s5, "s5"));
}
