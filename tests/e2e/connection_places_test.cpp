// Places on a real server: each listener keeps its own count, one account
// cannot take a port's places, and a browser's idle connection goes whatever
// its session. Limits and idle times are set small by their settings.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "e2e/harness.h"

using namespace e2e;

namespace {

const std::string kPoll = "/Pad/GetOnlineUserCount";

std::string Answered(Client& c, const std::string& raw) {
  c.Send(raw);
  Response r = c.Read();
  return r.Ok ? JsonMember(r.Body, "resultCode") : "no answer";
}

}  // namespace

TEST(ConnectionPlaces, TheBrowsersListenerHasPlacesOfItsOwn) {
  const uint16_t webPort = FreePort();
  ServerProcess server(ServerOptions{true, {"--web-port", std::to_string(webPort), "--web-max-connections", "3"}});
  std::vector<std::unique_ptr<Client>> browsers;
  for (int i = 0; i < 3; ++i) {
    browsers.push_back(std::make_unique<Client>(webPort));
    ASSERT_EQ(Answered(*browsers.back(), WebRequest("/Exam/GetNowTime", "t1", "")), "1") << "browser " << i;
  }
  Client extra(webPort);
  ASSERT_TRUE(extra.Connected());
  EXPECT_TRUE(extra.WaitClosed()) << "a fourth browser got a place";

  // The tablets' port is not full for it.
  std::vector<std::unique_ptr<Client>> tablets;
  for (int i = 1; i <= 5; ++i) {
    tablets.push_back(std::make_unique<Client>(server.Port()));
    EXPECT_EQ(JsonMember(tablets.back()->Login("s" + std::to_string(i)), "resultCode"), "1") << "s" << i;
  }
  // A place given back is free again.
  browsers.front().reset();
  EXPECT_EQ(Answered(*tablets.front(), Request(kPoll, "s1", "")), "1");  // the close has been seen
  Client again(webPort);
  EXPECT_EQ(Answered(again, WebRequest("/Exam/GetNowTime", "t1", "")), "1");
}

// Past its limit an account's connection idle the longest is closed; when
// none is idle, the newcomer is, after its answer. Other accounts keep theirs.
TEST(ConnectionPlaces, AnAccountHoldsAtMostItsConnectionsOnAPort) {
  ServerProcess server(ServerOptions{true, {"--max-account-connections", "2"}});
  Client a(server.Port()), b(server.Port()), c(server.Port()), other(server.Port());
  ASSERT_EQ(JsonMember(a.Login("s1"), "resultCode"), "1");
  ASSERT_EQ(JsonMember(other.Login("s2"), "resultCode"), "1");
  ASSERT_EQ(Answered(b, Request(kPoll, "s1", "")), "1");
  ASSERT_EQ(Answered(c, Request(kPoll, "s1", "")), "1");
  EXPECT_TRUE(a.WaitClosed()) << "the third connection of s1 left the idlest open";
  EXPECT_EQ(Answered(b, Request(kPoll, "s1", "")), "1") << "a connection still in use was closed";

  // b and c are busy, each with half a request: the newcomer is the one to go.
  const std::string half = Request(kPoll, "s1", "");
  b.Send(half.substr(0, 10));
  c.Send(half.substr(0, 10));
  Client d(server.Port());
  EXPECT_EQ(Answered(d, Request(kPoll, "s1", "")), "1") << "the newcomer is answered first";
  EXPECT_TRUE(d.WaitClosed());
  b.Send(half.substr(10));
  c.Send(half.substr(10));
  EXPECT_EQ(JsonMember(b.Read().Body, "resultCode"), "1");
  EXPECT_EQ(JsonMember(c.Read().Body, "resultCode"), "1");
  EXPECT_EQ(Answered(other, Request(kPoll, "s2", "")), "1") << "another account lost its connection";

  // Requests that are not logged in count for no account.
  Client stranger(server.Port(), "127.0.0.2");
  EXPECT_EQ(stranger.Post(kPoll, "s1", ""), kNotLoggedIn);
  // Its answer came after the server counted it: b and c still serve.
  EXPECT_EQ(Answered(b, Request(kPoll, "s1", "")), "1");
  EXPECT_EQ(Answered(c, Request(kPoll, "s1", "")), "1");
}

// A browser's connection idle for web-idle-seconds is closed, signed in or
// not; a signed-in tablet's connection stays.
TEST(ConnectionPlaces, AnIdleBrowserConnectionIsClosedWhateverItsSession) {
  const uint16_t webPort = FreePort();
  ServerProcess server(ServerOptions{true, {"--web-port", std::to_string(webPort), "--web-idle-seconds", "1"}});
  Client tablet(server.Port());
  ASSERT_EQ(JsonMember(tablet.Login("s1"), "resultCode"), "1");
  struct Case {
    const char* Name;
    std::string Raw;
  } cases[] = {
      {"signed in", WebRequest("/Account/Login", "t1", "userid=t1&password=123456")},
      {"not signed in", WebRequest("/Exam/GetNowTime", "t1", "")},
  };
  for (const Case& k : cases) {
    Client browser(webPort);
    ASSERT_EQ(Answered(browser, k.Raw), "1") << k.Name;
    EXPECT_TRUE(browser.WaitClosed(std::chrono::seconds(10))) << k.Name;
  }
  EXPECT_TRUE(tablet.Silent(std::chrono::milliseconds(0))) << "the tablet's connection was closed";
  EXPECT_EQ(Answered(tablet, Request(kPoll, "s1", "")), "1");
}
