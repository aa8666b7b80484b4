// Browser sessions of their own: a sign-in on the web port gives an HttpOnly
// cookie, every API request but the open ones must carry its account's, and
// sessions of one port are never honoured on the other.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <regex>
#include <string>
#include <thread>

#include "e2e/harness.h"

using namespace e2e;

namespace {

const std::string kAlready = Failure("You are already online,can't login again.");

class WebSession : public ::testing::Test {
 public:
  Response WebOn(Client& c, const std::string& path, const std::string& user, const std::string& body = "",
                 const std::string& cookie = "-") {
    c.Send(WithCookie(WebRequest(path, user, body), cookie == "-" ? c.Cookie : cookie));
    return c.Read();
  }
  Response SignIn(Client& c, const std::string& id, const std::string& password = "123456") {
    return WebOn(c, "/Account/Login", id, "userid=" + id + "&password=" + password);
  }
  std::string WebPoll(Client& c, const std::string& id) { return WebOn(c, "/Pad/GetOrderList", id).Body; }
  std::string CookieName() const { return "mervane_" + std::to_string(webPort); }

  uint16_t webPort = FreePort();
  ServerProcess server{ServerOptions{true, {"--web-port", std::to_string(webPort), "--reset-password", "777001"}}};
};

// Polls until the call answers "not logged in"; false if it still works after 10 s.
bool BecomesNotLoggedIn(const std::function<std::string()>& call) {
  for (int i = 0; i < 100; ++i) {
    if (call() == kNotLoggedIn) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

}  // namespace

TEST_F(WebSession, ASignInSetsAStrictHttpOnlySessionCookieAndStoresOnlyItsHash) {
  Client web(webPort), again(webPort);
  Response login = SignIn(web, "t1");
  ASSERT_EQ(JsonMember(login.Body, "resultCode"), "1") << login.Body;
  // The envelope is the tablets' own.
  EXPECT_EQ(login.Body.rfind(R"({"resultCode":"1","resultMsg":"2.0.1","resultTotal":1,"resultData":{"FID":1,"FUserId":"t1",)", 0),
            0u)
      << login.Body;
  std::smatch m;
  ASSERT_TRUE(std::regex_search(login.Head, m,
                                std::regex("\r\nSet-Cookie: " + CookieName() +
                                           "=([A-Za-z0-9_-]{43}); HttpOnly; SameSite=Strict; Path=/\r\n")))
      << login.Head;
  const std::string token = m[1];
  EXPECT_TRUE(HasHeader(login, "Cache-Control: no-store")) << login.Head;

  auto rows = QueryRows(server.DbPath(), "SELECT FKind, FCookieHash, FAddress FROM User_Session WHERE FUserId='t1'");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][0], "1");
  EXPECT_TRUE(std::regex_match(rows[0][1], std::regex("[0-9a-f]{64}"))) << rows[0][1];
  EXPECT_EQ(rows[0][1].find(token), std::string::npos);
  EXPECT_EQ(rows[0][2], "127.0.0.1");

  // Each sign-in draws a new one; the one it replaces is dead at once.
  Response second = SignIn(again, "t1");
  ASSERT_EQ(JsonMember(second.Body, "resultCode"), "1") << second.Body;
  EXPECT_NE(again.Cookie, web.Cookie);
  EXPECT_EQ(WebPoll(web, "t1"), kNotLoggedIn);
  EXPECT_EQ(JsonMember(WebPoll(again, "t1"), "resultCode"), "1");
}

