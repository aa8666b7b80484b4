// The engine's limits: deadlines, the connection ceiling and the output cap.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "net/engine_harness.h"

namespace mervane::test {
namespace {

TEST(EngineLimits, DeadlineClosesSilentAndStaleConnections) {
  RecordingEngine engine;
  engine.IdleTimeoutMs = 300;
  // "keep" clears its deadline, as the framing layer does for a finished request.
  engine.OnOpened = [](CConnection* c, std::string_view first) {
    if (first == "keep") c->Deadline = 0;
  };
  ASSERT_TRUE(engine.StartListening("127.0.0.1", 0));
  Client silent(engine.BoundPort());
  Client stale(engine.BoundPort());
  Client kept(engine.BoundPort());
  ASSERT_TRUE(stale.Send("stale"));
  ASSERT_TRUE(kept.Send("keep"));

  EXPECT_TRUE(silent.SeesClose());
  EXPECT_TRUE(stale.SeesClose());
  ASSERT_TRUE(engine.WaitUntil([&] { return engine.LiveConnections() == 1; }));

  uint64_t staleSerial = 0;
  uint64_t keptSerial = 0;
  for (const Event& e : engine.Events()) {
    if (e.Kind == "open") (e.Data == "stale" ? staleSerial : keptSerial) = e.Serial;
  }
  ASSERT_NE(staleSerial, 0u);
  ASSERT_NE(keptSerial, 0u);
  ASSERT_TRUE(engine.WaitForKind(staleSerial, "released"));
  std::vector<Event> events = engine.EventsOf(staleSerial);
  ASSERT_EQ(events.size(), 2u) << "a deadline close reports neither closing nor failure";
  EXPECT_EQ(events[1].Kind, "released");

  // Several scans later the cleared one is still served.
  std::this_thread::sleep_for(1s);
  ASSERT_TRUE(kept.Send("still"));
  EXPECT_TRUE(engine.WaitForReceived(keptSerial, 9));
  EXPECT_EQ(engine.LiveConnections(), 1u);
  EXPECT_EQ(engine.Count("released"), 1u) << "the silent one was never announced";
}

TEST(EngineLimits, ConnectionBeyondTheCeilingIsClosedAtOnce) {
  constexpr size_t Listed = CIOCPServer::ConnectionLimit + 1;
  // Both ends of every connection live in this process.
  if (!EnsureDescriptors(2 * Listed + 200)) GTEST_SKIP() << "descriptor hard limit too low";
  RecordingEngine engine;
  ASSERT_TRUE(engine.StartListening("127.0.0.1", 0));
  std::vector<std::unique_ptr<Client>> clients;
  for (size_t i = 0; i < Listed; ++i) {
    clients.push_back(std::make_unique<Client>(engine.BoundPort()));
    ASSERT_TRUE(clients.back()->Connected()) << "client " << i;
  }
  ASSERT_TRUE(engine.WaitUntil([&] { return engine.LiveConnections() == Listed; }, 30s));

  Client extra(engine.BoundPort());
  ASSERT_TRUE(extra.Connected());
  EXPECT_TRUE(extra.SeesClose());
  EXPECT_EQ(engine.LiveConnections(), Listed);

  // The listed ones are still served, and a freed slot can be taken again.
  ASSERT_TRUE(clients.front()->Send("first"));
  EXPECT_NE(engine.OpenedSerial(0), 0u);
  clients.back().reset();
  ASSERT_TRUE(engine.WaitUntil([&] { return engine.LiveConnections() == Listed - 1; }));
  Client again(engine.BoundPort());
  ASSERT_TRUE(again.Send("again"));
  EXPECT_NE(engine.OpenedSerial(1), 0u);
  EXPECT_EQ(engine.Count("open"), 2u);
}

TEST(EngineLimits, OutputCapShutsAPeerThatDoesNotRead) {
  RecordingEngine engine;
  engine.MaxPendingOutput = 1 << 20;
  std::atomic<int> accepted{0};
  std::atomic<bool> refused{false};
  std::atomic<bool> closingAfterRefusal{false};
  engine.OnOpened = [&](CConnection* c, std::string_view) {
    const std::string piece = Pattern(256 * 1024);
    // The kernel takes a few megabytes; then the queue must hit the cap.
    for (int i = 0; i < 4000; ++i) {
      if (!engine.SendBlock(c, piece.data(), piece.size())) {
        refused = true;
        closingAfterRefusal = c->Closing && !engine.SendBlock(c, "x", 1);
        return;
      }
      ++accepted;
      EXPECT_LE(c->PendingOutputBytes, engine.MaxPendingOutput);
    }
  };
  ASSERT_TRUE(engine.StartListening("127.0.0.1", 0));
  Client client(engine.BoundPort());  // never reads
  ASSERT_TRUE(client.Send("go"));
  uint64_t serial = engine.OpenedSerial();
  ASSERT_TRUE(engine.WaitForKind(serial, "released"));
  EXPECT_TRUE(refused.load());
  EXPECT_TRUE(closingAfterRefusal.load());
  EXPECT_GT(accepted.load(), 0);
  std::vector<Event> events = engine.EventsOf(serial);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1].Kind, "released");
  EXPECT_EQ(engine.LiveConnections(), 0u);
  EXPECT_TRUE(client.SeesClose(30s));
}

