#include "front/login_throttle.h"

#include <algorithm>

#include "base/text.h"
#include "db/sessions.h"

namespace mervane {

int64_t LoginThrottle::WaitAfter(int failures) const {
  if (failures < kFreeFailures) return 0;
  const int doublings = std::min(failures - kFreeFailures, 16);
  return std::min(kMaxWaitMs, firstWaitMs_ << doublings);
}

std::string LoginThrottle::Key(std::u16string_view id, std::string_view address) {
  // Ids fold letter case as accounts do, so "T1" guesses count against t1.
  std::string key = WideToUtf8(SessionKey(id));
  key.push_back('\0');
  key.append(address);
  key.shrink_to_fit();  // the map keeps what it is given
  return key;
}

int64_t LoginThrottle::QuietMs(const Pair& p, int64_t nowMs) { return nowMs - std::max(p.LastFailureMs, p.NextTurnMs); }

bool LoginThrottle::Full(size_t moreBytes) const {
  return pairs_.size() >= kMaxPairs || bytes_ + moreBytes > kMaxBytes;
}

LoginThrottle::Pair& LoginThrottle::At(std::u16string_view id, std::string_view address, int64_t nowMs) {
  std::string key = Key(id, address);
  if (auto it = pairs_.find(key); it != pairs_.end()) return it->second;
  const size_t cost = Cost(key);
  if (Full(cost)) Prune(nowMs, cost);
  if (Full(cost)) return overflow_;
  bytes_ += cost;
  return pairs_.emplace(std::move(key), Pair{}).first->second;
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

void LoginThrottle::Succeeded(std::u16string_view id, std::string_view address) {
  if (auto it = pairs_.find(Key(id, address)); it != pairs_.end()) Erase(it);
}

void LoginThrottle::Abandoned(std::u16string_view id, std::string_view address) {
  auto it = pairs_.find(Key(id, address));
  Pair& p = it != pairs_.end() ? it->second : overflow_;
  if (p.Pending == 0) return;  // forgotten meanwhile
  // Failures plus pending stays the same as attempts fail, so the last one
  // admitted was counted as this; the queue gets one step shorter from its
  // end, whichever attempt left.
  const int lastCounted = p.Failures + p.Pending - 1;
  --p.Pending;
  p.NextTurnMs -= WaitAfter(lastCounted);
  // Never earlier than the failures alone ask; with none left waiting, just
  // that (each failure set it, the last one the latest).
  const int64_t byFailures = p.Failures > 0 ? p.LastFailureMs + WaitAfter(p.Failures) : 0;
  p.NextTurnMs = p.Pending == 0 ? byFailures : std::max(p.NextTurnMs, byFailures);
}

void LoginThrottle::Erase(Map::iterator it) {
  bytes_ -= Cost(it->first);
  pairs_.erase(it);
}

void LoginThrottle::Prune(int64_t nowMs, size_t moreBytes) {
  // Down to three quarters of both caps, so that the next attempts do not
  // scan the map again each.
  auto crowded = [&] {
    return pairs_.size() >= kMaxPairs / 4 * 3 || bytes_ + moreBytes > kMaxBytes / 4 * 3;
  };
  auto eraseIf = [&](auto&& drop) {
    for (auto it = pairs_.begin(); it != pairs_.end();) {
      auto next = std::next(it);
      if (drop(it->second)) Erase(it);
      it = next;
    }
  };
  // Pairs not throttled and quiet for a minute go first, then the forgiven.
  eraseIf([nowMs](const Pair& p) {
    const int64_t quiet = QuietMs(p, nowMs);
    return quiet > kForgiveMs || (p.Failures + p.Pending < kFreeFailures && quiet > kWindowMs);
  });
  if (!crowded()) return;
  // Still crowded (an address trying ids by the ten thousand): forget the free
  // ones, whose loss costs an attacker at most a few more free guesses.
  eraseIf([](const Pair& p) { return p.Failures + p.Pending < kFreeFailures; });
  if (!crowded()) return;
  // Then every pair no attempt is waiting on. Those that remain each hold a
  // connection, so the places bound them.
  eraseIf([](const Pair& p) { return p.Pending == 0; });
}

}  // namespace mervane
