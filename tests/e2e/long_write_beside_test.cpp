// What goes on beside a long write (a whole school's start): an upload under
// way keeps flowing, the poll reads only what is committed, timers that write
// wait for the write's end, and the log is cut back to its bound afterwards.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "db/accounts.h"
#include "e2e/files_support.h"
#include "e2e/long_write_support.h"

namespace {

using namespace long_write;

constexpr const char* kStart = "paperid=long&name=Long";

// The regular files named name anywhere under folder.
std::vector<std::string> FilesNamed(const std::string& folder, const std::string& name) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(folder))
    if (e.is_regular_file() && e.path().filename() == name) out.push_back(e.path());
  return out;
}

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(LongWriteBeside, AnUploadUnderWayWhenAStartBeginsArrivesWhole) {
  // More than a held connection may pile up (16 MB), sent while the start runs.
  constexpr size_t kBytes = 64u << 20;
  School school("besideupload", 1500, 100);
  school.Start();
  e2e::Client uploader(school.Port()), teacher(school.Port());
  const std::string file = files_e2e::Contents(kBytes, 7);
  uploader.Send(e2e::Request("/Upload/PostFile", "teach", "st1&whole.bin&" + std::to_string(kBytes)));
  uploader.Send(std::string_view(file).substr(0, 1 << 20));
  teacher.Send(e2e::Request("/Exam/StartDoTest", "teach", kStart));
  ASSERT_TRUE(AwaitLongWrite(*school.server));
  uploader.Send(std::string_view(file).substr(1 << 20));

  e2e::Response done = uploader.Read(60s);
  ASSERT_TRUE(done.Ok) << "the upload was cut off";
  EXPECT_EQ(done.Body, e2e::kNullSuccess);
  EXPECT_EQ(teacher.Read(60s).Body, e2e::kNullSuccess);
  auto found = FilesNamed(school.settings.WorkFolder, "whole.bin");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(std::filesystem::file_size(found[0]), kBytes);
  EXPECT_EQ(files_e2e::Digest(Slurp(found[0])), files_e2e::Digest(file));
  // Its notice was queued with the start committed, and the connection serves again.
  EXPECT_EQ(e2e::QueryInt(school.settings.Db, "SELECT COUNT(*) FROM Order_List WHERE FTargetUser='st1'"), 2);
  EXPECT_EQ(uploader.Post("/Exam/GetNowTime", "teach", "").find(R"("resultCode":"1")"), 1u);
}

TEST(LongWriteBeside, ThePollReadsOnlyWhatIsCommitted) {
  School school("besidepoll", 1000, 100);
  school.Start();
  CMyServer& server = *school.server;
  e2e::Client teacher(school.Port()), student(school.Port());
  teacher.Send(e2e::Request("/Exam/StartDoTest", "teach", kStart));
  ASSERT_TRUE(AwaitLongWrite(server));
  // A long write that queues a command before its last slice.
  const bool queued = OnWorker(server, [&] {
    if (!server.WritesHeld()) return false;
    std::lock_guard<std::recursive_mutex> lock(server.Db.DbLock);
    QueueCommand(server.Db, MakeCommand(u"teach", u"st7", u"early", u"x"));
    return true;
  });
  if (!queued) GTEST_SKIP() << "the start ended too soon";
  const bool during = OnWorker(server, [&] { return server.WritesHeld(); });
  student.Send(e2e::Request("/Pad/GetOrderList", "st7", ""));
  e2e::Response poll = student.Read();
  ASSERT_TRUE(poll.Ok);
  if (during) {
    EXPECT_EQ(poll.Body, e2e::kEmptyPoll) << "the poll saw a write that was not committed";
  }
  ASSERT_EQ(teacher.Read(60s).Body, e2e::kNullSuccess);
  // Committed now: the poll that said "nothing" is not remembered. The oldest
  // command comes first: the start's own, written with st7's paper, or ours.
  const std::string after = student.Post("/Pad/GetOrderList", "st7", "");
  EXPECT_TRUE(after.find("early") != std::string::npos || after.find("startdotest") != std::string::npos) << after;
}

TEST(LongWriteBeside, TheSessionWatchWaitsForTheEndOfALongWrite) {
  School school("besidewatch", 3000, 100);
  school.Start();
  CMyServer& server = *school.server;
  e2e::Client teacher(school.Port()), student(school.Port());
  // Not polls: the first one would sweep the seeded students offline.
  for (const char* id : {"st4", "st5"}) {
    e2e::Client c(school.Port());
    EXPECT_NE(c.Post("/Pad/GetOnlineUserCount", id, "").find(R"("resultCode":"1")"), std::string::npos);
  }
  auto cached = [&] { return OnWorker(server, [&] { return server.Sessions.CachedCount(); }); };
  // Another program ends st4's session: once the watch has seen to it, its
  // next look is a second away. Then st5's ends, and the start that follows
  // lasts longer than that second.
  const size_t all = cached();
  e2e::Exec(school.settings.Db, "DELETE FROM User_Session WHERE FUserId='st4'");
  for (int i = 0; i < 1000 && cached() == all; ++i) std::this_thread::sleep_for(1ms);
  ASSERT_EQ(cached(), all - 1);
  e2e::Exec(school.settings.Db, "DELETE FROM User_Session WHERE FUserId='st5'");
  teacher.Send(e2e::Request("/Exam/StartDoTest", "teach", kStart));
  ASSERT_TRUE(AwaitLongWrite(server));
  const size_t before = OnWorker(server, [&] { return server.Sessions.CachedCount(); });
  bool endedInside = false;
  while (true) {
    auto [held, cached] =
        OnWorker(server, [&] { return std::make_pair(server.WritesHeld(), server.Sessions.CachedCount()); });
    if (!held) break;
    endedInside = endedInside || cached < before;
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_FALSE(endedInside) << "the watch wrote inside the long write's transaction";
  ASSERT_EQ(teacher.Read(60s).Body, e2e::kNullSuccess);
  // After it, the session ends all the same.
  std::string answer;
  for (int i = 0; i < 100 && answer != e2e::kNotLoggedIn; ++i) {
    std::this_thread::sleep_for(50ms);
    answer = student.Post("/Pad/GetOrderList", "st5", "");
  }
  EXPECT_EQ(answer, e2e::kNotLoggedIn);
  EXPECT_EQ(e2e::QueryInt(school.settings.Db, "SELECT FIsOnline FROM User_Pad WHERE FUserId='st5'"), 0);
}

TEST(LongWriteBeside, TheLogIsCutBackToItsBoundAfterALongWrite) {
  School school("besidewal", 1000, 100);
  school.Start([](CMyServer& s) {
    s.WalKeepBytes = 1u << 20;
    s.CheckpointMs = 200;
  });
  e2e::Client teacher(school.Port()), student(school.Port());
  ASSERT_EQ(teacher.Post("/Exam/StartDoTest", "teach", kStart), e2e::kNullSuccess);
  const std::string wal = school.settings.Db + "-wal";
  ASSERT_GT(std::filesystem::file_size(wal), 8u << 20) << "the start was too small to show it";
  // Checkpoints come every 200 ms here; the writes after one start the log over.
  uintmax_t size = std::filesystem::file_size(wal);
  for (int i = 0; i < 750 && size > (1u << 20); ++i) {
    std::this_thread::sleep_for(20ms);
    student.Post("/Pad/GetOrderList", "st" + std::to_string(i % 50), "");
    size = std::filesystem::file_size(wal);
  }
  EXPECT_LE(size, 1u << 20);
}

}  // namespace
