// The browsers' listener of a real server: the API is the tablets' routes
// with the tablets' answers, pages come from the executable, and what a
// browser must not do is refused with a clear status.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "e2e/harness.h"

using namespace e2e;
using namespace std::string_literals;

namespace {

std::string Get(std::string_view target, std::string_view method = "GET") {
  return std::string(method) + " " + std::string(target) + " HTTP/1.1\r\nHost: localhost\r\n\r\n";
}

// Form decoding as the pages do it: "+" is a blank, then %XX escapes.
std::string UrlDecodeForTest(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      out += ' ';
    } else if (s[i] == '%' && i + 2 < s.size()) {
      out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

class WebConsole : public ::testing::Test {
 protected:
  Response Web(std::string_view raw) {
    Client c(webPort);
    c.Send(WithCookie(std::string(raw), c.Cookie));  // as a browser sends its cookie
    return c.Read();
  }
  Response WebOn(Client& c, std::string_view raw) {
    c.Send(WithCookie(std::string(raw), c.Cookie));  // as a browser sends its cookie
    return c.Read();
  }
  void Sql(const std::string& sql) { Exec(server.DbPath(), sql); }

  uint16_t webPort = FreePort();
  ServerProcess server{ServerOptions{true, {"--web-port", std::to_string(webPort)}}};
};

TEST_F(WebConsole, TheApiAnswersByteForByteWhatTheTabletsPortAnswers) {
  Client tablet(server.Port()), student(server.Port()), web(webPort), webStudent(webPort);
  ASSERT_EQ(JsonMember(tablet.Login("t1"), "resultCode"), "1");
  ASSERT_EQ(JsonMember(student.Login("s1"), "resultCode"), "1");
  // Each port has sessions of its own: the browsers sign in there too.
  ASSERT_EQ(JsonMember(WebOn(web, WebRequest("/Account/Login", "t1", "userid=t1&password=123456")).Body, "resultCode"),
            "1");
  ASSERT_EQ(
      JsonMember(WebOn(webStudent, WebRequest("/Account/Login", "s1", "userid=s1&password=123456")).Body, "resultCode"),
      "1");
  struct Case {
    const char* Path;
    const char* User;
    const char* Body;
  } cases[] = {
      {"/Exam/GetTeacherPaper", "t1", ""},
      {"/Exam/GetPaperDetail", "t1", "paperid=read-1"},
      {"/Pad/GetOnlineUser", "t1", ""},
      {"/Pad/GetOnlineUserCount", "t1", "role=student"},
      {"/Pad/GetOrderList", "t1", ""},
      {"/Exam/StatisticsExamRecord", "t1", "recordid="},
      {"/Exam/GetExamRecord", "t1", "kind=2"},
      {"/Pad/GetOrderList", "s9", ""},           // not logged in
      {"/Exam/GetTeacherPaper", "s1", ""},       // no authority
      {"/Exam/StatisticsExamQuestion", "t1", "recordid=r&qids="},
  };
  for (const Case& c : cases) {
    std::string expected = tablet.Post(c.Path, c.User, c.Body);
    ASSERT_FALSE(expected.empty()) << c.Path;
    Response r = WebOn(std::string(c.User) == "s1" ? webStudent : web, WebRequest(c.Path, c.User, c.Body));
    ASSERT_TRUE(r.Ok) << c.Path;
    EXPECT_EQ(r.Body, expected) << c.Path << " as " << c.User;
    EXPECT_EQ(r.Head.substr(0, 17), "HTTP/1.1 200 OK\r\n");
    EXPECT_TRUE(HasHeader(r, "Content-Type: application/json; charset=utf-8")) << r.Head;
    EXPECT_TRUE(HasHeader(r, "Cache-Control: no-store")) << r.Head;
  }
}

TEST_F(WebConsole, ABrowsersLoginIsASessionBoundToItsAddressLikeATablets) {
  Client web(webPort);
  Response login = WebOn(web, WebRequest("/Account/Login", "t1", "userid=t1&password=123456"));
  ASSERT_EQ(JsonMember(login.Body, "resultCode"), "1") << login.Body;
  EXPECT_EQ(QueryInt(server.DbPath(), "SELECT COUNT(*) FROM User_Session WHERE FUserId='t1' AND FAddress='127.0.0.1'"),
            1);
  EXPECT_EQ(JsonMember(WebOn(web, WebRequest("/Exam/GetTeacherPaper", "t1", "")).Body, "resultCode"), "1");
  // The same account from another address is not logged in, on either port.
  Client other(webPort, "127.0.0.2"), otherTablet(server.Port(), "127.0.0.2");
  EXPECT_EQ(WebOn(other, WebRequest("/Exam/GetTeacherPaper", "t1", "")).Body, kNotLoggedIn);
  EXPECT_EQ(otherTablet.Post("/Exam/GetTeacherPaper", "t1", ""), kNotLoggedIn);
}

TEST_F(WebConsole, OtherSitesCannotUseTheApiAndPagesCannotBeFramed) {
  Response preflight = Web(
      "OPTIONS /api/Exam/GetTeacherPaper HTTP/1.1\r\nHost: localhost\r\nOrigin: http://evil.example\r\n"
      "Access-Control-Request-Method: POST\r\nAccess-Control-Request-Headers: net,userid\r\n\r\n");
  EXPECT_EQ(preflight.Head.substr(0, 12), "HTTP/1.1 405");
  // A cross-site form can send neither NET nor USERID.
  Response form = Web("POST /api/Exam/GetTeacherPaper HTTP/1.1\r\nHost: localhost\r\nOrigin: http://evil.example\r\n"
                      "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 0\r\n\r\n");
  EXPECT_EQ(form.Head.substr(0, 12), "HTTP/1.1 400");
  Response withOrigin = Web(WebRequest("/Exam/GetNowTime", "t1", "", "Origin: http://evil.example\r\n"));
  Response page = Web(Get("/"));
  for (const Response* r : {&preflight, &form, &withOrigin, &page}) {
    ASSERT_TRUE(r->Ok);
    EXPECT_EQ(r->Head.find("Access-Control"), std::string::npos) << r->Head;
    EXPECT_TRUE(HasHeader(*r, "X-Frame-Options: DENY")) << r->Head;
    EXPECT_NE(r->Head.find("Content-Security-Policy: default-src 'none'; script-src 'self'; style-src 'self';"),
              std::string::npos);
    EXPECT_NE(r->Head.find("frame-ancestors 'none'"), std::string::npos);
  }
}

TEST_F(WebConsole, PagesComeFromTheExecutableAndOtherPathsAndMethodsGetAClearStatus) {
  Response index = Web(Get("/"));
  EXPECT_EQ(index.Head.substr(0, 15), "HTTP/1.1 200 OK");
  EXPECT_TRUE(HasHeader(index, "Content-Type: text/html; charset=utf-8"));
  EXPECT_NE(index.Body.find("/login.js"), std::string::npos);
  EXPECT_NE(Web(Get("/console")).Body.find("/console.js"), std::string::npos);
  Response chart = Web(Get("/chart.js?v=1"));
  EXPECT_TRUE(HasHeader(chart, "Content-Type: text/javascript; charset=utf-8"));
  EXPECT_NE(chart.Body.find("Chart"), std::string::npos);
  EXPECT_GT(chart.Body.size(), 50000u);
  EXPECT_NE(Web(Get("/texts.js")).Body.find("export const texts"), std::string::npos);
  Client headClient(webPort);
  headClient.Send("HEAD / HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n");
  std::string head = headClient.ReadExact(1 << 20, 5s);  // all there is until the close
  EXPECT_NE(head.find("Content-Length: " + std::to_string(index.Body.size()) + "\r\n"), std::string::npos);
  EXPECT_EQ(head.substr(head.size() - 4), "\r\n\r\n");  // the headers only

  struct Case {
    std::string Raw;
    const char* Status;
  } cases[] = {
      {Get("/nothing-here"), "404"},
      {Get("/../etc/passwd"), "404"},
      {"POST / HTTP/1.1\r\nHost: localhost\r\nContent-Length: 0\r\n\r\n", "405"},
      {"DELETE / HTTP/1.1\r\nHost: localhost\r\n\r\n", "405"},
      {Get("/api/Exam/GetNowTime"), "405"},
      {WebRequest("/Pad/NoSuchRoute", "t1", ""), "404"},
      {WebRequest("/pad/getorderlist", "t1", ""), "404"},
      {WebRequest("/Upload/PostFile", "t1", "s2&a.txt&5"), "404"},
      {WebRequest("/Upload/Picture", "t1", "s2&a.png&5"), "404"},
  };
  for (const Case& c : cases) {
    Response r = Web(c.Raw);
    ASSERT_TRUE(r.Ok) << c.Raw;
    EXPECT_EQ(r.Head.substr(9, 3), c.Status) << c.Raw;
    EXPECT_TRUE(HasHeader(r, "Content-Type: text/plain; charset=utf-8")) << r.Head;
  }
  EXPECT_TRUE(HasHeader(Web(Get("/api/Exam/GetNowTime")), "Allow: POST"));
}

TEST_F(WebConsole, ConnectionsStayOpenAndPipelinedRequestsAreAnsweredInOrder) {
  Client web(webPort);
  web.Send(Get("/texts.js") + WebRequest("/Exam/GetNowTime", "", "") + Get("/nope"));
  Response a = web.Read(), b = web.Read(), c = web.Read();
  EXPECT_NE(a.Body.find("export const texts"), std::string::npos);
  EXPECT_EQ(JsonMember(b.Body, "resultCode"), "1");
  EXPECT_EQ(c.Head.substr(9, 3), "404");
  // A request split anyhow is answered once it is whole. A round trip on
  // another connection orders things: what was sent before it has been seen.
  std::string raw = WebRequest("/Exam/GetNowTime", "", "");
  const auto roundTrip = [&] { EXPECT_EQ(JsonMember(Web(raw).Body, "resultCode"), "1"); };
  web.Send(raw.substr(0, 7));
  roundTrip();
  EXPECT_TRUE(web.Silent(0ms));
  web.Send(raw.substr(7));
  EXPECT_EQ(JsonMember(web.Read().Body, "resultCode"), "1");
  roundTrip();
  EXPECT_FALSE(web.WaitClosed(0ms));

  // A client that asks leave to send its body gets it once, then the answer.
  std::string body = "paperid=read-1";
  web.Send("POST /api/Exam/GetNowTime HTTP/1.1\r\nHost: localhost\r\nNET: web\r\nUSERID: t1\r\nExpect: 100-continue\r\n"
           "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n");
  EXPECT_EQ(web.ReadExact(25), "HTTP/1.1 100 Continue\r\n\r\n");
  web.Send(body);
  EXPECT_EQ(JsonMember(web.Read().Body, "resultCode"), "1");

  // Asked to close, the server answers and closes; nothing after is served.
  web.Send("GET / HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n" + Get("/texts.js"));
  Response last = web.Read();
  EXPECT_TRUE(HasHeader(last, "Connection: close"));
  EXPECT_TRUE(web.WaitClosed());
  Client old(webPort);
  old.Send("GET / HTTP/1.0\r\nHost: localhost\r\n\r\n");
  EXPECT_TRUE(old.Read().Ok);
  EXPECT_TRUE(old.WaitClosed());
}

TEST_F(WebConsole, MalformedOrOversizedRequestsGetA4xxAndTheConnectionCloses) {
  struct Case {
    std::string Raw;
    const char* Status;
  } cases[] = {
      {"GET / HTTP/1.1 extra\r\n\r\n", "400"},
      {"POST /api/Exam/GetNowTime HTTP/1.1\r\nNET: web\r\nUSERID: t1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n",
       "411"},
      {"POST /api/Exam/GetNowTime HTTP/1.1\r\nNET: web\r\nUSERID: t1\r\n\r\n", "411"},
      {"POST /api/Exam/GetNowTime HTTP/1.1\r\nContent-Length: 1024001\r\n\r\n", "413"},
      {"GET / HTTP/1.1\r\nX-Big: " + std::string(17000, 'a') + "\r\n\r\n", "431"},
      {WebRequest("/Account/Login", "t1", "userid=t1\0&password=1"s), "400"},
  };
  for (const Case& c : cases) {
    Client web(webPort);
    web.Send(c.Raw);
    Response r = web.Read();
    ASSERT_TRUE(r.Ok) << c.Raw.substr(0, 60);
    EXPECT_EQ(r.Head.substr(9, 3), c.Status) << c.Raw.substr(0, 60);
    EXPECT_TRUE(web.WaitClosed()) << c.Raw.substr(0, 60);
  }
  // The tablets' port is not touched by any of it.
  Client tablet(server.Port());
  EXPECT_EQ(JsonMember(tablet.Login("t1"), "resultCode"), "1");
}

TEST_F(WebConsole, ResultsCsvIsTheRecordsPerStudentResultsForStaffOnly) {
  Sql("UPDATE User_Pad SET FUserName='Doe, \"Jo\"' WHERE FUserId='s2'");
  Sql("INSERT INTO Exam_Record VALUES ('rec-1', 'read-1', 'Reading 1', '2017-05-02 10:00:00', "
      "'2017-05-02 10:30:00', 2, 'Quiz', 1, 't1')");
  Sql("INSERT INTO Exam_StudentPaper VALUES ('p1', 'read-1', 'Reading 1', 's1', 'rec-1', '2017-05-02 10:00:00', "
      "'2017-05-02 10:30:00', 30, 10, 7, '2017-05-02 10:20:05', 1)");
  Sql("INSERT INTO Exam_StudentPaper VALUES ('p2', 'read-1', 'Reading 1', 's2', 'rec-1', '2017-05-02 10:00:00', "
      "'2017-05-02 10:30:00', 30, 10, 0, '1899-12-30 00:00:00', 0)");
  for (const char* row : {"('a1','p1','q1','rec-1',2,'B','B',2)", "('a2','p1','q2','rec-1',3,'A','C',0)",
                          "('a3','p1','q3','rec-1',5,'C','C',5)", "('a4','p2','q1','rec-1',2,'B','',0)"})
    Sql(std::string("INSERT INTO Exam_StudentAnswer (FID, FStudentPaperID, FQuestionID, FRecordID, FScore, FAnswer, "
                    "FStudentAnswer, FStudentScore) VALUES ") + row);

  Client web(webPort), student(webPort);
  ASSERT_EQ(JsonMember(WebOn(web, WebRequest("/Account/Login", "t1", "userid=t1&password=123456")).Body, "resultCode"),
            "1");
  Response csv = WebOn(web, WebRequest("/Export/ResultsCsv", "t1", "recordid=rec-1"));
  EXPECT_EQ(csv.Head.substr(0, 15), "HTTP/1.1 200 OK");
  EXPECT_TRUE(HasHeader(csv, "Content-Type: text/csv; charset=utf-8"));
  EXPECT_TRUE(HasHeader(csv, "Content-Disposition: attachment; filename=\"Quiz.csv\"; filename*=UTF-8''Quiz.csv"));
  EXPECT_TRUE(HasHeader(csv, "Cache-Control: no-store"));
  EXPECT_EQ(csv.Body,
            "\xEF\xBB\xBF"
            "Student ID,Name,Score,Total score,Submitted,Submitted at,Correct,Wrong,Blank,Q1,Q2,Q3\r\n"
            "s1,Student 1,7,10,yes,2017-05-02 10:20:05,2,1,0,B,C,C\r\n"
            "s2,\"Doe, \"\"Jo\"\"\",0,10,no,,0,0,1,,,\r\n");

  const auto failure = [](const std::string& msg) {
    return R"({"resultCode":"2","resultMsg":")" + msg + R"(","resultTotal":0,"resultData":null})";
  };
  EXPECT_EQ(WebOn(web, WebRequest("/Export/ResultsCsv", "t1", "recordid=nope")).Body,
            failure("operation failure,unable to find the exam paper"));
  EXPECT_EQ(WebOn(web, WebRequest("/Export/ResultsCsv", "t1", "recordid=")).Body,
            failure("operation failure,invalid parameter"));
  EXPECT_EQ(WebOn(student, WebRequest("/Export/ResultsCsv", "s9", "recordid=rec-1")).Body,
            failure("operation failure,not logged in"));
  ASSERT_EQ(JsonMember(WebOn(student, WebRequest("/Account/Login", "s1", "userid=s1&password=123456")).Body,
                       "resultCode"),
            "1");
  Response refused = WebOn(student, WebRequest("/Export/ResultsCsv", "s1", "recordid=rec-1"));
  EXPECT_EQ(refused.Body, failure("operation failure,no authority for this function"));
  EXPECT_TRUE(HasHeader(refused, "Content-Type: application/json; charset=utf-8"));
}

TEST_F(WebConsole, AFileSentToAStudentDownloadsAsAnAttachmentWithTheTabletsConfinement) {
  Client teacher(server.Port()), web(webPort), stranger(webPort, "127.0.0.2");
  ASSERT_EQ(JsonMember(teacher.Login("t1"), "resultCode"), "1");
  ASSERT_EQ(JsonMember(WebOn(web, WebRequest("/Account/Login", "s2", "userid=s2&password=123456")).Body, "resultCode"),
            "1");
  std::string file;
  for (int i = 0; i < 70000; ++i) file += static_cast<char>(i * 7);
  teacher.Send(Request("/Upload/PostFile", "t1", "s2&%E8%AF%BE+1.txt&" + std::to_string(file.size()),
                       "NET: tablet AND url") +
               file);
  ASSERT_EQ(JsonMember(teacher.Read().Body, "resultCode"), "1");
  // The student's poll brings the notice; its fileurl is what the download takes.
  ParsedJson poll = ParseJson(WebOn(web, WebRequest("/Pad/GetOrderList", "s2", "")).Body);
  ASSERT_EQ(poll.Root["resultData"][0]["FOrderType"].asString(), "sync_file_tea");
  ParsedJson notice = ParseJson(UrlDecodeForTest(poll.Root["resultData"][0]["FOrderContent"].asString()));
  const std::string fileurl = notice.Root["fileurl"].asString();
  EXPECT_EQ(notice.Root["filename"].asString(), "\xE8\xAF\xBE 1.txt");

  Response r = WebOn(web, WebRequest("/Download/PostFile", "s2", fileurl));
  EXPECT_EQ(r.Head.substr(0, 15), "HTTP/1.1 200 OK");
  EXPECT_TRUE(HasHeader(r, "Content-Type: application/octet-stream"));
  EXPECT_TRUE(HasHeader(r, "Content-Disposition: attachment; filename=\"____1.txt\"; filename*=UTF-8''%E8%AF%BE%201.txt"))
      << r.Head;
  EXPECT_EQ(r.Body, file);
  // Keep-alive holds after a file: the next request is answered as usual.
  EXPECT_EQ(JsonMember(WebOn(web, WebRequest("/Exam/GetNowTime", "s2", "")).Body, "resultCode"), "1");

  const std::string noFile =
      R"({"resultCode":"2","resultMsg":"operation failure,unable to find the file","resultTotal":0,"resultData":null})";
  EXPECT_EQ(WebOn(web, WebRequest("/Download/PostFile", "s2", "?etc?passwd")).Body, noFile);
  EXPECT_EQ(WebOn(web, WebRequest("/Download/PostFile", "s2", fileurl + "?..?..?..?etc?passwd")).Body, noFile);
  EXPECT_EQ(WebOn(stranger, WebRequest("/Download/PostFile", "s2", fileurl)).Body, kNotLoggedIn);
}

TEST(WebListener, ABusyWebPortLeavesTheTabletsServed) {
  int holder = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
  ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(holder, 1), 0);
  socklen_t len = sizeof a;
  getsockname(holder, reinterpret_cast<sockaddr*>(&a), &len);
  ServerProcess server(ServerOptions{true, {"--web-port", std::to_string(ntohs(a.sin_port))}});
  Client tablet(server.Port());
  EXPECT_EQ(JsonMember(tablet.Login("t1"), "resultCode"), "1");
  EXPECT_NE(server.Log().find("web console: cannot listen"), std::string::npos) << server.Log();
  close(holder);
}

}  // namespace
