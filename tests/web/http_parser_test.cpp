// The browsers' HTTP parser: what it takes, what it waits for and what it
// refuses, with the status a browser gets.
#include "web/http_parser.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

using namespace mervane;
using namespace std::string_literals;

namespace {

std::string Post(std::string_view body, std::string_view extra = "") {
  return "POST /api/Pad/GetOrderList HTTP/1.1\r\nHost: x\r\nNET: web\r\nUSERID: t1\r\n" + std::string(extra) +
         "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + std::string(body);
}

TEST(HttpParser, APostWithItsBodyIsTakenWholeWithItsHeadersInPlace) {
  std::string bytes = Post("fid=1");
  HttpRequest req;
  ASSERT_EQ(ParseHttpRequest(bytes, req), static_cast<ptrdiff_t>(bytes.size()));
  EXPECT_EQ(req.Method, "POST");
  EXPECT_EQ(req.Target, "/api/Pad/GetOrderList");
  EXPECT_EQ(req.MinorVersion, 1);
  EXPECT_EQ(req.Body, "fid=1");
  EXPECT_TRUE(req.KeepAlive);
  ASSERT_NE(req.Find("userid"), nullptr);
  EXPECT_EQ(req.Find("userid")->Value, "t1");
  EXPECT_EQ(req.Find("Missing"), nullptr);
  // Views point into the caller's bytes; nothing is copied.
  EXPECT_GE(req.Body.data(), bytes.data());
  EXPECT_LE(req.Body.data() + req.Body.size(), bytes.data() + bytes.size());
}

TEST(HttpParser, EveryPrefixOfARequestNeedsMoreAndTheWholeIsTaken) {
  std::string bytes = Post("userid=t1&password=123456");
  for (size_t n = 0; n < bytes.size(); ++n) {
    HttpRequest req;
    ASSERT_EQ(ParseHttpRequest(std::string_view(bytes).substr(0, n), req), kHttpNeedMore) << n;
  }
}

TEST(HttpParser, AWholeHeaderBlockWaitingForItsBodyIsReportedAsSuch) {
  std::string bytes = Post("0123456789", "Expect: 100-continue\r\n");
  HttpRequest req;
  ASSERT_EQ(ParseHttpRequest(std::string_view(bytes).substr(0, bytes.size() - 10), req), kHttpNeedMore);
  EXPECT_TRUE(req.HeaderComplete);
  EXPECT_EQ(req.Find("expect")->Value, "100-continue");
  ASSERT_EQ(ParseHttpRequest(std::string_view(bytes).substr(0, 20), req), kHttpNeedMore);
  EXPECT_FALSE(req.HeaderComplete);
}

TEST(HttpParser, PipelinedRequestsAreTakenOneAtATime) {
  std::string first = "GET / HTTP/1.1\r\nHost: x\r\n\r\n";
  std::string bytes = first + Post("a=1");
  HttpRequest req;
  ASSERT_EQ(ParseHttpRequest(bytes, req), static_cast<ptrdiff_t>(first.size()));
  EXPECT_EQ(req.Method, "GET");
  EXPECT_TRUE(req.Body.empty());
  ASSERT_EQ(ParseHttpRequest(std::string_view(bytes).substr(first.size()), req),
            static_cast<ptrdiff_t>(bytes.size() - first.size()));
  EXPECT_EQ(req.Body, "a=1");
}

TEST(HttpParser, BareLineFeedsAndBlankLinesBeforeARequestAreAccepted) {
  std::string bytes = "\r\n\nGET /console?x=1 HTTP/1.1\nHost: x\n\n";
  HttpRequest req;
  ASSERT_EQ(ParseHttpRequest(bytes, req), static_cast<ptrdiff_t>(bytes.size()));
  EXPECT_EQ(req.Target, "/console?x=1");
  EXPECT_EQ(req.Find("host")->Value, "x");
}

TEST(HttpParser, KeepAliveFollowsTheVersionAndTheConnectionHeader) {
  struct Case {
    const char* Version;
    const char* Connection;
    bool KeepAlive;
  } cases[] = {
      {"1.1", nullptr, true},      {"1.1", "close", false},         {"1.1", "Keep-Alive, CLOSE", false},
      {"1.0", nullptr, false},     {"1.0", "keep-alive", true},     {"1.1", "keep-alive", true},
  };
  for (const Case& c : cases) {
    std::string bytes = std::string("GET / HTTP/") + c.Version + "\r\n" +
                        (c.Connection ? std::string("Connection: ") + c.Connection + "\r\n" : "") + "\r\n";
    HttpRequest req;
    ASSERT_GT(ParseHttpRequest(bytes, req), 0) << bytes;
    EXPECT_EQ(req.KeepAlive, c.KeepAlive) << bytes;
  }
}

TEST(HttpParser, MalformedRequestsGetTheStatusThatSaysWhy) {
  const std::string big(20000, 'a');
  struct Case {
    std::string Bytes;
    int Status;
  } cases[] = {
      {"GET\r\n\r\n", 400},
      {"GET  / HTTP/1.1\r\n\r\n", 400},
      {"GET / HTTP/1.1 \r\n\r\n", 400},
      {"GET / http/1.1\r\n\r\n", 400},
      {"GET / HTTP/2.0\r\n\r\n", 400},
      {"GET http://x/ HTTP/1.1\r\n\r\n", 400},
      {"G(T / HTTP/1.1\r\n\r\n", 400},
      {"GET /a\x01 HTTP/1.1\r\n\r\n", 400},
      {"GET / HTTP/1.1\r\nNoColon\r\n\r\n", 400},
      {"GET / HTTP/1.1\r\nName : v\r\n\r\n", 400},
      {"GET / HTTP/1.1\r\nA: b\r\n folded\r\n\r\n", 400},
      {"GET / HTTP/1.1\r\nA: b\0c\r\n\r\n"s, 400},
      {"GET / HTTP/1.1\r\nA: b\rc\r\n\r\n", 400},
      {Post("x", "Transfer-Encoding: chunked\r\n"), 411},
      {"POST /api/Pad/GetOrderList HTTP/1.1\r\nNET: web\r\n\r\n", 411},
      {"POST / HTTP/1.1\r\nContent-Length: 1x\r\n\r\n", 400},
      {"POST / HTTP/1.1\r\nContent-Length: -1\r\n\r\n", 400},
      {"POST / HTTP/1.1\r\nContent-Length:\r\n\r\n", 400},
      {"POST / HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab", 400},
      {"POST / HTTP/1.1\r\nContent-Length: 1024001\r\n\r\n", 413},
      {"POST / HTTP/1.1\r\nContent-Length: 99999999999999999999999\r\n\r\n", 413},
      {"GET / HTTP/1.1\r\nA: " + big + "\r\n\r\n", 431},
      {"GET /" + big, 431},
      {std::string(20000, '\n'), 431},
  };
  for (const Case& c : cases) {
    HttpRequest req;
    EXPECT_EQ(ParseHttpRequest(c.Bytes, req), kHttpMalformed) << c.Bytes.substr(0, 80);
    EXPECT_EQ(req.ErrorStatus, c.Status) << c.Bytes.substr(0, 80);
  }
}

TEST(HttpParser, RepeatedEqualContentLengthsAndTooManyHeaderLines) {
  HttpRequest req;
  std::string same = "POST / HTTP/1.1\r\nContent-Length: 2\r\ncontent-length: 2\r\n\r\nab";
  EXPECT_EQ(ParseHttpRequest(same, req), static_cast<ptrdiff_t>(same.size()));
  std::string many = "GET / HTTP/1.1\r\n";
  for (int i = 0; i < 65; ++i) many += "X-" + std::to_string(i) + ": v\r\n";
  EXPECT_EQ(ParseHttpRequest(many + "\r\n", req), kHttpMalformed);
  EXPECT_EQ(req.ErrorStatus, 431);
}

TEST(HttpParser, HeaderTokensAreMatchedWithoutRegardToCase) {
  EXPECT_TRUE(HasToken("keep-alive, Upgrade", "upgrade"));
  EXPECT_TRUE(HasToken(" close ", "close"));
  EXPECT_FALSE(HasToken("closed", "close"));
  EXPECT_FALSE(HasToken("", "close"));
  EXPECT_TRUE(EqualsNoCase("Content-Length", "content-LENGTH"));
  EXPECT_FALSE(EqualsNoCase("Content-Length", "Content-Lengt"));
}

}  // namespace

