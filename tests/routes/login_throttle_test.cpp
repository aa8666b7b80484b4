#include "front/login_throttle.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mervane {
namespace {

using T = LoginThrottle;

// Fails n attempts in a row, each when its turn comes; returns the time after.
int64_t FailInTurn(T& t, std::u16string_view id, std::string_view from, int n, int64_t now) {
  for (int i = 0; i < n; ++i) {
    now += t.Admit(id, from, now);
    t.Failed(id, from, now);
  }
  return now;
}

TEST(LoginThrottleRules, WaitsDoubleAfterTheFreeFailuresUpToTheCap) {
  T t;
  int64_t now = FailInTurn(t, u"t1", "10.0.0.5", T::kFreeFailures, 1000);
  EXPECT_EQ(now, 1000) << "the free failures waited";
  int64_t expect = T::kFirstWaitMs;
  for (int i = 0; i < 10; ++i) {
    const int64_t wait = t.Admit(u"t1", "10.0.0.5", now);
    EXPECT_EQ(wait, expect) << "attempt " << T::kFreeFailures + i + 1;
    now += wait;
    t.Failed(u"t1", "10.0.0.5", now);
    expect = std::min(expect * 2, T::kMaxWaitMs);
  }
  // Letter case does not make another account; other accounts and addresses
  // are not slowed.
  EXPECT_GT(t.Admit(u"T1", "10.0.0.5", now), 0);
  EXPECT_EQ(t.Admit(u"t2", "10.0.0.5", now), 0);
  EXPECT_EQ(t.Admit(u"t1", "10.0.0.6", now), 0);
}

TEST(LoginThrottleRules, AttemptsInParallelWaitOneAfterAnother) {
  T t;
  // Twenty at once: no more go free than one after another would.
  int64_t last = -1;
  for (int i = 0; i < 20; ++i) {
    const int64_t wait = t.Admit(u"t1", "a", 0);
    if (i < T::kFreeFailures) {
      EXPECT_EQ(wait, 0) << i;
    } else {
      EXPECT_GT(wait, last) << i;
    }
    last = wait;
  }
  EXPECT_GE(last, (20 - T::kFreeFailures) * T::kFirstWaitMs);
}

TEST(LoginThrottleRules, SuccessQuietAndSpacedTyposForgive) {
  T t;
  int64_t now = FailInTurn(t, u"t1", "a", T::kFreeFailures + 3, 0);
  t.Succeeded(u"t1", "a");
  EXPECT_EQ(t.Admit(u"t1", "a", now), 0);

  now = FailInTurn(t, u"t1", "a", T::kFreeFailures + 3, now);
  // Waiting out the longest wait forgives nothing: the next failure still
  // doubles the wait.
  now += T::kMaxWaitMs + 1;
  now += t.Admit(u"t1", "a", now);
  t.Failed(u"t1", "a", now);
  EXPECT_GT(t.Admit(u"t1", "a", now), T::kFirstWaitMs);
  // A long quiet does.
  now += 3 * T::kMaxWaitMs + T::kForgiveMs;
  EXPECT_EQ(t.Admit(u"t1", "a", now), 0);
  t.Failed(u"t1", "a", now);
  EXPECT_EQ(t.Admit(u"t1", "a", now), 0);

  // A typo every two minutes never adds up.
  T spaced;
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(spaced.Admit(u"s1", "a", i * 2 * T::kWindowMs), 0) << i;
    spaced.Failed(u"s1", "a", i * 2 * T::kWindowMs);
  }
}

TEST(LoginThrottleRules, ManyIdsFromOneAddressStayBounded) {
  T t;
  for (int i = 0; i < static_cast<int>(T::kMaxPairs) * 2; ++i) {
    std::u16string id = u"x";
    for (char ch : std::to_string(i)) id.push_back(static_cast<char16_t>(ch));
    t.Failed(id, "a", i);
  }
  EXPECT_LE(t.Pairs(), T::kMaxPairs);
}

