// What the engine reports about incoming traffic and about connections ending.
#include <gtest/gtest.h>

#include <memory>

#include "net/engine_harness.h"

namespace mervane::test {
namespace {

class EngineReceive : public ::testing::Test {
 protected:
  // Hooks are set before the start, so the worker only ever reads them.
  void Start() { ASSERT_TRUE(engine.StartListening("127.0.0.1", 0)) << engine.LastError(); }
  uint16_t Port() const { return engine.BoundPort(); }
  RecordingEngine engine;
};

TEST_F(EngineReceive, FirstBytesComeWithTheAnnouncementLaterOnesInOrder) {
  std::string peer;
  uint16_t peerPort = 0;
  engine.OnOpened = [&](CConnection* c, std::string_view) {
    peer = c->RemoteText;
    peerPort = c->RemotePort;
  };
  Start();
  Client client(Port());
  ASSERT_TRUE(client.Connected());
  ASSERT_TRUE(client.Send("hello"));
  uint64_t serial = engine.OpenedSerial();
  ASSERT_NE(serial, 0u);

  // More than several receive buffers' worth, so it takes many reads.
  const std::string bulk = Pattern(3 * CIOCPServer::ReceiveBufferSize + 777);
  ASSERT_TRUE(client.Send(bulk));
  ASSERT_TRUE(client.Send("tail"));
  const std::string expected = "hello" + bulk + "tail";
  ASSERT_TRUE(engine.WaitForReceived(serial, expected.size()));

  std::vector<Event> events = engine.EventsOf(serial);
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events[0].Kind, "open");
  EXPECT_EQ(events[0].Data, "hello");
  for (size_t i = 1; i < events.size(); ++i) {
    EXPECT_EQ(events[i].Kind, "data") << "event " << i;
    EXPECT_LE(events[i].Data.size(), CIOCPServer::ReceiveBufferSize);
  }
  EXPECT_TRUE(engine.ReceivedBy(serial) == expected) << "bytes lost, duplicated or reordered";
  EXPECT_EQ(peer, "127.0.0.1");
  EXPECT_EQ(peerPort, client.LocalPort());
}

enum class Ending { Orderly, Reset };

void End(Client& client, Ending how) {
  if (how == Ending::Orderly) {
    client.Close();
  } else {
    client.Reset();
  }
}

TEST_F(EngineReceive, ConnectionsThatEndBeforeSendingAreNeverAnnounced) {
  Start();
  for (Ending how : {Ending::Orderly, Ending::Reset}) {
    Client silent(Port());
    ASSERT_TRUE(silent.Connected());
    End(silent, how);
  }
  // A later talker proves the engine went past the silent ones.
  Client talker(Port());
  ASSERT_TRUE(talker.Send("x"));
  uint64_t serial = engine.OpenedSerial();
  talker.Close();
  ASSERT_TRUE(engine.WaitForKind(serial, "released"));
  ASSERT_TRUE(engine.WaitUntil([&] { return engine.LiveConnections() == 0; }));

  for (const Event& e : engine.Events()) {
    EXPECT_EQ(e.Serial, serial) << e.Kind << " reported for a connection that never sent";
  }
}

TEST_F(EngineReceive, PeerEndIsReportedOnceThenReleased) {
  struct Case {
    Ending how;
    const char* report;
    int error;
  };
  const Case cases[] = {{Ending::Orderly, "closing", 0}, {Ending::Reset, "failed", ECONNRESET}};
  Start();
  size_t opened = 0;
  for (const Case& t : cases) {
    SCOPED_TRACE(t.report);
    Client client(Port());
    ASSERT_TRUE(client.Send("hi"));
    uint64_t serial = engine.OpenedSerial(opened++);
    CConnection* found = nullptr;
    engine.OnWorker([&] { found = engine.FindConnection(serial); });
    ASSERT_NE(found, nullptr);

    End(client, t.how);
    ASSERT_TRUE(engine.WaitForKind(serial, "released"));
    engine.Settle();  // room for a stray second report
    std::vector<Event> events = engine.EventsOf(serial);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].Kind, "open");
    EXPECT_EQ(events[1].Kind, t.report);
    EXPECT_EQ(events[1].Error, t.error);
    EXPECT_EQ(events[2].Kind, "released");
    engine.OnWorker([&] { found = engine.FindConnection(serial); });
    EXPECT_EQ(found, nullptr);
  }
}

TEST_F(EngineReceive, ShuttingARecordInsideItsOwnNotificationIsSafe) {
  // Each hook shuts its own connection twice, then tries to send on it.
  enum Where { InOpened, InData, InClosing };
  std::atomic<int> where{InOpened};
  std::atomic<bool> sendRefused{false};
  auto shutHere = [&](CConnection* c, Where here) {
    if (where.load() != here) return;
    engine.ShutConnection(c);
    engine.ShutConnection(c);
    sendRefused = !engine.SendBlock(c, "late", 4);
  };
  engine.OnOpened = [&](CConnection* c, std::string_view) { shutHere(c, InOpened); };
  engine.OnData = [&](CConnection* c, std::string_view) { shutHere(c, InData); };
  engine.OnClosing = [&](CConnection* c) { shutHere(c, InClosing); };
  Start();

  size_t opened = 0;
  for (Where here : {InOpened, InData, InClosing}) {
    SCOPED_TRACE(here);
    where = here;
    sendRefused = false;
    Client client(Port());
    ASSERT_TRUE(client.Send("first"));
    uint64_t serial = engine.OpenedSerial(opened++);
    ASSERT_NE(serial, 0u);
    if (here == InData) {
      ASSERT_TRUE(client.Send("more"));
    }
    if (here == InClosing) client.Close();
    ASSERT_TRUE(engine.WaitForKind(serial, "released"));
    if (client.Connected()) {
      EXPECT_TRUE(client.SeesClose());
    }
    engine.Settle();  // room for a stray report after the release
    std::vector<Event> events = engine.EventsOf(serial);
    EXPECT_EQ(events.back().Kind, "released");
    size_t releases = 0;
    for (const Event& e : events) releases += e.Kind == "released";
    EXPECT_EQ(releases, 1u);
    EXPECT_TRUE(sendRefused.load());
  }
}

}  // namespace

}  // namespace mervane::test
