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
    // At every place of a long name too, which is read a word at a time.
    for (size_t at = 0; at < 18; ++at) {
      std::string name(18, at % 2 ? 'n' : 'N');
      name[at] = static_cast<char>(ch);
      const std::string line = "GET / HTTP/1.1\r\n" + name + "-Q9: v\r\n\r\n";
      ASSERT_EQ(ParseHttpRequest(line, req) > 0, token) << ch << " at " << at;
      if (token) {
        EXPECT_EQ(req.Headers[0].Name, name + "-Q9");
      }
    }
  }
}
}  // namespace

namespace {
// Header lines at the edges of what is well formed: each gets the answer and
// the reason a browser reads, the good ones their name and trimmed value.
TEST(HttpParser, HeaderLinesAtTheirEdgesKeepTheirVerdictAndWhy) {
  struct Case {
    std::string Line;  // one header line, its end included
    const char* Error;  // null: accepted
    std::string Name, Value;
  } cases[] = {
      {"A: b\r\n", nullptr, "A", "b"},
      {"A:b\n", nullptr, "A", "b"},
      {"A: \t b c \t \r\n", nullptr, "A", "b c"},
      {"A:\r\n", nullptr, "A", ""},
      {"A:   \n", nullptr, "A", ""},
      {"A: caf\xc3\xa9 \x80\xff\r\n", nullptr, "A", "caf\xc3\xa9 \x80\xff"},
      {"A: x:y:z\r\n", nullptr, "A", "x:y:z"},
      {"!#$%&'*+-.^_`|~09az: v\r\n", nullptr, "!#$%&'*+-.^_`|~09az", "v"},
      {": v\r\n", "malformed header line", "", ""},
      {"A b: v\r\n", "malformed header line", "", ""},
      {"A(: v\r\n", "malformed header line", "", ""},
      {"A\x80: v\r\n", "malformed header line", "", ""},
      {"A\r\n", "malformed header line", "", ""},
      {" A: v\r\n", "folded header line", "", ""},
      {"\tA: v\r\n", "folded header line", "", ""},
      {"A: v\r\r\n", "stray carriage return", "", ""},
      {"A: v\rw\r\n", "stray carriage return", "", ""},
      {"A\r: v\r\n", "stray carriage return", "", ""},
      {"A: v\x7f\r\n", "control character in a header", "", ""},
      {"A: v\x01w\r\n", "control character in a header", "", ""},
      {"A: \0\r\n"s, "control character in a header", "", ""},
      {"A\0: v\r\n"s, "malformed header line", "", ""},
  };
  for (const Case& c : cases) {
    for (bool last : {false, true}) {
      const std::string bytes = "GET / HTTP/1.1\r\n" + std::string(last ? "" : c.Line) + "Host: x\r\n" +
                                std::string(last ? c.Line : "") + "\r\n";
      HttpRequest req;
      const ptrdiff_t n = ParseHttpRequest(bytes, req);
      if (c.Error) {
        EXPECT_EQ(n, kHttpMalformed) << c.Line;
        EXPECT_EQ(req.ErrorStatus, 400) << c.Line;
        EXPECT_STREQ(req.ErrorText, c.Error) << c.Line;
        continue;
      }
      ASSERT_EQ(n, static_cast<ptrdiff_t>(bytes.size())) << c.Line;
      ASSERT_EQ(req.HeaderCount, 2u) << c.Line;
      const HttpHeader& h = req.Headers[last ? 1 : 0];
      EXPECT_EQ(h.Name, c.Name) << c.Line;
      EXPECT_EQ(h.Value, c.Value) << c.Line;
      EXPECT_EQ(req.Find("host")->Value, "x") << c.Line;
    }
  }
}

// The framing fields are read wherever they stand among the others and in
// any case; the first fault of the block is the one reported.
TEST(HttpParser, FramingHeadersAreFoundAnywhereAndTheFirstFaultWins) {
  struct Case {
    std::string Bytes;
    bool Whole;  // taken whole, or malformed
    const char* Error;
    uint64_t Length;
    bool KeepAlive;
  } cases[] = {
      {"POST / HTTP/1.1\r\nA: 1\r\nB: 2\r\ncontent-LENGTH: 2\r\n\r\nab", true, "", 2, true},
      {"POST / HTTP/1.1\r\nContent-Length: 2\r\nA: 1\r\nCONTENT-length: 2\r\n\r\nab", true, "", 2, true},
      {"POST / HTTP/1.1\r\nContent-Length: 2\r\nA: 1\r\nContent-Length: 3\r\n\r\nabc", false,
       "conflicting Content-Length", 0, true},
      {"POST / HTTP/1.1\r\nContent-Length: 2\r\nA: 1\r\nContent-Length: x\r\n\r\nab", false,
       "malformed Content-Length", 0, true},
      {"POST / HTTP/1.1\r\nContent-Length: 1\r\ntransfer-encoding: chunked\r\n\r\na", false,
       "send the body with a Content-Length, not a transfer coding", 0, true},
      {"POST / HTTP/1.1\r\nContent-Length: x\r\nA\r\n\r\n", false, "malformed header line", 0, true},
      {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\nA: \x01\r\n\r\n", false,
       "control character in a header", 0, true},
      {"POST / HTTP/1.1\r\nA: 1\r\n\r\n", false, "a POST needs a Content-Length", 0, true},
      {"GET / HTTP/1.1\r\nA: 1\r\nconnection: Close\r\nConnection: keep-alive\r\n\r\n", true, "", 0, false},
      {"GET / HTTP/1.0\r\nA: 1\r\nCONNECTION: keep-alive\r\nConnection: close\r\n\r\n", true, "", 0, true},
      {"GET / HTTP/1.1\r\nConnections: close\r\nXConnection: close\r\n\r\n", true, "", 0, true},
  };
  for (const Case& c : cases) {
    HttpRequest req;
    EXPECT_EQ(ParseHttpRequest(c.Bytes, req), c.Whole ? static_cast<ptrdiff_t>(c.Bytes.size()) : kHttpMalformed)
        << c.Bytes;
    EXPECT_STREQ(req.ErrorText, c.Error) << c.Bytes;
    if (!c.Whole) continue;
    EXPECT_EQ(req.ContentLength, c.Length) << c.Bytes;
    EXPECT_EQ(req.KeepAlive, c.KeepAlive) << c.Bytes;
  }
}

// The header block's bound and the count of lines hold to the byte.
TEST(HttpParser, TheHeaderBoundsHoldAtTheirEdges) {
  HttpLimits limits;
  limits.MaxHeaderBytes = 64;
  const std::string start = "GET / HTTP/1.1\r\n";  // 16 bytes
  for (size_t total : {62u, 63u, 64u, 65u}) {
    // One header line whose LF is the total-th byte, then the blank line.
    const std::string line = "A: " + std::string(total - start.size() - 5, 'v') + "\r\n";
    const std::string bytes = start + line + "\r\n";
    HttpRequest req;
    const ptrdiff_t n = ParseHttpRequest(bytes, req, limits);
    if (total + 2 <= 64) {
      EXPECT_EQ(n, static_cast<ptrdiff_t>(bytes.size())) << total;
    } else {
      EXPECT_EQ(n, kHttpMalformed) << total;
      EXPECT_EQ(req.ErrorStatus, 431) << total;
    }
  }
  std::string many = "GET / HTTP/1.1\r\n";
  for (int i = 0; i < 64; ++i) many += "X-" + std::to_string(i) + ": v\r\n";
  many += "\r\n";  // the request's views point into it
  HttpRequest req;
  ASSERT_EQ(ParseHttpRequest(many, req), static_cast<ptrdiff_t>(many.size()));
  EXPECT_EQ(req.HeaderCount, 64u);
  EXPECT_EQ(req.Headers[63].Value, "v");
  limits = {};
  limits.MaxHeaders = 3;
  const std::string three = "GET / HTTP/1.1\r\nA: 1\r\nB: 2\r\nC: 3\r\n\r\n";
  EXPECT_EQ(ParseHttpRequest(three, req, limits), static_cast<ptrdiff_t>(three.size()));
  EXPECT_EQ(ParseHttpRequest("GET / HTTP/1.1\r\nA: 1\r\nB: 2\r\nC: 3\r\nD: 4\r\n\r\n", req, limits), kHttpMalformed);
  EXPECT_STREQ(req.ErrorText, "too many header lines");
}
}  // namespace

