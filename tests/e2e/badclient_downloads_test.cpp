// Downloads asked for by the thousand by a client that never reads: what one
// connection may have queued is bounded (a file range counts its length), so
// the server keeps a few descriptors for it, stops reading it, and serves
// everyone else. A client that pipelines downloads and reads them is served
// in full and in order.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "e2e/files_support.h"

using namespace files_e2e;

namespace {

// A file of the given size under the work folder (sparse: no disk needed);
// returns its travel path.
std::string MakeFile(const ServerProcess& server, const std::string& rel, uint64_t size, const std::string& head = "") {
  const std::string path = server.WorkFolder() + "/" + rel;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  EXPECT_GE(fd, 0) << path;
  if (!head.empty()) {
    EXPECT_EQ(write(fd, head.data(), head.size()), static_cast<ssize_t>(head.size()));
  }
  EXPECT_EQ(ftruncate(fd, static_cast<off_t>(size)), 0);
  close(fd);
  return ToTravel(path);
}

struct Attack {
  const char* Name;
  std::string Travel;
  int Requests;
};

}  // namespace

TEST(QueuedDownloads, ANonReaderHoldsFewDescriptorsWhileOthersAreServed) {
  ServerProcess server;
  const std::string lesson = Contents(64 * 1024, 7);
  const std::string lessonTravel = MakeFile(server, "pub/lesson.bin", lesson.size(), lesson);
  const Attack attacks[] = {
      {"100 MB file, 20,500 requests", MakeFile(server, "att/big.bin", 100u << 20), 20500},
      {"3 GB sparse file, 20,500 requests", MakeFile(server, "att/huge.bin", 3ull << 30), 20500},
      {"100 MB file, 200,000 requests", MakeFile(server, "att/big.bin", 100u << 20), 200000},
  };

  auto other = LoggedIn(server, "s7");
  ASSERT_EQ(Digest(Fetch(*other, "s7", lessonTravel).Data), Digest(lesson));
  for (const Attack& a : attacks) {
    SCOPED_TRACE(a.Name);
    auto attacker = LoggedIn(server, "s4");
    const int fdsBefore = OpenDescriptors(server.Pid());
    const int64_t rssBefore = StatusKiB(server.Pid(), "VmRSS");
    std::string flood;
    const std::string one = Request("/Download/PostFile", "s4", a.Travel, "NET: x");
    flood.reserve(one.size() * static_cast<size_t>(a.Requests));
    for (int i = 0; i < a.Requests; ++i) flood += one;
    // In one write, never reading; the write blocks once the server stops
    // reading, until the connection is shut below.
    const int fd = attacker->Fd();
    std::thread sender([fd, &flood] {
      for (size_t off = 0; off < flood.size();) {
        ssize_t n = send(fd, flood.data() + off, flood.size() - off, MSG_NOSIGNAL);
        if (n <= 0) return;
        off += static_cast<size_t>(n);
      }
    });

    int fdsPeak = 0;
    int64_t rssPeak = 0;
    for (int round = 0; round < 10; ++round) {
      // A tablet that arrives now: it connects, logs in, polls, downloads, leaves.
      const std::string id = "s" + std::to_string(20 + round);
      auto fresh = LoggedIn(server, id);
      EXPECT_EQ(JsonMember(fresh->Post("/Pad/GetOrderList", id, ""), "resultCode"), "1") << "round " << round;
      EXPECT_EQ(Digest(Fetch(*fresh, id, lessonTravel).Data), Digest(lesson)) << "round " << round;
      EXPECT_EQ(JsonMember(fresh->Post("/Account/LoginOut", id, ""), "resultCode"), "1") << "round " << round;
      EXPECT_EQ(JsonMember(other->Post("/Pad/GetOrderList", "s7", ""), "resultCode"), "1") << "round " << round;
      EXPECT_EQ(Digest(Fetch(*other, "s7", lessonTravel).Data), Digest(lesson)) << "round " << round;
      fdsPeak = std::max(fdsPeak, OpenDescriptors(server.Pid()));
      rssPeak = std::max(rssPeak, StatusKiB(server.Pid(), "VmRSS"));
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // At most 4 queued files, the arriving tablet's socket, and the sockets of
    // password helpers that helper threads start on their first login.
    EXPECT_LE(fdsPeak, fdsBefore + 16);
    EXPECT_LT(rssPeak - rssBefore, 64 * 1024);
    std::printf("%s: server descriptors %d before, peak %d; resident memory %lld KiB before, peak %lld KiB\n", a.Name,
                fdsBefore, fdsPeak, static_cast<long long>(rssBefore), static_cast<long long>(rssPeak));
    shutdown(fd, SHUT_RDWR);
    sender.join();
    attacker.reset();
    Client out(server.Port());
    EXPECT_EQ(JsonMember(out.Post("/Account/LoginOut", "s4", ""), "resultCode"), "1");
  }
  EXPECT_TRUE(server.Alive());
}

TEST(QueuedDownloads, PipelinedDownloadsThatAreReadArriveWholeAndInOrder) {
  ServerProcess server;
  const std::string small = Contents(48 * 1024, 3), large = Contents(24u << 20, 5);
  const std::string smallTravel = MakeFile(server, "pub/small.bin", small.size(), small);
  const std::string largeTravel = MakeFile(server, "pub/large.bin", large.size(), large);
  auto c = LoggedIn(server, "s2");
  std::string asks;
  for (int i = 0; i < 60; ++i) asks += Request("/Download/PostFile", "s2", i % 20 == 10 ? largeTravel : smallTravel);
  asks += Request("/Exam/GetNowTime", "s2", "");
  c->Send(asks);
  for (int i = 0; i < 60; ++i) {
    const std::string& want = i % 20 == 10 ? large : small;
    ASSERT_EQ(c->ReadExact(60), LengthBlock(want.size())) << "download " << i;
    ASSERT_EQ(Digest(c->ReadExact(want.size(), std::chrono::seconds(30))), Digest(want)) << "download " << i;
  }
  Response last = c->Read();
  ASSERT_TRUE(last.Ok);
  EXPECT_EQ(JsonMember(last.Body, "resultCode"), "1");
  EXPECT_EQ(NextAfterMarker(*c).Body, kMarkerAnswer);
}
