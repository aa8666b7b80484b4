// Starting, stopping and restarting the engine; work handed to its worker.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "net/engine_harness.h"

namespace mervane::test {
namespace {

TEST(EngineLifecycle, StartIsRefusedWhenRunningOrWhenTheAddressCannotBeBound) {
  RecordingEngine first;
  ASSERT_TRUE(first.StartListening("127.0.0.1", 0)) << first.LastError();
  EXPECT_TRUE(first.Running());
  EXPECT_NE(first.BoundPort(), 0);
  const uint16_t port = first.BoundPort();
  EXPECT_FALSE(first.StartListening("127.0.0.1", 0));
  EXPECT_EQ(first.BoundPort(), port) << "a refused start changed the running engine";

  RecordingEngine second;
  EXPECT_FALSE(second.StartListening("127.0.0.1", port));
  EXPECT_NE(second.LastError().find("address already in use"), std::string::npos) << second.LastError();
  EXPECT_FALSE(second.Running());
  EXPECT_FALSE(second.StartListening("not-an-address", 0));
  EXPECT_FALSE(second.Running());

  // The first engine still serves after all that.
  Client client(port);
  ASSERT_TRUE(client.Send("x"));
  EXPECT_NE(first.OpenedSerial(), 0u);
}

TEST(EngineLifecycle, StopClosesEveryConnectionAndTheEngineCanStartAgain) {
  RecordingEngine engine;
  engine.Stop();  // not running: nothing happens
  ASSERT_TRUE(engine.StartListening("127.0.0.1", 0));
  Client a(engine.BoundPort());
  Client b(engine.BoundPort());
  Client silent(engine.BoundPort());
  ASSERT_TRUE(a.Send("a"));
  ASSERT_TRUE(b.Send("b"));
  engine.OpenedSerial(1);
  ASSERT_TRUE(engine.WaitUntil([&] { return engine.LiveConnections() == 3; }));

  // From another thread, as the watchdog does; twice, as the destructor does.
  std::thread watchdog([&] { engine.Stop(); });
  watchdog.join();
  engine.Stop();
  EXPECT_FALSE(engine.Running());
  EXPECT_EQ(engine.LiveConnections(), 0u);
  for (Client* c : {&a, &b, &silent}) EXPECT_TRUE(c->SeesClose());
  EXPECT_EQ(engine.Count("released"), 2u) << "every announced connection, and only those";
  EXPECT_EQ(engine.Count("closing") + engine.Count("failed"), 0u);

  ASSERT_TRUE(engine.StartListening("127.0.0.1", 0)) << engine.LastError();
  Client later(engine.BoundPort());
  ASSERT_TRUE(later.Send("again"));
  EXPECT_NE(engine.OpenedSerial(2), 0u);
}

TEST(EngineLifecycle, PostedAndPeriodicWorkRunsOnTheWorkerInOrder) {
  RecordingEngine engine;
  std::atomic<int> ticks{0};
  std::atomic<bool> tickOffWorker{false};
  engine.AddPeriodic(20ms, [&] {
    if (!engine.OnWorkerThread()) tickOffWorker = true;
    ++ticks;
  });
  std::atomic<bool> openedOnWorker{false};
  engine.OnOpened = [&](CConnection*, std::string_view) { openedOnWorker = engine.OnWorkerThread(); };
  ASSERT_TRUE(engine.StartListening("127.0.0.1", 0));
  EXPECT_FALSE(engine.OnWorkerThread());

  // Two posting threads; each one's tasks must run in the order posted.
  std::vector<int> seen;  // worker only
  std::atomic<int> offWorker{0};
  auto poster = [&](int base) {
    for (int i = 0; i < 500; ++i) {
      engine.Post([&, value = base + i] {
        if (!engine.OnWorkerThread()) ++offWorker;
        seen.push_back(value);
      });
    }
  };
  std::thread one(poster, 0);
  std::thread two(poster, 10000);
  one.join();
  two.join();
  size_t total = 0;
  engine.OnWorker([&] { total = seen.size(); });
  EXPECT_EQ(total, 1000u);
  EXPECT_EQ(offWorker.load(), 0);
  int lastLow = -1;
  int lastHigh = 9999;
  engine.OnWorker([&] {
    for (int v : seen) {
      int& last = v < 10000 ? lastLow : lastHigh;
      EXPECT_GT(v, last);
      last = v;
    }
  });

  Client client(engine.BoundPort());
  ASSERT_TRUE(client.Send("x"));
  engine.OpenedSerial();
  EXPECT_TRUE(openedOnWorker.load());

  EXPECT_TRUE(engine.WaitUntil([&] { return ticks.load() >= 3; }));
  EXPECT_FALSE(tickOffWorker.load());

  // Periodic tasks survive a restart; posts to a stopped engine are dropped.
  engine.Stop();
  bool ranAfterStop = false;
  engine.Post([&] { ranAfterStop = true; });
  ticks = 0;
  ASSERT_TRUE(engine.StartListening("127.0.0.1", 0));
  EXPECT_TRUE(engine.WaitUntil([&] { return ticks.load() >= 2; }));
  engine.OnWorker([] {});
  EXPECT_FALSE(ranAfterStop);
}

}  // namespace
}  // namespace mervane::test