namespace {

// An upload's body is not the request's: taken alone, the header block ends
// it, whatever its length, which stays for the route to check and to stream.
TEST(HttpParser, AHeaderOnlyParseEndsAtTheHeaderBlockAndKeepsTheLength) {
  const std::string head = "POST /api/Upload/WebFile?name=a HTTP/1.1\r\nHost: x\r\nContent-Length: 52428800\r\n\r\n";
  HttpLimits streamed;
  streamed.HeaderOnly = true;
  streamed.MaxRequestBytes = 1'000'000'000'000'000;
  HttpRequest req;
  EXPECT_EQ(ParseHttpRequest(head + "file bytes", req), kHttpMalformed);  // bounded as usual
  EXPECT_EQ(req.ErrorStatus, 413);
  ASSERT_EQ(ParseHttpRequest(head + "file bytes", req, streamed), static_cast<ptrdiff_t>(head.size()));
  EXPECT_EQ(req.ContentLength, 52428800u);
  EXPECT_TRUE(req.Body.empty());
  EXPECT_EQ(ParseHttpRequest(head.substr(0, head.size() - 1), req, streamed), kHttpNeedMore);
  // A length past any bound is still malformed, not wrapped around.
  HttpRequest huge;
  EXPECT_EQ(ParseHttpRequest("POST / HTTP/1.1\r\nContent-Length: 99999999999999999999999\r\n\r\n", huge, streamed),
            kHttpMalformed);
  EXPECT_EQ(huge.ErrorStatus, 413);
}

}  // namespace