// Back-pressure: a peer whose answers pile up is not read from until it has
// taken them; then it is read again and the subclass is told.
TEST(EngineLimits, FullOutputStopsReadingUntilThePeerTakesIt) {
  RecordingEngine engine;
  const std::string answer = Pattern(16u << 20);  // more than the socket buffers take
  std::atomic<bool> fullAfterSend{false}, fullWhenDrained{true};
  engine.OnOpened = [&](CConnection* c, std::string_view) {
    engine.SendBlock(c, answer.data(), answer.size());
    fullAfterSend = engine.OutputFull(c);
  };
  engine.OnDrained = [&](CConnection* c) { fullWhenDrained = engine.OutputFull(c); };
  ASSERT_TRUE(engine.StartListening("127.0.0.1", 0));
  Client client(engine.BoundPort());
  ASSERT_TRUE(client.Send("ask"));
  uint64_t serial = engine.OpenedSerial();
  EXPECT_TRUE(fullAfterSend.load());
  ASSERT_TRUE(client.Send("next"));
  pollfd none{client.Fd, 0, 0};
  poll(&none, 0, 300);  // time in which an unpaused engine would read it
  EXPECT_EQ(engine.ReceivedBy(serial), "ask") << "read from a peer whose output is full";
  EXPECT_EQ(client.Read(answer.size(), 10s, 1 << 16).size(), answer.size());
  ASSERT_TRUE(engine.WaitForKind(serial, "drained"));
  EXPECT_FALSE(fullWhenDrained.load());
  ASSERT_TRUE(engine.WaitForReceived(serial, 7));
  EXPECT_EQ(engine.ReceivedBy(serial), "asknext");
  std::vector<Event> events = engine.EventsOf(serial);
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events[1].Kind, "drained") << "read again before the peer took its answers";
}

TEST(EngineLimits, OutputThePeerDoesNotTakeClosesItAfterTheIdleTime) {
  RecordingEngine engine;
  engine.IdleTimeoutMs = 300;
  engine.OnOpened = [&](CConnection* c, std::string_view) {
    c->Deadline = 0;  // as the subclass does after a complete request
    const std::string answer = Pattern(16u << 20);
    engine.SendBlock(c, answer.data(), answer.size());
  };
  ASSERT_TRUE(engine.StartListening("127.0.0.1", 0));
  Client client(engine.BoundPort());  // never reads
  ASSERT_TRUE(client.Send("ask"));
  uint64_t serial = engine.OpenedSerial();
  ASSERT_TRUE(engine.WaitForKind(serial, "released"));
  EXPECT_EQ(engine.LiveConnections(), 0u);
}

}  // namespace
}  // namespace mervane::test
