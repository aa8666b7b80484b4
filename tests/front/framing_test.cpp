#include <gtest/gtest.h>

#include "front/parsed_request.h"

using namespace mervane;

namespace {
struct Framed {
  FrameStatus Status;
  ParsedRequest Req;
  size_t Consumed = 0;
};
Framed Frame(std::string_view bytes) {
  Framed f;
  f.Status = FrameRequest(bytes, f.Req, f.Consumed);
  return f;
}
}  // namespace

TEST(FrameRequest, HeaderRules) {
  struct Case {
    const char* name;
    std::string text;
    FrameStatus status;
    const char* userId;
    const char* body;
    bool urlEncoded;
  } cases[] = {
      {"plain", "POST /a HTTP/1.1\r\nNET: x\r\nUSERID: s1\r\nContent-Length: 3\r\n\r\nabc", FrameStatus::Complete, "s1",
       "abc", false},
      {"lower-case length", "POST /a HTTP/1.1\r\nNET: x\r\nUSERID: s1\r\ncontent-length: 2\r\n\r\nab",
       FrameStatus::Complete, "s1", "ab", false},
      {"no blank after USERID:", "POST /a HTTP/1.1\r\nNET: x\r\nUSERID:s1\r\n\r\n", FrameStatus::Complete, "USERID:s1",
       "", false},
      {"NET with AND", "POST /a HTTP/1.1\r\nNET: WIFI AND CELL\r\nUSERID: s1\r\n\r\n", FrameStatus::Complete, "s1", "",
       true},
      {"last line of a kind wins", "POST /a HTTP/1.1\r\nNET: AND\r\nUSERID: s1\r\nNET: x\r\nUSERID: s2\r\n\r\n",
       FrameStatus::Complete, "s2", "", false},
      {"bare LF line ends", "POST /a HTTP/1.1\nNET: x\nUSERID: s1\r\n\r\n", FrameStatus::Complete, "s1", "", false},
      {"capitals-only length name is ignored", "POST /a HTTP/1.1\r\nNET: x\r\nUSERID: s1\r\nCONTENT-LENGTH: 3\r\n\r\n",
       FrameStatus::Complete, "s1", "", false},
      {"GET", "GET /a HTTP/1.1\r\nNET: x\r\nUSERID: s1\r\nContent-Length: 0\r\n\r\n", FrameStatus::NoPost, "", "",
       false},
      {"no NET", "POST /a HTTP/1.1\r\nUSERID: s1\r\n\r\n", FrameStatus::NoPost, "", "", false},
      {"no USERID", "POST /a HTTP/1.1\r\nNET: x\r\n\r\n", FrameStatus::NoPost, "", "", false},
      {"POST without a path", "XPOST\r\nNET: x\r\nUSERID: s1\r\n\r\n", FrameStatus::Drop, "s1", "", false},
      {"negative length", "POST /a HTTP/1.1\r\nNET: x\r\nUSERID: s1\r\nContent-Length: -5\r\n\r\n",
       FrameStatus::Malformed, "", "", false},
      {"NUL in body", std::string("POST /a HTTP/1.1\r\nNET: x\r\nUSERID: s1\r\nContent-Length: 3\r\n\r\n") + std::string("a\0c", 3),
       FrameStatus::Malformed, "", "", false},
      {"too large", "POST /a HTTP/1.1\r\nNET: x\r\nUSERID: s1\r\nContent-Length: 1024000\r\n\r\n",
       FrameStatus::Malformed, "", "", false},
      {"incomplete header", "POST /a HTTP/1.1\r\nNET: x\r\n", FrameStatus::NeedMore, "", "", false},
      {"incomplete body", "POST /a HTTP/1.1\r\nNET: x\r\nUSERID: s1\r\nContent-Length: 9\r\n\r\nabc",
       FrameStatus::NeedMore, "", "", false},
  };
  for (const Case& c : cases) {
    Framed f = Frame(c.text);
    EXPECT_EQ(f.Status, c.status) << c.name;
    if (c.status != FrameStatus::Complete) continue;
    EXPECT_EQ(f.Req.UserIdBytes, c.userId) << c.name;
    EXPECT_EQ(f.Req.Body, c.body) << c.name;
    EXPECT_EQ(f.Req.UrlEncoded, c.urlEncoded) << c.name;
    EXPECT_EQ(f.Req.Path, "/a") << c.name;
  }
}

