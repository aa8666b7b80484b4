#include <gtest/gtest.h>

#include "e2e/harness.h"

using namespace e2e;

TEST(Framing, NowTimeAnswersOnce) {
  ServerProcess server;
  Client c(server.Port());
  ASSERT_TRUE(c.Connected());
  c.Send(Request("/Exam/GetNowTime", "s1", ""));
  Response r = c.Read();
  ASSERT_TRUE(r.Ok) << server.Log();
  EXPECT_EQ(r.Head.rfind("HTTP/1.1 200 OK\r\nContent-Length: ", 0), 0u);
  EXPECT_TRUE(ParseJson(r.Body).Ok) << r.Body;
  EXPECT_EQ(JsonMember(r.Body, "resultData").size(), 19u) << r.Body;
  EXPECT_TRUE(c.Silent());
}