namespace {
// One HttpRequest parses one request after another, as a connection's do:
// nothing of the one before shows in the next.
TEST(HttpParser, EachParseStartsFromNothing) {
  HttpRequest req;
  const std::string first = Post("fid=1", "Connection: close\r\nX-A: 1\r\nX-B: 2\r\n");
  ASSERT_GT(ParseHttpRequest(first, req), 0);
  EXPECT_FALSE(req.KeepAlive);
  EXPECT_EQ(req.HeaderCount, 7u);

  ASSERT_EQ(ParseHttpRequest("GET /x HTTP/1.0\r\n\r\n", req), 19);
  EXPECT_EQ(req.Method, "GET");
  EXPECT_EQ(req.Target, "/x");
  EXPECT_EQ(req.MinorVersion, 0);
  EXPECT_EQ(req.HeaderCount, 0u);
  EXPECT_FALSE(req.HasContentLength);
  EXPECT_EQ(req.ContentLength, 0u);
  EXPECT_EQ(req.Body, "");
  EXPECT_EQ(req.Find("Connection"), nullptr);
  EXPECT_FALSE(req.KeepAlive);  // HTTP/1.0 without keep-alive

  ASSERT_EQ(ParseHttpRequest("GET x HTTP/1.1\r\n\r\n", req), kHttpMalformed);
  EXPECT_EQ(req.ErrorStatus, 400);
  const std::string body = Post("", "");
  ASSERT_EQ(ParseHttpRequest(body.substr(0, body.size() - 2), req), kHttpNeedMore);
  EXPECT_EQ(req.ErrorStatus, 0);
  EXPECT_STREQ(req.ErrorText, "");
  EXPECT_FALSE(req.HeaderComplete);
  ASSERT_EQ(ParseHttpRequest(Post("abc").substr(0, Post("abc").size() - 1), req), kHttpNeedMore);
  EXPECT_TRUE(req.HeaderComplete);
  ASSERT_GT(ParseHttpRequest("GET / HTTP/1.1\r\nHost: x\r\n\r\n", req), 0);
  EXPECT_FALSE(req.HeaderComplete);
  EXPECT_TRUE(req.KeepAlive);
}

TEST(HttpParser, HeaderNamesAreTokens) {
  for (unsigned ch = 1; ch < 256; ++ch) {
    if (ch == '\r' || ch == '\n' || ch == ':') continue;
    const bool token = std::isalnum(static_cast<int>(ch)) && ch < 0x80 ? true
                       : std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(ch)) != std::string_view::npos;
    const std::string bytes = "GET / HTTP/1.1\r\nX" + std::string(1, static_cast<char>(ch)) + "Y: v\r\n\r\n";
    HttpRequest req;
    EXPECT_EQ(ParseHttpRequest(bytes, req) > 0, token) << ch;
  }
}
}  // namespace
