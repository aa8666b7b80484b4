#include <gtest/gtest.h>
#include <signal.h>

#include <memory>
#include <thread>

#include "e2e/harness.h"
#include "e2e/shared_server.h"

using namespace e2e;

namespace {
const std::string kIncorrect = R"({"resultCode":"2","resultMsg":"IncorrectHTTPData","resultTotal":0,"resultData":null})";

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// A teacher's command that a web page would like port 8060 to run.
const std::string kLockBody = "userlist=s1,s2,s3&islock=true";
std::string LockRequest() {
  return "POST /Pad/SetIsLocked HTTP/1.1\r\nNET: x\r\nUSERID: t1\r\nContent-Length: " + std::to_string(kLockBody.size()) +
         "\r\n\r\n" + kLockBody;
}

// What Chromium sends for a page's fetch("http://SERVER:8060/x", {method: "POST",
// mode: "no-cors", referrer: "/Content-Length:0", body: LockRequest()}); its
// Referer line holds a length field's text after the real length.
std::string CrossSiteFetch(uint16_t port, bool browserFields) {
  const std::string body = LockRequest();
  std::string r = "POST /x HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                  "\r\nConnection: keep-alive\r\nContent-Length: " + std::to_string(body.size()) +
                  "\r\nUser-Agent: Mozilla/5.0 (X11; Linux x86_64) Chrome/120.0.0.0 Safari/537.36"
                  "\r\nContent-Type: text/plain;charset=UTF-8\r\nAccept: */*\r\n";
  if (browserFields)
    r += "Origin: http://127.0.0.1:8000\r\nSec-Fetch-Site: same-site\r\nSec-Fetch-Mode: no-cors\r\n"
         "Sec-Fetch-Dest: empty\r\n";
  r += "Referer: http://127.0.0.1:8000/Content-Length:0\r\nAccept-Encoding: gzip, deflate, br\r\n"
       "Accept-Language: en-US,en;q=0.9\r\n\r\n";
  return r + body;
}

int64_t LockedOrQueued(const ServerProcess& server) {
  return QueryInt(server.DbPath(), "SELECT COUNT(*) FROM User_Pad WHERE FIsLocked<>0") +
         QueryInt(server.DbPath(), "SELECT COUNT(*) FROM Order_List WHERE FOrderType='lock_stu'");
}
}  // namespace

class Framing : public SharedServerTest<Framing> {
 public:
  static ServerOptions Options() { return ShortIdleServer(); }
};

