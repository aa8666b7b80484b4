// Bad bytes from clients: garbage, truncated requests, invalid UTF-8, lengths
// out of range, NUL bytes. Each is refused or answered as the framing rules
// say, every answer is valid JSON, and a well-behaved client on another
// connection keeps being answered throughout.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <random>
#include <string>
#include <vector>

#include "e2e/badclient_probe.h"
#include "e2e/harness.h"
#include "e2e/shared_server.h"

using namespace e2e;

namespace {

const std::string kIncorrect = R"({"resultCode":"2","resultMsg":"IncorrectHTTPData","resultTotal":0,"resultData":null})";

std::string RandomBytes(size_t n, unsigned seed, bool printable) {
  std::mt19937 rng(seed);
  std::string out(n, '\0');
  for (char& ch : out) ch = static_cast<char>(printable ? 0x20 + rng() % 0x5f : rng() % 256);
  return out;
}

std::string WithLength(std::string_view path, std::string_view length, std::string_view body) {
  return "POST " + std::string(path) + " HTTP/1.1\r\nNET: tablet\r\nUSERID: s1\r\nContent-Length: " +
         std::string(length) + "\r\n\r\n" + std::string(body);
}

enum class Expect {
  RefusedAndClosed,  // the IncorrectHTTPData envelope, then the server closes
  RefusedKeptOpen,   // the IncorrectHTTPData envelope; the connection still serves
  Answered,          // a normal answer (valid JSON); the connection still serves
  NothingThenIdle,   // no answer; closed once the idle time has passed
  NothingKeptOpen,   // no answer; the connection still serves
  NothingHalfClosed, // sent, then the client stopped sending: no answer, closed
};

struct BadInput {
  const char* Name;
  std::string Bytes;
  Expect Outcome;
};

std::vector<BadInput> Cases() {
  const std::string invalidUtf8 = "\xff\xfe\xc3\x28\xe2\x82\xed\xa0\x80\xf4\x90\x80\x80\xc0\xaf";
  return {
      {"random bytes with NULs", RandomBytes(64 * 1024, 11, false), Expect::RefusedAndClosed},
      {"random text without line ends", RandomBytes(64 * 1024, 12, true), Expect::NothingThenIdle},
      {"garbage header block", "\x01\x02zz\xfe\r\nqq\r\n\r\n", Expect::RefusedAndClosed},
      {"only blank lines", "\r\n\r\n", Expect::NothingKeptOpen},
      {"another method", "PUT /Exam/GetNowTime HTTP/1.1\r\nNET: x\r\nUSERID: s1\r\n\r\n", Expect::RefusedAndClosed},
      {"header cut short", "POST /Exam/GetNowTime HTTP/1.1\r\nNET: x\r\nUSE", Expect::NothingHalfClosed},
      {"body cut short", WithLength("/Exam/GetNowTime", "100", "only ten b"), Expect::NothingHalfClosed},
      {"request line alone", "POST /Exam/GetNowTime HTTP/1.1\r\n\r\n", Expect::RefusedAndClosed},
      {"invalid UTF-8 in the login", Request("/Account/Login", invalidUtf8, "userid=" + invalidUtf8 + "&password=" + invalidUtf8),
       Expect::Answered},
      {"invalid UTF-8 on an open route", Request("/Exam/GetNowTime", invalidUtf8, invalidUtf8), Expect::Answered},
      {"invalid UTF-8 in the path", Request("/Exam/GetNowTime" + invalidUtf8, "s1", ""), Expect::NothingKeptOpen},
      {"very long unknown path", Request("/" + std::string(100000, 'p'), "s1", ""), Expect::NothingKeptOpen},
      {"ten thousand header lines",
       [] {
         std::string r = "POST /Exam/GetNowTime HTTP/1.1\r\nNET: x\r\nUSERID: s1\r\n";
         for (int i = 0; i < 10000; ++i) r += "X-Filler: " + std::to_string(i) + "\r\n";
         return r + "\r\n";
       }(),
       Expect::Answered},
      {"length past 64 bits", WithLength("/Exam/GetNowTime", "99999999999999999999999", ""), Expect::RefusedAndClosed},
      {"length past 32 bits", WithLength("/Exam/GetNowTime", "2147483648", ""), Expect::RefusedAndClosed},
      {"length just past the limit", WithLength("/Exam/GetNowTime", "1024000", ""), Expect::RefusedAndClosed},
      {"negative length", WithLength("/Exam/GetNowTime", "-1", ""), Expect::RefusedAndClosed},
      {"hugely negative length", WithLength("/Exam/GetNowTime", "-99999999999999999999", ""), Expect::RefusedAndClosed},
      {"minus zero length", WithLength("/Exam/GetNowTime", "-0", ""), Expect::Answered},
      {"length that is not a number", WithLength("/Exam/GetNowTime", "abc", ""), Expect::Answered},
      {"NUL in the body", WithLength("/Exam/GetNowTime", "3", std::string("a\0b", 3)), Expect::RefusedAndClosed},
      {"NUL in the user id", std::string("POST /Exam/GetNowTime HTTP/1.1\r\nNET: x\r\nUSERID: s\0 1\r\n\r\n", 54),
       Expect::RefusedAndClosed},
      {"NUL before the header ends", std::string("POST /Exam/Get\0NowTime", 22), Expect::RefusedAndClosed},
      {"header never ends", std::string(1100000, 'h'), Expect::RefusedAndClosed},
  };
}

class BadInputs : public SharedServerTest<BadInputs> {
 public:
  static ServerOptions Options() { return ShortIdleServer(); }
};

bool ValidUtf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    size_t len = c < 0x80 ? 1 : (c >= 0xC2 && c <= 0xDF) ? 2 : (c >= 0xE0 && c <= 0xEF) ? 3 : (c >= 0xF0 && c <= 0xF4) ? 4 : 0;
    if (len == 0 || i + len > s.size()) return false;
    char32_t cp = len == 1 ? c : c & (0xFF >> (len + 1));
    for (size_t k = 1; k < len; ++k) {
      unsigned char cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    static const char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += len;
  }
  return true;
}