namespace {
bool IsToken(unsigned char ch) {
  return std::isalnum(ch) || std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(ch)) != std::string_view::npos;
}

// A parsed name against the names the server looks for: equal exactly when
// they are equal with letter case folded, for every token byte at every place
// of every length the word-wide compare handles.
TEST(HttpParser, HeaderNamesMatchWantedNamesExactlyUpToLetterCase) {
  const std::string_view wanted = "abcdefghijklmnopqrstuvwxyz0123456789-";
  for (unsigned b = 0; b < 256; ++b) {
    if (!IsToken(static_cast<unsigned char>(b)) || b > 127) continue;
    for (char w : wanted) {
      const bool same = std::tolower(static_cast<int>(b)) == w;
      for (size_t length : {1u, 3u, 4u, 5u, 7u, 8u, 9u, 14u, 16u, 17u}) {
        for (size_t at = 0; at < length; ++at) {
          std::string want(length, 'e'), name(length, 'E');
          want[at] = w;
          name[at] = static_cast<char>(b);
          ASSERT_EQ(HeaderNameIs(name, want), same) << name << " / " << want;
        }
      }
    }
  }
  EXPECT_TRUE(HeaderNameIs("CONTENT-length", "Content-Length"));
  EXPECT_FALSE(HeaderNameIs("Content-Lengths", "Content-Length"));
  EXPECT_FALSE(HeaderNameIs("", "Host"));
  EXPECT_TRUE(HeaderNameIs("", ""));
  HttpRequest req;
  ASSERT_GT(ParseHttpRequest("GET / HTTP/1.1\r\nuserid: a\r\nUSERID: b\r\nIf-None-MATCH: c\r\n\r\n", req), 0);
  EXPECT_EQ(req.Find("USERID")->Value, "a");
  EXPECT_EQ(req.Find("If-None-Match")->Value, "c");
  EXPECT_EQ(req.Find("If-None-Matc"), nullptr);
}
}  // namespace