TEST_F(Framing, OneWriteAndManySmallWritesAnswerOnce) {
  std::string req = Request("/Exam/GetNowTime", "s1", "pad=1");
  for (size_t piece : {req.size(), size_t{1}, size_t{7}}) {
    Client c(server->Port());
    for (size_t at = 0; at < req.size(); at += piece) {
      c.Send(std::string_view(req).substr(at, piece));
      if (piece < req.size()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    Response r = c.Read();
    ASSERT_TRUE(r.Ok) << "piece " << piece;
    EXPECT_EQ(JsonMember(r.Body, "resultCode"), "1");
    EXPECT_EQ(NextAfterMarker(c).Body, kMarkerAnswer) << "answered twice, piece " << piece;
  }
}

TEST_F(Framing, RequestsInOneWriteAreAnsweredInOrder) {
  Client c(server->Port());
  c.Send(Request("/Exam/GetNowTime", "s1", "") + Request("NOPOST", "s1", "") + Request("/Exam/GetNowTime", "s1", "abc"));
  Response a = c.Read(), b = c.Read(), d = c.Read();
  ASSERT_TRUE(a.Ok && b.Ok && d.Ok);
  EXPECT_EQ(JsonMember(a.Body, "resultCode"), "1");
  EXPECT_EQ(b.Body, kIncorrect);
  EXPECT_EQ(JsonMember(d.Body, "resultCode"), "1");
  EXPECT_EQ(NextAfterMarker(c).Body, kMarkerAnswer);
}

// A GET, and a request whose path is "NOPOST" (the dispatch rule), are
// answered as malformed ones, like the requests that fail the header checks.
// A GET fails them, so nothing after it is trusted: the connection is closed.
// The "NOPOST" path is a well-framed request: the connection stays usable.
TEST_F(Framing, GetAndPathNopostAreIncorrectHttpData) {
  struct Case {
    const char* name;
    std::string bytes;
    const char* head;  // checked when given
    bool closes;
  } cases[] = {
      {"GET", "GET /Exam/GetNowTime HTTP/1.1\r\nNET: x\r\nUSERID: s1\r\nContent-Length: 0\r\n\r\n",
       "HTTP/1.1 200 OK\r\nContent-Length: 84\r\n\r\n", true},
      {"NOPOST", "POST NOPOST HTTP/1.1\r\nNET: 1\r\nUSERID: x\r\n\r\n", nullptr, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Client c(server->Port());
    c.Send(k.bytes + Request("/Exam/GetNowTime", "s1", ""));
    Response r = c.Read();
    ASSERT_TRUE(r.Ok);
    if (k.head) {
      EXPECT_EQ(r.Head, k.head);
    }
    EXPECT_EQ(r.Body, kIncorrect);
    if (k.closes) {
      EXPECT_TRUE(c.WaitClosed());
      EXPECT_EQ(c.Unread(), "") << "the request behind it was answered";
    } else {
      EXPECT_EQ(JsonMember(c.Read().Body, "resultCode"), "1");
    }
  }
}

// A page the teacher opens makes the browser send a tablet's request as the
// body of its own, from the teacher's address. Neither the page's request nor
// the body in it is run: the answer is IncorrectHTTPData and the connection closes.
TEST_F(Framing, CrossSiteFetchRunsNothing) {
  Client teacher(server->Port());
  ASSERT_EQ(JsonMember(teacher.Login("t1"), "resultCode"), "1");
  for (bool browserFields : {true, false}) {
    SCOPED_TRACE(browserFields ? "as Chromium sends it" : "without the browser's fields");
    Client page(server->Port());
    page.Send(CrossSiteFetch(server->Port(), browserFields));
    Response r = page.Read();
    ASSERT_TRUE(r.Ok);
    EXPECT_EQ(r.Body, kIncorrect);
    EXPECT_TRUE(page.WaitClosed());
    EXPECT_EQ(page.Unread(), "") << "answered the body too";
    EXPECT_EQ(LockedOrQueued(*server), 0);
  }
  EXPECT_EQ(JsonMember(teacher.Post("/Pad/GetOrderList", "t1", ""), "resultCode"), "1");
}

// After any framing error the bytes that follow are not requests: a request
// sent behind one in the same write is never run.
TEST_F(Framing, NothingAfterAFramingErrorIsRun) {
  Client teacher(server->Port());
  ASSERT_EQ(JsonMember(teacher.Login("t1"), "resultCode"), "1");
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"GET", "GET / HTTP/1.1\r\nNET: x\r\nUSERID: t1\r\n\r\n"},
      {"no NET", "POST /Exam/GetNowTime HTTP/1.1\r\nUSERID: t1\r\nContent-Length: 0\r\n\r\n"},
      {"NET only inside another field", "POST /Exam/GetNowTime HTTP/1.1\r\nX-NET: x\r\nUSERID: t1\r\n\r\n"},
      {"two lengths that differ",
       "POST /Exam/GetNowTime HTTP/1.1\r\nNET: x\r\nUSERID: t1\r\nContent-Length: 0\r\ncontent-length: 1\r\n\r\n"},
      {"an Origin field", "POST /Exam/GetNowTime HTTP/1.1\r\nNET: x\r\nUSERID: t1\r\nOrigin: null\r\n\r\n"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Client c(server->Port());
    c.Send(k.bytes + LockRequest());
    Response r = c.Read();
    ASSERT_TRUE(r.Ok);
    EXPECT_EQ(r.Body, kIncorrect);
    EXPECT_TRUE(c.WaitClosed());
    EXPECT_EQ(c.Unread(), "") << "the request behind it was answered";
    EXPECT_EQ(LockedOrQueued(*server), 0);
  }
}

// A refused browser's request is logged, but once a minute per address, so
// a page that tries again and again cannot fill the log.
TEST_F(Framing, BrowserRefusalsAreLoggedOncePerAddress) {
  const std::string before = server->Log();
  for (const char* from : {"127.0.0.3", "127.0.0.3", "127.0.0.3", "127.0.0.4"}) {
    Client c(server->Port(), from);
    c.Send(CrossSiteFetch(server->Port(), true));
    ASSERT_EQ(c.Read().Body, kIncorrect) << from;
    EXPECT_TRUE(c.WaitClosed()) << from;
  }
  Client c(server->Port());
  ASSERT_EQ(JsonMember(c.Post("/Exam/GetNowTime", "s1", ""), "resultCode"), "1");  // the log has caught up
  const std::string after = server->Log().substr(before.size());
  EXPECT_EQ(Count(after, "browser's request from 127.0.0.3"), 1u) << after;
  EXPECT_EQ(Count(after, "browser's request from 127.0.0.4"), 1u) << after;
}

// Any run of CR and LF separates lines, so one before the request line
// separates nothing: it is skipped, and the request after it is answered.
TEST_F(Framing, LineBreaksBeforeARequestAreSkipped) {
  Client c(server->Port());
  c.Send("\r\nPOST /Exam/GetNowTime HTTP/1.1\r\nNET: 1\r\nUSERID: x\r\nContent-Length: 0\r\n\r\n");
  Response r = c.Read();
  ASSERT_TRUE(r.Ok);
  EXPECT_EQ(JsonMember(r.Body, "resultCode"), "1") << r.Body;
  // A client that ends its body with a CR LF, in one write or in several.
  c.Send(Request("/Exam/GetNowTime", "s1", "abc") + "\r\n" + Request("/Exam/GetNowTime", "s1", "") + "\n\r\n");
  for (int i = 0; i < 2; ++i) {
    Response each = c.Read();
    ASSERT_TRUE(each.Ok) << i;
    EXPECT_EQ(JsonMember(each.Body, "resultCode"), "1") << each.Body;
  }
  c.Send("\r\n");
  EXPECT_EQ(NextAfterMarker(c).Body, kMarkerAnswer) << "a line break alone was answered";
  c.Send("\r\n" + Request("/Exam/GetNowTime", "s1", ""));
  Response last = c.Read();
  ASSERT_TRUE(last.Ok);
  EXPECT_EQ(JsonMember(last.Body, "resultCode"), "1") << last.Body;
  EXPECT_EQ(NextAfterMarker(c).Body, kMarkerAnswer);
}

TEST_F(Framing, UnknownPathsGetNoAnswer) {
  Client c(server->Port());
  for (const char* path : {"/exam/getnowtime", "/Exam/GetNowTime/", "/Exam/GetNowTime?x=1"}) {
    c.Send(Request(path, "s1", ""));
    EXPECT_EQ(NextAfterMarker(c).Body, kMarkerAnswer) << path;
  }
  EXPECT_EQ(JsonMember(c.Post("/Exam/GetNowTime", "s1", ""), "resultCode"), "1");
}

TEST_F(Framing, BadRequestsAreRefusedAndClosed) {
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"over the size limit", Request("/Exam/GetNowTime", "s1", std::string(1024001, 'x'))},
      {"negative length", "POST /Exam/GetNowTime HTTP/1.1\r\nNET: x\r\nUSERID: s1\r\nContent-Length: -1\r\n\r\n"},
      {"NUL in the header", std::string("POST /Exam/GetNowTime HTTP/1.1\r\nNET: x\0\r\nUSERID: s1\r\n\r\n", 55)},
      {"header never ends", std::string(1100000, 'a')},
  };
  for (const Case& k : cases) {
    Client c(server->Port());
    c.Send(k.bytes);
    Response r = c.Read();
    EXPECT_TRUE(r.Ok) << k.name;
    EXPECT_EQ(r.Body, kIncorrect) << k.name;
    EXPECT_TRUE(c.WaitClosed()) << k.name;
  }
  Client ok(server->Port());
  EXPECT_EQ(JsonMember(ok.Post("/Exam/GetNowTime", "s1", ""), "resultCode"), "1");
}