std::string FileLengthBlockOfZero() {
  std::string block(60, '\0');
  block.replace(0, 9, "filelen=0");
  return block;
}

// The connection still serves: a normal request on it is answered.
bool StillServes(Client& c) { return JsonMember(c.Post("/Exam/GetNowTime", "s1", ""), "resultCode") == "1"; }

}  // namespace

TEST_F(BadInputs, EachIsHandledWithoutHarmToOthers) {
  Probe probe(server->Port());
  ASSERT_TRUE(probe.SeesMoreAnswers());
  int tried = 0;
  for (const BadInput& k : Cases()) {
    SCOPED_TRACE(k.Name);
    Client c(server->Port());
    ASSERT_TRUE(c.Connected());
    c.Send(k.Bytes);
    switch (k.Outcome) {
      case Expect::RefusedAndClosed: {
        Response r = c.Read();
        EXPECT_TRUE(r.Ok);
        EXPECT_EQ(r.Body, kIncorrect);
        EXPECT_TRUE(c.WaitClosed());
        break;
      }
      case Expect::RefusedKeptOpen: {
        Response r = c.Read();
        EXPECT_TRUE(r.Ok);
        EXPECT_EQ(r.Body, kIncorrect);
        EXPECT_TRUE(StillServes(c));
        break;
      }
      case Expect::Answered: {
        Response r = c.Read();
        ASSERT_TRUE(r.Ok);
        ParsedJson j = ParseJson(r.Body);
        EXPECT_TRUE(j.Ok) << j.Error << "\n" << r.Body;
        EXPECT_EQ(NextAfterMarker(c).Body, kMarkerAnswer) << "answered twice";
        EXPECT_TRUE(StillServes(c));
        break;
      }
      case Expect::NothingThenIdle:
        EXPECT_TRUE(c.WaitClosed(std::chrono::seconds(6)));
        EXPECT_EQ(c.Unread(), "") << "answered before the close";
        break;
      case Expect::NothingKeptOpen:
        EXPECT_EQ(NextAfterMarker(c).Body, kMarkerAnswer) << "answered";
        EXPECT_TRUE(StillServes(c));
        break;
      case Expect::NothingHalfClosed:
        shutdown(c.Fd(), SHUT_WR);
        EXPECT_TRUE(c.WaitClosed());
        break;
    }
    EXPECT_TRUE(probe.SeesMoreAnswers()) << "the well-behaved client stalled";
    ++tried;
  }
  probe.Stop();
  EXPECT_EQ(probe.Failed(), 0);
  EXPECT_TRUE(server->Alive());
  RecordProperty("bad_inputs", tried);
  std::printf("bad inputs tried: %d, well-behaved answers meanwhile: %d\n", tried, probe.Answered());
}

