// A file sent from the console: the browser's body is streamed to the work
// folder, past the bound of a request held in memory, and queued to its
// recipients as a tablet's upload is; what is refused leaves nothing behind
// and its body is passed over, never read as requests.
#include <signal.h>
#include <sys/resource.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "base/text.h"
#include "e2e/files_support.h"

using namespace files_e2e;

namespace {

// The console's upload: the query names the file and its recipients, the body is the file.
std::string UploadHead(const std::string& query, size_t length, const std::string& user = "t1") {
  return "POST /api/Upload/WebFile?" + query + " HTTP/1.1\r\nHost: localhost\r\nNET: web\r\nUSERID: " + user +
         "\r\nContent-Type: application/octet-stream\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n";
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class WebUpload : public ::testing::Test {
 protected:
  explicit WebUpload(std::vector<std::string> extra = {}) : server(Options(std::move(extra))) {}
  ServerOptions Options(std::vector<std::string> extra) {
    extra.insert(extra.begin(), {"--web-port", std::to_string(webPort)});
    return ServerOptions{true, extra};
  }
  Response WebOn(Client& c, const std::string& raw, std::chrono::milliseconds timeout = 30s) {
    c.Send(WithCookie(raw, c.Cookie));
    return c.Read(timeout);
  }
  void SignIn(Client& c, const std::string& id) {
    Response r = WebOn(c, WebRequest("/Account/Login", id, "userid=" + id + "&password=123456"));
    ASSERT_EQ(JsonMember(r.Body, "resultCode"), "1") << r.Body;
  }
  // Sends the upload in pieces and returns its answer.
  Response Upload(Client& c, const std::string& query, const std::string& bytes, const std::string& user = "t1") {
    c.Send(WithCookie(UploadHead(query, bytes.size(), user), c.Cookie));
    SendInPieces(c, bytes, 256 * 1024);
    return c.Read(30s);
  }
  // The connection serves a request after the upload: its bytes ended where it said.
  void StillServes(Client& c, const std::string& user) {
    Response r = WebOn(c, WebRequest("/Exam/GetNowTime", user, ""));
    EXPECT_EQ(JsonMember(r.Body, "resultCode"), "1") << r.Body;
  }
  std::vector<std::vector<std::string>> Notices() {
    return QueryRows(server.DbPath(),
                     "SELECT FFromUser, FTargetUser, FOrderContent FROM Order_List WHERE FOrderType='sync_file_tea' "
                     "ORDER BY FTargetUser");
  }

  uint16_t webPort = FreePort();
  ServerProcess server;
  Client console{webPort};
};

TEST_F(WebUpload, AFileLargerThanARequestIsStreamedToItsRecipientsAndQueuedAsATabletsUploadIs) {
  SignIn(console, "t1");
  auto tablet = LoggedIn(server, "s2");
  const std::string bytes = Contents(3 * 1024 * 1024 + 17, 31);

  Response r = Upload(console, "userlist=s1%2Cs2%2Cnobody&name=work%20sheet%20%C3%A9.bin", bytes);
  ASSERT_TRUE(r.Ok);
  EXPECT_TRUE(HasHeader(r, "Content-Type: application/json; charset=utf-8")) << r.Head;
  ParsedJson answer = ParseJson(r.Body);
  ASSERT_TRUE(answer.Ok) << r.Body;
  EXPECT_EQ(answer.Root["resultCode"].asString(), "1") << r.Body;
  EXPECT_EQ(answer.Root["resultTotal"].asInt(), 2);
  const Json::Value& data = answer.Root["resultData"];
  EXPECT_EQ(data["filename"].asString(), "work sheet \xC3\xA9.bin");
  EXPECT_EQ(data["size"].asInt64(), static_cast<int64_t>(bytes.size()));
  ASSERT_EQ(data["recipients"].size(), 2u) << r.Body;
  EXPECT_EQ(data["recipients"][0].asString(), "s1");
  EXPECT_EQ(data["recipients"][1].asString(), "s2");
  const std::string travel = data["fileurl"].asString();
  EXPECT_EQ(Digest(ReadFile(FromTravel(travel))), Digest(bytes));

  // The notices are a tablet's upload's, word for word.
  auto rows = Notices();
  ASSERT_EQ(rows.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(rows[i][0], "t1");
    ParsedJson notice = ParseJson(mervane::UrlDecode(rows[i][2]));
    ASSERT_TRUE(notice.Ok) << rows[i][2];
    EXPECT_EQ(notice.Root["fileurl"].asString(), travel);
    EXPECT_EQ(notice.Root["filename"].asString(), "work sheet \xC3\xA9.bin");
  }
  EXPECT_EQ(rows[0][1], "s1");
  EXPECT_EQ(rows[1][1], "s2");

  // A recipient's tablet fetches it whole; someone else's is refused.
  Fetched got = Fetch(*tablet, "s2", travel);
  EXPECT_EQ(got.Block, LengthBlock(bytes.size()));
  EXPECT_EQ(Digest(got.Data), Digest(bytes));
  auto other = LoggedIn(server, "s3");
  EXPECT_EQ(Fetch(*other, "s3", travel).Block, LengthBlock(0));
  StillServes(console, "t1");
}

TEST_F(WebUpload, RefusedUploadsLeaveNoFileAndTheirBodiesAreNeverRequests) {
  SignIn(console, "t1");
  Client student(webPort);
  SignIn(student, "s1");
  Client stranger(webPort);
  const std::string body = Contents(1500000, 5);
  struct Case {
    const char* What;
    Client* Via;
    std::string User;
    std::string Query;
    std::string Expected;
  } cases[] = {
      {"a name with a folder", &console, "t1", "userlist=s1&name=..%2Fx.bin", kInvalidParameter},
      {"a name that climbs", &console, "t1", "userlist=s1&name=..", kInvalidParameter},
      {"no name", &console, "t1", "userlist=s1", kInvalidParameter},
      {"an empty name", &console, "t1", "userlist=s1&name=", kInvalidParameter},
      {"nobody to send to", &console, "t1", "userlist=&name=a.bin", kInvalidParameter},
      {"no query", &console, "t1", "", kInvalidParameter},
      {"a student", &student, "s1", "userlist=s2&name=a.bin", kNoAuthority},
      {"not signed in", &stranger, "t1", "userlist=s1&name=a.bin", kNotLoggedIn},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    Response r = Upload(*c.Via, c.Query, body, c.User);
    ASSERT_TRUE(r.Ok);
    EXPECT_EQ(r.Body, c.Expected);
    StillServes(*c.Via, c.User);
  }
  EXPECT_TRUE(WorkEntries(server.WorkFolder()).empty());
  EXPECT_TRUE(Notices().empty());
}

class WebUploadBounded : public WebUpload {
 protected:
  WebUploadBounded() : WebUpload({"--max-upload-bytes", "100000"}) {}
};

TEST_F(WebUploadBounded, AFileAboveTheUploadBoundIsRefusedAndPassedOverAndAnEmptyOneIsStored) {
  SignIn(console, "t1");
  Response at = Upload(console, "userlist=s1&name=at.bin", Contents(100000, 1));
  EXPECT_EQ(JsonMember(at.Body, "resultCode"), "1") << at.Body;
  Response over = Upload(console, "userlist=s1&name=over.bin", Contents(100001, 2));
  EXPECT_EQ(over.Body, kInvalidParameter);
  StillServes(console, "t1");
  // An empty file has no body to stream: answered at once.
  Response empty = Upload(console, "userlist=s1&name=empty.txt", "");
  ParsedJson answer = ParseJson(empty.Body);
  ASSERT_TRUE(answer.Ok) << empty.Body;
  EXPECT_EQ(answer.Root["resultData"]["size"].asInt(), 0) << empty.Body;
  EXPECT_EQ(ReadFile(FromTravel(answer.Root["resultData"]["fileurl"].asString())), "");
  StillServes(console, "t1");
  EXPECT_EQ(Notices().size(), 2u);
}

// A disk that fills while the file comes: the server's writes are cut off at
// a file size limit, as a full disk cuts them off.
class WebUploadDiskFull : public WebUpload {
 protected:
  WebUploadDiskFull() : WebUpload(Limited()) {}
  static std::vector<std::string> Limited() {
    // Inherited by the server it starts: writes past 4 MB fail (EFBIG), and
    // the signal that would end it is ignored, as an exec keeps ignored ones.
    signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit small = saved;
    small.rlim_cur = 4u << 20;
    setrlimit(RLIMIT_FSIZE, &small);
    return {};
  }
  void SetUp() override { setrlimit(RLIMIT_FSIZE, &saved); }
  static inline rlimit saved{};
};

TEST_F(WebUploadDiskFull, AWriteThatFailsRemovesThePartialFileAndSaysSo) {
  SignIn(console, "t1");
  Response r = Upload(console, "userlist=s1&name=big.bin", Contents(6u << 20, 9));
  ASSERT_TRUE(r.Ok);
  EXPECT_EQ(r.Body, Failure("operation failure,cannot write the file"));
  EXPECT_TRUE(WaitForWorkEntries(server.WorkFolder(), {}));
  EXPECT_TRUE(Notices().empty());
  // The rest of the body was passed over: the connection serves on.
  StillServes(console, "t1");
  Response small = Upload(console, "userlist=s1&name=small.bin", Contents(1000, 3));
  EXPECT_EQ(JsonMember(small.Body, "resultCode"), "1") << small.Body;
}

}  // namespace
