// The browsers' download of a file a teacher sent: the bytes with their
// length as an attachment, under exactly the rules of the tablets' download.
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/text.h"
#include "e2e/files_support.h"

using namespace files_e2e;

namespace {

class WebDownload : public ::testing::Test {
 protected:
  Response WebOn(Client& c, std::string_view raw) {
    c.Send(WithCookie(std::string(raw), c.Cookie));  // as a browser sends its cookie
    return c.Read(30s);
  }
  // Uploads from t1 to s1; the travel path that s1's notice names.
  std::string Upload(const std::string& name, const std::string& bytes) {
    teacher->Send(Request("/Upload/PostFile", "t1", "s1&" + name + "&" + std::to_string(bytes.size())));
    SendInPieces(*teacher, bytes, 256 * 1024);
    EXPECT_EQ(teacher->Read().Body, kNullSuccess);
    auto rows = QueryRows(server.DbPath(),
                          "SELECT FOrderContent FROM Order_List WHERE FOrderType='sync_file_tea' ORDER BY rowid DESC");
    ParsedJson notice = ParseJson(mervane::UrlDecode(rows.at(0).at(0)));
    EXPECT_TRUE(notice.Ok);
    return notice.Root["fileurl"].asString();
  }
  void SetUp() override {
    teacher = LoggedIn(server, "t1");
    Response login = WebOn(web, WebRequest("/Account/Login", "s1", "userid=s1&password=123456"));
    ASSERT_EQ(JsonMember(login.Body, "resultCode"), "1") << login.Body;
  }

  uint16_t webPort = FreePort();
  ServerProcess server{ServerOptions{true, {"--web-port", std::to_string(webPort)}}};
  std::unique_ptr<Client> teacher;
  Client web{webPort};
};

TEST_F(WebDownload, TheFileComesByteForByteAsAnAttachmentOnAConnectionThatStaysOpen) {
  const std::string bytes = Contents(2500000, 7);
  const std::string travel = Upload("lesson 1.bin", bytes);

  Response r = WebOn(web, WebRequest("/Download/PostFile", "s1", travel));
  ASSERT_TRUE(r.Ok);
  EXPECT_EQ(r.Head.substr(0, 17), "HTTP/1.1 200 OK\r\n");
  EXPECT_TRUE(HasHeader(r, "Content-Type: application/octet-stream")) << r.Head;
  EXPECT_TRUE(HasHeader(r, "Content-Length: 2500000")) << r.Head;
  EXPECT_TRUE(HasHeader(r, "Cache-Control: no-store")) << r.Head;
  EXPECT_TRUE(HasHeader(r, "Content-Disposition: attachment; filename=\"lesson_1.bin\"; filename*=UTF-8''lesson%201.bin"))
      << r.Head;
  EXPECT_EQ(Digest(r.Body), Digest(bytes));
  EXPECT_EQ(r.Body.size(), bytes.size());

  // The connection carries the next request, and an empty file is an empty body.
  const std::string empty = Upload("empty.txt", "x");
  std::filesystem::resize_file(FromTravel(empty), 0);
  Response second = WebOn(web, WebRequest("/Download/PostFile", "s1", empty));
  ASSERT_TRUE(second.Ok);
  EXPECT_TRUE(HasHeader(second, "Content-Length: 0")) << second.Head;
  EXPECT_EQ(second.Body, "");

  // Asked to close, it closes once the file is out.
  Response last = WebOn(web, WebRequest("/Download/PostFile", "s1", travel, "Connection: close\r\n"));
  ASSERT_TRUE(last.Ok);
  EXPECT_EQ(Digest(last.Body), Digest(bytes));
  EXPECT_TRUE(HasHeader(last, "Connection: close"));
  EXPECT_TRUE(web.WaitClosed());
}

TEST_F(WebDownload, WhatTheTabletsCannotFetchIsAFailureEnvelopeForABrowser) {
  const std::string travel = Upload("notes.txt", "some notes");
  const std::string folder = FromTravel(travel).substr(0, FromTravel(travel).rfind('/'));
  const std::string outside = server.Dir() + "/outside.txt";
  std::ofstream(outside) << "secret";
  ASSERT_EQ(symlink(outside.c_str(), (folder + "/link.txt").c_str()), 0);

  const std::string noFile = Failure("operation failure,unable to find the file");
  struct Case {
    const char* What;
    std::string User;
    std::string Body;
    std::string Expected;
  } cases[] = {
      {"not logged in", "s2", travel, Failure("operation failure,not logged in")},
      {"outside the work folder", "s1", ToTravel(outside), noFile},
      {"climbing out with ..", "s1", ToTravel(folder + "/../../outside.txt"), noFile},
      {"a link that leads out", "s1", ToTravel(folder + "/link.txt"), noFile},
      {"a folder", "s1", ToTravel(folder), noFile},
      {"missing", "s1", ToTravel(folder + "/gone.txt"), noFile},
      {"empty body", "s1", "", noFile},
  };
  Client tablet(server.Port());
  for (const Case& c : cases) {
    Response r = WebOn(web, WebRequest("/Download/PostFile", c.User, c.Body));
    ASSERT_TRUE(r.Ok) << c.What;
    EXPECT_EQ(r.Body, c.Expected) << c.What;
    EXPECT_TRUE(HasHeader(r, "Content-Type: application/json; charset=utf-8")) << c.What;
    // The tablets' route refuses the same requests with its zero length.
    EXPECT_EQ(Fetch(tablet, c.User, c.Body).Block, LengthBlock(0)) << c.What;
  }
  Response ok = WebOn(web, WebRequest("/Download/PostFile", "s1", travel));
  EXPECT_EQ(ok.Body, "some notes");
}

}  // namespace