// A field counts only as its whole name at the start of its own line, so text
// that a browser lets a page put into another field (a Referer's path, say)
// frames nothing.
TEST(FrameRequest, FieldsCountOnlyAtTheStartOfTheirLine) {
  const std::string head = "POST /a HTTP/1.1\r\n";
  struct Case {
    const char* name;
    std::string fields;  // the lines after the request line, each ending in CR LF
    FrameStatus status;
    const char* userId;
    const char* body;    // what follows the blank line; all of it is the body when Complete
  } cases[] = {
      {"length inside another field", "NET: x\r\nUSERID: s1\r\nContent-Length: 3\r\nReferer: http://h/Content-Length:0\r\n",
       FrameStatus::Complete, "s1", "abc"},
      {"lower-case length inside another field",
       "NET: x\r\nUSERID: s1\r\ncontent-length: 3\r\nX-A: content-length: 0\r\n", FrameStatus::Complete, "s1", "abc"},
      {"length after a blank", "NET: x\r\nUSERID: s1\r\n Content-Length: 3\r\n", FrameStatus::Complete, "s1", ""},
      {"NET inside another field", "X-NET: x\r\nUSERID: s1\r\n", FrameStatus::NoPost, "", ""},
      {"USERID inside another field", "NET: x\r\nX-USERID: s1\r\n", FrameStatus::NoPost, "", ""},
      {"USERID inside a later field", "NET: x\r\nUSERID: s1\r\nReferer: http://h/USERID: t1\r\n",
       FrameStatus::Complete, "s1", ""},
      {"NET inside a later field", "NET: x\r\nUSERID: s1\r\nReferer: http://h/?NET:AND\r\n", FrameStatus::Complete,
       "s1", ""},
      {"lower-case NET", "net: x\r\nUSERID: s1\r\n", FrameStatus::NoPost, "", ""},
      {"other-case USERID", "NET: x\r\nUserId: s1\r\n", FrameStatus::NoPost, "", ""},
      {"the same length twice", "NET: x\r\nUSERID: s1\r\nContent-Length: 3\r\ncontent-length:  3\r\n",
       FrameStatus::Complete, "s1", "abc"},
      {"two lengths that differ", "NET: x\r\nUSERID: s1\r\nContent-Length: 3\r\nContent-Length: 0\r\n",
       FrameStatus::Malformed, "", "abc"},
      {"two lengths of both cases that differ", "NET: x\r\nUSERID: s1\r\ncontent-length: 0\r\nContent-Length: 3\r\n",
       FrameStatus::Malformed, "", "abc"},
  };
  for (const Case& c : cases) {
    const std::string text = head + c.fields + "\r\n" + c.body;
    Framed f = Frame(text);
    EXPECT_EQ(f.Status, c.status) << c.name;
    if (c.status != FrameStatus::Complete) continue;
    EXPECT_EQ(f.Req.UserIdBytes, c.userId) << c.name;
    EXPECT_EQ(f.Req.Body, c.body) << c.name;
    EXPECT_EQ(f.Req.Path, "/a") << c.name;
  }
}

// Fields that only browsers send mark a request that a web page made a
// browser send: refused whatever else it holds, as soon as its header is in.
TEST(FrameRequest, BrowserOnlyFieldsAreRefused) {
  const std::string tablet = "POST /Pad/SetIsLocked HTTP/1.1\r\nNET: x\r\nUSERID: t1\r\nContent-Length: 5\r\n";
  struct Case {
    const char* line;
    bool browser;
  } cases[] = {
      {"Origin: http://10.0.0.9:8000", true},
      {"origin: null", true},
      {"Cookie: a=b", true},
      {"COOKIE: a=b", true},
      {"Sec-Fetch-Mode: no-cors", true},
      {"sec-fetch-site: cross-site", true},
      {"SEC-FETCH-DEST: empty", true},
      {"Sec-Fetch-User: ?1", true},
      {"X-Origin: a", false},
      {"Originator: a", false},
      {"Cookies: a", false},
      {"Sec-Fetch: a", false},
      {"Sec-Ch-Ua: \"Chromium\"", false},
      {"Referer: http://h/Origin: x", false},
      {" Origin: a", false},
  };
  for (const Case& c : cases) {
    Framed whole = Frame(tablet + c.line + "\r\n\r\nabcde");
    EXPECT_EQ(whole.Status, c.browser ? FrameStatus::BrowserFields : FrameStatus::Complete) << c.line;
    Framed headOnly = Frame(tablet + c.line + "\r\n\r\nab");
    EXPECT_EQ(headOnly.Status, c.browser ? FrameStatus::BrowserFields : FrameStatus::NeedMore) << c.line;
    Framed get = Frame("GET / HTTP/1.1\r\n" + std::string(c.line) + "\r\n\r\n");
    EXPECT_EQ(get.Status, c.browser ? FrameStatus::BrowserFields : FrameStatus::NoPost) << c.line;
  }
}

