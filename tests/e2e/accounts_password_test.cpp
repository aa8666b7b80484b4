// Changing and resetting passwords over real sockets.
#include <gtest/gtest.h>

#include <string>

#include "e2e/harness.h"

using namespace e2e;

namespace {

std::string Stored(const ServerProcess& server, const std::string& id) {
  return QueryRows(server.DbPath(), "SELECT FPassword FROM User_Pad WHERE FUserId='" + id + "'")[0][0];
}
}  // namespace

TEST(AccountsPassword, ChangeThenLogInWithTheNewOne) {
  ServerProcess server;
  Client s1(server.Port());
  ASSERT_EQ(JsonMember(s1.Login("s1"), "resultCode"), "1");
  std::string before = Stored(server, "s1");
  EXPECT_EQ(JsonMember(s1.Post("/Sys/ChangePassword", "s1", "oldpw=654321&newpw=abc"), "resultMsg"),
            "amendment failure,original password is wrong");
  EXPECT_EQ(s1.Post("/Sys/ChangePassword", "s1", "oldpw=123456&newpw=n3w-Pass"), kNullSuccess);
  std::string after = Stored(server, "s1");
  EXPECT_EQ(after.rfind("$argon2id$", 0), 0u);
  EXPECT_NE(after, before);

  EXPECT_EQ(s1.Post("/Account/LoginOut", "s1", ""), kNullSuccess);
  EXPECT_EQ(JsonMember(s1.Login("s1"), "resultMsg"), "Wrong accout or password.");
  EXPECT_EQ(JsonMember(s1.Login("s1", "n3w-Pass"), "resultCode"), "1");
}

TEST(AccountsPassword, ResetGivesTheSettingToTheListedAccounts) {
  ServerProcess server(ServerOptions{true, {"--reset-password", "777001"}});
  Client t1(server.Port());
  ASSERT_EQ(JsonMember(t1.Login("t1"), "resultCode"), "1");
  std::string s3 = Stored(server, "s3");
  EXPECT_EQ(t1.Post("/Sys/ResetPassword", "t1", "ids=s1,s2"), kNullSuccess);
  EXPECT_EQ(Stored(server, "s1").rfind("$argon2id$", 0), 0u);
  EXPECT_EQ(Stored(server, "s3"), s3);
  for (const char* id : {"s1", "s2"}) {
    Client c(server.Port());
    EXPECT_EQ(JsonMember(c.Login(id), "resultMsg"), "Wrong accout or password.") << id;
    EXPECT_EQ(JsonMember(c.Login(id, "777001"), "resultCode"), "1") << id;
  }
}