// Behind one proxy or NAT every browser has the same address: the cookie,
// and its account, are what tell them apart.
TEST_F(WebSession, EveryApiRouteButTheOpenOnesNeedsTheCookieOfItsOwnAccount) {
  Client teacher(webPort), student(webPort), other(webPort);
  ASSERT_EQ(JsonMember(SignIn(teacher, "t1").Body, "resultCode"), "1");
  ASSERT_EQ(JsonMember(SignIn(student, "s1").Body, "resultCode"), "1");
  const std::string t1 = teacher.Cookie;
  const std::string t1Value = t1.substr(t1.find('=') + 1);
  struct Case {
    const char* What;
    std::string Cookie;
    const char* User;
    bool Answered;
  } cases[] = {
      {"no cookie", "", "t1", false},
      {"a made-up cookie", CookieName() + "=" + std::string(43, 'A'), "t1", false},
      {"the student's cookie", student.Cookie, "t1", false},
      {"t1's cookie under another port's name", "mervane_1=" + t1Value, "t1", false},
      {"t1's cookie for another account", t1, "s1", false},
      {"t1's cookie", t1, "t1", true},
      {"t1's cookie among others", "a=b; " + t1 + "; c=\"d\"", "t1", true},
      {"t1's cookie after a stale one of the same name", CookieName() + "=stale; " + t1, "t1", true},
  };
  for (const Case& c : cases) {
    std::string body = WebOn(other, "/Exam/GetExamRecord", c.User, "kind=0", c.Cookie).Body;
    if (c.Answered) {
      EXPECT_EQ(JsonMember(body, "resultCode"), "1") << c.What << ": " << body;
    } else {
      EXPECT_EQ(body, kNotLoggedIn) << c.What;
    }
  }
  // The open routes need none.
  EXPECT_EQ(JsonMember(WebOn(other, "/Exam/GetNowTime", "", "", "").Body, "resultCode"), "1");
  EXPECT_EQ(JsonMember(WebOn(other, "/Account/Login", "s2", "userid=s2&password=123456", "").Body, "resultCode"), "1");
}

TEST_F(WebSession, SessionMeNamesTheCookiesAccountWhateverUseridSays) {
  Exec(server.DbPath(), "UPDATE User_Pad SET FIsLocked=1 WHERE FUserId='s1'");
  Client web(webPort), stranger(webPort);
  ASSERT_EQ(JsonMember(SignIn(web, "s1").Body, "resultCode"), "1");
  const std::string me =
      R"({"resultCode":"1","resultMsg":"2.0.1","resultTotal":1,"resultData":{"FUserId":"s1","FUserName":"Student 1",)"
      R"("FRole":"student","FIsLocked":1,"FIsBlackScreen":0,"FIsSync":0}})";
  EXPECT_EQ(WebOn(web, "/Session/Me", "").Body, me);
  EXPECT_EQ(WebOn(web, "/Session/Me", "t1").Body, me);
  EXPECT_EQ(WebOn(stranger, "/Session/Me", "s1").Body, kNotLoggedIn);
  // A web-only route: the tablets' port does not know it.
  Client tablet(server.Port());
  tablet.Send(Request("/Session/Me", "s1", ""));
  EXPECT_EQ(NextAfterMarker(tablet).Body, kMarkerAnswer) << "the tablets' port answered it";
}