// The bytes Chromium sends for a cross-site fetch whose Referer ends in a
// length field and whose body is a tablet's request.
TEST(FrameRequest, CrossSiteFetchIsRefusedWhole) {
  const std::string inner = "POST /Pad/SetIsLocked HTTP/1.1\r\nNET: x\r\nUSERID: t1\r\nContent-Length: 29\r\n\r\n"
                            "userlist=s1,s2,s3&islock=true";
  const std::string head = "POST /x HTTP/1.1\r\nHost: 10.0.0.2:8060\r\nConnection: keep-alive\r\nContent-Length: " +
                           std::to_string(inner.size()) +
                           "\r\nContent-Type: text/plain;charset=UTF-8\r\nAccept: */*\r\n"
                           "Referer: http://10.0.0.9:8000/Content-Length:0\r\n";
  Framed f = Frame(head + "Origin: http://10.0.0.9:8000\r\nSec-Fetch-Mode: no-cors\r\n\r\n" + inner);
  EXPECT_EQ(f.Status, FrameStatus::BrowserFields);
  // Without its browser fields it is still one request, body and all.
  Framed bare = Frame(head + "\r\n" + inner);
  EXPECT_EQ(bare.Status, FrameStatus::NoPost);
  EXPECT_EQ(bare.Consumed, head.size() + 2 + inner.size());
}

TEST(FrameRequest, ConsumesExactlyOneRequest) {
  std::string one = "POST /Exam/GetNowTime HTTP/1.1\r\nNET: x\r\nUSERID: s1\r\nContent-Length: 2\r\n\r\nhi";
  std::string two = one + one;
  Framed f = Frame(two);
  ASSERT_EQ(f.Status, FrameStatus::Complete);
  EXPECT_EQ(f.Consumed, one.size());
  EXPECT_EQ(f.Req.Path, "/Exam/GetNowTime");
  EXPECT_EQ(f.Req.ContentLength, 2);
}

TEST(FrameRequest, LineBreaksBeforeTheRequestLineAreDroppedAlone) {
  std::string one = "POST /a HTTP/1.1\r\nNET: x\r\nUSERID: s1\r\n\r\n";
  for (std::string run : {"\r\n", "\n", "\r\n\r\n\r", "\r\n\r\n"}) {
    Framed f = Frame(run + one);
    EXPECT_EQ(f.Status, FrameStatus::LineBreaks);
    EXPECT_EQ(f.Consumed, run.size());
    Framed alone = Frame(run);
    EXPECT_EQ(alone.Status, FrameStatus::LineBreaks);
    EXPECT_EQ(alone.Consumed, run.size());
  }
  Framed f = Frame(one + "\r\n");
  ASSERT_EQ(f.Status, FrameStatus::Complete);
  EXPECT_EQ(f.Consumed, one.size()) << "the line break after a request belongs to no request";
}

TEST(FrameRequest, LargestRequestThatFits) {
  std::string head = "POST /a HTTP/1.1\r\nNET: x\r\nUSERID: s1\r\nContent-Length: ";
  size_t bodyLen = kMaxRequestBytes - (head.size() + 7 + 4);  // seven digits and the blank line
  std::string text = head + std::to_string(bodyLen) + "\r\n\r\n" + std::string(bodyLen, 'x');
  ASSERT_EQ(text.size(), kMaxRequestBytes);
  EXPECT_EQ(Frame(text).Status, FrameStatus::Complete);
  std::string more = text + "x";
  EXPECT_EQ(Frame(more).Status, FrameStatus::Complete);  // the extra byte is the next request
  std::string over = head + std::to_string(bodyLen + 1) + "\r\n\r\n";
  EXPECT_EQ(Frame(over).Status, FrameStatus::Malformed);
}

