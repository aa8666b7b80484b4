// Clients that hold on to the server: senders that trickle bytes, a client
// that never reads its answers, and more connections than the server takes.
// None may stall a well-behaved client or make the server's memory grow
// without bound.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "e2e/badclient_probe.h"
#include "e2e/harness.h"

using namespace e2e;

namespace {

// One send without blocking; false when the connection is gone.
bool SendNow(int fd, std::string_view bytes) {
  return send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT) > 0 || errno == EAGAIN;
}

}  // namespace

TEST(BadClients, SlowSendersAreClosedAndOthersAreServed) {
  ServerProcess server(ServerOptions{true, {"--test-idle-timeout-ms", "1500"}});
  Probe probe(server.Port());
  ASSERT_TRUE(probe.SeesMoreAnswers());

  // Half trickle a header, half a body; at a byte every 100 ms neither
  // request could be whole before the server gives up on it.
  const std::string header =
      "POST /Exam/GetNowTime HTTP/1.1\r\nNET: x\r\nUSERID: s1\r\nX-Pad: " + std::string(300, 'x') + "\r\n\r\n";
  const std::string headerOfBody = "POST /Exam/GetNowTime HTTP/1.1\r\nNET: x\r\nUSERID: s1\r\nContent-Length: 400\r\n\r\n";
  struct Slow {
    std::unique_ptr<Client> C;
    std::string Bytes;
    size_t Sent = 0;
    bool Closed = false;
  };
  std::vector<Slow> slow;
  for (int i = 0; i < 60; ++i) {
    Slow s{std::make_unique<Client>(server.Port()), i % 2 ? header : headerOfBody + std::string(400, 'b'), 0, false};
    ASSERT_TRUE(s.C->Connected());
    if (!(i % 2)) {
      s.Sent = headerOfBody.size();  // the header at once; only the body trickles
      s.C->Send(headerOfBody);
    }
    slow.push_back(std::move(s));
  }
  int open = static_cast<int>(slow.size());
  for (int round = 0; round < 150 && open > 0; ++round) {  // at most 15 s
    for (Slow& s : slow) {
      if (s.Closed) continue;
      pollfd p{s.C->Fd(), POLLIN, 0};
      if (poll(&p, 1, 0) > 0) {
        char byte;
        EXPECT_LE(recv(s.C->Fd(), &byte, 1, MSG_DONTWAIT), 0) << "a trickled request was answered";
        s.Closed = true;
        --open;
        continue;
      }
      if (s.Sent < s.Bytes.size() && !SendNow(s.C->Fd(), std::string_view(s.Bytes).substr(s.Sent++, 1))) {
        s.Closed = true;
        --open;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(open, 0) << "slow senders still connected";
  for (const Slow& s : slow) EXPECT_LT(s.Sent, s.Bytes.size()) << "a slow sender got its whole request in";
  EXPECT_TRUE(probe.SeesMoreAnswers());
  probe.Stop();
  EXPECT_EQ(probe.Failed(), 0);
  std::printf("slow senders closed: %zu, well-behaved answers meanwhile: %d\n", slow.size(), probe.Answered());
}

namespace {
// Whether the server's end of the loopback connection to clientPort is still
// established, from /proc/net/tcp (state 01).
bool ServerSideEstablished(uint16_t serverPort, uint16_t clientPort) {
  std::ifstream f("/proc/net/tcp");
  std::string line;
  std::getline(f, line);  // header
  while (std::getline(f, line)) {
    unsigned local = 0, remote = 0, state = 0;
    char localAddr[16], remoteAddr[16];
    if (std::sscanf(line.c_str(), " %*d: %8[0-9A-Fa-f]:%x %8[0-9A-Fa-f]:%x %x", localAddr, &local, remoteAddr, &remote,
                    &state) != 5)
      continue;
    if (local == serverPort && remote == clientPort) return state == 1;
  }
  return false;
}
}  // namespace

// Its answers queue up to the output limit; then the server reads no more of
// its requests, and closes it once it has taken nothing for the idle time.
TEST(BadClients, ClientThatNeverReadsIsHeldBackThenClosed) {
  ServerProcess server(ServerOptions{true, {"--test-idle-timeout-ms", "3000"}});
  // A catalogue of 5,000 papers makes each answer about half a megabyte.
  Exec(server.DbPath(),
       "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<5000) "
       "INSERT INTO Exam_Papers (FID, FName, FType, FTime, FCreateDate) "
       "SELECT 'bulk-'||i, 'A paper with a rather long name, number '||i, 'test', 30, '2024-01-01 08:00:00' FROM n");
  Probe probe(server.Port());
  Client hog(server.Port());
  ASSERT_EQ(JsonMember(hog.Login("t1"), "resultCode"), "1");
  const std::string ask = Request("/Exam/GetTeacherPaper", "t1", "");
  ASSERT_TRUE(probe.SeesMoreAnswers());
  const int64_t before = StatusKiB(server.Pid(), "VmRSS");
  ASSERT_GT(before, 0);

  // 600 answers are some 390 MB: far past the output limit, so only the limit
  // can keep the server's memory down. The requests fit in the socket buffers.
  std::string all;
  for (int i = 0; i < 600; ++i) all += ask;
  hog.Send(all);
  // Without reading a byte, wait until the server has given up on the client.
  // Its close cannot reach us past the unread answers (our window is shut), so
  // watch the server's side of the connection leave the established state.
  // (Reading early would let a slow server keep up and never reach the limit.)
  sockaddr_in mine{};
  socklen_t mineLen = sizeof mine;
  getsockname(hog.Fd(), reinterpret_cast<sockaddr*>(&mine), &mineLen);
  bool closedByServer = false;
  for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
       !closedByServer && std::chrono::steady_clock::now() < until;) {
    closedByServer = !ServerSideEstablished(server.Port(), ntohs(mine.sin_port));
    if (!closedByServer) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(closedByServer) << "the server kept a client that read nothing";
  size_t received = 0;
  bool ended = false;
  char buf[1 << 16];
  for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
       std::chrono::steady_clock::now() < until;) {
    pollfd p{hog.Fd(), POLLIN, 0};
    if (poll(&p, 1, 1000) <= 0) continue;
    ssize_t n = recv(hog.Fd(), buf, sizeof buf, 0);
    if (n <= 0) {
      ended = true;
      break;
    }
    received += static_cast<size_t>(n);
  }
  EXPECT_TRUE(ended) << "the server kept a client that read nothing";
  EXPECT_LT(received, size_t{300} << 20) << "it got (nearly) every answer";
  const int64_t peak = StatusKiB(server.Pid(), "VmHWM");
  // The hard cap is 64 MiB of queued answers (the back-pressure keeps it far
  // lower); allow as much again for the answer being built and the allocator.
  EXPECT_LT(peak - before, 2 * 64 * 1024 + 32 * 1024) << "peak " << peak << " KiB, before " << before << " KiB";
  EXPECT_TRUE(probe.SeesMoreAnswers());
  probe.Stop();
  EXPECT_EQ(probe.Failed(), 0);
  EXPECT_TRUE(server.Alive());
  std::printf("answers to a non-reader: %zu bytes before the close; server RSS before %lld KiB, peak %lld KiB; "
              "longest wait of the well-behaved client %lld ms\n",
              received, static_cast<long long>(before), static_cast<long long>(peak),
              static_cast<long long>(probe.LongestWaitMs()));
}

// Requests that each cost the worker milliseconds (a password check), sent
// by the thousand in one write: the sender's backlog is worked off in turns,
// so everyone else is still answered meanwhile.
TEST(BadClients, PipelinedCostlyRequestsDoNotStallOthers) {
  ServerProcess server;
  Probe probe(server.Port());
  Client hog(server.Port());
  ASSERT_EQ(JsonMember(hog.Login("s3"), "resultCode"), "1");
  ASSERT_TRUE(probe.SeesMoreAnswers());
  std::string burst;
  for (int i = 0; i < 3000; ++i) burst += Request("/Sys/ChangePassword", "s3", "oldpw=wrong" + std::to_string(i) + "&newpw=x");
  hog.Send(burst);
  // Some of the backlog has been worked off while the probe is answered.
  Response first = hog.Read();
  ASSERT_TRUE(first.Ok);
  EXPECT_EQ(JsonMember(first.Body, "resultMsg"), "amendment failure,original password is wrong");
  EXPECT_TRUE(probe.SeesMoreAnswers(10)) << "one client's backlog stalled the others";
  probe.Stop();
  EXPECT_EQ(probe.Failed(), 0);
  std::printf("well-behaved client during a 3,000-request backlog: %d answers, longest wait %lld ms\n",
              probe.Answered(), static_cast<long long>(probe.LongestWaitMs()));
}

// A sender that keeps pushing costly requests faster than they are served:
// its backlog is capped and the connection closed, memory stays bounded.
TEST(BadClients, SenderThatOutrunsTheServerIsClosed) {
  ServerProcess server;
  Probe probe(server.Port());
  Client hog(server.Port());
  ASSERT_EQ(JsonMember(hog.Login("s4"), "resultCode"), "1");
  const int64_t before = StatusKiB(server.Pid(), "VmRSS");
  std::string chunk;
  while (chunk.size() < (1u << 20)) chunk += Request("/Sys/ChangePassword", "s4", "oldpw=wrong&newpw=x");
  size_t sent = 0;
  bool closed = false;
  char sink[1 << 16];
  for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
       !closed && sent < (size_t{256} << 20) && std::chrono::steady_clock::now() < until;) {
    ssize_t n = send(hog.Fd(), chunk.data(), chunk.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) sent += static_cast<size_t>(n);
    if (n < 0 && errno != EAGAIN) closed = true;
    // Its answers are read, so only its own backlog can grow.
    ssize_t r = recv(hog.Fd(), sink, sizeof sink, MSG_DONTWAIT);
    if (r == 0 || (r < 0 && errno != EAGAIN)) closed = true;
    if (n <= 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(closed) << "sent " << (sent >> 20) << " MiB and still connected";
  const int64_t peak = StatusKiB(server.Pid(), "VmHWM");
  EXPECT_LT(peak - before, 64 * 1024) << "peak " << peak << " KiB, before " << before << " KiB";
  EXPECT_TRUE(probe.SeesMoreAnswers());
  probe.Stop();
  EXPECT_EQ(probe.Failed(), 0);
  std::printf("outrunning sender: closed after %zu MiB; server RSS before %lld KiB, peak %lld KiB\n", sent >> 20,
              static_cast<long long>(before), static_cast<long long>(peak));
}

TEST(BadClients, ConnectionFloodPastTheLimit) {
  if (!RaiseFileLimit(2300, 2300)) GTEST_SKIP() << "this process may not open 2,300 files";
  ServerProcess server;
  Probe probe(server.Port());
  ASSERT_TRUE(probe.SeesMoreAnswers());
  std::vector<std::unique_ptr<Client>> flood;
  for (int i = 0; i < 2100; ++i) {
    flood.push_back(std::make_unique<Client>(server.Port()));
    ASSERT_TRUE(flood.back()->Connected()) << i;
  }
  EXPECT_TRUE(probe.SeesMoreAnswers()) << "the flood stalled the well-behaved client";
  // Every one of them is either served or closed at once; the probe holds
  // one of the 2,001 places.
  for (auto& c : flood) c->Send(Request("/Exam/GetNowTime", "s1", ""));
  int answered = 0, closed = 0;
  for (auto& c : flood) {
    Response r = c->Read(std::chrono::seconds(10));
    if (r.Ok && JsonMember(r.Body, "resultCode") == "1") {
      ++answered;
    } else if (c->WaitClosed(std::chrono::milliseconds(100))) {
      ++closed;
    }
  }
  EXPECT_EQ(answered + closed, 2100) << "answered " << answered << ", closed " << closed;
  EXPECT_LE(answered, 2000);
  EXPECT_GE(closed, 100);
  EXPECT_TRUE(probe.SeesMoreAnswers());

  // Once the flood is gone, newcomers are served again.
  flood.clear();
  bool served = false;
  for (int i = 0; i < 100 && !served; ++i) {
    Client late(server.Port());
    served = JsonMember(late.Post("/Exam/GetNowTime", "s1", ""), "resultCode") == "1";
    if (!served) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(served);
  probe.Stop();
  EXPECT_EQ(probe.Failed(), 0);
  std::printf("flood of 2,100: %d answered, %d closed at once\n", answered, closed);
}