namespace {
// Values and targets are checked a word at a time: each byte class at each
// place of a long one still gets its verdict.
TEST(HttpParser, EveryByteAtEveryPlaceOfALongValueOrTargetIsJudged) {
  struct Byte {
    unsigned char Ch;
    bool InValue, InTarget;
  } bytes[] = {{0x00, false, false}, {0x01, false, false}, {0x09, true, false},  {0x1f, false, false},
               {0x20, true, false},  {0x21, true, true},   {0x41, true, true},   {0x7e, true, true},
               {0x7f, false, false}, {0x80, true, false},  {0xc3, true, false},  {0xff, true, false}};
  for (const Byte& b : bytes) {
    for (size_t at = 0; at < 24; ++at) {
      std::string value(24, 'v');
      value[at] = static_cast<char>(b.Ch);
      HttpRequest req;
      const std::string withValue = "GET / HTTP/1.1\r\nA: " + value + "w\r\n\r\n";
      const ptrdiff_t n = ParseHttpRequest(withValue, req);
      if (b.InValue) {
        ASSERT_EQ(n, static_cast<ptrdiff_t>(withValue.size())) << int(b.Ch) << " at " << at;
        const bool trimmed = at == 0 && (b.Ch == ' ' || b.Ch == '\t');  // blanks before a value are not its own
        EXPECT_EQ(req.Headers[0].Value, (value + "w").substr(trimmed ? 1 : 0));
      } else {
        EXPECT_EQ(n, kHttpMalformed) << int(b.Ch) << " at " << at;
      }
      const std::string withTarget = "GET /" + value + " HTTP/1.1\r\n\r\n";
      EXPECT_EQ(ParseHttpRequest(withTarget, req) > 0, b.InTarget) << int(b.Ch) << " at " << at;
    }
  }
  // Tabs, high bytes and blanks before a fault in the same word do not hide it.
  for (size_t at = 0; at < 16; ++at) {
    for (size_t gap = 1; gap < 9; ++gap) {
      for (char first : {'\t', '\xff', ' ', '\x80'}) {
        std::string value(at + gap + 2, 'v');  // a blank at its end would be trimmed
        value[at] = first;
        value[at + gap] = '\t';
        HttpRequest req;
        const std::string good = "GET / HTTP/1.1\r\nA: x" + value + "\r\n\r\n";
        ASSERT_EQ(ParseHttpRequest(good, req), static_cast<ptrdiff_t>(good.size())) << at << " " << gap;
        EXPECT_EQ(req.Headers[0].Value, "x" + value);
        value[at + gap] = '\x1f';
        EXPECT_EQ(ParseHttpRequest("GET / HTTP/1.1\r\nA: x" + value + "\r\n\r\n", req), kHttpMalformed);
        EXPECT_STREQ(req.ErrorText, "control character in a header");
        value[at + gap] = '\r';
        EXPECT_EQ(ParseHttpRequest("GET / HTTP/1.1\r\nA: x" + value + "\r\n\r\n", req), kHttpMalformed);
        EXPECT_STREQ(req.ErrorText, "stray carriage return");
      }
    }
  }
}
}  // namespace
