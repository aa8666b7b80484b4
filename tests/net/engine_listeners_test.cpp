// Several listeners on one engine: one worker serves them all, and each
// connection carries the tag of the listener that accepted it.
#include <gtest/gtest.h>

#include <map>
#include <mutex>

#include "net/engine_harness.h"

namespace mervane::test {
namespace {

TEST(EngineListeners, EachConnectionCarriesTheTagOfTheListenerThatAcceptedIt) {
  RecordingEngine engine;
  std::mutex m;
  std::map<std::string, int> tagOf;  // first bytes -> tag
  engine.OnOpened = [&](CConnection* c, std::string_view data) {
    std::lock_guard<std::mutex> lock(m);
    tagOf[std::string(data)] = c->ListenerTag;
  };
  ASSERT_TRUE(engine.StartListening({{"127.0.0.1", 0, 0}, {"127.0.0.1", 0, 7}})) << engine.LastError();
  ASSERT_NE(engine.BoundPort(0), 0);
  ASSERT_NE(engine.BoundPort(7), 0);
  EXPECT_NE(engine.BoundPort(0), engine.BoundPort(7));
  EXPECT_EQ(engine.BoundPort(3), 0) << "no listener has that tag";

  Client tablets(engine.BoundPort(0)), browsers(engine.BoundPort(7));
  ASSERT_TRUE(tablets.Send("tablet"));
  ASSERT_TRUE(browsers.Send("browser"));
  ASSERT_TRUE(engine.WaitUntil([&] { return engine.Count("open") == 2; }));
  std::lock_guard<std::mutex> lock(m);
  EXPECT_EQ(tagOf["tablet"], 0);
  EXPECT_EQ(tagOf["browser"], 7);
}

TEST(EngineListeners, OneListenerThatCannotBindFailsTheStartAndFreesTheOthers) {
  RecordingEngine holder;
  ASSERT_TRUE(holder.StartListening("127.0.0.1", 0));
  const uint16_t busy = holder.BoundPort();

  RecordingEngine probe;  // a port that is free now, to see it freed again
  ASSERT_TRUE(probe.StartListening("127.0.0.1", 0));
  const uint16_t free = probe.BoundPort();
  probe.Stop();

  RecordingEngine engine;
  EXPECT_FALSE(engine.StartListening({{"127.0.0.1", free, 0}, {"127.0.0.1", busy, 1}}));
  EXPECT_NE(engine.LastError().find("address already in use"), std::string::npos) << engine.LastError();
  EXPECT_FALSE(engine.Running());
  // Nothing was left bound: the same start without the busy port succeeds.
  EXPECT_TRUE(engine.StartListening({{"127.0.0.1", free, 0}})) << engine.LastError();
}

}  // namespace
}  // namespace mervane::test
