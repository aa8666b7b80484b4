#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "e2e/harness.h"

using namespace e2e;

TEST(PasswordHelpers, LoginsSurviveAHelperThatDies) {
  ServerProcess server;
  Client a(server.Port());
  ASSERT_EQ(JsonMember(a.Login("s1"), "resultCode"), "1");
  auto helpers = ChildProcesses(server.Pid());
  ASSERT_FALSE(helpers.empty()) << "password checks ran in the server process";
  for (int pid : helpers) kill(pid, SIGKILL);

  // The next checks start new helpers (or check in-process meanwhile).
  for (const char* id : {"s2", "s3", "s4"}) {
    Client c(server.Port());
    EXPECT_EQ(JsonMember(c.Login(id), "resultCode"), "1") << id;
  }
  Client wrong(server.Port());
  EXPECT_EQ(JsonMember(wrong.Login("s5", "654321"), "resultMsg"), "Wrong accout or password.");
  EXPECT_TRUE(server.Alive());
}

TEST(PasswordHelpers, HelpersEndWithTheServer) {
  ServerProcess server;
  Client a(server.Port());
  ASSERT_EQ(JsonMember(a.Login("s1"), "resultCode"), "1");
  auto helpers = ChildProcesses(server.Pid());
  ASSERT_FALSE(helpers.empty());
  EXPECT_EQ(server.Stop(SIGTERM), 0);
  for (int pid : helpers) EXPECT_NE(kill(pid, 0), 0) << "helper " << pid << " outlived the server";
}

TEST(PasswordHelpers, RequestsBehindAPasswordChangeWaitForIt) {
  ServerProcess server;
  Client s1(server.Port());
  ASSERT_EQ(JsonMember(s1.Login("s1"), "resultCode"), "1");
  s1.Send(Request("/Sys/ChangePassword", "s1", "oldpw=123456&newpw=fresh-9") +
          Request("/Pad/GetOnlineUserCount", "s1", "role=student") + Request("/Account/LoginOut", "s1", ""));
  Response change = s1.Read(), count = s1.Read(), out = s1.Read();
  EXPECT_EQ(JsonMember(change.Body, "resultCode"), "1") << change.Body;
  EXPECT_EQ(JsonMember(count.Body, "resultData"), "1") << count.Body;
  EXPECT_EQ(JsonMember(out.Body, "resultCode"), "1") << out.Body;
  Client again(server.Port());
  EXPECT_EQ(JsonMember(again.Login("s1", "fresh-9"), "resultCode"), "1");
  EXPECT_EQ(QueryInt(server.DbPath(), "SELECT count(*) FROM User_Pad WHERE FUserId='s1' AND FPassword LIKE '$argon2id$%'"), 1);
}

// A password hash that fails (memory refused) is answered like a request
// whose work failed; it does not end the server.
TEST(PasswordHelpers, AHashThatFailsIsAnsweredAndTheServerLives) {
  ServerProcess server;
  // A plain-text password is compared at once and then hashed: the hash is
  // the work that will fail. One this long is hashed in the server itself.
  const std::string password(5000, 'p');
  Exec(server.DbPath(), "UPDATE User_Pad SET FPassword='" + password + "' WHERE FUserId='s12'");
  Client warmup(server.Port());
  ASSERT_EQ(JsonMember(warmup.Login("s13"), "resultCode"), "1");  // the helper threads exist
  // Memory refused: the hash cannot have its megabytes.
  rlimit tight{8u << 20, RLIM_INFINITY}, old{};
  ASSERT_EQ(prlimit(server.Pid(), RLIMIT_DATA, &tight, &old), 0);
  Client c(server.Port());
  std::string answer = c.Login("s12", password);
  ASSERT_EQ(prlimit(server.Pid(), RLIMIT_DATA, &old, nullptr), 0);
  EXPECT_EQ(JsonMember(answer, "resultMsg"), "operation failure,database error") << answer << server.Log();
  ASSERT_TRUE(server.Alive()) << server.Log();
  EXPECT_EQ(QueryInt(server.DbPath(), "SELECT FIsOnline FROM User_Pad WHERE FUserId='s12'"), 0);
  Client again(server.Port());
  EXPECT_EQ(JsonMember(again.Login("s12", password), "resultCode"), "1");
  EXPECT_NE(QueryRows(server.DbPath(), "SELECT FPassword FROM User_Pad WHERE FUserId='s12'")[0][0], password);
}