TEST_F(WebSession, ASessionIsHonouredOnlyOnThePortItWasMadeOn) {
  Client tablet(server.Port()), web(webPort), studentWeb(webPort), studentTablet(server.Port());
  // A tablet's session, asked for from the same address on the web port.
  ASSERT_EQ(JsonMember(tablet.Login("t1"), "resultCode"), "1");
  EXPECT_EQ(WebOn(web, "/Exam/GetExamRecord", "t1", "kind=0").Body, kNotLoggedIn);
  EXPECT_EQ(JsonMember(tablet.Post("/Exam/GetExamRecord", "t1", "kind=0"), "resultCode"), "1");
  // A browser's session, asked for on port 8060.
  ASSERT_EQ(JsonMember(SignIn(studentWeb, "s1").Body, "resultCode"), "1");
  EXPECT_EQ(studentTablet.Post("/Pad/GetOrderList", "s1", ""), kNotLoggedIn);
  EXPECT_EQ(JsonMember(WebPoll(studentWeb, "s1"), "resultCode"), "1");

  // "Already online" counts within a kind: the tablet's t1 does not keep its
  // browser out, nor s1's browser its tablet; a second tablet stays out.
  ASSERT_EQ(JsonMember(tablet.Post("/Pad/GetOrderList", "t1", ""), "resultCode"), "1");
  EXPECT_EQ(JsonMember(SignIn(web, "t1").Body, "resultCode"), "1");
  EXPECT_EQ(JsonMember(studentTablet.Login("s1"), "resultCode"), "1");
  Client secondTablet(server.Port(), "127.0.0.2");
  EXPECT_EQ(secondTablet.Login("t1"), kAlready);
  EXPECT_EQ(QueryInt(server.DbPath(), "SELECT COUNT(*) FROM User_Session WHERE FUserId IN ('t1','s1')"), 4);
  // Both of t1's sessions work side by side.
  EXPECT_EQ(JsonMember(tablet.Post("/Exam/GetExamRecord", "t1", "kind=0"), "resultCode"), "1");
  EXPECT_EQ(JsonMember(WebOn(web, "/Exam/GetExamRecord", "t1", "kind=0").Body, "resultCode"), "1");
}

TEST_F(WebSession, SigningInAgainFromTheSameAddressReplacesTheBrowsersSession) {
  Client first(webPort), second(webPort), elsewhere(webPort, "127.0.0.2");
  ASSERT_EQ(JsonMember(SignIn(first, "s1").Body, "resultCode"), "1");
  ASSERT_EQ(JsonMember(WebPoll(first, "s1"), "resultCode"), "1");
  // The tab was closed and the page opened again: no "already online".
  ASSERT_EQ(JsonMember(SignIn(second, "s1").Body, "resultCode"), "1");
  EXPECT_EQ(WebPoll(first, "s1"), kNotLoggedIn);
  EXPECT_EQ(JsonMember(WebPoll(second, "s1"), "resultCode"), "1");
  // A browser elsewhere while this one is in use is still kept out.
  EXPECT_EQ(SignIn(elsewhere, "s1").Body, kAlready);
  EXPECT_EQ(JsonMember(WebPoll(second, "s1"), "resultCode"), "1");
}

TEST_F(WebSession, TheCookieOutlivesARestartOfTheServer) {
  Client web(webPort);
  ASSERT_EQ(JsonMember(SignIn(web, "t1").Body, "resultCode"), "1");
  const std::string cookie = web.Cookie;
  server.Restart();
  Client after(webPort), without(webPort);
  EXPECT_EQ(JsonMember(WebOn(after, "/Exam/GetExamRecord", "t1", "kind=0", cookie).Body, "resultCode"), "1");
  EXPECT_EQ(WebOn(without, "/Exam/GetExamRecord", "t1", "kind=0", "").Body, kNotLoggedIn);
}

