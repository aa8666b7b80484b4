#include "routes/accounts/login_throttle.h"

#include <gtest/gtest.h>

#include <string>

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

}  // namespace
}  // namespace mervane