// A header block past the limit is too large before it is anything else.
TEST(FrameRequest, HeaderPastTheLimitIsMalformedWhateverItHolds) {
  const std::string filler = "X-Filler: " + std::string(kMaxRequestBytes, 'f') + "\r\n";
  const std::string text = "POST /a HTTP/1.1\r\nNET: x\r\nUSERID: s1\r\nOrigin: null\r\n" + filler + "\r\n";
  EXPECT_EQ(Frame(text).Status, FrameStatus::Malformed);
}

TEST(BodyFields, SplitLikeStrtok) {
  auto pieces = SplitTokens("&userid=s1&&password=pw&", '&');
  ASSERT_EQ(pieces.size(), 2u);
  EXPECT_EQ(FieldAfter(pieces, 0, 7), "s1");
  EXPECT_EQ(FieldAfter(pieces, 1, 9), "pw");
  EXPECT_EQ(FieldAfter(pieces, 2, 9), "");
  EXPECT_EQ(FieldAfter(pieces, 0, 9), "");  // no longer than the key
  EXPECT_EQ(ValueAfterEquals("ids=a,b"), "a,b");
  EXPECT_EQ(ValueAfterEquals("ids=a=b"), "a");
  EXPECT_EQ(ValueAfterEquals("ids"), "");
  EXPECT_EQ(ValueAfterEquals("=abc"), "");
}

// The path is the request line's second blank-separated word, as a strtok
// split gives it; lines end at any run of CR and LF.
TEST(FrameRequest, PathAndLinesAsAStrtokSplitGivesThem) {
  struct Case {
    const char* name;
    std::string requestLine;
    std::string separator;
    FrameStatus status;
    const char* path;
  } cases[] = {
      {"usual", "POST /Exam/GetNowTime HTTP/1.1", "\r\n", FrameStatus::Complete, "/Exam/GetNowTime"},
      {"runs of blanks", "  POST   /a   HTTP/1.1  ", "\r\n", FrameStatus::Complete, "/a"},
      {"no version", "POST /a", "\r\n", FrameStatus::Complete, "/a"},
      {"a third word only", "POST /a b c", "\r\n", FrameStatus::Complete, "/a"},
      {"POST later in the line", "X POST /a", "\r\n", FrameStatus::Complete, "POST"},
      {"blanks after POST only", "POST    ", "\r\n", FrameStatus::Drop, ""},
      {"bare CR between lines", "POST /a HTTP/1.1", "\r", FrameStatus::Complete, "/a"},
      {"CR and LF runs", "POST /a HTTP/1.1", "\n\r\n\r", FrameStatus::Complete, "/a"},
  };
  for (const Case& c : cases) {
    const std::string& s = c.separator;
    const std::string text = c.requestLine + s + "NET: x" + s + "USERID: s1" + s + "Content-Length: 2\r\n\r\nhi";
    Framed f = Frame(text);
    EXPECT_EQ(f.Status, c.status) << c.name;
    if (c.status != FrameStatus::Complete) continue;
    EXPECT_EQ(f.Req.Path, c.path) << c.name;
    EXPECT_EQ(f.Req.UserIdBytes, "s1") << c.name;
    EXPECT_EQ(f.Req.Body, "hi") << c.name;
    EXPECT_EQ(f.Consumed, text.size()) << c.name;
  }
}

// Line ends are found wherever they fall, whatever the line's length.
TEST(FrameRequest, LineEndsAtEveryOffset) {
  for (std::string sep : {"\r", "\n", "\r\n", "\n\n\r"}) {
    for (size_t pad = 0; pad <= 20; ++pad) {
      const std::string filler(pad, 'p');
      const std::string text = "POST /a" + filler + " HTTP/1.1" + sep + "X-" + filler + ": 1" + sep + "NET: x" +
                               filler + sep + "USERID: s" + filler + sep + "Content-Length: 1\r\n\r\nb";
      Framed f = Frame(text);
      ASSERT_EQ(f.Status, FrameStatus::Complete) << pad;
      EXPECT_EQ(f.Req.Path, "/a" + filler) << pad;
      EXPECT_EQ(f.Req.NetLine, "NET: x" + filler) << pad;
      EXPECT_EQ(f.Req.UserIdBytes, "s" + filler) << pad;
      EXPECT_EQ(f.Req.Body, "b") << pad;
      EXPECT_EQ(f.Consumed, text.size()) << pad;
    }
  }
}
