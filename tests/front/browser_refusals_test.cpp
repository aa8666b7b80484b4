#include <gtest/gtest.h>

#include <string>

#include "front/browser_refusals.h"

using namespace mervane;

TEST(RefusalLog, OnceAMinutePerAddress) {
  RefusalLog log;
  struct Step {
    const char* address;
    int64_t at;
    RefusalNote expect;
  } steps[] = {
      {"10.0.0.5", 1000, RefusalNote::Log},
      {"10.0.0.5", 1001, RefusalNote::Quiet},
      {"10.0.0.6", 2000, RefusalNote::Log},
      {"10.0.0.5", 60999, RefusalNote::Quiet},
      {"10.0.0.5", 61000, RefusalNote::Log},
      {"10.0.0.5", 61500, RefusalNote::Quiet},
      {"10.0.0.6", 62000, RefusalNote::Log},
  };
  for (const Step& s : steps) EXPECT_EQ(NoteRefusal(log, s.address, s.at), s.expect) << s.address << " at " << s.at;
}

// A flood from more addresses than the table holds neither grows it nor
// logs every one of them.
TEST(RefusalLog, StaysBoundedUnderAFloodOfAddresses) {
  RefusalLog log;
  log.Capacity = 4;
  for (int i = 0; i < 3; ++i) EXPECT_EQ(NoteRefusal(log, "10.0.0." + std::to_string(i), 0), RefusalNote::Log) << i;
  EXPECT_EQ(NoteRefusal(log, "10.0.1.1", 10), RefusalNote::LogForOthers);
  for (int i = 0; i < 1000; ++i) EXPECT_EQ(NoteRefusal(log, "10.1.0." + std::to_string(i), 20 + i), RefusalNote::Quiet) << i;
  EXPECT_EQ(NoteRefusal(log, "10.0.0.2", 30), RefusalNote::Quiet) << "an address the table holds stays its own";
  EXPECT_LE(log.LastLogged.size(), 4u);
  // Once a minute has passed the old entries make room again.
  EXPECT_EQ(NoteRefusal(log, "10.2.0.1", 60000), RefusalNote::Log);
  EXPECT_EQ(NoteRefusal(log, "10.2.0.1", 60001), RefusalNote::Quiet);
  EXPECT_LE(log.LastLogged.size(), 4u);
}
