// Whole-server tests of uploads that end early: the client goes away, a new
// announcement replaces a stale one, or the disk refuses the bytes.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <filesystem>

#include "e2e/files_support.h"

using namespace files_e2e;

namespace {

TEST(FileAborts, ClientThatLeavesHalfWayLeavesNoFile) {
  ServerProcess server;
  {
    auto c = LoggedIn(server, "t1");
    c->Send(Request("/Upload/PostFile", "t1", "s2&half.bin&1000000"));
    c->Send(Contents(400000, 8));
    // The partial file is there while the client is.
    for (int i = 0; i < 300 && WorkEntries(server.WorkFolder()).size() != 2; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(WorkEntries(server.WorkFolder()).size(), 2u);  // folder and file
  }
  EXPECT_TRUE(WaitForWorkEntries(server.WorkFolder(), {}));
  EXPECT_EQ(QueryInt(server.DbPath(), "SELECT COUNT(*) FROM Order_List WHERE FOrderType='sync_file_tea'"), 0);

  // Nothing is left pending: the next connection's bytes are requests, and uploads work.
  auto again = std::make_unique<Client>(server.Port());  // the session lives on
  again->Send(Request("/Upload/PostFile", "t1", "s2&whole.bin&10") + Contents(10, 9));
  Response r = again->Read();
  ASSERT_TRUE(r.Ok);
  EXPECT_EQ(r.Body, kNullSuccess);
}

TEST(FileAborts, NewAnnouncementReplacesTheUploadStillOpen) {
  ServerProcess server;
  auto stale = LoggedIn(server, "s1");
  stale->Send(Request("/Upload/Picture", "s1", "stale.png&1000000"));
  stale->Send(Contents(100000, 10));
  ASSERT_TRUE(WaitForUploadBytes(server.WorkFolder(), "stale.png", 100000));
  ASSERT_TRUE(stale->Silent(0ms));

  auto fresh = std::make_unique<Client>(server.Port());  // same address, same session
  fresh->Send(Request("/Upload/Picture", "s1", "fresh.png&20") + Contents(20, 11));
  Response r = fresh->Read();
  ASSERT_TRUE(r.Ok);
  const std::string path = ParseJson(r.Body).Root["resultData"].asString();
  EXPECT_EQ(path.substr(path.size() - 10), "?fresh.png");
  // The stale connection could carry nothing but file bytes: it is closed, its file gone.
  EXPECT_TRUE(stale->WaitClosed());
  auto entries = WorkEntries(server.WorkFolder());
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_NE(entries[1].find("fresh.png"), std::string::npos);
}

TEST(FileAborts, FileThatCannotBeCreatedIsAnsweredAtOnce) {
  ServerProcess server;
  auto c = LoggedIn(server, "t1");
  std::filesystem::remove_all(server.WorkFolder());
  EXPECT_EQ(c->Post("/Upload/PostFile", "t1", "s2&lost.bin&5"), Failure("operation failure,cannot create the file"));
  // No upload holds the connection: the five announced bytes are passed
  // over, and what follows them is a request.
  c->Send("12345");
  EXPECT_EQ(JsonMember(c->Post("/Exam/GetNowTime", "t1", ""), "resultCode"), "1");
  EXPECT_EQ(QueryInt(server.DbPath(), "SELECT COUNT(*) FROM Order_List WHERE FOrderType='sync_file_tea'"), 0);
}

TEST(FileAborts, WriteErrorAnswersAFailureAndRemovesThePartialFile) {
  // The server inherits a 2 MB file-size limit, under which writes fail with
  // EFBIG instead of raising SIGXFSZ.
  rlimit saved{};
  getrlimit(RLIMIT_FSIZE, &saved);
  rlimit small = saved;
  small.rlim_cur = 2 * 1024 * 1024;
  auto oldHandler = signal(SIGXFSZ, SIG_IGN);
  setrlimit(RLIMIT_FSIZE, &small);
  std::unique_ptr<ServerProcess> server;
  try {
    server = std::make_unique<ServerProcess>();
  } catch (...) {
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, oldHandler);
    throw;
  }
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, oldHandler);

  auto c = LoggedIn(*server, "t1");
  c->Send(Request("/Upload/PostFile", "t1", "s2&huge.bin&3000000"));
  SendInPieces(*c, Contents(3000000, 12), 256 * 1024);
  Response r = c->Read();
  ASSERT_TRUE(r.Ok);
  EXPECT_EQ(r.Body, Failure("operation failure,cannot write the file"));
  EXPECT_TRUE(c->WaitClosed());
  EXPECT_TRUE(WaitForWorkEntries(server->WorkFolder(), {}));
  EXPECT_EQ(QueryInt(server->DbPath(), "SELECT COUNT(*) FROM Order_List WHERE FOrderType='sync_file_tea'"), 0);

  // The server goes on serving.
  auto other = LoggedIn(*server, "s1");
  EXPECT_EQ(JsonMember(other->Post("/Exam/GetNowTime", "s1", ""), "resultCode"), "1");
}

}  // namespace
