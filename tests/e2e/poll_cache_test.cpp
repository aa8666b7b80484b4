// The poll skips work it knows to be unneeded; these check it never skips a command.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "e2e/harness.h"

using namespace e2e;

namespace {

std::string PolledKind(Client& c, const std::string& id) {
  ParsedJson j = ParseJson(c.Post("/Pad/GetOrderList", id, ""));
  if (!j.Ok || !j.Root["resultData"].isArray() || j.Root["resultData"].empty()) return "";
  return j.Root["resultData"][0]["FOrderType"].asString();
}
}  // namespace

TEST(PollCache, CommandsQueuedAfterAnEmptyPollArrive) {
  ServerProcess server;
  Client t1(server.Port()), s1(server.Port());
  ASSERT_EQ(JsonMember(t1.Login("t1"), "resultCode"), "1");
  ASSERT_EQ(JsonMember(s1.Login("s1"), "resultCode"), "1");
  for (int i = 0; i < 3; ++i) ASSERT_EQ(s1.Post("/Pad/GetOrderList", "s1", ""), kEmptyPoll);
  // Addressed in another letter case: the queue matches ids as the database does.
  ASSERT_EQ(JsonMember(t1.Post("/Pad/SetIsLocked", "t1", "userlist=S1&islock=true"), "resultCode"), "1");
  EXPECT_EQ(PolledKind(s1, "s1"), "lock_stu");
}

TEST(PollCache, RowsAddedByAnotherProgramArriveWithinASweep) {
  ServerProcess server(ServerOptions{true, {"--test-presence-timeout-ms", "1000"}});
  Client s1(server.Port());
  ASSERT_EQ(JsonMember(s1.Login("s1"), "resultCode"), "1");
  ASSERT_EQ(s1.Post("/Pad/GetOrderList", "s1", ""), kEmptyPoll);
  Exec(server.DbPath(),
       "INSERT INTO Order_List VALUES ('by-hand','','t1','s1','sync_stu','','2026-01-01 00:00:00')");
  std::string kind;
  for (int i = 0; i < 300 && kind.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    kind = PolledKind(s1, "s1");
  }
  EXPECT_EQ(kind, "sync_stu");
}