TEST_F(Framing, SilentAndStalledClientsAreClosed) {
  Client silent(server->Port());
  Client stalled(server->Port());
  stalled.Send("POST /Exam/GetNowTime HTTP/1.1\r\nNET: x\r\n");
  Client busy(server->Port());
  ASSERT_EQ(JsonMember(busy.Login("s9"), "resultCode"), "1");
  busy.Send(Request("/Exam/GetNowTime", "s9", ""));
  ASSERT_TRUE(busy.Read().Ok);
  // Asks after busy: once it has gone, so would busy have.
  Client later(server->Port());
  ASSERT_EQ(JsonMember(later.Post("/Exam/GetNowTime", "s1", ""), "resultCode"), "1");
  EXPECT_TRUE(silent.WaitClosed(std::chrono::seconds(6)));
  EXPECT_TRUE(stalled.WaitClosed(std::chrono::seconds(6)));
  EXPECT_TRUE(later.WaitClosed(std::chrono::seconds(6)));
  // A logged-in account's connection between requests is kept.
  EXPECT_TRUE(busy.Silent(std::chrono::milliseconds(0))) << "closed";
  EXPECT_EQ(JsonMember(busy.Post("/Exam/GetNowTime", "s9", ""), "resultCode"), "1");
  EXPECT_EQ(JsonMember(busy.Post("/Account/LoginOut", "s9", ""), "resultCode"), "1");
}