// Invalid UTF-8 reaching the handlers of a logged-in sender: every answer is
// still valid JSON and what gets stored reads back as valid UTF-8.
TEST_F(BadInputs, InvalidUtf8InRouteBodiesGivesValidJson) {
  const std::string bad = "\xff\xc3\x28\xed\xa0\x80\"\\\x01";
  Client teacher(server->Port()), student(server->Port());
  ASSERT_EQ(JsonMember(teacher.Login("t1"), "resultCode"), "1");
  ASSERT_EQ(JsonMember(student.Login("s5"), "resultCode"), "1");
  struct Call {
    Client* From;
    const char* User;
    const char* Path;
    std::string Body;
  } calls[] = {
      {&student, "s5", "/Pad/QA", "qa=[{\"fid\":\"" + bad + "\",\"userid\":\"t1\",\"msg\":\"" + bad + "\",\"type\":\"q\"}]"},
      {&student, "s5", "/Pad/QA", "qa=" + bad},
      {&teacher, "t1", "/Pad/PostPcCommand", "ordtyp=" + bad + "&ordcontent=" + bad},
      {&teacher, "t1", "/Pad/SetIsLocked", "userlist=s5," + bad + "&islocked=true"},
      {&teacher, "t1", "/Pad/SyncDrawingBoardLocus", "userlist=s5&data=" + bad},
      {&student, "s5", "/Pad/DrawingBoardUploadCpLocus", "username=t1&data=" + bad},
      {&teacher, "t1", "/Exam/StartDoTest", "paperid=" + bad + "&name=" + bad},
      {&student, "s5", "/Exam/GetStudentPaper", "paperid=" + bad},
      {&student, "s5", "/Exam/PostAnswer", "answer={\"FID\":\"" + bad + "\"}"},
      {&teacher, "t1", "/Exam/GetExamRecord", "type=" + bad},
      {&teacher, "t1", "/Exam/StatisticsExamQuestion", "recordid=" + bad + "&fids=" + bad},
      {&student, "s5", "/Sys/ChangePassword", "oldpw=" + bad + "&newpw=" + bad},
      {&student, "s5", "/Download/PostFile", bad},
      {&student, "s5", "/Pad/GetOrderList", bad},
      {&teacher, "t1", "/Pad/GetOrderList", bad},
  };
  for (const Call& call : calls) {
    SCOPED_TRACE(call.Path);
    call.From->Send(Request(call.Path, call.User, call.Body));
    if (std::string_view(call.Path) == "/Download/PostFile") {
      EXPECT_EQ(call.From->ReadExact(60), FileLengthBlockOfZero()) << "a missing file";
      continue;
    }
    Response r = call.From->Read();
    ASSERT_TRUE(r.Ok);
    ParsedJson j = ParseJson(r.Body);
    EXPECT_TRUE(j.Ok) << j.Error << "\n" << r.Body;
    EXPECT_TRUE(ValidUtf8(r.Body)) << r.Body;
  }
  // What was queued for the teacher (questions, drawings) reads back valid.
  for (int i = 0; i < 5; ++i) {
    std::string poll = teacher.Post("/Pad/GetOrderList", "t1", "");
    ParsedJson j = ParseJson(poll);
    EXPECT_TRUE(j.Ok) << j.Error << "\n" << poll;
    EXPECT_TRUE(ValidUtf8(poll)) << poll;
  }
  for (const auto& row : QueryRows(server->DbPath(), "SELECT FOrderType, FOrderContent, FTargetUser FROM Order_List"))
    for (const std::string& field : row) EXPECT_TRUE(ValidUtf8(field)) << field;
  EXPECT_EQ(QueryRows(server->DbPath(), "PRAGMA integrity_check")[0][0], "ok");
}

// JSON nested past the reader's depth limit is a value like any other that
// cannot be read: an invalid parameter, not a database error, and no error
// line in the log for each such request (a debug line at most).
TEST_F(BadInputs, DeeplyNestedJsonIsAnInvalidParameter) {
  Client student(server->Port());
  ASSERT_EQ(JsonMember(student.Login("s11"), "resultCode"), "1");
  const std::string deep = std::string(1100, '[') + std::string(1100, ']');
  const std::string deepObject = "{\"FID\":\"p\",\"resultdata\":" + deep + "}";
  const size_t logBefore = server->Log().size();
  for (const auto& [path, body] : {std::pair<std::string, std::string>{"/Pad/QA", "qa=" + deep},
                                   {"/Exam/PostAnswer", "answer=" + deep},
                                   {"/Exam/PostAnswer", "answer=" + deepObject}}) {
    SCOPED_TRACE(path);
    Response r = student.Read(std::chrono::milliseconds(0));  // nothing left over
    EXPECT_FALSE(r.Ok);
    std::string answer = student.Post(path, "s11", body);
    EXPECT_EQ(JsonMember(answer, "resultMsg"), "operation failure,invalid parameter") << answer;
  }
  const std::string log = server->Log().substr(logBefore);
  EXPECT_EQ(log.find("failed"), std::string::npos) << log;
  EXPECT_EQ(JsonMember(student.Post("/Account/LoginOut", "s11", ""), "resultCode"), "1");
}
