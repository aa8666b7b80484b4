#include "routes/accounts/login_throttle.h"

#include <algorithm>

#include "db/sessions.h"
#include "front/text.h"

namespace mervane {

int64_t LoginThrottle::WaitAfter(int failures) {
  if (failures < kFreeFailures) return 0;
  const int doublings = std::min(failures - kFreeFailures, 16);
  return std::min(kMaxWaitMs, kFirstWaitMs << doublings);
}

std::string LoginThrottle::Key(std::u16string_view id, std::string_view address) {
  // Ids fold letter case as accounts do, so "T1" guesses count against t1.
  std::string key = WideToUtf8(SessionKey(id));
  key.push_back('\0');
  key.append(address);
  return key;
}

int64_t LoginThrottle::QuietMs(const Pair& p, int64_t nowMs) { return nowMs - std::max(p.LastFailureMs, p.NextTurnMs); }

LoginThrottle::Pair& LoginThrottle::At(std::u16string_view id, std::string_view address, int64_t nowMs) {
  if (pairs_.size() >= kMaxPairs) Prune(nowMs);
  return pairs_[Key(id, address)];
}

int64_t LoginThrottle::Admit(std::u16string_view id, std::string_view address, int64_t nowMs) {
  Pair& p = At(id, address, nowMs);
  if (QuietMs(p, nowMs) > kForgiveMs) p = Pair{};
  if (p.Pending == 0 && p.Failures < kFreeFailures && nowMs - p.LastFailureMs > kWindowMs)
    p.Failures = 0;  // a few typos long apart
  // Attempts still being checked count as failures to come: a hundred sent at
  // once get no more for free than one after another.
  const int counted = p.Failures + p.Pending;
  ++p.Pending;
  if (counted < kFreeFailures) return 0;
  // Each further attempt waits, and not before its turn; the one after it
  // comes a wait later.
  const int64_t turn = std::max(nowMs + WaitAfter(counted), p.NextTurnMs);
  p.NextTurnMs = turn + WaitAfter(counted);
  return turn - nowMs;
}

void LoginThrottle::Failed(std::u16string_view id, std::string_view address, int64_t nowMs) {
  Pair& p = At(id, address, nowMs);
  if (p.Pending > 0) --p.Pending;
  ++p.Failures;
  p.LastFailureMs = nowMs;
  p.NextTurnMs = std::max(p.NextTurnMs, nowMs + WaitAfter(p.Failures));
}

void LoginThrottle::Succeeded(std::u16string_view id, std::string_view address) { pairs_.erase(Key(id, address)); }

void LoginThrottle::Prune(int64_t nowMs) {
  // Pairs not throttled and quiet for a minute go first, then the forgiven.
  std::erase_if(pairs_, [nowMs](const auto& entry) {
    const Pair& p = entry.second;
    const int64_t quiet = QuietMs(p, nowMs);
    return quiet > kForgiveMs || (p.Failures + p.Pending < kFreeFailures && quiet > kWindowMs);
  });
  if (pairs_.size() < kMaxPairs) return;
  // Still full (an address trying ids by the ten thousand): forget the free
  // ones, whose loss costs an attacker at most a few more free guesses.
  std::erase_if(pairs_, [](const auto& entry) { return entry.second.Failures + entry.second.Pending < kFreeFailures; });
}

}  // namespace mervane