// Without a session, a connection is closed once it has gone the idle time
// without a complete request, however many it sent before; with one it is
// kept, and it is closed again once its requests are refused.
TEST_F(Framing, ConnectionsWithoutASessionAreClosedBetweenRequests) {
  Client anonymous(server->Port());
  ASSERT_EQ(JsonMember(anonymous.Post("/Exam/GetNowTime", "s8", ""), "resultCode"), "1");
  Client refused(server->Port());
  ASSERT_EQ(JsonMember(refused.Post("/Pad/GetOnlineUserCount", "s8", ""), "resultMsg"), "operation failure,not logged in");
  Client loggedIn(server->Port());
  ASSERT_EQ(JsonMember(loggedIn.Login("s8"), "resultCode"), "1");
  ASSERT_EQ(JsonMember(loggedIn.Post("/Pad/GetOrderList", "s8", ""), "resultCode"), "1");
  // Asks after loggedIn: once it has gone, so would loggedIn have.
  Client later(server->Port());
  ASSERT_EQ(JsonMember(later.Post("/Exam/GetNowTime", "s8", ""), "resultCode"), "1");
  EXPECT_TRUE(anonymous.WaitClosed(std::chrono::seconds(6)));
  EXPECT_TRUE(refused.WaitClosed(std::chrono::seconds(6)));
  EXPECT_TRUE(later.WaitClosed(std::chrono::seconds(6)));
  EXPECT_TRUE(loggedIn.Silent(std::chrono::milliseconds(0))) << "closed";
  ASSERT_EQ(JsonMember(loggedIn.Post("/Account/LoginOut", "s8", ""), "resultCode"), "1");
  EXPECT_TRUE(loggedIn.WaitClosed(std::chrono::seconds(6))) << "kept after its session ended";
}

TEST_F(Framing, ConnectionWithoutDataIsNeverAnnounced) {
  std::string before = server->Log();
  { Client c(server->Port()); }
  Client c(server->Port());
  EXPECT_EQ(JsonMember(c.Post("/Exam/GetNowTime", "s1", ""), "resultCode"), "1");
  std::string after = server->Log().substr(before.size());
  EXPECT_EQ(Count(after, "connection from"), 1u) << after;
}

TEST(FramingLimits, ConnectionPastTheLimitIsClosedAtOnce) {
  if (!RaiseFileLimit(2200, 4096)) GTEST_SKIP() << "this process may not open 2,200 files";
  ServerProcess server;
  std::vector<std::unique_ptr<Client>> clients;
  for (int i = 0; i < 2001; ++i) {
    clients.push_back(std::make_unique<Client>(server.Port()));
    ASSERT_TRUE(clients.back()->Connected()) << i;
  }
  // Make sure the server has taken every one of them before the next arrives.
  ASSERT_EQ(JsonMember(clients.back()->Post("/Exam/GetNowTime", "s1", ""), "resultCode"), "1");
  Client extra(server.Port());
  EXPECT_TRUE(extra.WaitClosed(std::chrono::seconds(5)));
  EXPECT_EQ(JsonMember(clients[0]->Post("/Exam/GetNowTime", "s1", ""), "resultCode"), "1");
  EXPECT_EQ(JsonMember(clients[1000]->Post("/Exam/GetNowTime", "s1", ""), "resultCode"), "1");
}

