// Failed logins slow down the next attempts for the same account from the same
// address, so that passwords cannot be guessed at the speed of the hash, while
// other accounts and other addresses are not slowed at all.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

namespace mervane {

// Longer login ids are refused at once: no real account has one.
inline constexpr size_t kMaxLoginIdBytes = 256;

class LoginThrottle {
 public:
  // Failures within a minute of one another that cost nothing extra.
  static constexpr int kFreeFailures = 5;
  static constexpr int64_t kWindowMs = 60000;
  // Then each attempt waits, doubling from the first wait up to the cap
  // (a test may ask for a shorter first wait).
  static constexpr int64_t kFirstWaitMs = 1000;
  static constexpr int64_t kMaxWaitMs = 60000;
  // A throttled account and address are forgiven after this long without an
  // attempt (longer than the cap, so that waiting out the cap forgives nothing).
  static constexpr int64_t kForgiveMs = 10 * 60000;
  // Pairs kept at most, and the memory they may take (keys and bookkeeping);
  // the quiet ones are dropped first.
  static constexpr size_t kMaxPairs = 50000;
  static constexpr size_t kMaxBytes = 16u << 20;
  // What a kept pair costs beside its key: the pair, the map's node and bucket.
  static constexpr size_t kEntryOverheadBytes = sizeof(std::string) + 64;

  // Milliseconds the attempt must wait before its password is checked; the
  // attempt takes its turn, so attempts in parallel wait one after another.
  // Each admitted attempt is to end in Failed, Succeeded or Abandoned. Times
  // are monotonic milliseconds.
  explicit LoginThrottle(int64_t firstWaitMs = kFirstWaitMs) : firstWaitMs_(firstWaitMs) {}

  int64_t Admit(std::u16string_view id, std::string_view address, int64_t nowMs);
  void Failed(std::u16string_view id, std::string_view address, int64_t nowMs);
  void Succeeded(std::u16string_view id, std::string_view address);
  // The attempt was never checked (its client went away, or the check could
  // not run): its turn is released and the wait it added to the queue is
  // taken back, as if it had never been sent.
  void Abandoned(std::u16string_view id, std::string_view address);
  size_t Pairs() const { return pairs_.size(); }
  size_t Bytes() const { return bytes_; }

 private:
  struct Pair {
    int Failures = 0;
    int Pending = 0;  // admitted, not yet failed, succeeded or abandoned
    int64_t LastFailureMs = 0;
    int64_t NextTurnMs = 0;  // no attempt is checked before this
  };
  using Map = std::unordered_map<std::string, Pair>;
  int64_t WaitAfter(int failures) const;
  static std::string Key(std::u16string_view id, std::string_view address);
  static size_t Cost(const std::string& key) { return key.capacity() + kEntryOverheadBytes; }
  // Since the pair's last failure or turn, whichever is later.
  static int64_t QuietMs(const Pair& p, int64_t nowMs);
  // The pair's entry, made room for when the map is full. When no room can be
  // made, the shared overflow pair: past the caps, newcomers queue together.
  Pair& At(std::u16string_view id, std::string_view address, int64_t nowMs);
  bool Full(size_t moreBytes) const;
  void Prune(int64_t nowMs, size_t moreBytes);
  void Erase(Map::iterator it);
  int64_t firstWaitMs_;
  Map pairs_;
  size_t bytes_ = 0;
  Pair overflow_;
};

}  // namespace mervane
