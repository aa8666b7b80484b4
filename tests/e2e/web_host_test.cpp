// The browsers' listener answers only requests addressed to this server by
// one of its own names: a page whose name was pointed at the server gets a
// status and nothing else. HEAD answers are headers only, whatever the status.
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "e2e/harness.h"
#include "scratch_folder.h"

using namespace e2e;

namespace {

std::string Status(const std::string& head) { return head.substr(0, head.find("\r\n")); }

// A request to the web port with the given Host lines (each ending in CR LF).
std::string ExamRecordWith(std::string_view hostLines) {
  const std::string body = "kind=0";
  return "POST /api/Exam/GetExamRecord HTTP/1.1\r\n" + std::string(hostLines) +
         "NET: web\r\nUSERID: t1\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

class WebHost : public ::testing::Test {
 protected:
  // Signs t1 in; every request of the test then carries its session cookie.
  void SignIn() {
    Client web(webPort);
    web.Send(WebRequest("/Account/Login", "t1", "userid=t1&password=123456"));
    ASSERT_EQ(JsonMember(web.Read().Body, "resultCode"), "1");
    cookie = web.Cookie;
    ASSERT_FALSE(cookie.empty());
  }
  std::string Signed(std::string raw) { return WithCookie(std::move(raw), cookie); }
  // Everything the server sends on one connection until it closes.
  std::string AllOf(std::string_view raw) {
    Client c(webPort);
    c.Send(raw);
    std::string out = c.ReadExact(1 << 20, 5s);
    EXPECT_TRUE(c.WaitClosed(1s));
    return out;
  }

  uint16_t webPort = FreePort();
  ServerProcess server{ServerOptions{true, {"--web-port", std::to_string(webPort)}}};
  std::string cookie;
};

TEST_F(WebHost, AForeignNameIsMisdirectedAndAMissingOrDoubledHostIsBadAndNothingIsServed) {
  SignIn();
  // The same request is answered through a name of the server.
  Client ok(webPort);
  ok.Send(Signed(ExamRecordWith("Host: localhost\r\n")));
  ASSERT_EQ(JsonMember(ok.Read().Body, "resultCode"), "1");

  struct Case {
    std::string Raw;
    const char* Status;
  } cases[] = {
      {Signed(ExamRecordWith("Host: evil.example\r\n")), "HTTP/1.1 421 Misdirected Request"},
      {Signed(ExamRecordWith("Host: evil.example:8061\r\n")), "HTTP/1.1 421 Misdirected Request"},
      {"GET /console HTTP/1.1\r\nHost: evil.example\r\n\r\n", "HTTP/1.1 421 Misdirected Request"},
      {Signed(ExamRecordWith("")), "HTTP/1.1 400 Bad Request"},
      {Signed(ExamRecordWith("Host: localhost\r\nHost: evil.example\r\n")), "HTTP/1.1 400 Bad Request"},
      {Signed(ExamRecordWith("Host: evil.example\r\nHost: localhost\r\n")), "HTTP/1.1 400 Bad Request"},
      {"GET / HTTP/1.1\r\n\r\n", "HTTP/1.1 400 Bad Request"},
  };
  for (const Case& c : cases) {
    // A second, proper request behind it must not be served either: the connection closes.
    std::string out = AllOf(c.Raw + Signed(ExamRecordWith("Host: localhost\r\n")));
    EXPECT_EQ(Status(out), c.Status) << c.Raw;
    EXPECT_NE(out.find("Connection: close\r\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("resultCode"), std::string::npos) << out;
    EXPECT_EQ(out.find("<html"), std::string::npos) << out;
    EXPECT_EQ(out.find("HTTP/1.1", 1), std::string::npos) << "a second answer: " << out;
  }
}

TEST(WebHostSetting, TheMachinesNamesAndTheNamesListedByFlagAreAnswered) {
  const uint16_t webPort = FreePort();
  ServerProcess server{ServerOptions{true, {"--web-port", std::to_string(webPort), "--web-hosts",
                                            "console.school.lan, Mervane.Example."}}};
  char name[256] = {};
  ASSERT_EQ(gethostname(name, sizeof name - 1), 0);
  const std::string host = name;
  const std::string port = ":" + std::to_string(webPort);
  for (const std::string& h : {"127.0.0.1" + port, std::string("LOCALHOST."), host + port,
                               host.substr(0, host.find('.')) + ".local", std::string("console.school.lan"),
                               "Mervane.example" + port}) {
    Client c(webPort);
    c.Send("POST /api/Exam/GetNowTime HTTP/1.1\r\nHost: " + h + "\r\nNET: web\r\nUSERID: t1\r\nContent-Length: 0\r\n\r\n");
    Response r = c.Read();
    ASSERT_TRUE(r.Ok) << h;
    EXPECT_EQ(Status(r.Head), "HTTP/1.1 200 OK") << h;
    EXPECT_EQ(JsonMember(r.Body, "resultCode"), "1") << h;
  }
}

TEST(WebHostSetting, NamesListedInTheSettingsFileAreAnsweredAndOthersAreNot) {
  const std::string dir = NewScratchFolder("hosts");
  const std::string file = dir + "/mervane.toml";
  std::ofstream(file) << "web-hosts = [\"console.school.lan\", \"Proxy.Lan.\"]\n";
  const uint16_t webPort = FreePort();
  {
    ServerProcess server{ServerOptions{true, {"--web-port", std::to_string(webPort), "--config", file}}};
    for (const char* h : {"proxy.lan", "console.school.lan:8061", "evil.example"}) {
      Client c(webPort);
      c.Send("GET / HTTP/1.1\r\nHost: " + std::string(h) + "\r\nConnection: close\r\n\r\n");
      std::string out = c.ReadExact(1 << 20, 5s);
      EXPECT_EQ(Status(out), h == std::string("evil.example") ? "HTTP/1.1 421 Misdirected Request" : "HTTP/1.1 200 OK")
          << h;
    }
  }
  unlink(file.c_str());
  rmdir(dir.c_str());
}

TEST_F(WebHost, HeadAnswersCarryNoBodyWhateverTheStatus) {
  // Pipelined: a body after any HEAD answer would be read as the start of the next answer.
  const std::string page = AllOf("GET / HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n");
  ASSERT_EQ(Status(page), "HTTP/1.1 200 OK");
  const std::string out = AllOf(
      "HEAD /no-such-page HTTP/1.1\r\nHost: localhost\r\n\r\n"
      "HEAD /api/Exam/GetNowTime HTTP/1.1\r\nHost: localhost\r\n\r\n"
      "HEAD / HTTP/1.1\r\nHost: localhost\r\n\r\n"
      "GET / HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n");
  size_t at = 0;
  for (const char* want : {"HTTP/1.1 404 Not Found", "HTTP/1.1 405 Method Not Allowed", "HTTP/1.1 200 OK"}) {
    size_t end = out.find("\r\n\r\n", at);
    ASSERT_NE(end, std::string::npos) << out;
    EXPECT_EQ(Status(out.substr(at)), want) << out;
    EXPECT_NE(out.substr(at, end - at).find("Content-Length: "), std::string::npos);
    at = end + 4;
  }
  const std::string last = out.substr(at);
  EXPECT_EQ(Status(last), "HTTP/1.1 200 OK") << out;
  EXPECT_EQ(last.substr(last.find("\r\n\r\n")), page.substr(page.find("\r\n\r\n")));  // the page whole, nothing before it

  for (const char* host : {"Host: evil.example\r\n", ""}) {  // refused ones too
    std::string refused = AllOf("HEAD / HTTP/1.1\r\n" + std::string(host) + "\r\n");
    ASSERT_NE(refused.find("\r\n\r\n"), std::string::npos) << refused;
    EXPECT_EQ(refused.substr(refused.find("\r\n\r\n")), "\r\n\r\n") << refused;
  }
}

}  // namespace