// A session that ends on another connection (a logout, a login from another
// address) leaves the account's other connections without one: they too are
// closed once they have gone the idle time without a request.
TEST_F(Framing, ConnectionsOfASessionEndedElsewhereAreClosedBetweenRequests) {
  Client first(server->Port()), second(server->Port());
  ASSERT_EQ(JsonMember(first.Login("s7"), "resultCode"), "1");
  ASSERT_EQ(JsonMember(second.Post("/Pad/GetOrderList", "s7", ""), "resultCode"), "1");
  Client out(server->Port());
  ASSERT_EQ(JsonMember(out.Post("/Account/LoginOut", "s7", ""), "resultCode"), "1");
  EXPECT_TRUE(first.WaitClosed(std::chrono::seconds(6)));
  EXPECT_TRUE(second.WaitClosed(std::chrono::seconds(6)));

  Client here(server->Port());
  ASSERT_EQ(JsonMember(here.Login("s6"), "resultCode"), "1");
  Exec(server->DbPath(), "UPDATE User_Pad SET FIsOnline=0 WHERE FUserId='s6'");  // the tablet moved
  Client there(server->Port(), "127.0.0.2");
  ASSERT_EQ(JsonMember(there.Login("s6"), "resultCode"), "1");
  Client later(server->Port());  // asks after there
  ASSERT_EQ(JsonMember(later.Post("/Exam/GetNowTime", "s6", ""), "resultCode"), "1");
  EXPECT_TRUE(here.WaitClosed(std::chrono::seconds(6))) << "kept after the session moved away";
  EXPECT_TRUE(later.WaitClosed(std::chrono::seconds(6)));
  EXPECT_TRUE(there.Silent(std::chrono::milliseconds(0))) << "closed";
  EXPECT_EQ(JsonMember(there.Post("/Account/LoginOut", "s6", ""), "resultCode"), "1");
}

// 2,000 connections that each ask the time once and then stay silent hold
// every place only until the idle time has passed; then newcomers are served.
TEST(FramingLimits, SilentConnectionsWithoutASessionGiveTheirPlacesBack) {
  if (!RaiseFileLimit(2200, 4096)) GTEST_SKIP() << "this process may not open 2,200 files";
  ServerProcess server(ServerOptions{true, {"--test-idle-timeout-ms", "5000"}});
  Client teacher(server.Port());
  ASSERT_EQ(JsonMember(teacher.Login("t1"), "resultCode"), "1");
  std::vector<std::unique_ptr<Client>> squatters;
  for (int i = 0; i < 2000; ++i) {
    squatters.push_back(std::make_unique<Client>(server.Port()));
    ASSERT_TRUE(squatters.back()->Connected()) << i;
    squatters.back()->Send(Request("/Exam/GetNowTime", "x", ""));
  }
  Client refused(server.Port());
  EXPECT_TRUE(refused.WaitClosed(std::chrono::seconds(1))) << "a place was still free";
  for (auto& c : squatters) ASSERT_TRUE(c->Read().Ok);
  int closed = 0;
  for (auto& c : squatters) {
    if (!c->WaitClosed(std::chrono::seconds(closed == 0 ? 10 : 2))) break;
    ++closed;
  }
  EXPECT_EQ(closed, 2000);
  Client newcomer(server.Port());
  EXPECT_EQ(JsonMember(newcomer.Post("/Exam/GetNowTime", "x", ""), "resultCode"), "1");
  EXPECT_EQ(JsonMember(teacher.Post("/Pad/GetOrderList", "t1", ""), "resultCode"), "1") << "the teacher's connection went too";
}

TEST(FramingStop, SigtermWithClientsConnectedExitsCleanly) {
  ServerProcess server;
  Client a(server.Port()), b(server.Port());
  ASSERT_EQ(JsonMember(a.Post("/Exam/GetNowTime", "s1", ""), "resultCode"), "1");
  b.Send("POST /Exam/GetNowTime HTTP/1.1\r\n");  // half a request
  EXPECT_EQ(server.Stop(SIGTERM, std::chrono::seconds(5)), 0);
  EXPECT_TRUE(a.WaitClosed(std::chrono::seconds(1)));
}

TEST_F(Framing, AnnouncedUploadWhoseBytesNeverComeIsClosed) {
  Client c(server->Port());
  ASSERT_EQ(JsonMember(c.Login("t1"), "resultCode"), "1");
  c.Send(Request("/Upload/PostFile", "t1", "s1&never.bin&100"));
  EXPECT_TRUE(c.WaitClosed(std::chrono::seconds(6)));
  Client again(server->Port());
  EXPECT_EQ(JsonMember(again.Post("/Exam/GetNowTime", "t1", ""), "resultCode"), "1");
}