// What ends s1's sessions, and which of the two (browser, tablet) it ends.
TEST_F(WebSession, SignOutResetsPasswordChangesAndRemovalRevokeAtOnce) {
  struct Case {
    const char* What;
    std::function<void(WebSession&, Client& web, Client& tablet)> Act;
    bool BrowserLives, TabletLives;
  } cases[] = {
      {"the browser signs out",
       [](WebSession& t, Client& web, Client&) {
         Response r = t.WebOn(web, "/Account/LoginOut", "s1");
         EXPECT_EQ(r.Body, kNullSuccess);
         EXPECT_TRUE(HasHeader(r, "Set-Cookie: " + t.CookieName() + "=; HttpOnly; SameSite=Strict; Path=/; Max-Age=0"))
             << r.Head;
       },
       false, true},
      {"the tablet signs out",
       [](WebSession&, Client&, Client& tablet) { EXPECT_EQ(tablet.Post("/Account/LoginOut", "s1", ""), kNullSuccess); },
       true, false},
      {"a teacher resets the password",
       [](WebSession& t, Client&, Client&) {
         Client teacher(t.server.Port());
         ASSERT_EQ(JsonMember(teacher.Login("t1"), "resultCode"), "1");
         EXPECT_EQ(teacher.Post("/Sys/ResetPassword", "t1", "ids=s1"), kNullSuccess);
       },
       false, false},
      {"the tablet changes the password",
       [](WebSession&, Client&, Client& tablet) {
         EXPECT_EQ(tablet.Post("/Sys/ChangePassword", "s1", "oldpw=123456&newpw=fresh-1"), kNullSuccess);
       },
       false, true},
      {"the browser changes the password",
       [](WebSession& t, Client& web, Client&) {
         EXPECT_EQ(t.WebOn(web, "/Sys/ChangePassword", "s1", "oldpw=123456&newpw=fresh-1").Body, kNullSuccess);
       },
       true, false},
      {"mervane user passwd",
       [](WebSession& t, Client&, Client&) {
         EXPECT_EQ(RunMervane({"user", "passwd", "s1", "--password", "other-1", "--db", t.server.DbPath()}), 0);
       },
       false, false},
      {"mervane user remove",
       [](WebSession& t, Client&, Client&) {
         EXPECT_EQ(RunMervane({"user", "remove", "s1", "--db", t.server.DbPath()}), 0);
       },
       false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    Exec(server.DbPath(), "DELETE FROM User_Session; UPDATE User_Pad SET FIsOnline=0");
    server.Restart();  // a clean slate: no cached sessions, s1 back as it was
    Exec(server.DbPath(),
         "INSERT OR IGNORE INTO User_Pad (FID, FUserId, FPassword, FUserName, FRole, FIsOnline, FIsLocked, FIsExam, "
         "FIsBlackScreen, FIsSync) SELECT '2', 's1', FPassword, 'Student 1', 'student', 0, 0, 0, 0, 0 FROM User_Pad "
         "WHERE FUserId='s2'");
    Exec(server.DbPath(), "UPDATE User_Pad SET FPassword=(SELECT FPassword FROM User_Pad WHERE FUserId='s2') "
                          "WHERE FUserId='s1'");
    Client web(webPort), tablet(server.Port());
    ASSERT_EQ(JsonMember(SignIn(web, "s1").Body, "resultCode"), "1");
    ASSERT_EQ(JsonMember(tablet.Login("s1"), "resultCode"), "1");
    const std::string cookie = web.Cookie;
    c.Act(*this, web, tablet);
    Client freshWeb(webPort);
    auto browserCall = [&] { return WebOn(freshWeb, "/Pad/GetOrderList", "s1", "", cookie).Body; };
    auto tabletCall = [&] { return tablet.Post("/Pad/GetOrderList", "s1", ""); };
    if (c.BrowserLives) {
      EXPECT_EQ(JsonMember(browserCall(), "resultCode"), "1");
    } else {
      EXPECT_TRUE(BecomesNotLoggedIn(browserCall));
    }
    if (c.TabletLives) {
      EXPECT_EQ(JsonMember(tabletCall(), "resultCode"), "1");
    } else {
      EXPECT_TRUE(BecomesNotLoggedIn(tabletCall));
    }
  }
}

TEST_F(WebSession, ABrowsersSessionLapsesTwelveHoursAfterItsLastRequest) {
  Client web(webPort);
  ASSERT_EQ(JsonMember(SignIn(web, "t1").Body, "resultCode"), "1");
  const std::string cookie = web.Cookie;
  Exec(server.DbPath(), "UPDATE User_Session SET FLoginDate=datetime('now','localtime','-13 hours')");
  server.Restart();
  Client after(webPort);
  EXPECT_EQ(WebOn(after, "/Exam/GetExamRecord", "t1", "kind=0", cookie).Body, kNotLoggedIn);
  EXPECT_EQ(WebOn(after, "/Session/Me", "", "", cookie).Body, kNotLoggedIn);
}