// Guesses whose clients went away before their answer: fifteen sent at once,
// the free ones checked (or not) and the queued ones abandoned. The right
// password then waits no more than the checked failures alone ask.
TEST(LoginThrottleRules, AbandonedAttemptsGiveBackTheirTurnsAndWaits) {
  struct Case {
    const char* Name;
    int Checked;  // of the free five, failed before their clients left
  };
  for (const Case& k : {Case{"all abandoned", 0}, Case{"free ones failed", T::kFreeFailures}, Case{"two failed", 2}}) {
    SCOPED_TRACE(k.Name);
    T t;
    for (int i = 0; i < 15; ++i) t.Admit(u"s10", "a", 0);
    for (int i = 0; i < k.Checked; ++i) t.Failed(u"s10", "a", 50);
    for (int i = k.Checked; i < 15; ++i) t.Abandoned(u"s10", "a");

    T alone;  // the same failures with nothing abandoned
    for (int i = 0; i < k.Checked; ++i) alone.Admit(u"s10", "a", 0);
    for (int i = 0; i < k.Checked; ++i) alone.Failed(u"s10", "a", 50);
    const int64_t wait = t.Admit(u"s10", "a", 100);
    EXPECT_EQ(wait, alone.Admit(u"s10", "a", 100));
    EXPECT_LE(wait, T::kFirstWaitMs);
  }
}

TEST(LoginThrottleRules, AnAbandonedAttemptInTheMiddleShortensTheQueueByOneStep) {
  T t;
  std::vector<int64_t> waits;
  for (int i = 0; i < 9; ++i) waits.push_back(t.Admit(u"t1", "a", 0));
  // The seventh leaves; the next newcomer waits where the ninth's follower
  // would have waited had only eight been sent.
  t.Abandoned(u"t1", "a");
  T eight;
  for (int i = 0; i < 8; ++i) eight.Admit(u"t1", "a", 0);
  EXPECT_EQ(t.Admit(u"t1", "a", 0), eight.Admit(u"t1", "a", 0));
  EXPECT_GT(waits[8], waits[7]) << "those still queued keep their order";
  // An attempt nobody admitted changes nothing and keeps nothing.
  T none;
  none.Abandoned(u"t1", "a");
  EXPECT_EQ(none.Pairs(), 0u);
  EXPECT_EQ(none.Admit(u"t1", "a", 0), 0);
}

// Long ids are refused before the throttle, but the throttle holds its own
// bound in bytes whatever it is given: failed attempts for ever new ids of
// the longest kind, and then throttled pairs, which a plain prune keeps.
TEST(LoginThrottleRules, MemoryStaysUnderTheByteCap) {
  T t;
  const std::u16string pad(256, u'x');
  size_t most = 0;
  for (int i = 0; i < 120000; ++i) {
    std::u16string id = pad;
    for (char ch : std::to_string(i)) id.push_back(static_cast<char16_t>(ch));
    t.Failed(id, "10.0.0.1", i);
    most = std::max(most, t.Bytes());
  }
  EXPECT_LE(most, T::kMaxBytes);
  EXPECT_GT(most, T::kMaxBytes / 2) << "the cap was never reached: the test proves nothing";
  EXPECT_LE(t.Pairs(), T::kMaxPairs);

  T throttled;
  most = 0;
  for (int i = 0; i < 60000; ++i) {
    std::u16string id = pad;
    for (char ch : std::to_string(i)) id.push_back(static_cast<char16_t>(ch));
    for (int k = 0; k < T::kFreeFailures; ++k) throttled.Failed(id, "10.0.0.1", 0);
    most = std::max(most, throttled.Bytes());
  }
  EXPECT_LE(most, T::kMaxBytes);
  // A throttled pair that survived the prunes is still throttled.
  EXPECT_GT(throttled.Admit(pad + u"59999", "10.0.0.1", 0), 0);
}

}  // namespace
}  // namespace mervane
