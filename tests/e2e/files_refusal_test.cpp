// Whole-server tests of what file transfer refuses: announcements that start
// no upload, and downloads of anything but a regular file in the work folder.
#include <gtest/gtest.h>

#include <filesystem>

#include "e2e/files_support.h"

using namespace files_e2e;

namespace {

class FileRefusals : public ::testing::Test {
 protected:
  ServerProcess server{ServerOptions{true, {"--max-upload-bytes", "5000000"}}};
};

TEST_F(FileRefusals, BadAnnouncementsAnswerInvalidParameterAndStartNothing) {
  struct Case {
    const char* path;
    std::string body;
    const char* net = "NET: tablet";
    bool lengthKnown = true;  // its 5 bytes are passed over; else the connection is closed
  } cases[] = {
      {"/Upload/PostFile", "s2&../x&5"},
      {"/Upload/PostFile", "s2&a/b&5"},
      {"/Upload/PostFile", "s2&a\\b&5"},
      {"/Upload/PostFile", "s2&.&5"},
      {"/Upload/PostFile", "s2&..&5"},
      {"/Upload/PostFile", "s2&" + std::string(256, 'n') + "&5"},
      {"/Upload/PostFile", "s2&a%2Fb&5", "NET: tablet AND url"},  // a separator once decoded
      // "?" is the separator of paths on the wire: such a name could not be
      // fetched back, or would point at another file.
      {"/Upload/PostFile", "s2&a?b.txt&5"},
      {"/Upload/PostFile", "s2&..?1012346?a.txt&5"},
      {"/Upload/PostFile", "s2&?&5"},
      {"/Upload/PostFile", "s2&a%3Fb.txt&5", "NET: tablet AND url"},
      {"/Upload/Picture", "a?b.png&5"},
      {"/Upload/PostFile", "s2&a.txt&-1", "NET: tablet", false},
      {"/Upload/PostFile", "s2&a.txt&abc", "NET: tablet", false},
      {"/Upload/PostFile", "s2&a.txt&5000001", "NET: tablet", false},  // over max-upload-bytes
      {"/Upload/PostFile", "s2&a.txt", "NET: tablet", false},          // fewer values than the route reads
      {"/Upload/PostFile", "&&a.txt&5", "NET: tablet", false},         // empty values do not count
      {"/Upload/PostFile", "", "NET: tablet", false},
      {"/Upload/Picture", "../x&5"},
      {"/Upload/Picture", "a.png", "NET: tablet", false},
      {"/Upload/Picture", "a.png&99999999999999999999", "NET: tablet", false},
  };
  LoggedIn(server, "t1");
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.path) + " " + k.body);
    Client c(server.Port());  // the session's address
    EXPECT_EQ(c.Post(k.path, "t1", k.body, k.net), kInvalidParameter);
    if (!k.lengthKnown) {
      // Bytes may follow, and nothing says where they end.
      EXPECT_TRUE(c.WaitClosed());
      continue;
    }
    // The announced bytes are passed over; had an upload started, the
    // request after them would vanish into its file.
    c.Send("hello");
    EXPECT_EQ(JsonMember(c.Post("/Exam/GetNowTime", "t1", ""), "resultCode"), "1");
  }
  EXPECT_EQ(WorkEntries(server.WorkFolder()), std::vector<std::string>{});
  EXPECT_EQ(QueryInt(server.DbPath(), "SELECT COUNT(*) FROM Order_List WHERE FOrderType='sync_file_tea'"), 0);
}

TEST_F(FileRefusals, LargestAllowedLengthIsAccepted) {
  auto c = LoggedIn(server, "s1");
  c->Send(Request("/Upload/Picture", "s1", "big.bin&5000000"));
  c->Send(Contents(5000000, 7));
  Response r = c->Read();
  ASSERT_TRUE(r.Ok);
  EXPECT_EQ(JsonMember(r.Body, "resultCode"), "1") << r.Body;
}

TEST_F(FileRefusals, DownloadsOutsideTheWorkFolderAnswerAnEmptyBlock) {
  auto c = LoggedIn(server, "s1");
  c->Send(Request("/Upload/Picture", "s1", "ok.png&3") + "abc");
  Response r = c->Read();
  ASSERT_TRUE(r.Ok);
  const std::string good = ParseJson(r.Body).Root["resultData"].asString();
  const std::string work = std::filesystem::canonical(server.WorkFolder()).string();
  std::filesystem::create_symlink(server.DbPath(), work + "/db-link");
  std::filesystem::create_directory(work + "/folder");

  for (std::string path : {ToTravel(server.DbPath()),
                           ToTravel(work + "/../TavrinDb.db"),
                           ToTravel(work + "/db-link"),
                           ToTravel(work),
                           ToTravel(work + "/folder"),
                           ToTravel(work + "/missing.png"),
                           ToTravel("/etc/passwd"),
                           std::string("..?x"),
                           std::string("../x"),
                           std::string("")}) {
    SCOPED_TRACE(path);
    c->Send(Request("/Download/PostFile", "s1", path));
    EXPECT_EQ(c->ReadExact(60), LengthBlock(0));
    EXPECT_EQ(NextAfterMarker(*c).Body, kMarkerAnswer) << "more than the empty block";
  }
  // The same connection still downloads what it may.
  EXPECT_EQ(Fetch(*c, "s1", good).Data, "abc");

  // Without a session not even that.
  Client stranger(server.Port());
  stranger.Send(Request("/Download/PostFile", "s9", good));
  EXPECT_EQ(stranger.ReadExact(60), LengthBlock(0));
  EXPECT_EQ(NextAfterMarker(stranger).Body, kMarkerAnswer) << "more than the empty block";
}

}  // namespace
