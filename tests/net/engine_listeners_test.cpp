// Several listeners on one engine: one worker serves them all, and each
// connection carries the tag of the listener that accepted it.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <mutex>
#include <vector>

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

// Places are counted per listener: one that is full closes its next client at
// once, while the other still takes its own, and a place freed on one is not
// given to the other.
TEST(EngineListeners, EachListenerHasPlacesOfItsOwn) {
  RecordingEngine engine;
  ASSERT_TRUE(engine.StartListening({{"127.0.0.1", 0, 0, 2}, {"127.0.0.1", 0, 7, 3}})) << engine.LastError();
  std::vector<std::unique_ptr<Client>> tablets, browsers;
  for (int i = 0; i < 2; ++i) tablets.push_back(std::make_unique<Client>(engine.BoundPort(0)));
  for (int i = 0; i < 3; ++i) browsers.push_back(std::make_unique<Client>(engine.BoundPort(7)));
  ASSERT_TRUE(engine.WaitUntil([&] { return engine.LiveConnections() == 5; }));

  for (int tag : {0, 7}) {
    Client extra(engine.BoundPort(tag));
    ASSERT_TRUE(extra.Connected());
    EXPECT_TRUE(extra.SeesClose()) << "listener " << tag << " took more than its places";
  }
  EXPECT_EQ(engine.LiveConnections(), 5u);

  tablets.front().reset();
  ASSERT_TRUE(engine.WaitUntil([&] { return engine.LiveConnections() == 4; }));
  Client browser(engine.BoundPort(7));
  EXPECT_TRUE(browser.SeesClose()) << "the tablets' freed place went to a browser";
  Client tablet(engine.BoundPort(0));
  ASSERT_TRUE(tablet.Send("again"));
  EXPECT_NE(engine.OpenedSerial(0), 0u);
  ASSERT_TRUE(browsers.front()->Send("still"));
  EXPECT_NE(engine.OpenedSerial(1), 0u) << "the listed ones are served";
}

}  // namespace
}  // namespace mervane::test
