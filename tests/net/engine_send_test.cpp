// Output: large answers through a full socket, file ranges, closing after the
// answer, and the record and buffer pools.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>

#include <atomic>
#include <memory>

#include "net/engine_harness.h"

namespace mervane::test {
namespace {

// A file of known bytes, removed at the end of the test.
struct TempFile {
  std::string Path;
  explicit TempFile(const std::string& bytes) {
    char name[] = "/tmp/mervane-engine-XXXXXX";
    int fd = mkstemp(name);
    Path = name;
    EXPECT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(fd);
  }
  ~TempFile() { unlink(Path.c_str()); }
  int Open() const { return open(Path.c_str(), O_RDONLY | O_CLOEXEC); }
};

TEST(EngineSend, LargeAnswerArrivesIntactAtASlowReader) {
  const std::string body = Pattern(3000000, 7);
  const std::string fileBytes = Pattern(3500000, 9);
  TempFile file(fileBytes);
  const uint64_t fileOffset = 123;
  const std::string fileRange = fileBytes.substr(fileOffset, 3000000);

  struct Case {
    const char* name;
    std::string expected;
  };
  const Case cases[] = {
      {"copied block", body},
      {"moved block", body},
      {"file range", fileRange},
      {"bytes, file, bytes", "HEAD" + fileRange + "TAIL"},
  };
  std::atomic<int> which{0};
  RecordingEngine engine;
  engine.OnOpened = [&](CConnection* c, std::string_view) {
    // Loopback buffers can swallow megabytes; keep this one small so the
    // queue and EPOLLOUT really carry the answer.
    int small = 64 * 1024;
    setsockopt(c->Socket, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    bool ok = true;
    switch (which.load()) {
      case 0:
        ok = engine.SendBlock(c, body.data(), body.size());
        break;
      case 1:
        ok = engine.SendBlock(c, std::string(body));
        break;
      case 2:
        ok = engine.SendFileRange(c, file.Open(), fileOffset, fileRange.size());
        break;
      case 3:
        ok = engine.SendBlock(c, "HEAD", 4) && engine.SendFileRange(c, file.Open(), fileOffset, fileRange.size()) &&
             engine.SendBlock(c, std::string("TAIL"));
        break;
    }
    EXPECT_TRUE(ok);
    // The socket cannot have taken it all: the rest waits in the queue.
    EXPECT_FALSE(c->Output.empty());
    engine.ShutAfterSend(c);
  };
  ASSERT_TRUE(engine.StartListening("127.0.0.1", 0));

  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(cases[i].name);
    which = i;
    Client client(engine.BoundPort());
    ASSERT_TRUE(client.Send("get"));
    engine.OpenedSerial(i);  // recorded once the answer is sent and its rest queued
    std::string got = client.Read(cases[i].expected.size() + 1);
    EXPECT_EQ(got.size(), cases[i].expected.size());
    EXPECT_TRUE(got == cases[i].expected) << "bytes differ";
    EXPECT_TRUE(client.SeesClose()) << "ShutAfterSend must close once drained";
    ASSERT_TRUE(engine.WaitForKind(engine.OpenedSerial(i), "released"));
  }
  EXPECT_EQ(engine.Count("closing") + engine.Count("failed"), 0u);
}

TEST(EngineSend, ReleaseClosesQueuedFiles) {
  TempFile file(Pattern(8 * 1024 * 1024));
  std::atomic<int> fileFd{-1};
  RecordingEngine engine;
  engine.OnOpened = [&](CConnection* c, std::string_view) {
    fileFd = file.Open();
    EXPECT_TRUE(engine.SendFileRange(c, fileFd, 0, 8 * 1024 * 1024));
    engine.SendFileRange(c, file.Open(), 0, 1024);  // a second, never started
  };
  ASSERT_TRUE(engine.StartListening("127.0.0.1", 0));
  Client client(engine.BoundPort());
  ASSERT_TRUE(client.Send("get"));
  uint64_t serial = engine.OpenedSerial();
  ASSERT_TRUE(engine.Count("open") == 1);
  client.Reset();  // gone mid-download
  ASSERT_TRUE(engine.WaitForKind(serial, "released"));
  engine.OnWorker([] {});  // the release has run to its end
  EXPECT_EQ(fcntl(fileFd, F_GETFD), -1) << "the file descriptor leaked";
}

// A UserState that counts its destruction.
struct Tracked {
  explicit Tracked(std::atomic<int>* counter) : destroyed(counter) {}
  ~Tracked() { ++*destroyed; }
  std::atomic<int>* destroyed;
};

TEST(EngineSend, RecordsAndBuffersAreReusedFromBoundedPools) {
  std::atomic<int> destroyed{0};
  std::atomic<int> dirtyRecords{0};
  RecordingEngine engine;
  engine.OnOpened = [&](CConnection* c, std::string_view) {
    // The subclass's own state (a request in hand, a pause) lives in UserState.
    if (c->UserState || !c->Output.empty() || c->PendingOutputBytes != 0 || c->Closing || c->WriteArmed ||
        c->ShutWhenDrained) {
      ++dirtyRecords;
    }
    c->UserState = std::make_shared<Tracked>(&destroyed);
    const std::string answer(1000, 'a');  // larger than the inline capacity, so pooled
    engine.SendBlock(c, answer.data(), answer.size());
  };
  ASSERT_TRUE(engine.StartListening("127.0.0.1", 0));

  // One at a time: one record and one buffer, going round.
  uint64_t lastSerial = 0;
  for (size_t i = 0; i < 5; ++i) {
    Client client(engine.BoundPort());
    ASSERT_TRUE(client.Send("q"));
    uint64_t serial = engine.OpenedSerial(i);
    EXPECT_GT(serial, lastSerial) << "serials only grow";
    lastSerial = serial;
    EXPECT_EQ(client.Read(1000).size(), 1000u);
    client.Close();
    ASSERT_TRUE(engine.WaitForKind(serial, "released"));
    ASSERT_TRUE(engine.WaitUntil([&] { return engine.PooledConnections() == 1; }));
    EXPECT_EQ(engine.PooledBuffers(), 1u);
  }
  EXPECT_EQ(destroyed.load(), 5) << "UserState outlived its connection";

  // Many at once: the record pool stops at its limit.
  const size_t many = CIOCPServer::ConnectionPoolLimit + 50;
  std::vector<std::unique_ptr<Client>> clients;
  for (size_t i = 0; i < many; ++i) {
    clients.push_back(std::make_unique<Client>(engine.BoundPort()));
    ASSERT_TRUE(clients.back()->Send("q"));
  }
  ASSERT_TRUE(engine.WaitUntil([&] { return engine.Count("open") == 5 + many; }));
  EXPECT_EQ(engine.PooledConnections(), 0u);
  clients.clear();
  ASSERT_TRUE(engine.WaitUntil([&] { return engine.Count("released") == 5 + many; }));
  EXPECT_EQ(engine.PooledConnections(), static_cast<size_t>(CIOCPServer::ConnectionPoolLimit));
  EXPECT_LE(engine.PooledBuffers(), static_cast<size_t>(CIOCPServer::BufferPoolLimit));
  EXPECT_EQ(dirtyRecords.load(), 0) << "a reused record kept state of its last connection";
  EXPECT_EQ(destroyed.load(), static_cast<int>(5 + many));
}

}  // namespace
}  // namespace mervane::test
