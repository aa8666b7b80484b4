#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "e2e/harness.h"

using namespace e2e;

namespace {
// Child processes of pid, from /proc.
std::vector<int> Children(int pid) {
  std::vector<int> out;
  for (auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
    std::ifstream f(task.path() / "children");
    int child;
    while (f >> child) out.push_back(child);
  }
  return out;
}
}  // namespace

TEST(PasswordHelpers, LoginsSurviveAHelperThatDies) {
  ServerProcess server;
  Client a(server.Port());
  ASSERT_EQ(JsonMember(a.Login("s1"), "resultCode"), "1");
  auto helpers = Children(server.Pid());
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
  auto helpers = Children(server.Pid());
  ASSERT_FALSE(helpers.empty());
  EXPECT_EQ(server.Stop(SIGTERM), 0);
  for (int pid : helpers) EXPECT_NE(kill(pid, 0), 0) << "helper " << pid << " outlived the server";
}
